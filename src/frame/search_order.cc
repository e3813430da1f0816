// search_order.cc - see search_order.h.
#include "frame/search_order.h"

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "frame/loaded.h"
#include "jvop/zyn.h"

namespace frame {

namespace {

using jvop::copy_cut;

// build_with places the origins straight after the last item pointer, so an address aligned for a
// pointer must also suit a CandidateOrigin.
static_assert(alignof(CandidateOrigin) <= alignof(const char *));

}  // namespace

int32_t active_libs_from_text(const char *text) {
  // The mask also applies to values outside 0 to 3: "4" gives 0 and "-1" gives 3.
  return static_cast<int32_t>(std::strtol(text, nullptr, 10) & 3);
}

bool ignore_fips_from_text(const char *text) {
  return text != nullptr && (text[0] == 'Y' || text[0] == 'y' || text[0] == '1');
}

BaseOrigin form_directory(const char *install_dir, char *buf, const CoreLibrary &core) {
  BaseOrigin origin;
  if (install_dir != nullptr && install_dir[0] != '\0') {
    copy_cut(buf, install_dir, kMaxBaseChars);
    origin = BaseOrigin::kGiven;
  } else {
    // Emptied first, because an empty text after the call is what selects the default location.
    buf[0] = '\0';
    jvopnuvs8_path8_7_20(buf, kOwnDirArea);
    origin = BaseOrigin::kOwnFile;
    if (buf[0] == '\0') {
      copy_cut(buf, kDefaultInstallDir, kOwnDirArea - 1);
      origin = BaseOrigin::kDefault;
    }
  }
  std::size_t n = std::strlen(buf);
  // With the longest given base the limit is 4096 - 1 - 4093 = 2, exactly the length of "/N" or
  // "/C".
  copy_cut(buf + n, core.subdir, kDirBufferSize - 1 - n);
  return origin;
}

CandidateList::~CandidateList() {
  std::free(text_);
  std::free(items_);
}

void CandidateList::add(const char *s, std::size_t n, CandidateOrigin why) {
  // No bounds are checked here; build_with must have sized both blocks for every call.
  std::memcpy(end_, s, n);
  end_[n] = '\0';
  origins_[count_] = why;
  items_[count_++] = end_;
  end_ += n + 1;
}

bool CandidateList::build(const char *dir) {
  // secure_getenv yields null in a set-user-ID process, so the list then holds dir alone.
  return build_with(dir, secure_getenv("LD_LIBRARY_PATH"));
}

bool CandidateList::build_with(const char *dir, const char *env) {
  std::size_t dir_len = std::strlen(dir);
  std::size_t env_len = env != nullptr ? std::strlen(env) : 0;
  std::size_t entries = 1;
  for (std::size_t i = 0; i < env_len; ++i) entries += env[i] == ':';
  // Every entry gives at most itself and its parent, both no longer than it.
  std::size_t slots = 2 + 2 * entries;
  // For "/a/b:/c" there are 2 entries, hence 6 slots, and the search path's share is 2 * (7 + 1) =
  // 16 bytes, of which "/a/b", "/a", "/c" and "" take 12.
  std::size_t bytes = 2 * (dir_len + 1) + 2 * (env_len + 1);
  text_ = static_cast<char *>(std::calloc(bytes, 1));
  // The origins share the block of the item pointers, behind them.
  items_ = static_cast<const char **>(std::calloc(slots, sizeof *items_ + sizeof *origins_));
  if (text_ == nullptr || items_ == nullptr) return false;
  origins_ = reinterpret_cast<CandidateOrigin *>(items_ + slots);
  end_ = text_;
  add(dir, dir_len, CandidateOrigin::kDirectory);
  // A variable that is set but empty goes on, and so lists dir twice.
  if (env == nullptr) return true;
  const char *p = env;
  while (true) {
    const char *colon = std::strchr(p, ':');
    std::size_t n = colon != nullptr ? static_cast<std::size_t>(colon - p) : std::strlen(p);
    // Skips empty entries as well as "." and "/".
    if (n >= 2) {
      add(p, n, CandidateOrigin::kSearchPathEntry);
      const char *last_slash = nullptr;
      for (const char *q = p; q < p + n; ++q) {
        if (*q == '/') last_slash = q;
      }
      if (last_slash != nullptr) {
        // The parent of "/c" is the empty text, so the library's file is then looked up from the
        // root.
        add(p, static_cast<std::size_t>(last_slash - p), CandidateOrigin::kSearchPathParent);
      }
    }
    if (colon == nullptr) break;
    p = colon + 1;
  }
  add(dir, dir_len, CandidateOrigin::kDirectoryAgain);
  return true;
}

const char *shared_file_refusal(const struct stat &sb, uid_t euid) {
  // Given an lstat result, this also refuses a symbolic link.
  if (!S_ISREG(sb.st_mode)) return "not a regular file";
  if (sb.st_uid != euid) return "not owned by the effective user";
  return nullptr;
}

}  // namespace frame
