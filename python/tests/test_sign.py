"""Dilithium through jvop.sign: round trips, refusals and the zyn tool's files."""

import pytest

import jvop
from conftest import flip

MODES = jvop.sign.MODES
# Sizes the library reports for modes 0 ... 3.
PUBLIC = (896, 1184, 1472, 1760)
SECRET = (2096, 2800, 3504, 3856)
FIELD = (1487, 2044, 2701, 3366)


@pytest.fixture(scope="module")
def keys():
    return {mode: jvop.sign.keypair(mode) for mode in MODES}


@pytest.mark.parametrize("mode", MODES)
def test_round_trip(keys, mode):
    pk, sk = keys[mode]
    assert (len(pk), len(sk)) == (PUBLIC[mode], SECRET[mode])
    assert jvop.sign.sizes(mode) == (PUBLIC[mode], SECRET[mode], FIELD[mode])
    msg = b"a message of mode %d" % mode
    sm = jvop.sign.sign(msg, sk)
    assert len(sm) == FIELD[mode] + len(msg) and sm.endswith(msg)
    assert jvop.sign.sign(msg, sk) == sm  # deterministic
    assert jvop.sign.open(sm, pk) == msg
    sig = jvop.sign.detached(msg, sk)
    assert sig + msg == sm
    assert jvop.sign.verify(sig, msg, pk)
    assert jvop.sign.open(jvop.sign.sign(b"", sk), pk) == b""
    # A flipped bit of the message or of the packed signature is refused.
    for bit in (8 * (len(sm) - 1), 0):
        with pytest.raises(jvop.Error) as e:
            jvop.sign.open(flip(sm, bit), pk)
        assert e.value.result == -1
    assert not jvop.sign.verify(sig, flip(msg, 5), pk)
    assert not jvop.sign.verify(flip(sig, 0), msg, pk)
    assert not jvop.sign.verify(sig, msg, jvop.sign.keypair(mode)[0])  # another key


def test_default_mode_is_2():
    pk, sk = jvop.sign.keypair()
    assert (len(pk), len(sk)) == (PUBLIC[2], SECRET[2])


@pytest.mark.parametrize("call, args, error", [
    (jvop.sign.keypair, (4,), ValueError),
    (jvop.sign.keypair, (-1,), ValueError),
    (jvop.sign.keypair, (2.0,), TypeError),
    (jvop.sign.sign, (b"m", bytes(2095)), ValueError),
    (jvop.sign.sign, ("m", bytes(2096)), TypeError),
    (jvop.sign.open, (bytes(1486), bytes(896)), ValueError),  # shorter than the field
    (jvop.sign.open, (bytes(3000), bytes(897)), ValueError),
    (jvop.sign.verify, (bytes(1486), b"m", bytes(896)), ValueError),
    (jvop.sign.verify, (bytes(2044), b"m", bytes(896)), ValueError),  # mode 1 size, mode 0 key
    (jvop.sign.verify, (bytes(1487), 5, bytes(896)), TypeError),
    (jvop.sign.detached, (b"m", "sk"), TypeError),
])
def test_bad_arguments(call, args, error):
    with pytest.raises(error):
        call(*args)


@pytest.mark.parametrize("mode", MODES)
def test_files_cross_with_zyn(zyn, tmp_path, keys, mode):
    msg_file = tmp_path / "msg"
    msg_file.write_bytes(b"signed by the C tool, mode %d\n" % mode)
    # zyn signs; Python opens it, and signs the same bytes with zyn's key.
    zyn("sign", "keygen", "--mode", mode, "-o", tmp_path / "z")
    zyn("sign", "sign", "-s", tmp_path / "z", "-o", tmp_path / "z.signed", msg_file)
    signed = (tmp_path / "z.signed").read_bytes()
    pk = (tmp_path / "z.pub").read_bytes()
    assert jvop.sign.open(signed, pk) == msg_file.read_bytes()
    assert jvop.sign.sign(msg_file.read_bytes(), (tmp_path / "z").read_bytes()) == signed
    # Python signs; zyn verifies and gives the message back.
    pk, sk = keys[mode]
    (tmp_path / "p.pub").write_bytes(pk)
    (tmp_path / "p.signed").write_bytes(jvop.sign.sign(b"from Python", sk))
    zyn("sign", "verify", "-p", tmp_path / "p.pub", "-o", tmp_path / "p.msg",
        tmp_path / "p.signed")
    assert (tmp_path / "p.msg").read_bytes() == b"from Python"
    (tmp_path / "bad.signed").write_bytes(flip(jvop.sign.sign(b"from Python", sk), 3))
    assert zyn("sign", "verify", "-p", tmp_path / "p.pub", tmp_path / "bad.signed",
               check=False).returncode != 0
