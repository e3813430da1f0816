"""Argon2 password hashing (RFC 9106) with libargon2 through the extension
table.

``t`` is the number of passes, ``m`` the memory in KiB (at least 8 per lane),
``p`` the number of lanes; ``type`` is "id" (the default), "i" or "d". The
hashes are version 0x13 (19), the current one. These functions need no
handle and may run on many threads at once.
"""

from . import _library
from ._args import UINT32_MAX, as_bytes, as_int, take, wipe
from ._errors import Error
from ._ffi import ffi

TYPES = {"d": 0, "i": 1, "id": 2}
VERSION = 0x13
_VERIFY_MISMATCH = -35
_PREFIXES = (("$argon2id$", "id"), ("$argon2i$", "i"), ("$argon2d$", "d"))


def _params(password, salt, t, m, p, type, length):
    pw = as_bytes(password, "password")
    sa = as_bytes(salt, "salt")
    if pw[1] > UINT32_MAX:
        raise ValueError("password is longer than %d bytes" % UINT32_MAX)
    if not 8 <= sa[1] <= UINT32_MAX:
        raise ValueError("salt must be at least 8 bytes, not %d" % sa[1])
    t = as_int(t, "t", 1, UINT32_MAX)
    p = as_int(p, "p", 1, 0xFFFFFF)
    m = as_int(m, "m", 8, UINT32_MAX)
    if m < 8 * p:
        raise ValueError("m must be at least 8 KiB per lane: %d KiB for %d lanes" % (8 * p, p))
    length = as_int(length, "length", 4, UINT32_MAX)
    if not isinstance(type, str):
        raise TypeError("type must be a str, not %s" % type.__class__.__name__)
    if type not in TYPES:
        raise ValueError("type must be 'id', 'i' or 'd', not %r" % type)
    return pw, sa, t, m, p, TYPES[type], length


def _run(ext, pw, sa, t, m, p, kind, length, encoded, encoded_len):
    out = ffi.new("uint8_t[]", length)
    try:
        rc = ext["argon2_hash"](t, m, p, pw[0], pw[1], sa[0], sa[1], out, length,
                                encoded, encoded_len, kind, VERSION)
        if rc != 0:
            raise Error("Argon2: " + _message(ext, rc), result=rc)
        return take(out, length)
    finally:
        wipe(out, length)


def _message(ext, rc):
    text = ext["argon2_error_message"](rc)
    return ffi.string(text).decode("utf-8", "replace") if text != ffi.NULL else "error %d" % rc


def hash(password, salt, t, m, p, type="id", length=32):  # noqa: A001 - the operation's name
    """hash returns the raw Argon2 hash of password, length bytes."""
    args = _params(password, salt, t, m, p, type, length)
    return _run(_library.default().ext, *args, ffi.NULL, 0)


def encoded(password, salt, t, m, p, type="id", length=32):
    """encoded returns the encoded hash text ("$argon2id$v=19$m=...,t=...,
    p=...$salt$hash") that verify checks."""
    pw, sa, t, m, p, kind, length = _params(password, salt, t, m, p, type, length)
    ext = _library.default().ext
    size = int(ext["argon2_encodedlen"](t, m, p, sa[1], length, kind)) + 1
    text = ffi.new("char[]", size)
    _run(ext, pw, sa, t, m, p, kind, length, text, size)
    return ffi.string(text).decode("ascii")


def verify(encoded, password):
    """verify tells whether password matches the encoded hash. A text that
    is not an encoded Argon2 hash raises ValueError (no known prefix) or
    jvop.Error (the library cannot decode it)."""
    if isinstance(encoded, bytes):
        try:
            encoded = encoded.decode("ascii")
        except UnicodeDecodeError:
            raise ValueError("encoded hash is not ASCII text") from None
    if not isinstance(encoded, str):
        raise TypeError("encoded must be a str, not %s" % type(encoded).__name__)
    if "\0" in encoded or not encoded.isascii():
        raise ValueError("encoded hash is not ASCII text without NUL characters")
    for prefix, name in _PREFIXES:
        if encoded.startswith(prefix):
            kind = TYPES[name]
            break
    else:
        raise ValueError("not an encoded Argon2 hash (expected $argon2id$, $argon2i$ or "
                         "$argon2d$ in front)")
    pw = as_bytes(password, "password")
    if pw[1] > UINT32_MAX:
        raise ValueError("password is longer than %d bytes" % UINT32_MAX)
    ext = _library.default().ext
    rc = ext["argon2_verify"](encoded.encode("ascii"), pw[0], pw[1], kind)
    if rc == 0:
        return True
    if rc == _VERIFY_MISMATCH:
        return False
    raise Error("Argon2: " + _message(ext, rc), result=rc)
