// tracer.cc - the trace file: switch probe, header lines and line writers.
#include "frame/tracer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "frame/search_order.h"

namespace frame {

std::atomic<std::FILE *> trace_stream{nullptr};

namespace {

constexpr std::string_view kStemText = "MORAV_CRYPTO";
constexpr const char *kStem = kStemText.data();
static_assert(std::string_view(kTraceSwitchFile).substr(0, kStemText.size()) == kStemText &&
              std::string_view(kTraceSwitchFile).substr(kStemText.size()) == ".log");
constexpr const char *kTracerSource = "tracer";
constexpr const char *kTag = "S";
constexpr int kMaxIndent = 40;
constexpr std::size_t kNameSize = 4096;

// The header reports the clock's unit; on this platform it is fixed at one
// microsecond.
static_assert(CLOCKS_PER_SEC == 1000000);

// Everything below is guarded by trace_lock: the depth, the pid and the
// shared clock text are touched only while a whole line is written.
pthread_mutex_t trace_lock = PTHREAD_MUTEX_INITIALIZER;
int32_t trace_depth = 0;
int trace_pid = -1;
char trace_clock_text[32];

class Locked {
 public:
  Locked() { pthread_mutex_lock(&trace_lock); }
  ~Locked() { pthread_mutex_unlock(&trace_lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
};

const char *text_or_null(const char *s) { return s != nullptr ? s : "(null)"; }

// refresh_columns re-reads the clock into the shared clock text and the pid
// (the pid only the first time).
void refresh_columns() {
  std::snprintf(trace_clock_text, sizeof trace_clock_text, "%16ld",
                static_cast<long>(std::clock()));
  if (trace_pid == -1) trace_pid = static_cast<int>(getpid());
}

// date_text formats the current UTC time as "Www Mmm dd hh:mm:ss yyyy "
// (the 24-character date and one blank).
void date_text(char *out, std::size_t size) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  struct tm tm_utc;
  std::memset(&tm_utc, 0, sizeof tm_utc);
  gmtime_r(&now, &tm_utc);
  const char *day = (tm_utc.tm_wday >= 0 && tm_utc.tm_wday < 7) ? kDays[tm_utc.tm_wday] : "---";
  const char *month = (tm_utc.tm_mon >= 0 && tm_utc.tm_mon < 12) ? kMonths[tm_utc.tm_mon] : "---";
  std::snprintf(out, size, "%s %s %02d %02d:%02d:%02d %04d", day, month, tm_utc.tm_mday,
                tm_utc.tm_hour, tm_utc.tm_min, tm_utc.tm_sec, tm_utc.tm_year + 1900);
  out[24] = ' ';
  out[25] = '\0';
}

// open_owned opens a trace or switch file with the same care wherever it
// is, the current directory as well as the world-writable /tmp: the entry
// is looked at first and anything but a regular file owned by this
// process's user is refused without being opened, so a FIFO cannot block
// and a device is never touched; the open does not follow a symbolic link,
// and the file opened must be the one looked at. With create, a missing file
// is created exclusively with mode 0600. Every descriptor is close-on-exec,
// so programs the host runs do not inherit the trace. O_NONBLOCK only guards
// the open against a FIFO swapped in after the look; it is cleared again.
int open_owned(const char *path, int flags, bool create) {
  const uid_t euid = geteuid();
  struct stat seen;
  int fd;
  bool existed = lstat(path, &seen) == 0;
  if (existed) {
    if (shared_file_refusal(seen, euid) != nullptr) return -1;
    fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } else {
    if (!create || errno != ENOENT) return -1;
    fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  }
  if (fd < 0) return -1;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || shared_file_refusal(sb, euid) != nullptr ||
      (existed && (sb.st_dev != seen.st_dev || sb.st_ino != seen.st_ino))) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// probe_owned tells whether path is a switch file: one that open_owned
// accepts for reading.
bool probe_owned(const char *path) {
  int fd = open_owned(path, O_RDONLY, false);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::FILE *append_owned(const char *path) {
  int fd = open_owned(path, O_WRONLY | O_APPEND, true);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "a");
  if (f == nullptr) close(fd);
  return f;
}

// log_name writes "<stem>.log" (dir null: the current directory) or
// "<dir>/<stem>.log" into out; false when it did not fit.
bool log_name(char *out, const char *dir, const char *stem) {
  int n = dir != nullptr ? std::snprintf(out, kNameSize, "%s/%s.log", dir, stem)
                         : std::snprintf(out, kNameSize, "%s.log", stem);
  return n >= 0 && static_cast<std::size_t>(n) < kNameSize;
}

void write_headers(std::FILE *f, const char *stem, const char *component) {
  char date[64];
  date_text(date, sizeof date);
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d,%1s:%s %s %s\n", trace_clock_text, kTracerSource, trace_pid,
               kTag, stem, component, date);
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d,%1s,CLOCKS_PER_SEC=%ld\n", trace_clock_text, kTracerSource,
               trace_pid, kTag, static_cast<long>(CLOCKS_PER_SEC));
}

}  // namespace

void trace_open_at(const char *component, const char *file, const char *tmp_dir) {
  if (component == nullptr) component = "unknown";
  char local_name[kNameSize];
  char shared_name[kNameSize];
  Locked lock;
  std::FILE *stream = trace_stream.load(std::memory_order_relaxed);
  const char *stem = file != nullptr ? file : kStem;
  bool local_ok = log_name(local_name, nullptr, stem);
  bool shared_ok = log_name(shared_name, tmp_dir, stem);
  bool try_local = true;
  if (file == nullptr) {
    // The probe asks whether a switch file exists and can be read; an entry
    // open_owned refuses counts as no switch file at all.
    if (!local_ok || !probe_owned(local_name)) {
      if (!shared_ok || !probe_owned(shared_name)) return;
      try_local = false;
    }
  }
  bool opened_now = false;
  if (stream == nullptr && try_local && local_ok) {
    stream = append_owned(local_name);
    opened_now = stream != nullptr;
  }
  if (stream == nullptr) {
    stream = shared_ok ? append_owned(shared_name) : nullptr;
    if (stream == nullptr) stream = stderr;
    opened_now = true;
  }
  if (opened_now) std::setbuf(stream, nullptr);
  write_headers(stream, stem, component);
  trace_stream.store(stream, std::memory_order_release);
}

void trace_open(const char *component, const char *file) {
  trace_open_at(component, file, kTraceSharedDir);
}

void trace_write_entry(const char *source, const char *function) {
  Locked lock;
  std::FILE *f = trace_stream.load(std::memory_order_relaxed);
  if (f == nullptr) return;
  int w = trace_depth;
  if (w < kMaxIndent) {
    trace_depth = w + 1;
  } else {
    w = kMaxIndent;
  }
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d:%-1s:%*s>%s\n", trace_clock_text, text_or_null(source),
               trace_pid, kTag, w, "", text_or_null(function));
}

// exit_width lowers the depth for an exit line and returns its indentation:
// the new depth, or the cap once the depth is above it.
namespace {
int exit_width() {
  --trace_depth;
  return trace_depth > kMaxIndent - 1 ? kMaxIndent : trace_depth;
}
}  // namespace

void trace_write_exit(const char *source, const char *function) {
  Locked lock;
  std::FILE *f = trace_stream.load(std::memory_order_relaxed);
  if (f == nullptr) return;
  const int w = exit_width();
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d:%-1s:%*s<%s\n", trace_clock_text, text_or_null(source),
               trace_pid, kTag, w, "", text_or_null(function));
}

void trace_write_exit_result(const char *source, const char *function, int32_t result) {
  Locked lock;
  std::FILE *f = trace_stream.load(std::memory_order_relaxed);
  if (f == nullptr) return;
  const int w = exit_width();
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d:%1s:%*s<%s (%d)\n", trace_clock_text, text_or_null(source),
               trace_pid, kTag, w, "", text_or_null(function), static_cast<int>(result));
}

void trace_write_note(const char *source, const char *function, const char *label,
                      const char *value) {
  Locked lock;
  std::FILE *f = trace_stream.load(std::memory_order_relaxed);
  if (f == nullptr) return;
  int w = trace_depth > kMaxIndent ? kMaxIndent : trace_depth;
  refresh_columns();
  std::fprintf(f, "%-16s:%-16s:%-8d:%-1s:%*s!%s %s %s\n", trace_clock_text, text_or_null(source),
               trace_pid, kTag, w, "", text_or_null(function), text_or_null(label),
               text_or_null(value));
}

}  // namespace frame
