"""What the Kyber and Dilithium modules share: the parameter set a size
tells, the library's post-quantum result codes, and key generation."""

from . import _library
from ._args import wipe
from ._errors import Error
from ._ffi import ffi


def param_of(params, sizes, label, scheme, n, field, what):
    """param_of gives the parameter set whose field ``field`` of sizes(p) is
    n bytes; label formats a parameter set for the error text ("k=%d")."""
    for p in params:
        if sizes(p)[field] == n:
            return p
    expected = ", ".join("%d (%s)" % (sizes(p)[field], label % p) for p in params)
    raise ValueError("%s of %d bytes: a %s %s has %s bytes" % (what, n, scheme, what, expected))


def check(rc, what):
    """check raises jvop.Error for a post-quantum result other than 0."""
    if rc == 0:
        return
    if rc == 3:
        raise Error(what + ": working storage unavailable", result=rc)
    raise Error("%s failed" % what, result=rc)


def keypair(entry, param, s, what):
    """keypair runs the extension-table key generation ``entry`` for the
    parameter set param with the sizes s; returns (public_key, secret_key)."""
    lib = _library.default()
    pk = ffi.new("uint8_t[]", s.public_key)
    sk = ffi.new("uint8_t[]", s.secret_key)
    try:
        check(lib.call_drawing_random(lib.ext[entry], pk, sk, param), what)
        return ffi.buffer(pk)[:], ffi.buffer(sk)[:]
    finally:
        wipe(sk, s.secret_key)
