// zyn_cmd_doctor.cc - zyn doctor: why a host can or cannot attach a core
// library, in the loader's own terms.
//
// The library itself stays quiet about its search (the loader writes no
// trace lines); the doctor retraces it from the same definition of the
// search (frame/search_order.h), probes every candidate file in a child
// process, and then attaches for real through ZYN_Init and ZYN_Attach, so
// the result it reports is the library's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/search_order.h"
#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_json.h"
#include "zyn_lib.h"
#include "zyn_probe.h"
#include "zyn_report.h"

namespace zyn {
namespace {

// Retraces how a host would choose its core library and reports each step as text or as one JSON
// object. CmdDoctor fills a single Report in a fixed order: settings, trace switches, one probe
// per core library, then the real attach. The probes come first because a library that killed its
// probing child makes CmdDoctor leave the attach out. Judge then reduces the gathered facts to ok
// and a reason, and Human or JsonReport renders the finished Report without changing it. The exit
// status comes from the same ok flag that both renderings show.
const char kHelp[] =
    "usage: zyn doctor [--fips] [--require-approved] [--json] [--dir DIR]\n"
    "\n"
    "Explains which core library a host would attach and why, or why none.\n"
    "Shows the library's version and file; the settings in effect and where\n"
    "each came from (VOP_NUV_ACTIVE_LIBS, NUV_IGNORE_FIPS, NUV_DISABLE_AUTOPATH,\n"
    "LD_LIBRARY_PATH, the install directory); the trace switch files; then,\n"
    "for each core library in the order ZYN_Attach tries them, every candidate\n"
    "path in the loader's order with whether the file exists, the dlopen\n"
    "result or error text, the init symbol and its result. Last it attaches a\n"
    "handle as any host does and shows the attach result, the core library\n"
    "file, its version and the libcrypto under it. The last line names the\n"
    "outcome and, on failure, its cause.\n"
    "\n"
    "Each candidate is loaded in a child process, so nothing it does there\n"
    "affects the real attach; a library that kills that process is reported,\n"
    "and the doctor then does not attach, since a host would die the same way.\n"
    "\n"
    "  --fips              request the approved mode before attaching, and\n"
    "                      say whether the attached library enforces it\n"
    "  --require-approved  request the approved mode and exit 1 unless it is\n"
    "                      enforced (implies --fips)\n"
    "  --json              the same report as one JSON object\n"
    "  --dir DIR           install directory given to ZYN_Init (default: the\n"
    "                      library's own directory)\n"
    "\n"
    "Exit status: 0 when a core library attaches (and, with\n"
    "--require-approved, enforces the approved mode), 1 otherwise.\n";

constexpr int kLabelWidth = 22;

// Pads the label to kLabelWidth, so with two leading blanks and one after it the text starts in
// the 26th column. A longer label is not cut to that width but pushes its text to the right. An
// empty label gives a line that sits under the text of the line before.
void Line(std::string *out, const std::string &label, const std::string &text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "  %-*s ", kLabelWidth, label.c_str());
  *out += buf + text + "\n";
}

std::string Record(const ZYN_STATUS &st) { return StatusText(st); }

// Setting is one environment variable: its text, and what follows from it.
struct Setting {
  // The value is the pointer getenv returned, not a copy, so the environment must not be changed
  // between Settings and the rendering of the report.
  const char *name;
  const char *value;  // null: unset
  std::string effect;
};

std::string MaskText(int32_t mask) {
  switch (mask) {
    case frame::kAllowBoth: return "both core libraries allowed";
    case frame::kAllowPrimary: return "only the primary core library allowed";
    case frame::kAllowSecondary: return "only the secondary core library allowed";
    default: return "no core library allowed";
  }
}

// Takes the mask and the ignore flag already parsed by CmdDoctor instead of parsing them again, so
// the effect shown is the one the probing order was computed from. The order of the entries here
// is the order in both renderings.
std::vector<Setting> Settings(int32_t mask, bool ignore_fips) {
  std::vector<Setting> out;
  const char *v = std::getenv("VOP_NUV_ACTIVE_LIBS");
  out.push_back(
      {"VOP_NUV_ACTIVE_LIBS", v, MaskText(mask) + " (mask " + std::to_string(mask) + ")"});
  v = std::getenv("NUV_IGNORE_FIPS");
  out.push_back({"NUV_IGNORE_FIPS", v,
                 ignore_fips ? "on: an approved-mode request does not put the primary library first"
                             : "off"});
  // For this variable and the next one only being set counts: the test is against null, so an
  // empty value is reported as in effect too.
  v = std::getenv("NUV_DISABLE_AUTOPATH");
  out.push_back({"NUV_DISABLE_AUTOPATH", v,
                 v != nullptr ? "the dynamic loader is not asked where the library is"
                              : "the library's own directory is asked of the dynamic loader"});
  v = std::getenv("LD_LIBRARY_PATH");
  out.push_back({"LD_LIBRARY_PATH", v,
                 v != nullptr
                     ? "each entry and its parent are searched, then the install directory again"
                     : "only the install directory is searched"});
  return out;
}

// The origin alone does not settle the wording. With autopath disabled, kOwnFile means that the
// default location was resolved, not that the dynamic loader was asked, so the flag must describe
// the same environment the probe ran in.
std::string BaseOriginText(frame::BaseOrigin origin, bool autopath_disabled) {
  switch (origin) {
    case frame::BaseOrigin::kGiven: return "given to ZYN_Init (--dir)";
    case frame::BaseOrigin::kOwnFile:
      return autopath_disabled ? "the default location (NUV_DISABLE_AUTOPATH is set), resolved"
                               : "the directory of libjvop8nuvs.so, from the dynamic loader";
    case frame::BaseOrigin::kDefault:
      return autopath_disabled
                 ? "the default location (NUV_DISABLE_AUTOPATH is set; it does not exist)"
                 : "the default location: the library's own file could not be found";
  }
  // Reached only by a value outside the three enumerators. The switch has no default case, so a
  // compiler can warn when a new enumerator is added without a text.
  return "?";
}

// CandidateSteps renders what happened to one candidate.
std::string CandidateSteps(const frame::CoreLibrary &core, const CandidateProbe &c) {
  // The tests follow the stages of a load, and each failed stage returns, so the text ends at the
  // first thing that went wrong. A file that loads but lacks its symbol gives "exists; dlopen ok;
  // no init symbol" and the name. The two tests at the top stand apart because there "exists" or
  // "missing" would say nothing useful.
  if (c.too_long) return "skipped: the path would be longer than 4095 characters";
  if (!c.probe_error.empty()) return "could not be probed: " + c.probe_error;
  std::string s = c.exists ? "exists" : "missing";
  // Tested before the dlopen result: when the child died, the signal is the finding, and it must
  // not be worded as an ordinary load failure.
  if (c.crash_signal != 0) {
    return s + "; the probing process died of signal " + std::to_string(c.crash_signal);
  }
  if (!c.opened) {
    // For a missing file the loader's error text only repeats the path.
    if (!c.exists) return s + " (dlopen: errno " + std::to_string(c.open_errno) + ")";
    // Here the file exists, so the loader's own text is worth showing: it can name a cause other
    // than the path, such as a dependency that was not found.
    return s + "; dlopen failed: " + c.open_error + " (errno " + std::to_string(c.open_errno) + ")";
  }
  s += "; dlopen ok";
  if (!c.has_init) return s + "; no init symbol " + core.init_symbol;
  s += std::string("; ") + core.init_symbol + " found";
  if (c.init_context) return s + "; init returned a library context";
  return s + "; init returned no context: " + Record(c.init_status);
}

// Everything the two renderings need, so that they cannot disagree. The vectors libraries and
// allowed run in parallel: index i in both means the same core library. The pointer fatal refers
// to an element of libraries, so it may be set only once that vector has stopped growing, and a
// copy of the Report would still point into the original.
struct Report {
  std::string version, library_file;
  bool approved_requested = false, require_approved = false;
  int32_t mask = frame::kAllowBoth;
  bool ignore_fips = false;
  std::vector<Setting> settings;
  std::string install_dir;
  std::string install_origin;
  std::vector<TraceSwitch> trace;
  bool trace_on = false;
  std::string trace_text;
  std::vector<LibraryProbe> libraries;  // in the order ZYN_Attach tries them
  std::vector<bool> allowed;
  // fatal is the library whose load would kill a host that attaches now;
  // the doctor then does not attach either.
  const LibraryProbe *fatal = nullptr;
  // Keeps its default value when fatal is set, since no attach ran. Read it only after checking
  // fatal, as Judge and Human do.
  AttachFacts facts;
  ApprovedVerdict approved;
  bool ok = false;
  std::string reason;
};

// Sets ok and reason from the other members, so it has to run last. The cases are ordered from the
// most decisive down, and each returns: a fatal library, a successful attach, an empty mask, a
// library that loaded but refused, and at the end no library that loads.
void Judge(Report *r) {
  const AttachFacts &f = r->facts;
  if (r->fatal != nullptr) {
    r->ok = false;
    r->reason = "a host attaching now would be killed: " + LibraryVerdict(*r->fatal) +
                " (ZYN_Attach was not run)";
    return;
  }
  if (f.attached) {
    const std::string where = std::string("the ") + CoreRole(f.slot) + " core library is attached" +
                              (f.core_file.empty() ? "" : " from " + f.core_file);
    // Only the strict option turns a missing approved mode into a failure. With --fips alone the
    // next branch keeps ok true, and so exit status 0, but says in the reason that the mode is not
    // enforced.
    if (r->require_approved && !r->approved.enforced) {
      r->ok = false;
      r->reason = "approved mode is required but " + r->approved.text;
    } else if (r->approved_requested && !r->approved.enforced) {
      r->ok = true;
      r->reason = where + "; approved mode is requested but " + r->approved.text;
    } else {
      r->ok = true;
      r->reason = where;
    }
    return;
  }
  r->ok = false;
  // Must precede the loops below: with nothing allowed both would skip each library, and the
  // reason would end in an empty list of causes.
  if ((r->mask & frame::kAllowBoth) == 0) {
    r->reason =
        "no core library is allowed: VOP_NUV_ACTIVE_LIBS gives the mask 0 (1 allows the "
        "primary, 2 the secondary, 3 both)";
    return;
  }
  // The first allowed library that the loader would load: it was loaded and
  // refused the attach, so the other was never tried.
  for (size_t i = 0; i < r->libraries.size(); ++i) {
    const LibraryProbe &p = r->libraries[i];
    // A negative chosen means that no candidate of this library could be loaded, so it cannot be
    // the one that refused. The check also makes the cast to size_t below valid.
    if (!r->allowed[i] || p.chosen < 0) continue;
    r->reason = std::string("the ") + p.core->role + " core library " +
                p.candidates[static_cast<size_t>(p.chosen)].path + " refused the attach: result " +
                std::to_string(f.result) + ", " + Record(f.status);
    return;
  }
  // Reached when no allowed library has a loadable candidate. Collects one verdict per allowed
  // library, joined by "; ", so a host's administrator sees both causes when both are allowed.
  std::string why;
  for (size_t i = 0; i < r->libraries.size(); ++i) {
    const LibraryProbe &p = r->libraries[i];
    if (!r->allowed[i]) continue;
    if (!why.empty()) why += "; ";
    why += std::string(p.core->role) + ": " + LibraryVerdict(p);
  }
  r->reason = "no core library can be loaded: " + why;
}

std::string Human(const Report &r) {
  std::string out = "zyn doctor: libjvop8nuvs " + r.version + " (" + r.library_file +
                    ")\n\nsettings\n";
  for (const Setting &s : r.settings) {
    // A set variable is shown with its text in quotes, so an empty value appears as "" and stays
    // distinct from "unset". The text starts as a std::string because adding a char to a string
    // literal would be pointer arithmetic.
    Line(&out, s.name,
         (s.value != nullptr ? std::string(1, '"').append(s.value).append("\": ") : "unset: ") +
             s.effect);
  }
  Line(&out, "install directory", r.install_dir + " (" + r.install_origin + ")");
  Line(&out, "approved mode",
       !r.approved_requested ? "not requested: the secondary core library is tried first"
       : r.ignore_fips       ? "requested; NUV_IGNORE_FIPS keeps the secondary core library first"
                             : "requested: the primary core library is tried first");
  out += "\ntrace switch\n";
  for (const TraceSwitch &t : r.trace) {
    Line(&out, t.path,
         !t.present      ? "absent"
         : t.switches_on ? "present"
                         : "present, ignored: " + t.why_ignored);
  }
  Line(&out, "tracing", r.trace_text);

  for (size_t i = 0; i < r.libraries.size(); ++i) {
    const LibraryProbe &p = r.libraries[i];
    out += std::string("\n") + p.core->role + " core library (" +
           (i == 0 ? "tried first" : "tried when the first cannot be loaded") + ")\n";
    // The + 1 drops the first character of subdir, which makes the shown path relative to the
    // install directory. No separator is put before the file name, so subdir has to end with its
    // own.
    Line(&out, "file, init symbol",
         std::string(p.core->subdir + 1) + p.core->file + ", " + p.core->init_symbol);
    // An excluded library gets its heading and this one line; its candidates were not probed, so
    // there is no outcome to print.
    if (!r.allowed[i]) {
      Line(&out, "not tried", "VOP_NUV_ACTIVE_LIBS does not allow it");
      continue;
    }
    for (size_t k = 0; k < p.candidates.size(); ++k) {
      const CandidateProbe &c = p.candidates[k];
      // Candidates are numbered from 1 for the reader while chosen is an index from 0: chosen 0 is
      // printed below as "loadable: candidate 1". JsonReport adds 1 in the same way.
      Line(&out, "candidate " + std::to_string(k + 1), c.path + " (" + OriginText(c.origin) + ")");
      Line(&out, "", CandidateSteps(*p.core, c));
    }
    Line(&out, "outcome",
         p.chosen >= 0 ? "loadable: candidate " + std::to_string(p.chosen + 1) : LibraryVerdict(p));
  }

  const AttachFacts &f = r.facts;
  out += "\nattach\n";
  // Without this branch the default result in facts would be printed as though ZYN_Attach had
  // returned it.
  if (r.fatal != nullptr) {
    Line(&out, "ZYN_Attach",
         "not run: the " + std::string(r.fatal->core->role) +
             " core library would kill this process");
  } else {
    Line(&out, "ZYN_Attach", "result " + std::to_string(f.result) + ", " + Record(f.status));
  }
  if (f.attached) {
    Line(&out, "core library",
         std::string(CoreRole(f.slot)) + " (slot " + std::to_string(f.slot) + "), " +
             (f.core_file.empty() ? "(file unknown)" : f.core_file));
    Line(&out, "core version", f.core_version.empty() ? "(not answered)" : f.core_version);
    Line(&out, "libcrypto",
         (f.has_crypto ? CryptoVersionLine(f.crypto_number)
                       : std::string("(version not answered)")) +
             (f.crypto_path.empty() ? "" : ", " + f.crypto_path));
    Line(&out, "approved mode", (r.approved_requested ? "requested, " : "") + r.approved.text);
  }
  out += "\nresult: " + std::string(r.ok ? "ok: " : "failed: ") + r.reason + "\n";
  return out;
}

// Builds the object by nesting: each Object or Array opened needs its own End, and a Key must be
// followed by its value or a new container. When adding a field, place it before the End of the
// object it belongs to, since the calls carry no other sign of the level.
std::string JsonReport(const Report &r) {
  Json j;
  j.Object();
  j.Key("library").Object().Field("version", r.version).Field("file", r.library_file).End();
  j.Key("settings").Object();
  for (const Setting &s : r.settings) {
    j.Key(s.name).Object().Key("value");
    if (s.value != nullptr) {
      j.Value(s.value);
    } else {
      j.Null();
    }
    j.Field("effect", s.effect).End();
  }
  j.Key("install_directory")
      .Object()
      .Field("path", r.install_dir)
      .Field("origin", r.install_origin)
      .End();
  j.Field("active_libraries_mask", r.mask);
  j.Field("ignore_fips", r.ignore_fips);
  j.Field("approved_mode_requested", r.approved_requested);
  j.End();
  j.Key("trace").Object().Key("switches").Array();
  for (const TraceSwitch &t : r.trace) {
    j.Object()
        .Field("path", t.path)
        .Field("present", t.present)
        .Field("switches_on", t.switches_on);
    if (!t.why_ignored.empty()) j.Field("ignored_because", t.why_ignored);
    j.End();
  }
  // The first End closes the switches array, so tracing and text become fields of the trace object
  // itself; the second closes that object.
  j.End().Field("tracing", r.trace_on).Field("text", r.trace_text).End();
  j.Key("core_libraries").Array();
  for (size_t i = 0; i < r.libraries.size(); ++i) {
    const LibraryProbe &p = r.libraries[i];
    j.Object()
        .Field("role", p.core->role)
        .Field("slot", static_cast<int32_t>(p.core->slot))
        .Field("order", static_cast<int32_t>(i + 1))
        .Field("file", std::string(p.core->subdir + 1) + p.core->file)
        .Field("init_symbol", p.core->init_symbol)
        .Field("allowed", static_cast<bool>(r.allowed[i]))
        .Field("directory", p.directory);
    j.Key("candidates").Array();
    // A library the mask excludes still gets a candidates key, with an empty array, so a reader of
    // the JSON finds the same keys for both libraries.
    if (r.allowed[i]) {
      for (const CandidateProbe &c : p.candidates) {
        j.Object()
            .Field("path", c.path)
            .Field("origin", OriginText(c.origin))
            .Field("skipped_too_long", c.too_long)
            .Field("exists", c.exists)
            .Field("dlopen_ok", c.opened);
        // A path skipped as too long was never given to dlopen, so it has no error to report. The
        // fields further down are likewise written only when their stage was reached.
        if (!c.opened && !c.too_long) {
          j.Field("dlopen_error", c.open_error).Field("errno", static_cast<int32_t>(c.open_errno));
        }
        if (c.opened) j.Field("init_symbol_found", c.has_init);
        if (c.has_init) {
          j.Field("init_context", c.init_context)
              .Key("init_status")
              .Object()
              .Field("major", c.init_status.major_code)
              .Field("minor", c.init_status.minor_code)
              .Field("description", std::string(c.init_status.description,
                                                strnlen(c.init_status.description,
                                                        sizeof c.init_status.description)))
              .End();
        }
        if (c.crash_signal != 0) j.Field("crash_signal", static_cast<int32_t>(c.crash_signal));
        if (!c.probe_error.empty()) j.Field("probe_error", c.probe_error);
        j.End();
      }
    }
    j.End();
    // Holds the candidate's number from 1, or null when none is loadable, so that a reader cannot
    // mistake a negative index for a position.
    j.Key("chosen");
    if (p.chosen >= 0) {
      j.Value(static_cast<int32_t>(p.chosen + 1));
    } else {
      j.Null();
    }
    j.Field("verdict", r.allowed[i] ? (p.chosen >= 0 ? std::string("loadable") : LibraryVerdict(p))
                                    : std::string("not allowed by VOP_NUV_ACTIVE_LIBS"));
    j.End();
  }
  j.End();
  const AttachFacts &f = r.facts;
  j.Key("attach")
      .Object()
      .Field("run", r.fatal == nullptr)
      .Field("result", f.result)
      .Key("status")
      .Object()
      .Field("major", f.status.major_code)
      .Field("minor", f.status.minor_code)
      .Field("description", std::string(f.status.description,
                                        strnlen(f.status.description, sizeof f.status.description)))
      .End();
  j.Field("attached", f.attached);
  if (f.attached) {
    j.Field("role", CoreRole(f.slot))
        .Field("slot", static_cast<int32_t>(f.slot))
        .Field("file", f.core_file);
    j.Key("core_version");
    if (f.core_version.empty()) {
      j.Null();
    } else {
      j.Value(f.core_version);
    }
    j.Key("libcrypto").Object();
    // With an unanswered version both version fields are left out, while path is written in either
    // case and may be empty.
    if (f.has_crypto) {
      j.Field("version", CryptoVersionText(f.crypto_number))
          .Field("number", static_cast<uint64_t>(f.crypto_number));
    }
    j.Field("path", f.crypto_path).End();
  }
  j.Key("approved_mode")
      .Object()
      .Field("requested", r.approved_requested)
      .Field("enforced", r.approved.enforced)
      .Field("text", r.approved.text)
      .End();
  j.End();
  j.Field("ok", r.ok).Field("reason", r.reason);
  j.End();
  return j.Text();
}

}  // namespace

int CmdDoctor(int argc, char **argv, int first) {
  Args a = Args::Parse("doctor",
                       {{{"--fips"}, false},
                        {{"--require-approved"}, false},
                        {{"--json"}, false},
                        {{"--dir"}, true}},
                       argc, argv, first);
  if (a.help()) {
    std::printf("%s", kHelp);
    return 0;
  }
  if (!a.positional().empty()) {
    throw UsageError("doctor: unexpected argument '" + a.positional().front() + "'");
  }
  const std::optional<std::string> dir = a.value("--dir");
  // Points into dir, which therefore has to outlive the probes and the session. Null means that no
  // directory was given, and the library's own default applies.
  const char *install_dir = dir ? dir->c_str() : nullptr;

  Report r;
  r.require_approved = a.has("--require-approved");
  // The strict option implies the request, so the code below needs to look only at
  // approved_requested to choose the order and to open the session.
  r.approved_requested = a.has("--fips") || r.require_approved;
  r.version = LibraryVersion();
  if (char *self = jvopnuvs8_loaded_from8_7_20()) {
    r.library_file = self;
    // The returned path is a heap string that belongs to the caller; it is copied into the report
    // first and then released.
    std::free(self);
  } else {
    r.library_file = "(file unknown)";
  }
  const char *active = std::getenv("VOP_NUV_ACTIVE_LIBS");
  // An unset variable allows both libraries and is not parsed at all. A set one is parsed by the
  // loader's own function, so odd text gets the same meaning here as in a real attach.
  r.mask = active != nullptr ? frame::active_libs_from_text(active) : frame::kAllowBoth;
  r.ignore_fips = frame::ignore_fips_from_text(std::getenv("NUV_IGNORE_FIPS"));
  r.settings = Settings(r.mask, r.ignore_fips);

  r.trace = TraceSwitches(frame::kTraceSharedDir);
  // The library's probe: the current directory's file first, then the
  // shared one; the first accepted switches tracing on.
  r.trace_text = "off: no switch file is accepted";
  for (const TraceSwitch &t : r.trace) {
    if (t.switches_on) {
      r.trace_on = true;
      r.trace_text = "on: " + t.path + " switches it on at the first ZYN_Init of a process";
      break;
    }
  }

  // The secondary library comes first unless the approved mode is requested and NUV_IGNORE_FIPS is
  // off. With --fips and the variable on, the secondary therefore still leads.
  const int first_slot = frame::first_choice(r.approved_requested, r.ignore_fips);
  const frame::CoreLibrary &first_core = first_slot == frame::kPrimaryCore.slot
                                             ? frame::kPrimaryCore
                                             : frame::kSecondaryCore;
  const frame::CoreLibrary &second_core = first_slot == frame::kPrimaryCore.slot
                                              ? frame::kSecondaryCore
                                              : frame::kPrimaryCore;
  for (const frame::CoreLibrary *core : {&first_core, &second_core}) {
    const int32_t bit = core->slot == frame::kPrimaryCore.slot ? frame::kAllowPrimary
                                                               : frame::kAllowSecondary;
    // A library the mask excludes is never opened by the loader, so it is
    // not probed either.
    r.allowed.push_back((r.mask & bit) != 0);
    // ProbeLibrary is called for an excluded library too, with false as its last argument, so
    // libraries and allowed keep the same length and index.
    r.libraries.push_back(ProbeLibrary(*core, install_dir, r.allowed.back()));
  }
  const LibraryProbe &any = r.libraries.front();
  // Recovers the install directory by cutting subdir off the end of the probed directory: 20
  // characters with a subdir of 5 leave the first 15. This relies on the directory ending in
  // exactly that subdir.
  std::string base = any.directory.substr(0, any.directory.size() - std::strlen(any.core->subdir));
  r.install_dir = base;
  r.install_origin = BaseOriginText(any.base_origin,
                                    std::getenv("NUV_DISABLE_AUTOPATH") != nullptr);

  // ZYN_Attach goes through the allowed libraries in this order and stops at
  // the first that loads; one that kills its probe would kill this process.
  for (size_t i = 0; i < r.libraries.size(); ++i) {
    if (!r.allowed[i]) continue;
    if (r.libraries[i].crashed >= 0) r.fatal = &r.libraries[i];
    // Stops at the first library that either crashes or loads, so a crash in the second counts
    // only when the first could not be loaded. If the first is loadable and the second crashes its
    // probe, fatal stays null and the attach runs.
    if (r.libraries[i].crashed >= 0 || r.libraries[i].chosen >= 0) break;
  }
  if (r.fatal == nullptr) {
    Session s(r.approved_requested, install_dir);
    // The facts are copied into the report while the handle is still attached; after Cleanup only
    // the report is used.
    r.facts = Attach(s, r.approved_requested);
    r.approved = JudgeApproved(r.facts);
    s.Cleanup();
  } else {
    r.approved = {false, "not enforced: no core library is attached"};
  }
  Judge(&r);

  const std::string text = a.has("--json") ? JsonReport(r) : Human(r);
  // The report is written in one piece and flushed here, so that a full disk or a closed pipe ends
  // in an error and not in exit status 0 with a truncated report.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw Error("standard output: write error");
  }
  return r.ok ? 0 : kExitFailure;
}

}  // namespace zyn
