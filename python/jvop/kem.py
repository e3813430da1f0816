"""Kyber key encapsulation (first-round form) through the extension table.

k is the module rank, 2, 3 or 4. Keys and ciphertexts are the raw bytes of
the library's formats, the same bytes the zyn tool writes; their size gives
k. These functions need no handle and may run on many threads at once.
"""

from typing import NamedTuple

from . import _library
from ._args import U8, as_bytes, as_choice, wipe
from ._errors import Error
from ._ffi import ffi

K_VALUES = (2, 3, 4)
SHARED_SECRET_BYTES = 32


class Sizes(NamedTuple):
    public_key: int
    secret_key: int
    ciphertext: int
    shared_secret: int


def sizes(k=3):
    """sizes gives the byte sizes of a parameter set."""
    k = as_choice(k, "k", K_VALUES)
    return Sizes(352 * k + 32, 768 * k + 96, 352 * k + 96, SHARED_SECRET_BYTES)


def _k_of(n, field, what):
    for k in K_VALUES:
        if sizes(k)[field] == n:
            return k
    expected = ", ".join("%d (k=%d)" % (sizes(k)[field], k) for k in K_VALUES)
    raise ValueError("%s of %d bytes: a Kyber %s has %s bytes" % (what, n, what, expected))


def _check(rc, what):
    if rc == 0:
        return
    if rc == 3:
        raise Error(what + ": working storage unavailable", result=rc)
    raise Error("%s failed" % what, result=rc)


def keypair(k=3):
    """keypair makes a key pair; returns (public_key, secret_key)."""
    s = sizes(k)
    lib = _library.default()
    pk = ffi.new("uint8_t[]", s.public_key)
    sk = ffi.new("uint8_t[]", s.secret_key)
    try:
        _check(lib.call_drawing_random(lib.ext["crypto_kem_keypair"], pk, sk, k),
               "Kyber key generation")
        return ffi.buffer(pk)[:], ffi.buffer(sk)[:]
    finally:
        wipe(sk, s.secret_key)


def encap(pk):
    """encap encapsulates a fresh shared secret to the public key pk;
    returns (ciphertext, shared_secret)."""
    pk_p, pk_n = as_bytes(pk, "pk", U8)
    k = _k_of(pk_n, 0, "public key")
    s = sizes(k)
    lib = _library.default()
    ct = ffi.new("uint8_t[]", s.ciphertext)
    ss = ffi.new("uint8_t[]", s.shared_secret)
    try:
        _check(lib.call_drawing_random(lib.ext["crypto_kem_enc"], ct, ss, pk_p, k),
               "Kyber encapsulation")
        return ffi.buffer(ct)[:], ffi.buffer(ss)[:]
    finally:
        wipe(ss, s.shared_secret)


def decap(ct, sk):
    """decap recovers the shared secret of ciphertext ct with the secret key
    sk. A ciphertext that fails the check (not made for this key, or
    altered) raises jvop.Error: the library's implicit-rejection output is
    never handed out."""
    sk_p, sk_n = as_bytes(sk, "sk", U8)
    k = _k_of(sk_n, 1, "secret key")
    ct_p, ct_n = as_bytes(ct, "ct", U8)
    s = sizes(k)
    if ct_n != s.ciphertext:
        raise ValueError("ciphertext of %d bytes: with a k=%d secret key it must have %d bytes"
                         % (ct_n, k, s.ciphertext))
    lib = _library.default()
    ss = ffi.new("uint8_t[]", s.shared_secret)
    try:
        rc = lib.ext["crypto_kem_dec"](ss, ct_p, sk_p, k)
        if rc == -1:
            raise Error("Kyber decapsulation check failed: the ciphertext was not made for "
                        "this key, or it was altered", result=rc)
        _check(rc, "Kyber decapsulation")
        return ffi.buffer(ss)[:]
    finally:
        wipe(ss, s.shared_secret)
