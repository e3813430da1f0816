"""The package installed with pip into a fresh virtual environment runs the
first example of docs/python.md against the library in use."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import jvop
from conftest import PYTHON_DIR, ROOT


def first_example():
    text = (ROOT / "docs" / "python.md").read_text()
    return re.search(r"```python\n(.*?)```", text, re.S).group(1)


def test_pip_install_into_a_fresh_venv(tmp_path):
    src = tmp_path / "src"
    shutil.copytree(PYTHON_DIR, src, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__", ".pytest_cache"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    subprocess.run([venv / "bin" / "pip", "install", "-q", "--disable-pip-version-check",
                    "--no-build-isolation", "--no-index",
                    src], check=True, capture_output=True)
    env = dict(os.environ, JVOP_LIBRARY=str(Path(jvop.library().path).parent))
    env.pop("PYTHONPATH", None)
    proc = subprocess.run([venv / "bin" / "python", "-c", first_example()], cwd=tmp_path,
                          env=env, capture_output=True, timeout=120)
    assert proc.returncode == 0, proc.stderr.decode()
    out = proc.stdout.decode()
    assert "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" in out
    where = subprocess.run([venv / "bin" / "python", "-c", "import jvop; print(jvop.__file__)"],
                           cwd=tmp_path, env=env, capture_output=True, check=True)
    assert where.stdout.decode().startswith(str(venv))
