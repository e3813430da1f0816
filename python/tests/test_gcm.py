"""AES-GCM of a handle against the GCM submission's test cases."""

import pytest

import jvop
from conftest import flip, read_vectors, unhex

CASES = read_vectors("gcm.txt")


@pytest.mark.parametrize("case", CASES, ids=lambda c: "case%s" % c["Case"])
def test_published_cases(handle, case):
    key, iv, aad = unhex(case["Key"]), unhex(case["IV"]), unhex(case["AAD"])
    plain, ct, tag = unhex(case["Plaintext"]), unhex(case["Ciphertext"]), unhex(case["Tag"])
    assert handle.aes_gcm_seal(key, iv, plain, aad) == ct + tag
    assert handle.aes_gcm_open(key, iv, ct + tag, aad) == plain
    assert handle.aes_gcm_open(key, iv, bytearray(ct + tag), memoryview(aad)) == plain


def test_any_altered_bit_is_refused(handle, rng):
    key, iv, aad = rng.randbytes(32), rng.randbytes(12), rng.randbytes(20)
    sealed = handle.aes_gcm_seal(key, iv, rng.randbytes(50), aad)
    for bit in (0, 8 * 49 + 7, 8 * 50, 8 * len(sealed) - 1):  # ciphertext and tag bits
        with pytest.raises(jvop.Error, match="tag does not match"):
            handle.aes_gcm_open(key, iv, flip(sealed, bit), aad)
    for k, i, a in ((flip(key, 3), iv, aad), (key, flip(iv, 90), aad), (key, iv, flip(aad, 0)),
                    (key, iv, b"")):
        with pytest.raises(jvop.Error):
            handle.aes_gcm_open(k, i, sealed, a)


@pytest.mark.parametrize("call, args, error", [
    ("seal", (bytes(15), bytes(12), b""), ValueError),
    ("seal", (bytes(33), bytes(12), b""), ValueError),
    ("seal", (bytes(16), b"", b""), ValueError),
    ("seal", (bytes(16), bytes(129), b""), ValueError),
    ("seal", (bytes(16), bytes(12), "text"), TypeError),
    ("seal", ("k" * 16, bytes(12), b""), TypeError),
    ("open", (bytes(16), bytes(12), bytes(15)), ValueError),
    ("open", (bytes(16), bytes(12), None), TypeError),
])
def test_bad_arguments(handle, call, args, error):
    with pytest.raises(error):
        getattr(handle, "aes_gcm_" + call)(*args)


def test_empty_plaintext_still_has_a_tag(handle):
    sealed = handle.aes_gcm_seal(bytes(16), bytes(12), b"", b"header")
    assert len(sealed) == 16
    assert handle.aes_gcm_open(bytes(16), bytes(12), sealed, b"header") == b""
