// zyn_probe.h - what zyn doctor finds out without attaching: each candidate
// file of a core library, tried as the loader would try it, and the trace
// switch files.
//
// The candidates come from frame::CandidateList, the loader's own list. Each
// file is opened in a child process (RTLD_NOW | RTLD_LOCAL, as the loader
// opens it), so nothing a core library does while it is loaded or
// initialised, a crash included, reaches the process that then attaches for
// real.
#ifndef JVOP_TOOLS_ZYN_PROBE_H
#define JVOP_TOOLS_ZYN_PROBE_H

#include <string>
#include <vector>

#include "frame/search_order.h"
#include "jvop/zyn.h"

namespace zyn {

// CandidateProbe is the outcome of one candidate, in the loader's steps.
struct CandidateProbe {
  std::string directory;  // the candidate directory
  frame::CandidateOrigin origin;
  std::string path;           // directory + the library's relative file
  bool too_long = false;      // skipped by the loader: the path would not fit
  bool exists = false;        // lstat found something at path
  bool opened = false;        // dlopen succeeded
  std::string open_error;     // dlerror's text when it did not
  int open_errno = 0;         // errno after dlerror, as the loader reads it
  bool has_init = false;      // the init symbol was found
  bool init_context = false;  // the init symbol returned a library context
  ZYN_STATUS init_status{};   // the record the init symbol left
  int crash_signal = 0;       // the child died of this signal while probing
  std::string probe_error;    // the probe itself failed (fork, pipe)

  // usable is what makes the loader stop at this candidate.
  bool usable() const { return init_context; }
};

// LibraryProbe is the search of one core library.
struct LibraryProbe {
  const frame::CoreLibrary *core = nullptr;
  std::string directory;  // base directory + "/N" or "/C"
  frame::BaseOrigin base_origin = frame::BaseOrigin::kGiven;
  std::vector<CandidateProbe> candidates;
  // chosen is the index of the candidate the loader would stop at, or -1.
  int chosen = -1;
  // crashed is the index of a candidate whose load or init killed the
  // probing process, or -1: the loader would take the host down there, so
  // the candidates after it are never reached.
  int crashed = -1;
};

// ProbeLibrary lists the candidates of core for the install directory (null
// or empty: the library's own directory, as ZYN_Init(status, NULL)) with
// the process's LD_LIBRARY_PATH, and probes each up to the one the loader
// would stop at. With probe false only the directory is found.
LibraryProbe ProbeLibrary(const frame::CoreLibrary &core, const char *install_dir,
                          bool probe = true);

// ProbeCandidate runs the loader's steps on one file in a child process.
CandidateProbe ProbeCandidate(const frame::CoreLibrary &core, const std::string &directory);

// OriginText names why a directory is a candidate.
const char *OriginText(frame::CandidateOrigin origin);

// LibraryVerdict says in one phrase why the loader would not use a library
// ("" when it would): the last candidate's reason, as the loader keeps it,
// with the step that failed.
std::string LibraryVerdict(const LibraryProbe &p);

// TraceSwitch is one of the two places of the trace switch file.
struct TraceSwitch {
  std::string path;
  bool present = false;
  bool switches_on = false;  // the library's probe accepts it
  std::string why_ignored;   // when present but not accepted
};

// TraceSwitches checks the switch file in the current directory and in
// shared_dir (the library's is frame::kTraceSharedDir) by the library's own
// rule, the same in both places: a regular file owned by the effective user,
// not a symbolic link, that can be read.
std::vector<TraceSwitch> TraceSwitches(const std::string &shared_dir);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_PROBE_H
