// zyn_probe.cc - see zyn_probe.h.
#include "zyn_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jvop/core_abi.h"

namespace zyn {
namespace {

// Message is what the probing child hands back through a pipe.
struct Message {
  int opened;
  int open_errno;
  char open_error[1024];
  int has_init;
  int init_context;
  ZYN_STATUS init_status;
};

void SetText(char *dst, size_t size, const char *text) {
  std::snprintf(dst, size, "%s", text != nullptr ? text : "");
}

// Probe runs in the child: the loader's steps on one file, nothing more.
Message Probe(const frame::CoreLibrary &core, const char *path, const char *directory) {
  Message m;
  std::memset(&m, 0, sizeof m);
  void *file = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (file == nullptr) {
    const char *text = dlerror();
    SetText(m.open_error, sizeof m.open_error,
            text != nullptr ? text : "Unknown failure during dlopen(), dlerror() reports no error");
    dlerror();
    m.open_errno = errno;
    return m;
  }
  m.opened = 1;
  void *sym = dlsym(file, core.init_symbol);
  if (sym == nullptr) {
    dlerror();
    dlclose(file);
    return m;
  }
  m.has_init = 1;
  // The record the loader hands over: a copy of the library's standing
  // status, O.K. in a process that has not been refused yet.
  m.init_status.major_code = 0;
  m.init_status.minor_code = 0;
  SetText(m.init_status.description, sizeof m.init_status.description, "O.K.");
  auto init = reinterpret_cast<zyn_core_init_fn>(sym);
  void *ctx = init(nullptr, &m.init_status, directory, nullptr, 0);
  m.init_context = ctx != nullptr;
  m.init_status.description[sizeof m.init_status.description - 1] = '\0';
  // The context goes back through the library's own cleanup entry, as the
  // loader gives back one it does not keep; nothing of the probe outlives
  // it, not even in this short-lived process.
  void *const *table = ctx != nullptr ? *static_cast<void *const *const *>(ctx) : nullptr;
  if (table != nullptr && table[ZYN_W_CLEANUP] != nullptr) {
    ZYN_STATUS scratch;
    std::memset(&scratch, 0, sizeof scratch);
    reinterpret_cast<zyn_core_status_fn>(table[ZYN_W_CLEANUP])(ctx, &scratch);
  }
  dlclose(file);
  return m;
}

bool WriteAll(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

size_t ReadAll(int fd, void *data, size_t len) {
  char *p = static_cast<char *>(data);
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, p + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

const char *OriginText(frame::CandidateOrigin origin) {
  switch (origin) {
    case frame::CandidateOrigin::kDirectory: return "install directory";
    case frame::CandidateOrigin::kSearchPathEntry: return "LD_LIBRARY_PATH entry";
    case frame::CandidateOrigin::kSearchPathParent: return "parent of an LD_LIBRARY_PATH entry";
    case frame::CandidateOrigin::kDirectoryAgain: return "install directory again";
  }
  return "?";
}

CandidateProbe ProbeCandidate(const frame::CoreLibrary &core, const std::string &directory) {
  CandidateProbe c;
  c.directory = directory;
  c.origin = frame::CandidateOrigin::kDirectory;
  c.path = directory + core.file;
  if (directory.size() > frame::kMaxCandidateChars) {
    c.too_long = true;
    return c;
  }
  struct stat sb;
  c.exists = lstat(c.path.c_str(), &sb) == 0;
  std::fflush(nullptr);  // nothing buffered may be written twice
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    c.probe_error = std::string("pipe: ") + std::strerror(errno);
    return c;
  }
  pid_t pid = fork();
  if (pid < 0) {
    c.probe_error = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return c;
  }
  if (pid == 0) {
    close(fds[0]);
    // A library that crashes here should leave a report line, not a core
    // file in the operator's directory.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    Message m = Probe(core, c.path.c_str(), directory.c_str());
    _exit(WriteAll(fds[1], &m, sizeof m) ? 0 : 1);
  }
  close(fds[1]);
  Message m;
  std::memset(&m, 0, sizeof m);
  size_t got = ReadAll(fds[0], &m, sizeof m);
  close(fds[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(wstatus)) {
    c.crash_signal = WTERMSIG(wstatus);
    return c;
  }
  if (got != sizeof m) {
    c.probe_error = "the probing process gave no answer";
    return c;
  }
  m.open_error[sizeof m.open_error - 1] = '\0';
  c.opened = m.opened != 0;
  c.open_error = m.open_error;
  c.open_errno = m.open_errno;
  c.has_init = m.has_init != 0;
  c.init_context = m.init_context != 0;
  c.init_status = m.init_status;
  return c;
}

LibraryProbe ProbeLibrary(const frame::CoreLibrary &core, const char *install_dir, bool probe) {
  LibraryProbe p;
  p.core = &core;
  std::vector<char> buf(frame::kDirBufferSize, '\0');
  p.base_origin = frame::form_directory(install_dir, buf.data(), core);
  p.directory = buf.data();
  if (!probe) return p;
  frame::CandidateList list;
  if (!list.build(p.directory.c_str())) return p;
  for (size_t i = 0; i < list.size(); ++i) {
    CandidateProbe c = ProbeCandidate(core, list[i]);
    c.origin = list.origin(i);
    p.candidates.push_back(c);
    if (c.usable()) {
      p.chosen = static_cast<int>(i);
      break;  // the loader stops here; later candidates are never tried
    }
    if (c.crash_signal != 0) {
      p.crashed = static_cast<int>(i);
      break;
    }
  }
  return p;
}

std::string LibraryVerdict(const LibraryProbe &p) {
  if (p.chosen >= 0) return "";
  if (p.crashed >= 0) {
    const CandidateProbe &c = p.candidates[static_cast<size_t>(p.crashed)];
    return c.path + " kills the process that loads it: signal " + std::to_string(c.crash_signal) +
           " (" + strsignal(c.crash_signal) + ") while it is loaded or initialised";
  }
  const CandidateProbe *last = nullptr;
  bool any_exists = false;
  for (const CandidateProbe &c : p.candidates) {
    if (c.too_long) continue;
    last = &c;
    any_exists = any_exists || c.exists;
  }
  if (last == nullptr) return "no candidate directory fits a path of 4095 characters";
  if (!any_exists) {
    std::string v = "not installed: no file at " + p.candidates.front().path;
    if (p.candidates.size() > 1) {
      v += " or at the other " + std::to_string(p.candidates.size() - 1) + " candidate paths";
    }
    return v;
  }
  // The loader keeps the reason of the last candidate it tried; an operator
  // needs the reason of a file that is there, so the last existing one is
  // reported.
  for (const CandidateProbe &c : p.candidates) {
    if (c.exists && !c.too_long) last = &c;
  }
  if (!last->probe_error.empty()) return last->path + ": could not be probed: " + last->probe_error;
  if (!last->opened) {
    // A missing dependency is reported by the dynamic loader under the
    // dependency's name, not the file's.
    const std::string &e = last->open_error;
    const std::string needle = ": cannot open shared object file";
    size_t at = e.find(needle);
    if (at != std::string::npos && e.compare(0, at, last->path) != 0) {
      return last->path + " needs " + e.substr(0, at) +
             ", which cannot be found (install it, or add its directory to LD_LIBRARY_PATH)";
    }
    return last->path + " cannot be loaded: " + e;
  }
  if (!last->has_init) {
    return last->path + " has no init symbol " + p.core->init_symbol + " (not a " + p.core->role +
           " core library)";
  }
  std::string record(last->init_status.description,
                     strnlen(last->init_status.description, sizeof last->init_status.description));
  if (last->init_status.major_code != 0) {
    return last->path + ": " + p.core->init_symbol + " returned no library context: " + record +
           " (major " + std::to_string(last->init_status.major_code) + ", minor " +
           std::to_string(last->init_status.minor_code) + ")";
  }
  return last->path + ": " + p.core->init_symbol + " returned no library context";
}

namespace {

// CheckSwitch applies the library's rule for a switch file, the same in
// both places: a regular file owned by the effective user, not a symbolic
// link, that can be opened for reading.
TraceSwitch CheckSwitch(const std::string &path) {
  TraceSwitch t;
  t.path = path;
  struct stat sb;
  t.present = lstat(path.c_str(), &sb) == 0;
  if (!t.present) return t;
  if (S_ISLNK(sb.st_mode)) {
    t.why_ignored = "a symbolic link";
    return t;
  }
  if (const char *refusal = frame::shared_file_refusal(sb, geteuid())) {
    t.why_ignored = refusal;
    if (S_ISREG(sb.st_mode)) {
      t.why_ignored += " (owner uid " + std::to_string(sb.st_uid) + ", effective uid " +
                       std::to_string(geteuid()) + ")";
    }
    return t;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    t.why_ignored = std::string("cannot be read: ") + std::strerror(errno);
    return t;
  }
  close(fd);
  t.switches_on = true;
  return t;
}

}  // namespace

std::vector<TraceSwitch> TraceSwitches(const std::string &shared_dir) {
  return {CheckSwitch(std::string("./") + frame::kTraceSwitchFile),
          CheckSwitch(shared_dir + "/" + frame::kTraceSwitchFile)};
}

}  // namespace zyn
