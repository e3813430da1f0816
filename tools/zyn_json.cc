// zyn_json.cc - see zyn_json.h.
#include "zyn_json.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace zyn {

// Builds JSON text by appending to one string, while a stack of open containers decides where
// separators go. Opening a container or writing a scalar passes through BeforeValue, which checks
// the state and adds the comma in arrays; in objects Key adds the comma and the colon. End closes
// the innermost container, and Text throws while one is still open.
std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Json::BeforeValue() {
  if (stack_.empty()) {
    if (!out_.empty()) throw std::logic_error("json: a second top-level value");
    return;
  }
  Level &l = stack_.back();
  if (l.object) {
    if (!l.keyed) throw std::logic_error("json: a value without a key");
    // The key is used up here, so another value without a new Key throws.
    l.keyed = false;
    return;
  }
  if (!l.empty) out_ += ", ";
  l.empty = false;
}

Json &Json::Object() {
  BeforeValue();
  out_ += '{';
  stack_.push_back({true, true, false});
  return *this;
}

Json &Json::Array() {
  BeforeValue();
  out_ += '[';
  stack_.push_back({false, true, false});
  return *this;
}

Json &Json::End() {
  if (stack_.empty() || stack_.back().keyed) throw std::logic_error("json: unbalanced end");
  out_ += stack_.back().object ? '}' : ']';
  stack_.pop_back();
  return *this;
}

Json &Json::Key(const std::string &k) {
  if (stack_.empty() || !stack_.back().object || stack_.back().keyed) {
    throw std::logic_error("json: a key outside an object");
  }
  Level &l = stack_.back();
  if (!l.empty) out_ += ", ";
  l.empty = false;
  l.keyed = true;
  out_ += JsonString(k) + ": ";
  return *this;
}

Json &Json::Value(const std::string &v) {
  BeforeValue();
  out_ += JsonString(v);
  return *this;
}

Json &Json::Value(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

Json &Json::Value(uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

Json &Json::Value(double v, int precision) {
  // JSON has no NaN or infinity. Null calls BeforeValue itself; a second call would throw in an
  // object and add a comma in an array.
  if (!std::isfinite(v)) return Null();
  BeforeValue();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", precision, v);
  out_ += buf;
  return *this;
}

Json &Json::Value(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

Json &Json::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

std::string Json::Text() const {
  if (!stack_.empty()) throw std::logic_error("json: unfinished text");
  return out_ + "\n";
}

}  // namespace zyn
