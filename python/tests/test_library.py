"""Finding the shared library, and what the package does to the process."""

import re
import shutil
from pathlib import Path

import pytest

import jvop
from jvop import _library
from conftest import ROOT, run_python


def test_explicit_file_or_directory():
    path = jvop.library().path
    assert jvop.Library(path).path == path
    assert jvop.Library(Path(path).parent).path == path
    assert jvop.load(path) is jvop.library()


def test_a_wrong_path_is_the_only_place_tried(tmp_path):
    with pytest.raises(jvop.LibraryError) as e:
        jvop.Library(tmp_path / "nowhere" / "libjvop8nuvs.so")
    assert e.value.tried == [(str(tmp_path / "nowhere" / "libjvop8nuvs.so"), "no such file")]
    assert str(tmp_path / "nowhere") in str(e.value)


def test_the_search_names_every_place_and_why(tmp_path, monkeypatch):
    not_elf = tmp_path / "text" / "libjvop8nuvs.so"
    not_elf.parent.mkdir()
    not_elf.write_text("not a shared object\n")
    # A shared object that is not this library: a core library.
    other = next((Path(jvop.library().path).parent / "N").rglob("*.so"))
    places = [str(tmp_path / "missing.so"), str(not_elf), str(other)]
    monkeypatch.setattr(_library, "default_places", lambda: places)
    monkeypatch.delenv("JVOP_LIBRARY", raising=False)
    with pytest.raises(jvop.LibraryError) as e:
        jvop.Library()
    tried = dict(e.value.tried)
    assert list(tried) == places
    assert tried[places[0]] == "no such file"
    assert tried[places[1]]  # the dynamic loader's reason
    assert "not this library" in tried[places[2]]
    message = str(e.value)
    assert all(p in message for p in places) and "JVOP_LIBRARY" in message


def test_default_places_follow_the_host_order():
    places = _library.default_places()
    assert places[0] == str(ROOT / "build" / "stage" / "lib" / "libjvop8nuvs.so")
    assert places[1] == "/usr/local/qep/vop8/lib/libjvop8nuvs.so"
    assert places[-1] == "libjvop8nuvs.so"


def test_environment_variable_decides(tmp_path):
    proc = run_python("import jvop\n"
                      "try:\n    jvop.kem.keypair()\n"
                      "except jvop.LibraryError as e:\n    print(e.tried)\n",
                      env={"JVOP_LIBRARY": str(tmp_path)})
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.decode().strip() == repr(
        [(str(tmp_path / "libjvop8nuvs.so") + " (from JVOP_LIBRARY)", "no such file")])


def test_another_file_once_loaded_is_refused(tmp_path):
    with pytest.raises(ValueError, match="already loaded"):
        jvop.load(tmp_path)


def test_nothing_is_printed():
    code = ("import jvop\n"
            "with jvop.Handle(approved=True) as h:\n"
            "    h.hash('sha256', b'x').digest(); h.hkdf('sha256', b'k', b'', b'', 42)\n"
            "    h.aes_gcm_seal(bytes(16), bytes(12), b'p')\n"
            "pk, sk = jvop.kem.keypair(2); jvop.kem.decap(jvop.kem.encap(pk)[0], sk)\n"
            "pk, sk = jvop.sign.keypair(0); jvop.sign.open(jvop.sign.sign(b'm', sk), pk)\n"
            "jvop.argon2.verify(jvop.argon2.encoded(b'p', b'saltsalt', 1, 64, 1), b'p')\n")
    proc = run_python(code)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b"", b"")


def test_no_core_library_is_an_error_not_an_exit():
    # Without a core library the library's random source would print a line
    # and end the process; the package finds out first and raises.
    proc = run_python("import jvop\n"
                      "try:\n    jvop.kem.keypair()\n"
                      "except jvop.Error as e:\n    print('raised', e.major, e.minor)\n"
                      "print(jvop.sign.verify(bytes(1487), b'm', bytes(896)))\n",
                      env={"VOP_NUV_ACTIVE_LIBS": "0"})
    assert (proc.returncode, proc.stderr) == (0, b"")
    assert proc.stdout.decode().split("\n")[:2] == ["raised -2 10", "False"]


def test_version_is_the_project_version():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert re.search(r"project\(jvop8nuvs VERSION ([0-9.]+)", cmake).group(1) == jvop.__version__
    toml = (ROOT / "python" / "pyproject.toml").read_text()
    assert 'version = "%s"' % jvop.__version__ in toml


def test_system_layout_link(tmp_path):
    # <libdir>/libjvop8nuvs.so is a link into <libdir>/jvop8nuvs/, where the
    # core libraries sit beside the real file.
    libdir = tmp_path / "usr" / "lib" / "x86_64-linux-gnu"
    shutil.copytree(Path(jvop.library().path).parent, libdir / "jvop8nuvs", symlinks=True)
    (libdir / "libjvop8nuvs.so").symlink_to("jvop8nuvs/libjvop8nuvs.so")
    proc = run_python("import jvop\n"
                      "with jvop.Handle() as h:\n"
                      "    print(jvop.library().path)\n"
                      "    print(h.get_value(jvop.Value.INSTALL_PATH))\n",
                      env={"JVOP_LIBRARY": str(libdir / "libjvop8nuvs.so")})
    assert proc.returncode == 0, proc.stderr.decode()
    lines = proc.stdout.decode().split("\n")
    assert lines[0] == str(libdir / "jvop8nuvs" / "libjvop8nuvs.so")
    assert lines[1].startswith(str(libdir / "jvop8nuvs"))
