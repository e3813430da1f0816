"""Digests, HMAC and HKDF of a handle against Python's hashlib and hmac, the
RFC 5869 vectors and the zyn tool."""

import hashlib
import hmac

import pytest

import jvop
from conftest import read_vectors, unhex

# Library digest names and hashlib's names for the same functions.
HASHLIB_NAMES = {
    "md5": "md5", "sha1": "sha1", "sha224": "sha224", "sha256": "sha256",
    "sha384": "sha384", "sha512": "sha512", "sha512-224": "sha512_224",
    "sha512-256": "sha512_256", "sha3-224": "sha3_224", "sha3-256": "sha3_256",
    "sha3-384": "sha3_384", "sha3-512": "sha3_512", "blake2b512": "blake2b",
    "blake2s256": "blake2s", "shake128": "shake_128", "shake256": "shake_256",
}
XOF = {"shake128", "shake256"}
MESSAGES = [b"", b"abc", bytes(range(256)) * 5]


def reference(name, data):
    ref = hashlib.new(HASHLIB_NAMES[name], data)
    return ref.digest(32 if name == "shake256" else 16) if name in XOF else ref.digest()


def test_every_listed_digest_works(handle):
    names = handle.digest_names()
    assert set(HASHLIB_NAMES) <= set(names)
    for name in names:
        h = handle.hash(name, b"abc")
        assert len(h.digest()) == h.digest_size > 0
        assert h.block_size > 0
        # The name an object reports is one the library takes back.
        assert handle.hash(h.name, b"abc").digest() == h.digest()


@pytest.mark.parametrize("name", sorted(HASHLIB_NAMES))
def test_digest_equals_hashlib(handle, name):
    for msg in MESSAGES:
        assert handle.hash(name, msg).digest() == reference(name, msg)
    h = handle.hash(name)
    ref = hashlib.new(HASHLIB_NAMES[name])
    if name not in XOF:
        assert (h.digest_size, h.block_size) == (ref.digest_size, ref.block_size)


def test_hash_object_behaves_like_hashlib(handle, rng):
    data = rng.randbytes(3000)
    h = handle.hash("sha256")
    for i in range(0, len(data), 700):
        h.update(data[i:i + 700])
    assert h.hexdigest() == hashlib.sha256(data).hexdigest()
    # digest() does not end the object, and a copy goes its own way.
    c = h.copy()
    h.update(b"more")
    assert h.digest() == hashlib.sha256(data + b"more").digest()
    assert c.digest() == hashlib.sha256(data).digest()
    assert h.name == "sha256" and h.digest_size == 32 and h.block_size == 64
    # Any bytes-like object is taken, without copying.
    h = handle.hash("sha256", bytearray(b"ab"))
    h.update(memoryview(b"c"))
    assert h.digest() == hashlib.sha256(b"abc").digest()


def test_aliases_name_the_same_digest(handle):
    assert handle.hash("SHA256", b"x").digest() == hashlib.sha256(b"x").digest()
    assert handle.hash("SHA3-256").name == "sha3-256"


@pytest.mark.parametrize("name", ["sha1", "sha256", "sha512", "sha3-256", "sha3-512", "md5",
                                  "blake2b512"])
@pytest.mark.parametrize("key_len", [0, 20, 64, 72, 136, 200])
def test_hmac_equals_python_hmac(handle, rng, name, key_len):
    key = rng.randbytes(key_len)
    msg = rng.randbytes(500)
    pyname = HASHLIB_NAMES[name]
    expected = hmac.new(key, msg, pyname).digest()
    m = handle.hmac(key, name)
    m.update(msg[:123])
    c = m.copy()
    m.update(msg[123:])
    assert m.digest() == expected
    assert m.digest() == expected  # reading does not end it
    c.update(msg[123:])
    assert c.hexdigest() == expected.hex()
    assert handle.hmac_digest(key, msg, name) == expected
    assert handle.hmac(key, name, msg).digest() == expected
    assert (m.digest_size, m.block_size) == (hashlib.new(pyname).digest_size,
                                             hashlib.new(pyname).block_size)


def test_hmac_refuses_an_extendable_output_function(handle):
    with pytest.raises(jvop.Error):
        handle.hmac(b"key", "shake128")


HKDF_CASES = read_vectors("hkdf.txt")


@pytest.mark.parametrize("case", HKDF_CASES, ids=lambda c: "case%s" % c["Case"])
def test_hkdf_rfc5869(handle, case):
    name = case["Digest"]
    ikm, salt, info = unhex(case["IKM"]), unhex(case["Salt"]), unhex(case["Info"])
    prk, okm = unhex(case["PRK"]), unhex(case["Output"])
    assert handle.hkdf(name, ikm, salt, info, len(okm)) == okm
    assert handle.hkdf_extract(name, ikm, salt) == prk
    assert handle.hkdf_expand(name, prk, info, len(okm)) == okm


def test_hkdf_length_limits(handle):
    assert len(handle.hkdf("sha256", b"k", b"", b"", 255 * 32)) == 255 * 32
    for length in (0, 255 * 32 + 1, -1):
        with pytest.raises(ValueError):
            handle.hkdf("sha256", b"k", b"", b"", length)
    with pytest.raises(ValueError):
        handle.hkdf_expand("sha1", bytes(20), b"", 255 * 20 + 1)


def test_same_bytes_as_zyn(handle, zyn, tmp_path, rng):
    data = rng.randbytes(100000)
    f = tmp_path / "data.bin"
    f.write_bytes(data)
    for name in ("sha256", "sha3-512", "sha1"):
        line = zyn("digest", "-a", name, f).stdout.decode()
        assert line.split()[0] == handle.hash(name, data).hexdigest()
    key = rng.randbytes(40)
    line = zyn("hmac", "-a", "sha384", "-k", key.hex(), f).stdout.decode()
    m = handle.hmac(key, "sha384")
    m.update(data)
    assert line.split()[0] == m.hexdigest()
    ikm, salt, info = rng.randbytes(32), rng.randbytes(16), rng.randbytes(10)
    out = zyn("hkdf", "-a", "sha512", "--ikm", ikm.hex(), "--salt", salt.hex(),
              "--info", info.hex(), "-l", 100).stdout.decode().strip()
    assert out == handle.hkdf("sha512", ikm, salt, info, 100).hex()
