// host.h - what the core-library tests share: a handle attached through the
// shim as a host program attaches it, and hex helpers for vector tables.
//
// The shim is the staged build/stage/lib/libjvop8nuvs.so; with no install
// directory given it finds the core libraries beside itself
// (N/nuv/nuvlib/libnuvlib085.so, C/nuv/nuvlib/libnuvlib084.so). Which one a
// handle gets is chosen with the active-libraries mask (value 52).
#ifndef JVOP_TESTS_CORE_HOST_H
#define JVOP_TESTS_CORE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hex.h"
#include "jvop/zyn.h"

namespace host {

using test_common::Bytes;

// hex decodes a text of hex digit pairs held by a test; anything else fails
// the test (test_common::from_hex).
inline Bytes hex(std::string_view text) { return test_common::from_hex(text); }
using test_common::to_hex;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A null-safe data pointer for possibly empty vectors.
inline const unsigned char *ptr(const Bytes &b) {
  static const unsigned char kNothing[1] = {0};
  return b.empty() ? kNothing : b.data();
}

// Vector is one block of a vector file in tests/core/data: "Name: value"
// lines, blocks separated by blank lines, "#" starts a comment line. The
// reader is strict, so a typo in a file fails instead of testing something
// else: a line that is not a field, a field given twice in a block, a hex
// field that is not made of digit pairs, and (in for_each_vector) a field no
// test looked at all fail the test.
class Vector {
 public:
  int line = 0;
  std::map<std::string, std::string> fields;

  bool has(const std::string &name) const { return fields.count(name) != 0; }
  const std::string &text(const std::string &name) const {
    used_.insert(name);
    auto it = fields.find(name);
    if (it == fields.end()) {
      ADD_FAILURE() << "vector at line " << line << " has no field " << name;
      static const std::string kEmpty;
      return kEmpty;
    }
    return it->second;
  }
  Bytes bytes(const std::string &name) const {
    Bytes out;
    if (!test_common::parse_hex(text(name), &out)) {
      ADD_FAILURE() << "vector at line " << line << ": field " << name << " is not hex digit pairs";
    }
    return out;
  }
  long number(const std::string &name) const { return std::stol(text(name)); }
  // unused lists the fields no test looked at: a vector field that is never
  // checked is a mistake in the test or the file.
  std::string unused() const {
    std::string out;
    for (const auto &f : fields) {
      if (used_.count(f.first) == 0) out += f.first + " ";
    }
    return out;
  }

 private:
  mutable std::set<std::string> used_;
};

// parse_vectors reads the blocks of a vector text; file names it in failures.
inline std::vector<Vector> parse_vectors(std::istream &in, const std::string &file) {
  std::vector<Vector> out;
  std::string line;
  int number = 0;
  bool open = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      open = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      ADD_FAILURE() << file << ":" << number << ": not a field";
      continue;
    }
    if (!open) {
      out.emplace_back();
      out.back().line = number;
      open = true;
    }
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (!out.back().fields.emplace(line.substr(0, colon), value).second) {
      ADD_FAILURE() << file << ":" << number << ": field " << line.substr(0, colon)
                    << " given twice in one vector";
    }
  }
  EXPECT_FALSE(out.empty()) << file << " holds no vector";
  return out;
}

inline std::vector<Vector> load_vectors(const std::string &file) {
  std::ifstream in(std::string(JVOP_CORE_TEST_DATA) + "/" + file);
  EXPECT_TRUE(in.good()) << "cannot read " << file;
  return parse_vectors(in, file);
}

// run_vectors runs fn on every vector, naming the vector in any failure, and
// fails a vector whose fields were not all used.
inline void run_vectors(const std::vector<Vector> &vectors, const std::string &file,
                        const std::function<void(const Vector &)> &fn) {
  for (const Vector &v : vectors) {
    SCOPED_TRACE(file + ":" + std::to_string(v.line));
    fn(v);
    EXPECT_EQ(v.unused(), "") << "fields not checked";
  }
}

// for_each_vector runs fn on every vector of a file (see run_vectors).
inline void for_each_vector(const std::string &file,
                            const std::function<void(const Vector &)> &fn) {
  run_vectors(load_vectors(file), file, fn);
}

enum class Lib { kSecondary, kPrimary };

inline void PrintTo(Lib lib, std::ostream *os) {
  *os << (lib == Lib::kPrimary ? "primary" : "secondary");
}

inline const char *version_of(Lib lib) { return lib == Lib::kPrimary ? "8.6.0.0" : "8.7.20.0"; }

// Handle is a context handle attached to one of the two core libraries.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { close(); }

  // open attaches a new handle to the library, optionally in approved mode.
  // The result of ZYN_Attach is returned; status() holds its record.
  int32_t open(Lib lib, bool approved = false, const char *install_dir = nullptr) {
    int32_t mask = lib == Lib::kPrimary ? 1 : 2;  // bit 1 primary, bit 2 secondary
    ZYN_SetValue(nullptr, &st_, ZYN_VALUE_ACTIVE_LIBS, &mask);
    h_ = ZYN_Init(&st_, install_dir);
    if (h_ == nullptr) return -100;
    if (approved) ZYN_SetValue(h_, &st_, ZYN_VALUE_FIPS_APPROVED_MODE, "on");
    return ZYN_Attach(h_, &st_);
  }

  void close() {
    if (h_ != nullptr) {
      ZYN_STATUS st{};
      ZYN_Cleanup(h_, &st);
      h_ = nullptr;
    }
  }

  ZYN_HANDLE *get() const { return h_; }
  const ZYN_STATUS &status() const { return st_; }

  // text_value reads a text value of the attached library.
  std::string text_value(int32_t id) {
    char buf[512] = {};
    ZYN_STATUS st{};
    if (ZYN_GetValue(h_, &st, id, buf, sizeof buf) != 0) return "<error>";
    return buf;
  }
  int32_t int_value(int32_t id) {
    int32_t v = -12345;
    ZYN_STATUS st{};
    if (ZYN_GetValue(h_, &st, id, &v, sizeof v) != 0) return -12345;
    return v;
  }

 private:
  ZYN_HANDLE *h_ = nullptr;
  ZYN_STATUS st_{};
};

// LibTest runs a test once with a handle on the secondary library and once
// with a handle on the primary library.
class LibTest : public ::testing::TestWithParam<Lib> {
 protected:
  void SetUp() override {
    ASSERT_EQ(handle_.open(GetParam()), 0) << handle_.status().description;
    ASSERT_EQ(handle_.text_value(ZYN_VALUE_VERSION), version_of(GetParam()));
    ZYN_ERR_clear_error(h());
  }
  ZYN_HANDLE *h() const { return handle_.get(); }
  bool secondary() const { return GetParam() == Lib::kSecondary; }

  Handle handle_;
};

inline std::string lib_name(const ::testing::TestParamInfo<Lib> &info) {
  return info.param == Lib::kPrimary ? "Primary" : "Secondary";
}

#define JVOP_BOTH_LIBRARIES(suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Libraries, suite,                                              \
                           ::testing::Values(host::Lib::kSecondary, host::Lib::kPrimary), \
                           host::lib_name)

}  // namespace host

#endif  // JVOP_TESTS_CORE_HOST_H
