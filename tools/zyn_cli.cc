// zyn_cli.cc - option parsing and hex text for zyn.
#include "zyn_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zyn {

// Turns the command line into an Args object, checks and converts option values, and provides hex
// text, a progress line and memory wiping to the commands. Parse stores values as text under the
// first name of their option; number and real convert them only when a command asks, so a
// malformed number is reported then and not while parsing. Errors leave as UsageError exceptions
// carrying the command or the name of the input.
Args Args::Parse(const std::string &command, const std::vector<OptionDef> &defs, int argc,
                 char **argv, int first) {
  Args args;
  args.command_ = command;
  auto find = [&](const std::string &name) -> const OptionDef * {
    for (const OptionDef &def : defs) {
      for (const std::string &n : def.names) {
        if (n == name) return &def;
      }
    }
    return nullptr;
  };
  auto unknown = [&](const std::string &opt) {
    return UsageError(command + ": unknown option '" + opt + "' (see 'zyn " + command +
                      " --help')");
  };
  bool options_done = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" is too short to be an option and lands here, as does everything after "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      args.positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Parsing goes on after the help flag, so a later unknown option still throws.
    if (arg == "-h" || arg == "--help") {
      args.help_ = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first "=" only: "--salt=ab=c" gives the value "ab=c". "--raw=" gives an
      // empty value that still counts as given, so a flag refuses it.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      // "-k3" is "-k 3" for an option with a value.
      const OptionDef *short_spec = find(arg.substr(0, 2));
      // Flags cannot be bundled, and "-m=8" yields the value "=8", which number then refuses.
      if (short_spec == nullptr || !short_spec->takes_value) throw unknown(arg);
      name = arg.substr(0, 2);
      inline_value = arg.substr(2);
    }
    const OptionDef *def = find(name);
    if (def == nullptr) throw unknown(name);
    // "--memory 8" is filed under "-m", so callers must ask by the first name in the definition.
    const std::string &canonical = def->names.front();
    if (!def->takes_value) {
      if (inline_value) throw UsageError(command + ": option '" + name + "' takes no value");
      args.values_[canonical].push_back("");
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= argc) {
        throw UsageError(command + ": option '" + name + "' needs a value (see 'zyn " + command +
                         " --help')");
      }
      // The next argument is taken even if it starts with "-"; ++i keeps it from being parsed
      // again.
      inline_value = argv[++i];
    }
    args.values_[canonical].push_back(*inline_value);
  }
  return args;
}

std::optional<std::string> Args::value(const std::string &name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::optional<uint64_t> Args::number(const std::string &name, uint64_t lo, uint64_t hi) const {
  std::optional<std::string> text = value(name);
  if (!text) return std::nullopt;
  const std::string range = " (" + std::to_string(lo) + " ... " + std::to_string(hi) + ")";
  // Digits only, because strtoull would accept "-1" and wrap it to a huge value.
  if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(command_ + ": " + name + " wants a whole number" + range + ", not '" + *text +
                     "'");
  }
  // strtoull sets errno only on failure, so an old ERANGE must be cleared first.
  errno = 0;
  unsigned long long v = std::strtoull(text->c_str(), nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) {
    throw UsageError(command_ + ": " + name + " " + *text + " is out of range" + range);
  }
  return static_cast<uint64_t>(v);
}

namespace {

// Shortest renders a bound as people write it: 0, 0.5, 600.
std::string Shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::optional<double> Args::real(const std::string &name, double lo, double hi) const {
  std::optional<std::string> text = value(name);
  if (!text) return std::nullopt;
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text->c_str(), &end);
  // Empty text needs its own test, since strtod then stops at the terminating zero as after a full
  // parse. NaN would pass both range comparisons, hence isfinite.
  if (text->empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) {
    throw UsageError(command_ + ": " + name + " wants a number from " + Shortest(lo) + " to " +
                     Shortest(hi) + ", not '" + *text + "'");
  }
  return v;
}

std::string Hex(const uint8_t *data, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

std::vector<uint8_t> ParseHex(const std::string &text, const std::string &what) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) throw UsageError(what + ": hex text has an odd number of digits");
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // The position counts from 1 and names the first digit of the pair: "00zz" reports character
      // 3.
      throw UsageError(what + ": not hex text (character " + std::to_string(2 * i + 1) + ")");
    }
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

// shown_ is settled before Update reads it; when it is false, Update and the destructor print
// nothing.
Progress::Progress(bool long_work, const std::string &text)
    : shown_(long_work && IsTerminal(STDERR_FILENO)) {
  Update(text);
}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::Update(const std::string &text) {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[Kzyn: %s", text.c_str());
  std::fflush(stderr);
}

void Wipe(void *data, size_t len) {
  // An empty vector may have a null data pointer, so a zero length skips the call.
  if (len != 0) explicit_bzero(data, len);
}

}  // namespace zyn
