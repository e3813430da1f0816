"""Exceptions of the package."""


class Error(Exception):
    """Error is raised when the library reports a failure.

    For lifecycle and settings calls (attach, cleanup, values, self test) the
    fields are those of the status record the call filled: ``major``,
    ``minor``, ``text`` (the record's description) and ``aux``. For the
    forwarded operations and the extension table, which fill no record,
    ``major``, ``minor`` and ``aux`` are None and ``text`` says what failed,
    with the core library's error-queue texts where it left any. ``result``
    is the call's integer result when it has one.
    """

    def __init__(self, text, major=None, minor=None, aux=None, result=None):
        super().__init__(text)
        self.text = text
        self.major = major
        self.minor = minor
        self.aux = aux
        self.result = result

    def __str__(self):
        parts = []
        if self.result is not None:
            parts.append("result %d" % self.result)
        if self.major is not None:
            parts.append("major %d, minor %d, aux %d" % (self.major, self.minor, self.aux))
        return self.text + (" (%s)" % "; ".join(parts) if parts else "")

    def __repr__(self):
        return "jvop.Error(%r, major=%r, minor=%r, aux=%r, result=%r)" % (
            self.text, self.major, self.minor, self.aux, self.result)


class LibraryError(OSError):
    """LibraryError is raised when the shared library cannot be loaded.

    ``tried`` lists every place that was tried, in order, as (place, reason)
    pairs; the message names all of them.
    """

    def __init__(self, tried):
        self.tried = list(tried)
        lines = ["cannot load libjvop8nuvs.so; tried:"]
        lines += ["  %s: %s" % (place, reason) for place, reason in self.tried]
        lines.append("give the file to jvop.load(path) or set JVOP_LIBRARY")
        super().__init__("\n".join(lines))


Error.__module__ = LibraryError.__module__ = "jvop"
