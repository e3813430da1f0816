// status.cc - status record writers.
#include "frame/status.h"

#include <cstring>

namespace frame {

namespace {

// append adds as much of piece as fits after the current text; false when no
// room was left, which ends the appending.
bool append(ZYN_STATUS *st, const char *piece) {
  std::size_t len = strnlen(st->description, kStatusTextMax);
  std::size_t room = ZYN_STATUS_TEXT_SIZE - len;
  if (room <= 1) return false;
  std::size_t n = strnlen(piece, room - 1);
  std::memcpy(st->description + len, piece, n);
  st->description[len + n] = '\0';
  return true;
}

}  // namespace

void status_fill(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text) {
  if (st == nullptr) return;
  st->major_code = major;
  st->minor_code = minor;
  if (text == nullptr) text = "";
  std::size_t n = strnlen(text, kStatusTextMax);
  std::memcpy(st->description, text, n);
  std::memset(st->description + n, 0, sizeof st->description - n);
}

void status_set_ok(ZYN_STATUS *st) {
  if (st == nullptr) return;
  st->major_code = 0;
  st->minor_code = 0;
  std::memcpy(st->description, "O.K.", sizeof "O.K.");
}

void status_copy(ZYN_STATUS *dst, const ZYN_STATUS *src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  std::memcpy(dst, src, sizeof *dst);
}

void statusWithName(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text,
                    const char *name) {
  if (st == nullptr) return;
  status_fill(st, major, minor, text);
  if (name == nullptr) name = "";
  if (!append(st, "(")) return;
  if (!append(st, name)) return;
  append(st, ") ");
}

}  // namespace frame
