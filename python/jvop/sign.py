"""Dilithium signatures (mode 0 ... 3) through the extension table.

A signed message is the signature field followed by the message, the same
bytes the zyn tool writes; a detached signature is that signature field, so
``detached(msg, sk) + msg == sign(msg, sk)``. The sizes of keys tell the
mode. Signing is deterministic. These functions need no handle and may run
on many threads at once.
"""

from typing import NamedTuple

from . import _library, _pq
from ._args import U8, as_bytes, as_choice
from ._errors import Error
from ._ffi import ffi

MODES = (0, 1, 2, 3)
MODE_NAMES = ("Dilithium_weak", "Dilithium_medium", "Dilithium_recommended",
              "Dilithium_very_high")


class Sizes(NamedTuple):
    public_key: int
    secret_key: int
    signature: int


def sizes(mode=2):
    """sizes gives the byte sizes of a mode, as the library reports them;
    ``signature`` is the signature field in front of a signed message."""
    mode = as_choice(mode, "mode", MODES)
    ext = _library.default().ext
    return Sizes(int(ext["to_DIL_CRYPTO_PUBLICKEYBYTES"](mode)),
                 int(ext["to_DIL_CRYPTO_SECRETKEYBYTES"](mode)),
                 int(ext["to_DIL_CRYPTO_BYTES"](mode)))


def _mode_of(n, field, what):
    return _pq.param_of(MODES, sizes, "mode %d", "Dilithium", n, field, what)


def keypair(mode=2):
    """keypair makes a key pair; returns (public_key, secret_key)."""
    return _pq.keypair("crypto_sign_keypair", mode, sizes(mode), "Dilithium key generation")


def sign(msg, sk):
    """sign returns the signed message of msg under the secret key sk."""
    sk_p, sk_n = as_bytes(sk, "sk", U8)
    mode = _mode_of(sk_n, 1, "secret key")
    m_p, m_n = as_bytes(msg, "msg", U8)
    field = sizes(mode).signature
    lib = _library.default()
    # The signing call writes a signature area of mode 0's size whatever the
    # mode, so the output never has less room than that.
    sm = ffi.new("uint8_t[]", max(field + m_n, sizes(0).signature))
    smlen = ffi.new("uint64_t *")
    _pq.check(lib.ext["crypto_sign"](sm, smlen, m_p, m_n, sk_p, mode), "Dilithium signing")
    if smlen[0] != field + m_n:
        raise Error("Dilithium signing returned the length %d, not %d" % (smlen[0], field + m_n))
    return ffi.buffer(sm, smlen[0])[:]


def open(sm, pk):  # noqa: A001 - the name of the operation
    """open checks the signed message sm against the public key pk and
    returns the message; an invalid signature raises jvop.Error."""
    pk_p, pk_n = as_bytes(pk, "pk", U8)
    mode = _mode_of(pk_n, 0, "public key")
    sm_p, sm_n = as_bytes(sm, "sm", U8)
    field = sizes(mode).signature
    if sm_n < field:
        raise ValueError("signed message of %d bytes: in mode %d it holds at least the "
                         "%d-byte signature field" % (sm_n, mode, field))
    lib = _library.default()
    # Verification uses the output as its working area: it must hold the
    # whole signed message.
    m = ffi.new("uint8_t[]", sm_n)
    mlen = ffi.new("uint64_t *")
    rc = lib.ext["crypto_sign_open"](m, mlen, sm_p, sm_n, pk_p, mode)
    if rc == -1:
        raise Error("Dilithium signature is not valid for this public key", result=rc)
    _pq.check(rc, "Dilithium verification")
    if mlen[0] != sm_n - field:
        raise Error("Dilithium verification returned the length %d, not %d"
                    % (mlen[0], sm_n - field))
    return ffi.buffer(m, mlen[0])[:]


def detached(msg, sk):
    """detached returns the signature field of msg's signed message: the
    detached signature."""
    sk_p, sk_n = as_bytes(sk, "sk", U8)
    mode = _mode_of(sk_n, 1, "secret key")
    return sign(msg, sk)[:sizes(mode).signature]


def verify(sig, msg, pk):
    """verify tells whether sig is a valid detached signature of msg under
    the public key pk. A signature of the wrong size for pk's mode raises
    ValueError."""
    _, pk_n = as_bytes(pk, "pk", U8)
    mode = _mode_of(pk_n, 0, "public key")
    _, sig_n = as_bytes(sig, "sig", U8)
    _, m_n = as_bytes(msg, "msg", U8)
    field = sizes(mode).signature
    if sig_n != field:
        raise ValueError("signature of %d bytes: in mode %d it has %d bytes"
                         % (sig_n, mode, field))
    try:
        open(bytes(sig) + bytes(msg), pk)
    except Error as e:
        if e.result == -1:
            return False
        raise
    return True
