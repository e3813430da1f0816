// declassify.h - marking values computed from secrets as public, for the
// constant-time check.
//
// The check (tests/consttime) runs the post-quantum code under valgrind's
// memcheck with the secret inputs marked undefined, so that memcheck reports
// every branch and every memory address that depends on a secret. A few
// values computed from secrets are public by design and may steer the code:
// the accept/reject decision of a signing attempt, the signature finally
// output, the challenge (a hash of the commitment, part of the signature),
// and whether a candidate of a rejection sampler is in range (the values
// taken do not depend on which candidates were dropped). The code marks
// exactly those with JVOP_DECLASSIFY or declassified() where it branches on
// them. Both do nothing unless the build defines JVOP_CT_TEST.
#ifndef JVOP_PQ_DECLASSIFY_H
#define JVOP_PQ_DECLASSIFY_H

#ifdef JVOP_CT_TEST
#include <valgrind/memcheck.h>
#define JVOP_DECLASSIFY(p, n) ((void)VALGRIND_MAKE_MEM_DEFINED((p), (n)))
#else
#define JVOP_DECLASSIFY(p, n) ((void)(p), (void)(n))
#endif

namespace jvop {

// declassified returns v, marked public for the constant-time check.
template <typename T>
inline T declassified(T v) {
  JVOP_DECLASSIFY(&v, sizeof v);
  return v;
}

}  // namespace jvop

#endif  // JVOP_PQ_DECLASSIFY_H
