"""Shared fixtures: the package from this tree, a handle, the zyn tool and the
test-vector files of the C tests."""

import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
ROOT = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))

import jvop  # noqa: E402

VECTORS = ROOT / "tests" / "core" / "data"


def read_vectors(name):
    """read_vectors parses one of the C tests' vector files: blocks of
    "Key: value" lines separated by blank lines; comment lines start with #.
    A "Digest:" line applies to the block it is in."""
    blocks, block = [], {}
    for line in (VECTORS / name).read_text().splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                blocks.append(block)
            block = {}
            continue
        key, _, value = line.partition(":")
        if key in block:
            raise ValueError("%s: field %s repeated in a block" % (name, key))
        block[key.strip()] = value.strip()
    return blocks


def unhex(text):
    return bytes.fromhex(text) if text and text != "<none>" else b""


def flip(data, bit):
    """flip returns data with one bit inverted."""
    out = bytearray(data)
    out[bit // 8] ^= 1 << (bit % 8)
    return bytes(out)


@pytest.fixture(scope="session")
def handle():
    with jvop.Handle() as h:
        yield h


@pytest.fixture
def rng():
    return random.Random(20261225)


@pytest.fixture(scope="session")
def zyn():
    """zyn runs the C tool that sits beside the library in use."""
    tool = os.environ.get("JVOP_ZYN") or str(
        Path(jvop.library().path).parent.parent / "bin" / "zyn")
    if not os.access(tool, os.X_OK):
        tool = shutil.which("zyn")
    if tool is None:
        pytest.skip("no zyn tool beside the library or on PATH")

    def run(*args, input=None, check=True):
        proc = subprocess.run([tool, *map(str, args)], input=input, capture_output=True)
        if check and proc.returncode != 0:
            raise AssertionError("zyn %s failed (%d): %s"
                                 % (" ".join(map(str, args)), proc.returncode,
                                    proc.stderr.decode(errors="replace")))
        return proc

    return run


def run_python(code, env=None):
    """run_python runs code in a fresh interpreter that imports this tree's
    package; returns the finished process."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = str(PYTHON_DIR)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, env=full_env,
                          timeout=120)
