"""Argon2 through jvop.argon2 against known hashes, the argon2 command and zyn."""

import shutil
import subprocess

import pytest

import jvop

# (type, t, m KiB, p, length, raw hash, encoded) for password "password" and
# salt "somesalt". The Argon2i row is the example of the reference
# implementation's documentation; both rows are what Debian's argon2 command
# prints for them (echo -n password | argon2 somesalt -i|-id -t 2 -m 16 -p P -l L).
KNOWN = [
    ("i", 2, 65536, 4, 24, "45d7ac72e76f242b20b77b9bf9bf9d5915894e669a24e6c6",
     "$argon2i$v=19$m=65536,t=2,p=4$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG"),
    ("id", 2, 65536, 1, 32, "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7",
     "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc"),
]


@pytest.mark.parametrize("kind, t, m, p, length, raw, enc", KNOWN, ids=[k[0] for k in KNOWN])
def test_known_hashes(kind, t, m, p, length, raw, enc):
    assert jvop.argon2.hash(b"password", b"somesalt", t, m, p, kind, length).hex() == raw
    assert jvop.argon2.encoded(b"password", b"somesalt", t, m, p, type=kind,
                               length=length) == enc
    assert jvop.argon2.verify(enc, b"password")
    assert not jvop.argon2.verify(enc, b"passwore")


@pytest.mark.skipif(shutil.which("argon2") is None, reason="Debian's argon2 command is missing")
@pytest.mark.parametrize("kind", ["i", "d", "id"])
def test_equals_the_argon2_command(kind):
    out = subprocess.run(["argon2", "saltsalt", "-" + kind, "-t", "3", "-k", "64", "-p", "2",
                          "-l", "40", "-e"], input=b"secret", capture_output=True, check=True)
    encoded = out.stdout.decode().strip()
    assert jvop.argon2.encoded(b"secret", b"saltsalt", 3, 64, 2, kind, 40) == encoded
    assert jvop.argon2.verify(encoded, b"secret")


def test_defaults_and_bytes_like_inputs():
    enc = jvop.argon2.encoded(bytearray(b"pw"), memoryview(b"12345678"), 1, 64, 1)
    assert enc.startswith("$argon2id$v=19$m=64,t=1,p=1$")
    assert len(jvop.argon2.hash(b"pw", b"12345678", 1, 64, 1)) == 32
    assert jvop.argon2.verify(enc.encode(), b"pw")


ARGS = dict(password=b"pw", salt=b"12345678", t=1, m=64, p=1)


@pytest.mark.parametrize("change, error", [
    (dict(salt=b"1234567"), ValueError),
    (dict(t=0), ValueError),
    (dict(p=0), ValueError),
    (dict(m=15, p=2), ValueError),
    (dict(length=3), ValueError),
    (dict(type="x"), ValueError),
    (dict(type=2), TypeError),
    (dict(password="pw"), TypeError),
    (dict(t=1.5), TypeError),
    (dict(m=True), TypeError),
])
def test_bad_arguments(change, error):
    for fn in (jvop.argon2.hash, jvop.argon2.encoded):
        with pytest.raises(error):
            fn(**dict(ARGS, **change))


def test_verify_refusals():
    with pytest.raises(ValueError):
        jvop.argon2.verify("$scrypt$whatever", b"pw")
    with pytest.raises(TypeError):
        jvop.argon2.verify(5, b"pw")
    with pytest.raises(TypeError):
        jvop.argon2.verify(KNOWN[0][6], "password")
    with pytest.raises(jvop.Error) as e:
        jvop.argon2.verify("$argon2id$v=19$m=64,t=1,p=1$garbage", b"pw")
    assert e.value.result not in (0, None)


def test_cross_with_zyn(zyn, tmp_path):
    pw = tmp_path / "pw"
    pw.write_bytes(b"correct horse")
    enc = jvop.argon2.encoded(b"correct horse", b"saltsalt", 2, 256, 2)
    zyn("argon2", "verify", "--password-file", pw, enc)
    raw = zyn("argon2", "hash", "-t", 2, "-m", 256, "-p", 2, "-l", 24, "--salt",
              b"saltsalt".hex(), "--password-file", pw, "--raw").stdout.decode().strip()
    assert raw == jvop.argon2.hash(b"correct horse", b"saltsalt", 2, 256, 2, length=24).hex()
