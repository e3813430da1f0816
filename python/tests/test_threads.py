"""Threads: a handle per thread, and the module functions from many threads at
once, the very first key generation of the process included."""

import hashlib
import threading

import jvop
from conftest import run_python

THREADS = 8


def run_threads(work):
    errors, results = [], [None] * THREADS

    def body(i):
        try:
            results[i] = work(i)
        except BaseException as e:  # reported to the test below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    return results


def test_a_handle_per_thread():
    def work(i):
        data = bytes([i]) * 10000
        with jvop.Handle() as h:
            for _ in range(20):
                d = h.hash("sha256", data).digest()
                sealed = h.aes_gcm_seal(bytes(16), bytes(12), data)
                assert h.aes_gcm_open(bytes(16), bytes(12), sealed) == data
        return d

    assert run_threads(work) == [hashlib.sha256(bytes([i]) * 10000).digest()
                                 for i in range(THREADS)]


def test_module_functions_on_many_threads():
    def work(i):
        k, mode = 2 + i % 3, i % 4
        for _ in range(3):
            pk, sk = jvop.kem.keypair(k)
            ct, ss = jvop.kem.encap(pk)
            assert jvop.kem.decap(ct, sk) == ss
            pk, sk = jvop.sign.keypair(mode)
            assert jvop.sign.open(jvop.sign.sign(b"t%d" % i, sk), pk) == b"t%d" % i
        return True

    assert all(run_threads(work))


def test_first_key_generation_of_the_process_on_many_threads():
    code = ("import threading, jvop\n"
            "out = []\n"
            "ts = [threading.Thread(target=lambda: out.append(len(jvop.kem.keypair()[0])))\n"
            "      for _ in range(%d)]\n"
            "[t.start() for t in ts]; [t.join() for t in ts]\n"
            "print(out)\n" % THREADS)
    proc = run_python(code)
    assert (proc.returncode, proc.stderr) == (0, b"")
    assert proc.stdout.decode().strip() == repr([1088] * THREADS)
