// status.h - the routines that write status records.
//
// Every text the library stores in a record goes through these, so no text
// field ever holds more than 255 characters or lacks its terminator.
#ifndef JVOP_FRAME_STATUS_H
#define JVOP_FRAME_STATUS_H

#include <cstddef>
#include <cstdint>

#include "jvop/zyn.h"

namespace frame {

// kStatusTextMax is the longest text a record holds; one byte is left for the
// terminator.
inline constexpr std::size_t kStatusTextMax = ZYN_STATUS_TEXT_SIZE - 1;

// The record crosses into the host and both core libraries, so its layout is
// fixed at 268 bytes whatever the compiler would choose.
static_assert(sizeof(ZYN_STATUS) == 268);
static_assert(offsetof(ZYN_STATUS, minor_code) == 4);
static_assert(offsetof(ZYN_STATUS, description) == 8);
static_assert(offsetof(ZYN_STATUS, aux_code) == 264);

// status_fill stores the codes and copies text (null counts as empty), cut to
// 255 characters; the rest of the text field is cleared, so no older text
// survives behind the terminator. aux_code is left as it was. A null record
// is ignored.
void status_fill(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text);

// status_set_ok writes (0, 0, "O.K."): the codes and exactly the five bytes of
// the text and its terminator.
void status_set_ok(ZYN_STATUS *st);

// status_copy copies all 268 bytes of src into dst; null on either side is
// ignored.
void status_copy(ZYN_STATUS *dst, const ZYN_STATUS *src);

// statusWithName stores the codes and text like status_fill, then appends
// "(", name and ") ". Before each piece it takes the room left as 256 minus
// the current length; at 1 or less it stops, otherwise it appends as much of
// the piece as keeps the text within 255 characters.
void statusWithName(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text,
                    const char *name);

}  // namespace frame

#endif  // JVOP_FRAME_STATUS_H
