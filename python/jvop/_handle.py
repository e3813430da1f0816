"""Context handles and the operations forwarded to the attached core library."""

import enum
import os
import threading
import weakref
from typing import NamedTuple

from . import _library
from ._args import EMPTY, INT_MAX, as_bytes, as_int, as_text, take, wipe
from ._errors import Error
from ._ffi import ffi

# The longest install directory ZYN_Init keeps; a longer one would be cut
# silently and name another directory.
INSTALL_DIR_MAX = 255
# The largest digest output the core libraries produce.
MD_MAX = 64
GCM_TAG = 16


class Value(enum.IntEnum):
    """Value ids of ``get_value`` and ``set_value``.

    The first four are the library's own (zyn.h); the others are answered by
    the core libraries after attach.
    """

    FIPS_APPROVED_MODE = 0   # text "on" / "off"
    INSTALL_PATH = 1         # text
    VERSION = 2              # text
    CRYPTO_VERSION = 8       # int: version number of the libcrypto in use
    APPROVED_ACTIVE = 11     # int: 1 while the approved mode is enforced
    SELF_TEST_STATE = 12     # int: 0 not run, 1 passed, -1 failed
    ATTACHED = 15            # int: 1 after a successful attach
    LIVE_CONTEXTS = 16       # int: contexts of the core library in the process
    LAST_WORD = 18           # int: last word of the core library's table
    OPERATIONS = 19          # int: operations the core library offers
    ACTIVE_LIBS = 52         # int, set only, process-wide: bit 1 primary, bit 2 secondary


_TEXT_VALUES = (Value.FIPS_APPROVED_MODE, Value.INSTALL_PATH, Value.VERSION)


class Status(NamedTuple):
    """Status is a copy of a status record."""

    major: int
    minor: int
    text: str
    aux: int


def _status(st):
    return Status(st.major_code, st.minor_code,
                  ffi.string(st.description).decode("utf-8", "replace"), st.aux_code)


def _value_id(value_id):
    if isinstance(value_id, bool) or not isinstance(value_id, int):
        raise TypeError("value id must be a jvop.Value, not %s" % type(value_id).__name__)
    try:
        return Value(value_id)
    except ValueError:
        raise ValueError("unknown value id %d" % value_id) from None


def _dir_arg(path):
    try:
        raw = os.fsencode(path)
    except TypeError:
        raise TypeError("install_dir must be a str or os.PathLike, not %s"
                        % type(path).__name__) from None
    if b"\0" in raw:
        raise ValueError("install_dir contains a NUL character")
    if len(raw) > INSTALL_DIR_MAX:
        raise ValueError("install_dir is longer than %d bytes, all the library keeps"
                         % INSTALL_DIR_MAX)
    return raw


class _Core:
    """_Core is what a handle's finalizer needs: the C handle and the core
    library objects made from it. It refers to no Python object of the
    user's, so it can close the handle whatever order the collector takes."""

    def __init__(self, c, h):
        self.c = c
        self.h = h
        self.lock = threading.RLock()
        self.live = set()

    def close(self, st):
        """close frees the live objects, then the handle; returns the
        ZYN_Cleanup result, or None when the handle was already closed."""
        with self.lock:
            h = self.h
            if h is None:
                return None
            for resource in list(self.live):
                resource.release()
            self.h = None
            return self.c.ZYN_Cleanup(h, st)


class _Resource:
    """_Resource is one object of the core library made from a handle. It is
    released once: by its owner's finalizer or when the handle closes."""

    __slots__ = ("core", "ptr", "free")

    def __init__(self, core, ptr, free):
        self.core = core
        self.ptr = ptr
        self.free = free

    def release(self):
        core = self.core
        with core.lock:
            if self.ptr is not None:
                ptr, self.ptr = self.ptr, None
                self.free(core.h, ptr)
                core.live.discard(self)


def _cleanup(core):
    core.close(ffi.new("ZYN_STATUS *"))


class Handle:
    """Handle is a context handle of the library, attached to a core library.

    ``Handle()`` runs ZYN_Init, requests the approved mode when ``approved``
    is true, and attaches (unless ``attach=False``, for setting values first;
    then call ``attach()``). ``close()``, or leaving a ``with`` block, frees
    every object made from the handle and runs ZYN_Cleanup. ``install_dir``
    is the directory holding the core libraries' N/ and C/ trees; None
    means beside the shared library.

    A handle and the objects made from it belong to one thread at a time:
    give each thread its own handle. The module functions of ``jvop.kem``,
    ``jvop.sign`` and ``jvop.argon2`` need no handle and may run on any
    number of threads at once.
    """

    def __init__(self, approved=False, install_dir=None, attach=True, library=None):
        if install_dir is not None:
            install_dir = _dir_arg(install_dir)
        if library is not None and not isinstance(library, _library.Library):
            raise TypeError("library must be a jvop.Library")
        self._library = library if library is not None else _library.default()
        self._c = self._library.lib
        self._attached = False
        self._core = _Core(self._c, None)
        self._st = ffi.new("ZYN_STATUS *")
        h = self._c.ZYN_Init(self._st, install_dir if install_dir is not None else ffi.NULL)
        if h == ffi.NULL:
            raise self._status_error("ZYN_Init returned no handle")
        self._core.h = h
        self._finalizer = weakref.finalize(self, _cleanup, self._core)
        try:
            if approved:
                self.set_value(Value.FIPS_APPROVED_MODE, "on")
            if attach:
                self.attach()
        except BaseException:
            self.close()
            raise

    # ------------------------------------------------------------ lifecycle

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self._h is None else ("attached" if self._attached else "not attached")
        return "<jvop.Handle %s>" % state

    @property
    def library(self):
        """library is the jvop.Library the handle belongs to."""
        return self._library

    @property
    def status(self):
        """status is the status record of the last lifecycle or settings call."""
        return _status(self._st)

    @property
    def closed(self):
        return self._core.h is None

    @property
    def _h(self):
        return self._core.h

    def _open_handle(self):
        h = self._h
        if h is None:
            raise ValueError("operation on a closed jvop.Handle")
        return h

    def _attached_handle(self):
        h = self._open_handle()
        if not self._attached:
            raise ValueError("the jvop.Handle is not attached (call attach() first)")
        return h

    def _status_error(self, what, result=None):
        s = _status(self._st)
        return Error("%s: %s" % (what, s.text), s.major, s.minor, s.aux, result)

    def attach(self):
        """attach loads and attaches a core library (ZYN_Attach). A second
        attach of the same handle is refused: the library would keep the
        first binding without releasing it."""
        h = self._open_handle()
        if self._attached:
            raise ValueError("the jvop.Handle is already attached")
        rc = self._c.ZYN_Attach(h, self._st)
        if rc not in (0, 1):
            raise self._status_error("ZYN_Attach failed", rc)
        self._attached = True

    def close(self):
        """close frees the objects made from the handle and the handle
        itself (ZYN_Cleanup). Closing twice does nothing."""
        self._finalizer.detach()
        rc = self._core.close(self._st)
        if rc is not None and rc != 1:
            raise self._status_error("ZYN_Cleanup failed", rc)

    def self_test(self):
        """self_test runs the core library's self test (ZYN_SelfTest) and
        returns its status record; a failure raises jvop.Error."""
        h = self._attached_handle()
        rc = self._c.ZYN_SelfTest(h, self._st)
        if rc != 0:
            raise self._status_error("ZYN_SelfTest failed", rc)
        return _status(self._st)

    # ------------------------------------------------------------- settings

    def set_value(self, value_id, value):
        """set_value sets a value (ZYN_SetValue): a str for the text values,
        an int for the others. ACTIVE_LIBS is process-wide: it steers every
        later attach of every handle."""
        vid = _value_id(value_id)
        h = self._open_handle()
        if vid in _TEXT_VALUES:
            arg = as_text(value, "value")
        else:
            arg = ffi.new("int32_t *", as_int(value, "value", -2**31, INT_MAX))
        rc = self._c.ZYN_SetValue(h, self._st, int(vid), arg)
        if rc != 0:
            raise self._status_error("ZYN_SetValue(%s) failed" % vid.name, rc)

    def get_value(self, value_id):
        """get_value reads a value (ZYN_GetValue): a str for the text values,
        an int for the others."""
        vid = _value_id(value_id)
        h = self._open_handle()
        if vid not in _TEXT_VALUES:
            buf = ffi.new("int32_t *")
            rc = self._c.ZYN_GetValue(h, self._st, int(vid), buf, 4)
            if rc != 0:
                raise self._status_error("ZYN_GetValue(%s) failed" % vid.name, rc)
            return int(buf[0])
        size = 256
        while True:
            buf = ffi.new("char[]", size + 1)
            rc = self._c.ZYN_GetValue(h, self._st, int(vid), buf, size)
            truncated = rc == 1 and self._st.minor_code == 8
            if truncated and size < 65536:
                size *= 4
                continue
            if rc != 0:
                raise self._status_error("ZYN_GetValue(%s) failed" % vid.name, rc)
            return ffi.string(buf).decode("utf-8", "replace")

    # ----------------------------------------------------------- operations

    def _queue_text(self, h):
        """_queue_text empties the core library's error queue into one text."""
        texts = []
        buf = ffi.new("char[256]")
        for _ in range(16):
            code = self._c.ZYN_ERR_get_error(h)
            if code == 0:
                break
            self._c.ZYN_ERR_error_string_n(h, code, buf, 256)
            texts.append(ffi.string(buf).decode("utf-8", "replace"))
        return "; ".join(texts)

    def _op_error(self, h, what, result=None):
        queue = self._queue_text(h)
        return Error(what + (": " + queue if queue else ""), result=result)

    def _digest(self, h, name):
        raw = as_text(name, "digest name")
        self._c.ZYN_ERR_clear_error(h)
        md = self._c.ZYN_EVP_get_digestbyname(h, raw)
        if md == ffi.NULL:
            queue = self._queue_text(h)
            if queue:
                raise Error("digest %r refused: %s" % (name, queue))
            raise ValueError("unknown digest name %r" % name)
        return md

    def _digest_info(self, h, md):
        size = self._c.ZYN_EVP_MD_size(h, md)
        block = self._c.ZYN_EVP_MD_block_size(h, md)
        sn = self._c.ZYN_OBJ_nid2sn(h, self._c.ZYN_EVP_MD_type(h, md))
        if not 0 < size <= MD_MAX:
            raise Error("digest size %d is outside 1 ... %d" % (size, MD_MAX))
        name = ffi.string(sn).decode("ascii", "replace").lower() if sn != ffi.NULL else None
        return name, size, block

    def _own(self, ptr, free):
        core = self._core
        resource = _Resource(core, ptr, free)
        with core.lock:
            core.live.add(resource)
        return resource

    def _new_md_ctx(self, h):
        ctx = self._c.ZYN_EVP_MD_CTX_new(h)
        if ctx == ffi.NULL:
            raise self._op_error(h, "cannot create a digest context")
        return self._own(ctx, self._c.ZYN_EVP_MD_CTX_free)

    def hash(self, name, data=b""):
        """hash returns a hashlib-like object for the digest called name by
        the core library ("sha256", "sha3-256", "sha512-256", ...), fed with
        data."""
        h = self._attached_handle()
        md = self._digest(h, name)
        obj = Hash(self, md, self._digest_info(h, md))
        if data:
            obj.update(data)
        return obj

    def digest_names(self):
        """digest_names lists the names of the digests the core library
        knows, sorted; hash() also takes their aliases ("SHA256",
        "RSA-SHA256", ...)."""
        h = self._attached_handle()
        names = []

        @ffi.callback("ZYN_md_fn")
        def collect(md, name_from, name_to, arg):
            if md != ffi.NULL and name_from != ffi.NULL:
                names.append(ffi.string(name_from).decode("ascii", "replace"))

        self._c.ZYN_EVP_MD_do_all_sorted(h, collect, ffi.NULL)
        return sorted(set(names))

    def hmac(self, key, name, msg=b""):
        """hmac returns an hmac-like object keyed with key over the digest
        called name, fed with msg."""
        h = self._attached_handle()
        md = self._digest(h, name)
        obj = Hmac(self, md, self._digest_info(h, md), key)
        if msg:
            obj.update(msg)
        return obj

    def hmac_digest(self, key, msg, name):
        """hmac_digest returns the HMAC of msg in one call (like
        hmac.digest), through the core library's HMAC operations."""
        h = self._attached_handle()
        key_p, key_n = as_bytes(key, "key")
        msg_p, msg_n = as_bytes(msg, "msg")
        if key_n > INT_MAX:
            raise ValueError("key is longer than %d bytes" % INT_MAX)
        md = self._digest(h, name)
        ctx = self._c.ZYN_HMAC_CTX_new(h)
        if ctx == ffi.NULL:
            raise self._op_error(h, "cannot create an HMAC context")
        out = ffi.new("unsigned char[]", MD_MAX)
        n = ffi.new("unsigned int *")
        try:
            ok = (self._c.ZYN_HMAC_Init(h, ctx, key_p, key_n, md) == 1
                  and self._c.ZYN_HMAC_Update(h, ctx, msg_p, msg_n) == 1
                  and self._c.ZYN_HMAC_Final(h, ctx, out, n) == 1
                  and n[0] <= MD_MAX)
        finally:
            self._c.ZYN_HMAC_CTX_free(h, ctx)
        if not ok:
            wipe(out, MD_MAX)
            raise self._op_error(h, "HMAC failed")
        result = take(out, n[0])
        wipe(out, MD_MAX)
        return result

    def _hkdf_checks(self, h, name, length):
        md = self._digest(h, name)
        _, size, _ = self._digest_info(h, md)
        as_int(length, "length", 1, 255 * size)
        return md, size

    def hkdf(self, name, ikm, salt, info, length):
        """hkdf derives length bytes from ikm with HKDF (RFC 5869) over the
        digest called name; length is 1 ... 255 times the digest size."""
        h = self._attached_handle()
        ikm_p, ikm_n = as_bytes(ikm, "ikm")
        salt_p, salt_n = as_bytes(salt, "salt")
        info_p, info_n = as_bytes(info, "info")
        if salt_n > INT_MAX:
            raise ValueError("salt is longer than %d bytes" % INT_MAX)
        md, _ = self._hkdf_checks(h, name, length)
        out = ffi.new("unsigned char[]", length)
        if self._c.ZYN_HKDF(h, md, salt_p, salt_n, ikm_p, ikm_n, info_p, info_n,
                            out, length) == ffi.NULL:
            wipe(out, length)
            raise self._op_error(h, "HKDF failed")
        return take(out, length)

    def hkdf_extract(self, name, ikm, salt=b""):
        """hkdf_extract is the extract step of HKDF: the pseudorandom key."""
        h = self._attached_handle()
        ikm_p, ikm_n = as_bytes(ikm, "ikm")
        salt_p, salt_n = as_bytes(salt, "salt")
        if salt_n > INT_MAX:
            raise ValueError("salt is longer than %d bytes" % INT_MAX)
        md = self._digest(h, name)
        self._digest_info(h, md)
        prk = ffi.new("unsigned char[]", MD_MAX)
        n = ffi.new("uint32_t *")
        if self._c.ZYN_HKDF_Extract(h, md, salt_p, salt_n, ikm_p, ikm_n, prk, n) == ffi.NULL \
                or n[0] > MD_MAX:
            wipe(prk, MD_MAX)
            raise self._op_error(h, "HKDF extract failed")
        result = take(prk, n[0])
        wipe(prk, MD_MAX)
        return result

    def hkdf_expand(self, name, prk, info, length):
        """hkdf_expand is the expand step of HKDF: length bytes from prk."""
        h = self._attached_handle()
        prk_p, prk_n = as_bytes(prk, "prk")
        info_p, info_n = as_bytes(info, "info")
        if prk_n > INT_MAX:
            raise ValueError("prk is longer than %d bytes" % INT_MAX)
        md, _ = self._hkdf_checks(h, name, length)
        out = ffi.new("unsigned char[]", length)
        if self._c.ZYN_HKDF_Expand(h, md, prk_p, prk_n, info_p, info_n, out, length) == ffi.NULL:
            wipe(out, length)
            raise self._op_error(h, "HKDF expand failed")
        return take(out, length)

    def _gcm_args(self, key, iv, aad):
        key_p, key_n = as_bytes(key, "key")
        if key_n not in (16, 24, 32):
            raise ValueError("AES-GCM key must be 16, 24 or 32 bytes, not %d" % key_n)
        iv_p, iv_n = as_bytes(iv, "iv")
        if not 1 <= iv_n <= 128:
            raise ValueError("AES-GCM iv must be 1 ... 128 bytes (12 recommended), not %d" % iv_n)
        aad_p, aad_n = as_bytes(aad, "aad")
        if aad_n > INT_MAX:
            raise ValueError("aad is longer than %d bytes" % INT_MAX)
        return key_p, key_n, iv_p, iv_n, aad_p, aad_n

    def _gcm(self, h, seal, key_p, key_n, iv_p, iv_n, aad_p, aad_n, in_p, in_n, out, tag):
        c = self._c
        ctx = c.ZYN_AES_GCM_CTX_new(h)
        if ctx == ffi.NULL:
            raise self._op_error(h, "cannot create an AES-GCM context")
        n = ffi.new("int *")
        fin = ffi.new("int *")
        try:
            if c.ZYN_AES_GCM_Init(h, ctx, key_p, key_n, iv_p, iv_n) != 1:
                return False, "AES-GCM initialisation failed"
            if seal:
                ok = (c.ZYN_AES_GCM_EncryptUpdate(h, ctx, aad_p, aad_n, in_p, in_n, out, n) == 1
                      and c.ZYN_AES_GCM_EncryptFinal(h, ctx, out + n[0], fin, tag) == 1)
                return ok, "AES-GCM encryption failed"
            if c.ZYN_AES_GCM_DecryptUpdate(h, ctx, aad_p, aad_n, in_p, in_n, out, n) != 1:
                return False, "AES-GCM decryption failed"
            ok = c.ZYN_AES_GCM_DecryptFinal(h, ctx, out + n[0], fin, tag, GCM_TAG) == 1
            return ok, "AES-GCM authentication failed: the tag does not match"
        finally:
            c.ZYN_AES_GCM_CTX_free(h, ctx)

    def aes_gcm_seal(self, key, iv, plaintext, aad=b""):
        """aes_gcm_seal encrypts plaintext with AES-GCM and returns the
        ciphertext followed by the 16-byte tag. Never use an iv twice with
        one key."""
        h = self._attached_handle()
        args = self._gcm_args(key, iv, aad)
        in_p, in_n = as_bytes(plaintext, "plaintext")
        if in_n > INT_MAX:
            raise ValueError("plaintext is longer than %d bytes" % INT_MAX)
        out = ffi.new("unsigned char[]", in_n + GCM_TAG)
        ok, what = self._gcm(h, True, *args, in_p, in_n, out, out + in_n)
        if not ok:
            raise self._op_error(h, what)
        return ffi.buffer(out, in_n + GCM_TAG)[:]

    def aes_gcm_open(self, key, iv, data, aad=b""):
        """aes_gcm_open checks and decrypts data (ciphertext followed by the
        16-byte tag) and returns the plaintext; a tag that does not match
        raises jvop.Error and gives no plaintext."""
        h = self._attached_handle()
        args = self._gcm_args(key, iv, aad)
        _, total = as_bytes(data, "data")
        if total < GCM_TAG:
            raise ValueError("data must hold at least the %d-byte tag, not %d bytes"
                             % (GCM_TAG, total))
        if total - GCM_TAG > INT_MAX:
            raise ValueError("ciphertext is longer than %d bytes" % INT_MAX)
        view = memoryview(data).cast("B")
        n = total - GCM_TAG
        in_p = ffi.from_buffer("unsigned char[]", view[:n]) if n else EMPTY
        tag = ffi.from_buffer("unsigned char[]", view[n:])
        out = ffi.new("unsigned char[]", max(n, 1))
        ok, what = self._gcm(h, False, *args, in_p, n, out, tag)
        if not ok:
            wipe(out, n)
            raise self._op_error(h, what)
        return take(out, n)

    def random(self, n):
        """random returns n bytes from the core library's random generator."""
        h = self._attached_handle()
        n = as_int(n, "n", 0, INT_MAX)
        if n == 0:
            return b""
        out = ffi.new("unsigned char[]", n)
        if self._c.ZYN_RAND_bytes(h, out, n) != 1:
            raise self._op_error(h, "the core library could not provide random bytes")
        return take(out, n)


class Hash:
    """Hash is a running digest in the manner of hashlib's objects."""

    def __init__(self, handle, md, info, _ctx=None):
        self._handle = handle
        self._md = md
        self.name, self.digest_size, self.block_size = info
        h = handle._attached_handle()
        if _ctx is None:
            _ctx = handle._new_md_ctx(h)
            if handle._c.ZYN_EVP_DigestInit(h, _ctx.ptr, md) != 1:
                _ctx.release()
                raise handle._op_error(h, "digest initialisation failed")
        self._ctx = _ctx
        weakref.finalize(self, _ctx.release)

    def __repr__(self):
        return "<jvop.Hash %s>" % self.name

    def _ptr(self):
        self._handle._attached_handle()
        ptr = self._ctx.ptr
        if ptr is None:
            raise ValueError("the jvop.Handle of this object is closed")
        return ptr

    def update(self, data):
        p, n = as_bytes(data, "data")
        ptr = self._ptr()
        if self._handle._c.ZYN_EVP_DigestUpdate(self._handle._h, ptr, p, n) != 1:
            raise self._handle._op_error(self._handle._h, "digest update failed")

    def _copy_ctx(self):
        handle = self._handle
        ptr = self._ptr()
        h = handle._h
        ctx = handle._new_md_ctx(h)
        if handle._c.ZYN_EVP_MD_CTX_copy(h, ctx.ptr, ptr) != 1:
            ctx.release()
            raise handle._op_error(h, "digest copy failed")
        return ctx

    def copy(self):
        return Hash(self._handle, self._md, (self.name, self.digest_size, self.block_size),
                    _ctx=self._copy_ctx())

    def digest(self):
        handle = self._handle
        ctx = self._copy_ctx()
        out = ffi.new("unsigned char[]", MD_MAX)
        n = ffi.new("unsigned int *")
        try:
            ok = handle._c.ZYN_EVP_DigestFinal(handle._h, ctx.ptr, out, n) == 1 and n[0] <= MD_MAX
        finally:
            ctx.release()
        if not ok:
            raise handle._op_error(handle._h, "digest finalisation failed")
        result = take(out, n[0])
        wipe(out, MD_MAX)
        return result

    def hexdigest(self):
        return self.digest().hex()


class Hmac:
    """Hmac is a running HMAC (RFC 2104) in the manner of hmac.HMAC.

    It keeps an inner and an outer digest context of the core library, so it
    can be copied and read at any point; the core library's own HMAC
    operations first check that key and digest are acceptable to it (the
    approved mode refuses some digests, and extendable-output functions have
    no HMAC).
    """

    def __init__(self, handle, md, info, key, _ctxs=None):
        self._handle = handle
        self._md = md
        self._info = info
        digest_name, self.digest_size, self.block_size = info
        self.name = "hmac-" + (digest_name or "?")
        if _ctxs is None:
            _ctxs = self._keyed(key)
        self._inner, self._outer = _ctxs
        weakref.finalize(self, self._inner.release)
        weakref.finalize(self, self._outer.release)

    def __repr__(self):
        return "<jvop.Hmac %s>" % self.name

    def _keyed(self, key):
        handle = self._handle
        c = handle._c
        h = handle._attached_handle()
        key_p, key_n = as_bytes(key, "key")
        if key_n > INT_MAX:
            raise ValueError("key is longer than %d bytes" % INT_MAX)
        probe = c.ZYN_HMAC_CTX_new(h)
        if probe == ffi.NULL:
            raise handle._op_error(h, "cannot create an HMAC context")
        try:
            if c.ZYN_HMAC_Init(h, probe, key_p, key_n, self._md) != 1:
                raise handle._op_error(h, "HMAC initialisation failed")
        finally:
            c.ZYN_HMAC_CTX_free(h, probe)
        block = self.block_size
        if block <= 0 or block < self.digest_size:
            raise Error("digest block size %d does not allow HMAC" % block)
        padded = ffi.new("unsigned char[]", block)
        pad = ffi.new("unsigned char[]", block)
        inner = outer = None
        try:
            if key_n > block:
                # A long key is replaced by its digest, computed straight into
                # the key buffer so that no copy of it is left behind.
                long_key = handle._new_md_ctx(h)
                n = ffi.new("unsigned int *")
                try:
                    ok = (c.ZYN_EVP_DigestInit(h, long_key.ptr, self._md) == 1
                          and c.ZYN_EVP_DigestUpdate(h, long_key.ptr, key_p, key_n) == 1
                          and c.ZYN_EVP_DigestFinal(h, long_key.ptr, padded, n) == 1)
                finally:
                    long_key.release()
                if not ok:
                    raise handle._op_error(h, "HMAC key digest failed")
            else:
                ffi.memmove(padded, key_p, key_n)
            inner = handle._new_md_ctx(h)
            outer = handle._new_md_ctx(h)
            for ctx, byte in ((inner, 0x36), (outer, 0x5C)):
                for i in range(block):
                    pad[i] = padded[i] ^ byte
                if (c.ZYN_EVP_DigestInit(h, ctx.ptr, self._md) != 1
                        or c.ZYN_EVP_DigestUpdate(h, ctx.ptr, pad, block) != 1):
                    raise handle._op_error(h, "HMAC key set-up failed")
        except BaseException:
            for ctx in (inner, outer):
                if ctx is not None:
                    ctx.release()
            raise
        finally:
            wipe(padded, block)
            wipe(pad, block)
        return inner, outer

    def _ptrs(self):
        self._handle._attached_handle()
        if self._inner.ptr is None or self._outer.ptr is None:
            raise ValueError("the jvop.Handle of this object is closed")
        return self._inner.ptr, self._outer.ptr

    def update(self, msg):
        p, n = as_bytes(msg, "msg")
        inner, _ = self._ptrs()
        handle = self._handle
        if handle._c.ZYN_EVP_DigestUpdate(handle._h, inner, p, n) != 1:
            raise handle._op_error(handle._h, "HMAC update failed")

    def _copies(self):
        handle = self._handle
        h = handle._h
        copies = []
        try:
            for ptr in self._ptrs():
                ctx = handle._new_md_ctx(h)
                copies.append(ctx)
                if handle._c.ZYN_EVP_MD_CTX_copy(h, ctx.ptr, ptr) != 1:
                    raise handle._op_error(h, "HMAC copy failed")
        except BaseException:
            for ctx in copies:
                ctx.release()
            raise
        return copies

    def copy(self):
        return Hmac(self._handle, self._md, self._info, None, _ctxs=self._copies())

    def digest(self):
        handle = self._handle
        c = handle._c
        h = handle._h
        inner, outer = self._copies()
        buf = ffi.new("unsigned char[]", MD_MAX)
        n = ffi.new("unsigned int *")
        try:
            ok = (c.ZYN_EVP_DigestFinal(h, inner.ptr, buf, n) == 1 and n[0] <= MD_MAX
                  and c.ZYN_EVP_DigestUpdate(h, outer.ptr, buf, n[0]) == 1
                  and c.ZYN_EVP_DigestFinal(h, outer.ptr, buf, n) == 1 and n[0] <= MD_MAX)
        finally:
            inner.release()
            outer.release()
        if not ok:
            wipe(buf, MD_MAX)
            raise handle._op_error(h, "HMAC finalisation failed")
        result = take(buf, n[0])
        wipe(buf, MD_MAX)
        return result

    def hexdigest(self):
        return self.digest().hex()
