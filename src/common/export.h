// export.h - marks the library's exported C symbols.
#ifndef JVOP_COMMON_EXPORT_H
#define JVOP_COMMON_EXPORT_H

#define JVOP_EXPORT __attribute__((visibility("default")))

#endif  // JVOP_COMMON_EXPORT_H
