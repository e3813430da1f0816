// zyn_cli.h - command-line plumbing of zyn: errors with exit codes, a small
// option parser, hex text.
#ifndef JVOP_TOOLS_ZYN_CLI_H
#define JVOP_TOOLS_ZYN_CLI_H

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyn {

// Exit codes: 0 success, 1 failure (bad input file, failed verification, a
// library error), 2 usage (unknown option, missing or malformed argument).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// kStdoutWriteError is the message of a failed write to standard output.
constexpr const char kStdoutWriteError[] = "standard output: write error";

// Error ends the command; main prints "zyn: <what>" on stderr and exits with
// code().
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string &what, int code = kExitFailure)
      : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// UsageError is an Error with exit code 2; the message should point at
// "--help".
class UsageError : public Error {
 public:
  explicit UsageError(const std::string &what) : Error(what, kExitUsage) {}
};

// OptionDef describes one option: names such as {"-k", "--rank"}, whether it
// takes a value, and the name of that value in help texts.
struct OptionDef {
  std::vector<std::string> names;
  bool takes_value;
};

// Args is the result of parsing: options by their first (canonical) name and
// the positional arguments in order. "--" ends the options; "-" alone is a
// positional argument (stdin or stdout).
class Args {
 public:
  // Parse reads argv[first ...]. An unknown option, a missing value or a
  // value given to a flag is a UsageError naming `command`.
  static Args Parse(const std::string &command, const std::vector<OptionDef> &defs, int argc,
                    char **argv, int first);

  bool has(const std::string &name) const { return values_.count(name) != 0; }
  // value returns the last value given for the option, if any.
  std::optional<std::string> value(const std::string &name) const;
  const std::vector<std::string> &positional() const { return positional_; }
  bool help() const { return help_; }

  // Helpers that turn a value into a number within [lo, hi] or throw a
  // UsageError naming the option.
  std::optional<uint64_t> number(const std::string &name, uint64_t lo, uint64_t hi) const;
  std::optional<double> real(const std::string &name, double lo, double hi) const;

 private:
  std::string command_;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
  bool help_ = false;
};

// Hex returns lower-case hex text of the bytes.
std::string Hex(const uint8_t *data, size_t len);
inline std::string Hex(const std::vector<uint8_t> &v) { return Hex(v.data(), v.size()); }

// ParseHex reads hex text (upper or lower case, even length, no separators);
// a malformed text is a UsageError naming `what`.
std::vector<uint8_t> ParseHex(const std::string &text, const std::string &what);

// IsTerminal tells whether the file descriptor is a terminal.
bool IsTerminal(int fd);

// Progress shows one line on stderr while long work runs, only when
// `long_work` is set and stderr is a terminal; the line is cleared when the
// Progress goes away.
class Progress {
 public:
  Progress(bool long_work, const std::string &text);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  void Update(const std::string &text);
  bool shown() const { return shown_; }

 private:
  bool shown_;
};

// kLongWorkBytes: inputs from this size on (and Argon2 memory from this
// size on) get a progress line.
constexpr uint64_t kLongWorkBytes = uint64_t{256} << 20;

// Wipe clears memory that held a secret, in a way the compiler keeps.
void Wipe(void *data, size_t len);
inline void Wipe(std::vector<uint8_t> &v) { Wipe(v.data(), v.size()); }
inline void Wipe(std::string &s) { Wipe(s.data(), s.size()); }

// Wiped wipes a buffer holding a secret when it goes out of scope, whatever
// way the scope is left.
template <typename Buffer>
class Wiped {
 public:
  explicit Wiped(Buffer &b) : b_(b) {}
  ~Wiped() { Wipe(b_); }
  Wiped(const Wiped &) = delete;
  Wiped &operator=(const Wiped &) = delete;

 private:
  Buffer &b_;
};

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_CLI_H
