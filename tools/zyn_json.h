// zyn_json.h - the JSON output of zyn's --json options: one writer, so every
// command quotes and separates the same way.
#ifndef JVOP_TOOLS_ZYN_JSON_H
#define JVOP_TOOLS_ZYN_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace zyn {

// JsonString returns s as a JSON string literal (quotes, backslashes and
// control characters escaped).
std::string JsonString(const std::string &s);

// Json builds one JSON text. Objects and arrays nest; inside an object every
// value follows a Key. Misuse (a value without a key in an object, an
// unbalanced End) is a programming error and throws std::logic_error.
class Json {
 public:
  Json &Object();
  Json &Array();
  Json &End();
  Json &Key(const std::string &k);
  Json &Value(const std::string &v);
  Json &Value(const char *v) { return Value(std::string(v)); }
  Json &Value(int64_t v);
  Json &Value(int32_t v) { return Value(static_cast<int64_t>(v)); }
  Json &Value(uint64_t v);
  Json &Value(double v, int precision = 6);
  Json &Value(bool v);
  Json &Null();
  // Field is Key followed by Value.
  template <typename T>
  Json &Field(const std::string &k, const T &v) {
    return Key(k).Value(v);
  }

  // Text returns the finished text with a final newline.
  std::string Text() const;

 private:
  void BeforeValue();
  struct Level {
    bool object;
    bool empty;
    bool keyed;
  };
  std::string out_;
  std::vector<Level> stack_;
};

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_JSON_H
