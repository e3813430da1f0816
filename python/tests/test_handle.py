"""Handles: lifecycle, settings, the status record and objects that outlive
their handle."""

import gc
import hashlib

import pytest

import jvop
from conftest import run_python


def test_lifecycle_and_values():
    h = jvop.Handle(attach=False)
    # Before attach the library answers these values itself.
    assert h.get_value(jvop.Value.VERSION) == "8.7.20.0"
    assert h.get_value(jvop.Value.FIPS_APPROVED_MODE) == "off"
    assert h.status == (0, 0, "O.K.", 0)
    with pytest.raises(ValueError, match="not attached"):
        h.hash("sha256")
    h.attach()
    assert h.get_value(jvop.Value.ATTACHED) == 1
    assert h.get_value(jvop.Value.APPROVED_ACTIVE) == 0
    assert h.get_value(jvop.Value.INSTALL_PATH)
    assert h.self_test().major == 0
    with pytest.raises(ValueError, match="already attached"):
        h.attach()
    h.close()
    h.close()  # a second close does nothing
    assert h.closed
    for call in (lambda: h.hash("sha256"), lambda: h.get_value(2), h.attach):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_approved_mode_refuses_unapproved_digests():
    with jvop.Handle(approved=True) as h:
        assert h.get_value(jvop.Value.APPROVED_ACTIVE) == 1
        assert h.hash("sha256", b"abc").digest() == hashlib.sha256(b"abc").digest()
        with pytest.raises(jvop.Error, match="not approved"):
            h.hash("md5")
        with pytest.raises(jvop.Error, match="not approved"):
            h.hmac(b"key", "md5")
    with jvop.Handle() as h:  # the plain mode has it
        assert h.hash("md5", b"abc").digest() == hashlib.md5(b"abc").digest()


def test_approved_mode_set_before_attach():
    with jvop.Handle(attach=False) as h:
        h.set_value(jvop.Value.FIPS_APPROVED_MODE, "on")
        h.attach()
        assert h.get_value(jvop.Value.APPROVED_ACTIVE) == 1


def test_attach_failure_carries_the_status_record(tmp_path):
    # In a fresh process: a core library already loaded here would be taken
    # whatever the install directory says.
    proc = run_python("import jvop\n"
                      "try:\n    jvop.Handle(install_dir=%r)\n"
                      "except jvop.Error as e:\n"
                      "    print(e.result, e.major, e.minor, e.text.endswith('NUV is not initialized'),\n"
                      "          'major -2, minor 10' in str(e))\n" % str(tmp_path))
    assert proc.stdout.decode().split() == ["-2", "-2", "10", "True", "True"], proc.stderr


def test_a_value_the_library_does_not_answer():
    with jvop.Handle() as h, pytest.raises(jvop.Error) as e:
        h.get_value(jvop.Value.ACTIVE_LIBS)
    assert e.value.major == 2 and e.value.result == 2


@pytest.mark.parametrize("call, error", [
    (lambda h: h.get_value(7), ValueError),
    (lambda h: h.get_value("VERSION"), TypeError),
    (lambda h: h.set_value(jvop.Value.FIPS_APPROVED_MODE, 1), TypeError),
    (lambda h: h.set_value(jvop.Value.FIPS_APPROVED_MODE, "o\0n"), ValueError),
    (lambda h: h.set_value(jvop.Value.ACTIVE_LIBS, "3"), TypeError),
    (lambda h: h.set_value(jvop.Value.ACTIVE_LIBS, 2**31), ValueError),
    (lambda h: h.hash(b"sha256"), TypeError),
    (lambda h: h.hash("sha256", "text"), TypeError),
    (lambda h: h.hash("no-such-digest"), ValueError),
    (lambda h: h.hmac("key", "sha256"), TypeError),
    (lambda h: h.hkdf("sha256", b"k", b"", b"", 1.0), TypeError),
    (lambda h: h.random(-1), ValueError),
    (lambda h: h.random("8"), TypeError),
])
def test_bad_arguments(handle, call, error):
    with pytest.raises(error):
        call(handle)


def test_install_dir_checks():
    with pytest.raises(ValueError, match="255"):
        jvop.Handle(install_dir="/" + "x" * 255)  # the library would cut it
    with pytest.raises(ValueError):
        jvop.Handle(install_dir="/tmp\0/x")
    with pytest.raises(TypeError):
        jvop.Handle(install_dir=5)


def test_objects_die_with_their_handle():
    h = jvop.Handle()
    digest, mac = h.hash("sha256", b"a"), h.hmac(b"k", "sha1")
    h.close()
    for call in (digest.digest, digest.copy, lambda: digest.update(b"b"), mac.digest):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_random(handle):
    a, b = handle.random(32), handle.random(32)
    assert len(a) == 32 and a != b
    assert handle.random(0) == b""


def test_a_dropped_handle_is_cleaned_up(handle):
    before = handle.get_value(jvop.Value.LIVE_CONTEXTS)
    h = jvop.Handle()
    digest = h.hash("sha256", b"a")
    assert handle.get_value(jvop.Value.LIVE_CONTEXTS) == before + 1
    del h
    gc.collect()
    digest.update(b"b")  # an object keeps its handle alive
    assert digest.digest() == hashlib.sha256(b"ab").digest()
    del digest
    gc.collect()
    assert handle.get_value(jvop.Value.LIVE_CONTEXTS) == before
