// core_entries.cc - the trivial table entries of the benchmark, in a shared
// library of their own as a core library's entries are: the direct peer then
// crosses into another module just as the shim's forwarded call does.
#include "core_entries.h"

int api_bench_md_size(const EVP_MD *md) {
  __asm__ __volatile__("" : : "r"(md) : "memory");
  return 32;
}

int api_bench_derive(RSA *, BIGNUM *, BIGNUM *, BIGNUM *, BIGNUM *, const BIGNUM *, const BIGNUM *,
                     const BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *,
                     BN_GENCB *cb) {
  __asm__ __volatile__("" : : "r"(cb) : "memory");
  return 1;
}
