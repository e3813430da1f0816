// faults.h - control of the fault-injection interposer (libjvop_faults.so).
//
// The interposer replaces malloc, calloc, realloc, free, dlopen and
// pthread_mutex_init for the whole process, but counts and fails only the
// calls made from inside one watched shared object (by default the shim,
// libjvop8nuvs.so): a call counts when its return address lies in that
// object's executable mapping. Allocations of the C library, of the C++
// runtime, of the test framework and of the core libraries pass untouched.
//
// Each shim allocation that succeeds is tracked until it is freed (by
// whoever frees it), so a test can tell whether an operation left anything
// behind, and whether the blocks it freed were overwritten with zeros first.
//
// This is the fault interposer of the test suite. Three smaller mechanisms
// stay beside it, each because it serves a build or a kind of program this
// one cannot:
//   - tests/common/dlopen_spy.h interposes dlopen, dlclose and
//     pthread_mutex_init (recording paths, failing without an error text,
//     counting handles per file) for the frame tests and the concurrency
//     test. Those also run in the ASan and TSan builds, where a replaced
//     malloc is not allowed, so they cannot load this interposer.
//   - tests/frame/alloc_test.cc fails calloc of the frame objects linked
//     into the test program itself (white-box checks of each record). No
//     shared object holds those objects, so watching one cannot single
//     their calls out.
//   - tests/common/wrapped_alloc.h wraps calloc and free at link time
//     around the post-quantum objects alone (the Kyber and Dilithium
//     storage tests), with no shim loaded, so those tests also run under
//     the sanitizers; it too checks that freed working blocks were wiped,
//     as faults_unwiped_frees does here for the shim.
#ifndef JVOP_TESTS_FAULTS_FAULTS_H
#define JVOP_TESTS_FAULTS_FAULTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// faults_watch finds the loaded object whose file name ends with suffix and
// watches its executable mapping; returns 0 when no such object is loaded.
int faults_watch(const char *suffix);

// faults_fail_alloc arms the allocation counter: from now on the n-th
// allocation from the watched object fails (n >= 1), and with persistent set
// every later one too. n = 0 disarms. Arming restarts the count.
void faults_fail_alloc(long n, int persistent);
// Allocations from the watched object since the last arming, and how many of
// them were failed.
long faults_alloc_calls(void);
long faults_alloc_failed(void);

// faults_fail_dlopen makes the n-th dlopen from the watched object fail
// (every later one too with persistent) without an error text and with errno
// set to err. n = 0 disarms.
void faults_fail_dlopen(long n, int persistent, int err);
long faults_dlopen_calls(void);

// faults_fail_mutex_init likewise for pthread_mutex_init, which then returns
// err without initialising the mutex.
void faults_fail_mutex_init(long n, int persistent, int err);
long faults_mutex_init_calls(void);

// Live allocations made by the watched object, and their bytes.
long faults_outstanding(void);
size_t faults_outstanding_bytes(void);

// Frees of watched blocks that still held a non-zero byte, since the last
// call of faults_reset_wipe_count.
long faults_unwiped_frees(void);
void faults_reset_wipe_count(void);

#ifdef __cplusplus
}
#endif

#endif  // JVOP_TESTS_FAULTS_FAULTS_H
