"""Kyber through jvop.kem: round trips, refusals and the zyn tool's files."""

import pytest

import jvop
from conftest import flip

K = jvop.kem.K_VALUES


@pytest.mark.parametrize("k", K)
def test_round_trip(k):
    s = jvop.kem.sizes(k)
    pk, sk = jvop.kem.keypair(k)
    assert (len(pk), len(sk)) == (s.public_key, s.secret_key) == (352 * k + 32, 768 * k + 96)
    ct, ss = jvop.kem.encap(pk)
    assert (len(ct), len(ss)) == (352 * k + 96, 32)
    assert jvop.kem.decap(ct, sk) == ss
    assert jvop.kem.decap(bytearray(ct), memoryview(sk)) == ss
    # An altered ciphertext, or another key, fails the check.
    for bit in (0, 8 * len(ct) - 1):
        with pytest.raises(jvop.Error) as e:
            jvop.kem.decap(flip(ct, bit), sk)
        assert e.value.result == -1
    _, other = jvop.kem.keypair(k)
    with pytest.raises(jvop.Error):
        jvop.kem.decap(ct, other)


def test_default_rank_is_3():
    pk, sk = jvop.kem.keypair()
    assert (len(pk), len(sk)) == (1088, 2400)


@pytest.mark.parametrize("call, args, error", [
    (jvop.kem.keypair, (1,), ValueError),
    (jvop.kem.keypair, (5,), ValueError),
    (jvop.kem.keypair, (True,), TypeError),
    (jvop.kem.keypair, ("3",), TypeError),
    (jvop.kem.encap, (bytes(1087),), ValueError),
    (jvop.kem.encap, ("pk",), TypeError),
    (jvop.kem.decap, (bytes(1152), bytes(2401)), ValueError),
    (jvop.kem.decap, (bytes(800), bytes(2400)), ValueError),  # a k=2 ciphertext, a k=3 key
    (jvop.kem.decap, (None, bytes(2400)), TypeError),
])
def test_bad_arguments(call, args, error):
    with pytest.raises(error):
        call(*args)


@pytest.mark.parametrize("k", K)
def test_files_cross_with_zyn(zyn, tmp_path, k):
    # zyn's key pair, encapsulated by Python, decapsulated by zyn.
    zyn("kem", "keygen", "-k", k, "-o", tmp_path / "z")
    ct, ss = jvop.kem.encap((tmp_path / "z.pub").read_bytes())
    (tmp_path / "py.ct").write_bytes(ct)
    out = zyn("kem", "decap", "-s", tmp_path / "z", tmp_path / "py.ct").stdout.decode().strip()
    assert out == ss.hex()
    # Python's key pair, encapsulated by zyn, decapsulated by Python.
    pk, sk = jvop.kem.keypair(k)
    (tmp_path / "p.pub").write_bytes(pk)
    zyn("kem", "encap", "-p", tmp_path / "p.pub", "-o", tmp_path / "z.ct",
        "--secret", tmp_path / "z.ss")
    assert jvop.kem.decap((tmp_path / "z.ct").read_bytes(), sk) == \
        (tmp_path / "z.ss").read_bytes()
