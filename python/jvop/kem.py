"""Kyber key encapsulation (first-round form) through the extension table.

k is the module rank, 2, 3 or 4. Keys and ciphertexts are the raw bytes of
the library's formats, the same bytes the zyn tool writes; their size gives
k. These functions need no handle and may run on many threads at once.
"""

from typing import NamedTuple

from . import _library, _pq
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
    return _pq.param_of(K_VALUES, sizes, "k=%d", "Kyber", n, field, what)


def keypair(k=3):
    """keypair makes a key pair; returns (public_key, secret_key)."""
    return _pq.keypair("crypto_kem_keypair", k, sizes(k), "Kyber key generation")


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
        _pq.check(lib.call_drawing_random(lib.ext["crypto_kem_enc"], ct, ss, pk_p, k),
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
        _pq.check(rc, "Kyber decapsulation")
        return ffi.buffer(ss)[:]
    finally:
        wipe(ss, s.shared_secret)
