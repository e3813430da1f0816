"""Finding, opening and describing the shared library.

The library is looked for the way hosts find it: an explicit path (given to
``Library`` or ``jvop.load``), else the ``JVOP_LIBRARY`` environment
variable, else the staged build of the source tree this package sits in, the
installed prefix /usr/local/qep/vop8/lib, the system layout
``<libdir>/libjvop8nuvs.so`` and finally the dynamic linker's own search
path. An explicit path or ``JVOP_LIBRARY`` is the caller's choice and is the
only place tried: a library that is not where the caller said is an error,
not a reason to pick up another build. Either may name the file or the
directory holding it.
"""

import os
import sysconfig
import threading
from pathlib import Path

from ._errors import Error, LibraryError
from ._ffi import ffi

FILE_NAME = "libjvop8nuvs.so"
ENV_VAR = "JVOP_LIBRARY"
PREFIX_LIB = "/usr/local/qep/vop8/lib"

# Rows of the extension table and the types their functions are called with.
_EXT_ROWS = {
    "crypto_kem_keypair": "jvop_kem_keypair_fn",
    "crypto_kem_enc": "jvop_kem_enc_fn",
    "crypto_kem_dec": "jvop_kem_dec_fn",
    "crypto_sign_keypair": "jvop_sign_keypair_fn",
    "crypto_sign": "jvop_sign_fn",
    "crypto_sign_open": "jvop_sign_open_fn",
    "to_DIL_CRYPTO_PUBLICKEYBYTES": "jvop_dil_size_fn",
    "to_DIL_CRYPTO_SECRETKEYBYTES": "jvop_dil_size_fn",
    "to_DIL_CRYPTO_BYTES": "jvop_dil_size_fn",
    "to_BETA": "jvop_dil_size_fn",
    "to_OMEGA": "jvop_dil_size_fn",
    "argon2_hash": "jvop_argon2_hash_fn",
    "argon2_verify": "jvop_argon2_verify_fn",
    "argon2_error_message": "jvop_argon2_error_message_fn",
    "argon2_encodedlen": "jvop_argon2_encodedlen_fn",
}


def staged_file():
    """staged_file is the staged build's library when this package is the
    python/ folder of a source tree, else None."""
    here = Path(__file__).resolve().parent
    root = here.parent.parent
    if here.parent.name == "python" and (root / "include" / "jvop" / "zyn.h").is_file():
        return root / "build" / "stage" / "lib" / FILE_NAME
    return None


def default_places():
    """default_places lists, in order, the files tried when neither a path
    nor JVOP_LIBRARY is given. A bare file name stands for the dynamic
    linker's search (LD_LIBRARY_PATH, the linker cache)."""
    places = []
    staged = staged_file()
    if staged is not None:
        places.append(str(staged))
    places.append(os.path.join(PREFIX_LIB, FILE_NAME))
    multiarch = sysconfig.get_config_var("MULTIARCH")
    libdirs = (["/usr/lib/" + multiarch] if multiarch else []) + ["/usr/lib64", "/usr/lib"]
    places += [os.path.join(d, FILE_NAME) for d in libdirs]
    places.append(FILE_NAME)
    return places


def _as_file(path):
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if not isinstance(path, str):
        raise TypeError("library path must be a str or os.PathLike")
    if "\0" in path:
        raise ValueError("library path contains a NUL character")
    if os.path.isdir(path):
        path = os.path.join(path, FILE_NAME)
    return path


def _open(place):
    """_open returns (lib, None) or (None, reason)."""
    if os.sep in place and not os.path.exists(place):
        return None, "no such file"
    try:
        lib = ffi.dlopen(place)
    except OSError as e:
        return None, str(e)
    for symbol in ("ZYN_Init", "jvop_exp_init"):
        try:
            getattr(lib, symbol)
        except AttributeError:
            return None, "not this library (no symbol %s)" % symbol
    return lib, None


class Library:
    """Library is one opened copy of libjvop8nuvs.so.

    ``Library(path)`` opens exactly that file (or ``path/libjvop8nuvs.so``);
    ``Library()`` searches as described in the module text. A failure raises
    LibraryError naming every place tried and why each failed. ``path`` is
    the file that was opened.
    """

    def __init__(self, path=None):
        from_env = path is None and bool(os.environ.get(ENV_VAR))
        if path is not None:
            places = [_as_file(path)]
        elif from_env:
            places = [_as_file(os.environ[ENV_VAR])]
        else:
            places = default_places()
        tried = []
        for place in places:
            lib, reason = _open(place)
            if lib is not None:
                break
            if place == FILE_NAME:
                place += " (dynamic linker search path)"
            elif from_env:
                place += " (from %s)" % ENV_VAR
            tried.append((place, reason))
        else:
            raise LibraryError(tried)
        self.path = os.path.realpath(place) if os.sep in place else place
        self.lib = lib
        self.ext = self._read_table()

    def __repr__(self):
        return "jvop.Library(%r)" % self.path

    def _read_table(self):
        table = self.lib.jvop_exp_init()
        if table == ffi.NULL:
            raise LibraryError([(self.path, "jvop_exp_init returned no table")])
        found = {}
        i = 0
        while table[i].name != ffi.NULL:
            name = ffi.string(table[i].name).decode("ascii", "replace")
            if name in _EXT_ROWS and table[i].function != ffi.NULL:
                found.setdefault(name, ffi.cast(_EXT_ROWS[name], table[i].function))
            i += 1
        missing = [n for n in _EXT_ROWS if n not in found]
        if missing:
            raise LibraryError([(self.path, "extension table lacks " + ", ".join(missing))])
        return found

    def call_drawing_random(self, fn, *args):
        """call_drawing_random calls an extension function that draws random
        bytes. On the process's first such call the library attaches a core
        library for its random source, and if it cannot it prints a line and
        ends the process; so the first call is made only after a handle of
        our own has attached, and never on two threads at once."""
        global _random_ready
        if _random_ready:
            return fn(*args)
        with _random_lock:
            if not _random_ready:
                from ._handle import Handle

                try:
                    Handle(library=self).close()
                except Error as e:
                    raise Error("no core library can be attached for the random source: "
                                + e.text, e.major, e.minor, e.aux, e.result) from None
                result = fn(*args)
                _random_ready = True
                return result
        return fn(*args)


# The random source's state belongs to the process, whatever Library object
# reaches it.
_random_lock = threading.Lock()
_random_ready = False

_default = None
_default_lock = threading.Lock()


def default():
    """default returns the process's library, opening it on first use."""
    global _default
    lib = _default
    if lib is None:
        with _default_lock:
            if _default is None:
                _default = Library()
            lib = _default
    return lib


def load(path=None):
    """load opens the process's library from path (or by the search) and
    makes it the one every Handle and module function uses. Once a library
    is in use, asking for another file raises ValueError."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Library(path)
        elif path is not None and os.path.realpath(_as_file(path)) != _default.path:
            raise ValueError("the library is already loaded from %s" % _default.path)
        return _default
