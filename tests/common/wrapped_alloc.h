// wrapped_alloc.h - calloc and free wrapped at link time around the objects
// a test program links (-Wl,--wrap=calloc -Wl,--wrap=free), for the tests
// of the post-quantum working storage. They load no shim, so unlike the
// suite's fault interposer (tests/faults/faults.h) they also run in the
// sanitizer builds: the wrappers hand every call to the allocator in place.
#ifndef JVOP_TESTS_COMMON_WRAPPED_ALLOC_H
#define JVOP_TESTS_COMMON_WRAPPED_ALLOC_H

#include <cstddef>

namespace test_common {

// AllocTrack is what one tracking window saw of the wrapped objects'
// allocations.
struct AllocTrack {
  int calls = 0;         // callocs made
  int unwiped = 0;       // blocks freed with a byte other than zero in them
  std::size_t live = 0;  // blocks allocated in the window and not freed
};

// track_allocs opens a window: from now on the wrapped callocs are counted
// and the one with index fail_at (0 the first, -1 none) returns null; every
// block is remembered until it is freed, and checked to be all zero then.
void track_allocs(int fail_at);

// end_tracking closes the window and returns what it saw.
AllocTrack end_tracking();

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_WRAPPED_ALLOC_H
