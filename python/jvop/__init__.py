"""jvop - Python access to libjvop8nuvs.

``Handle`` is a context handle attached to a core library, with the digests,
HMAC, HKDF, AES-GCM and random bytes of the forwarded operations as its
methods. ``jvop.kem`` (Kyber), ``jvop.sign`` (Dilithium) and ``jvop.argon2``
reach the library's own algorithms and need no handle. Bytes go in and come
out; arguments of the wrong type or size raise TypeError or ValueError
before anything reaches the library, and failures the library reports raise
``jvop.Error``.

The shared library is opened on first use (see ``jvop.load``); nothing is
printed.
"""

from . import argon2, kem, sign
from ._errors import Error, LibraryError
from ._handle import Handle, Hash, Hmac, Status, Value
from ._library import Library, load

__version__ = "8.7.20"


def library():
    """library returns the process's jvop.Library, opening it if needed."""
    from ._library import default

    return default()


__all__ = [
    "Error", "Handle", "Hash", "Hmac", "Library", "LibraryError", "Status", "Value",
    "argon2", "kem", "library", "load", "sign",
]
