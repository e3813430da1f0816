"""Argument checks shared by the package: everything is checked here, before
any of it reaches the library."""

import operator

from ._ffi import ffi

INT_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1

# The forwarded operations take unsigned char buffers, the extension table
# uint8_t ones; cffi keeps the two types apart.
UCHAR = "unsigned char[]"
U8 = "uint8_t[]"

# One-byte buffers passed for empty inputs: a null pointer means "keep the
# previous key" to some calls, and an empty input must never mean that.
_EMPTY = {UCHAR: ffi.new(UCHAR, 1), U8: ffi.new(U8, 1)}
EMPTY = _EMPTY[UCHAR]


def as_bytes(data, what, ctype=UCHAR):
    """as_bytes returns (pointer, length) for a bytes-like argument without
    copying it, as a buffer of ctype; str and other types raise TypeError."""
    if isinstance(data, str):
        raise TypeError("%s must be bytes-like, not str (encode it first)" % what)
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("%s must be bytes-like, not %s" % (what, type(data).__name__)) from None
    if not view.contiguous:
        raise ValueError("%s must be a contiguous buffer" % what)
    if view.nbytes == 0:
        return _EMPTY[ctype], 0
    return ffi.from_buffer(ctype, view), view.nbytes


def as_int(value, what, low, high):
    """as_int checks an integer argument against [low, high]; bool and other
    types raise TypeError, values out of range ValueError."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None
    if not low <= value <= high:
        raise ValueError("%s must be %d ... %d, not %d" % (what, low, high, value))
    return value


def as_choice(value, what, choices):
    """as_choice checks that value is one of choices (ints, bool refused)."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    if value not in choices:
        raise ValueError("%s must be one of %s, not %d"
                         % (what, ", ".join(str(c) for c in choices), value))
    return value


def as_text(value, what, limit=None):
    """as_text encodes a str argument as a NUL-terminated C text."""
    if not isinstance(value, str):
        raise TypeError("%s must be a str, not %s" % (what, type(value).__name__))
    if "\0" in value:
        raise ValueError("%s contains a NUL character" % what)
    raw = value.encode("utf-8")
    if limit is not None and len(raw) > limit:
        raise ValueError("%s is longer than %d bytes" % (what, limit))
    return raw


def take(buf, n):
    """take copies n bytes out of a cffi buffer and then zeroes the buffer,
    so that no secret stays behind in memory the package allocated."""
    out = ffi.buffer(buf, n)[:]
    wipe(buf, n)
    return out


def wipe(buf, n):
    """wipe zeroes n bytes of a cffi buffer."""
    if n:
        ffi.memmove(buf, bytes(n), n)
