// dlopen_spy.h - the interposer of dlopen, dlclose and pthread_mutex_init in
// the test programs that load the shim, for the builds where the suite's
// fault interposer (tests/faults/faults.h) cannot run: it replaces no
// allocation function, so the sanitizer builds take it too.
//
// A program that links test_dlopen_spy and exports the symbols it wants the
// shim's calls to reach (-Wl,--export-dynamic-symbol=dlopen, ...) gets these
// controls; by default every call is handed on unchanged.
#ifndef JVOP_TESTS_COMMON_DLOPEN_SPY_H
#define JVOP_TESTS_COMMON_DLOPEN_SPY_H

#include <string>
#include <vector>

namespace test_common {

// record_dlopen starts (clearing what was kept) or stops keeping every path
// given to dlopen; recorded_dlopens returns the paths kept, in call order.
void record_dlopen(bool on);
std::vector<std::string> recorded_dlopens();

// While set, dlopen fails without an error text and with errno set to err.
void fail_dlopen_silently(bool on, int err = 0);

// While set, pthread_mutex_init fails with ENOMEM.
void fail_mutex_init(bool on);

// count_dlopens counts, for each of up to kCountedFiles path suffixes, the
// handles dlopen returned for a path with that suffix and how many of them
// dlclose gave back. Setting the suffixes restarts the counts.
inline constexpr int kCountedFiles = 2;
void count_dlopens(const std::vector<std::string> &suffixes);
long dlopens_of(int file);
long dlcloses_of(int file);

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_DLOPEN_SPY_H
