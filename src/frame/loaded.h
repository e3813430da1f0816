// loaded.h - where this library is installed.
//
// The core libraries live in fixed subdirectories next to this library's own
// file. jvopnuvs8_loaded_from8_7_20 and jvopnuvs8_path8_7_20 (declared in
// jvop/zyn.h) find that file through the dynamic loader and resolve it to a
// canonical absolute path; when the loader cannot say, or
// NUV_DISABLE_AUTOPATH is set, the default location below is resolved
// instead.
#ifndef JVOP_FRAME_LOADED_H
#define JVOP_FRAME_LOADED_H

namespace frame {

// kDefaultInstallDir is the install location used when the library's own
// location is unknown.
inline constexpr const char kDefaultInstallDir[] = "/usr/local/qep/vop8/lib";
inline constexpr const char kDefaultLibraryFile[] = "/usr/local/qep/vop8/lib/libjvop8nuvs.so";

}  // namespace frame

#endif  // JVOP_FRAME_LOADED_H
