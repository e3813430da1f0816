// search_order.h - where the core libraries are looked for, and in which
// order.
//
// This is the one definition of the search that both the loader and the
// diagnosis of zyn (zyn doctor) are built from, so what the tool reports as
// "tried" is what the loader tries. It is compiled into a small static
// library that the shim and zyn both link; nothing in it is exported from the
// shim (hidden visibility, and the version script keeps only the public
// names).
//
// The rules are:
//   - the base directory: the install directory given to ZYN_Init, else the
//     directory of the shim's own file, else the default install location;
//   - below it, "/N" for the secondary library and "/C" for the primary one;
//   - the candidates: that directory; when LD_LIBRARY_PATH is set, each of
//     its entries of two or more characters followed by its parent (the entry
//     cut at its last "/", when it has one); then, again only when the
//     variable is set, the directory once more;
//   - each candidate followed by the library's relative file.
#ifndef JVOP_FRAME_SEARCH_ORDER_H
#define JVOP_FRAME_SEARCH_ORDER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace frame {

// CoreLibrary names one of the two core libraries.
struct CoreLibrary {
  int slot;                 // handle slot it serves
  const char *role;         // "secondary" or "primary"
  const char *subdir;       // put after the base directory
  const char *file;         // appended to each candidate directory
  const char *init_symbol;  // exported by the core library
};

inline constexpr CoreLibrary kSecondaryCore = {0, "secondary", "/N", "/nuv/nuvlib/libnuvlib085.so",
                                               "N_lib_init"};
inline constexpr CoreLibrary kPrimaryCore = {1, "primary", "/C", "/nuv/nuvlib/libnuvlib084.so",
                                             "lib_init"};

// kLibraryFileChars is the length of both relative library file paths; a
// candidate directory may be at most kMaxCandidateChars long so that the
// whole path stays within 4095 characters.
inline constexpr std::size_t kLibraryFileChars = 27;
inline constexpr std::size_t kPathBufferSize = 4096;
inline constexpr std::size_t kMaxDirectoryChars = kPathBufferSize - 1;
inline constexpr std::size_t kMaxCandidateChars = kMaxDirectoryChars - kLibraryFileChars;
static_assert(kMaxCandidateChars == 4068);

// kAllowPrimary and kAllowSecondary are the bit values of the
// active-libraries mask (VOP_NUV_ACTIVE_LIBS, value 52).
inline constexpr int32_t kAllowPrimary = 1;
inline constexpr int32_t kAllowSecondary = 2;
inline constexpr int32_t kAllowBoth = kAllowPrimary | kAllowSecondary;

// active_libs_from_text reads VOP_NUV_ACTIVE_LIBS as a decimal integer
// (leading blanks and a sign accepted, stopping at the first non-digit, no
// digits giving 0) and keeps its two low bits.
int32_t active_libs_from_text(const char *text);

// ignore_fips_from_text is the NUV_IGNORE_FIPS setting for the variable's
// text (null when unset): on when the first character is Y, y or 1.
bool ignore_fips_from_text(const char *text);

// first_choice is the slot ZYN_Attach tries first: the primary library when
// approved mode is requested and NUV_IGNORE_FIPS is off, else the secondary.
inline int first_choice(bool approved_requested, bool ignore_fips) {
  return approved_requested && !ignore_fips ? kPrimaryCore.slot : kSecondaryCore.slot;
}

// Sizes of the directory work: the base directory is at most 4093
// characters, so "/N" or "/C" still fits a 4096-byte buffer; the shim's own
// directory is asked for into a 4092-byte area.
inline constexpr std::size_t kDirBufferSize = 4096;
inline constexpr std::size_t kMaxBaseChars = 4093;
inline constexpr int kOwnDirArea = 4092;

// BaseOrigin says where the base directory came from.
enum class BaseOrigin { kGiven, kOwnFile, kDefault };

// form_directory writes the base directory followed by core.subdir into buf
// (kDirBufferSize bytes) and returns where the base came from. install_dir is
// the handle's install directory ("" or null for none).
BaseOrigin form_directory(const char *install_dir, char *buf, const CoreLibrary &core);

// CandidateOrigin says why a directory is a candidate.
enum class CandidateOrigin { kDirectory, kSearchPathEntry, kSearchPathParent, kDirectoryAgain };

// CandidateList holds the directories to search, in order, each a terminated
// text, in one zero-filled block.
class CandidateList {
 public:
  CandidateList() = default;
  CandidateList(const CandidateList &) = delete;
  CandidateList &operator=(const CandidateList &) = delete;
  ~CandidateList();

  // build lists the candidates for dir with the LD_LIBRARY_PATH of the
  // process environment. False when the list could not be allocated.
  bool build(const char *dir);
  // build_with takes the search path's text explicitly (null: unset).
  bool build_with(const char *dir, const char *search_path);

  std::size_t size() const { return count_; }
  const char *operator[](std::size_t i) const { return items_[i]; }
  CandidateOrigin origin(std::size_t i) const { return origins_[i]; }

 private:
  void add(const char *s, std::size_t n, CandidateOrigin why);

  char *text_ = nullptr;
  const char **items_ = nullptr;
  CandidateOrigin *origins_ = nullptr;
  std::size_t count_ = 0;
  char *end_ = nullptr;
};

// kTraceSwitchFile is the name of the file whose presence switches tracing
// on, in the current directory or in kTraceSharedDir.
inline constexpr const char kTraceSwitchFile[] = "MORAV_CRYPTO.log";
inline constexpr const char kTraceSharedDir[] = "/tmp";

// shared_file_refusal says why a file in the world-writable trace directory,
// opened without following a symbolic link, may not be used: null when it is
// a regular file owned by euid, else the reason as a short text.
const char *shared_file_refusal(const struct stat &sb, uid_t euid);

}  // namespace frame

#endif  // JVOP_FRAME_SEARCH_ORDER_H
