// core_entries.h - the benchmark's trivial core-library entries.
#ifndef JVOP_BENCH_API_CORE_ENTRIES_H
#define JVOP_BENCH_API_CORE_ENTRIES_H

#include "jvop/zyn.h"

extern "C" {
// Returns 32 without dereferencing md, so the benchmark can pass null; default visibility exports
// it from its shared library even under hidden-by-default builds.
__attribute__((visibility("default"))) int api_bench_md_size(const EVP_MD *md);
// Touches no argument's target and returns 1. Callers reach it through a void * table slot, so the
// compiler cannot catch a signature that drifts from DeriveFn.
__attribute__((visibility("default"))) int api_bench_derive(RSA *rsa, BIGNUM *p1, BIGNUM *p2,
                                                            BIGNUM *q1, BIGNUM *q2,
                                                            const BIGNUM *Xp1, const BIGNUM *Xp2,
                                                            const BIGNUM *Xp, const BIGNUM *Xq1,
                                                            const BIGNUM *Xq2, const BIGNUM *Xq,
                                                            const BIGNUM *e, BN_GENCB *cb);
}

#endif  // JVOP_BENCH_API_CORE_ENTRIES_H
