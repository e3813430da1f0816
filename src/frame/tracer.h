// tracer.h - the optional plain-text trace of the lifecycle calls.
//
// Tracing is switched on by the presence of a file: when the first ZYN_Init of
// the process finds MORAV_CRYPTO.log in the current directory or in /tmp, the
// trace is opened and kept until the process ends. While it is off, every
// trace point costs one load and test of the stream pointer.
//
// Each traced function writes one entry line first and one exit line (with or
// without a result) on every way out, with note lines between; lines are
// indented by call depth, at most 40 blanks. Lines are written whole under a
// lock, so lines of concurrent threads do not mix (their depths still do).
#ifndef JVOP_FRAME_TRACER_H
#define JVOP_FRAME_TRACER_H

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace frame {

// trace_stream is the open trace, or null while tracing is off. It is set once
// (by trace_open) and never closed.
extern std::atomic<std::FILE *> trace_stream;

// trace_open looks for the switch file and opens the trace. component names
// the host component in the first header line (null: "unknown"). Without a
// file name the stem is MORAV_CRYPTO: the trace is used only if
// MORAV_CRYPTO.log exists in the current directory or in /tmp; with one, the
// stem is that name and no probe is made. Every file, in the current
// directory as in /tmp, is opened only without following a symbolic link,
// only if it is a regular file owned by the process's user (a FIFO or device
// is not even opened), close-on-exec, and created only exclusively with mode
// 0600; anything else counts as a failed probe or open. A failed open falls
// back to /tmp and then to the standard error stream. An open trace is kept
// and only the two header lines are written again.
void trace_open(const char *component, const char *file);

// trace_open_at is trace_open with the shared directory given instead of /tmp.
void trace_open_at(const char *component, const char *file, const char *tmp_dir);

// Out-of-line writers; call them through the inline trace points below.
void trace_write_entry(const char *source, const char *function);
void trace_write_exit(const char *source, const char *function);
void trace_write_exit_result(const char *source, const char *function, int32_t result);
void trace_write_note(const char *source, const char *function, const char *label,
                      const char *value);

// trace_on reports whether a trace is open.
inline bool trace_on() { return trace_stream.load(std::memory_order_acquire) != nullptr; }

// trace_entry writes ">function" at the current depth and goes one level in.
inline void trace_entry(const char *source, const char *function) {
  if (trace_on()) [[unlikely]]
    trace_write_entry(source, function);
}

// trace_exit goes one level out and writes "<function".
inline void trace_exit(const char *source, const char *function) {
  if (trace_on()) [[unlikely]]
    trace_write_exit(source, function);
}

// trace_exit_result goes one level out and writes "<function (result)".
inline void trace_exit_result(const char *source, const char *function, int32_t result) {
  if (trace_on()) [[unlikely]]
    trace_write_exit_result(source, function, result);
}

// trace_note writes "!function label value" at the current depth. Null texts
// are written as "(null)".
inline void trace_note(const char *source, const char *function, const char *label,
                       const char *value) {
  if (trace_on()) [[unlikely]]
    trace_write_note(source, function, label, value);
}

}  // namespace frame

#endif  // JVOP_FRAME_TRACER_H
