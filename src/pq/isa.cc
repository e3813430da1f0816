// isa.cc - the per-process choice of the post-quantum instruction-set path.
#include "pq/isa.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)
#define JVOP_PQ_X86 1
#include <immintrin.h>
#endif

namespace jvop {
namespace {

struct cpu_features {
  bool avx;
  bool avx2;
  bool avx512;  // F and VL: the 64-bit rotations and three-input logic on 256-bit vectors
};

cpu_features read_features() {
  cpu_features f{false, false, false};
#ifdef JVOP_PQ_X86
  __builtin_cpu_init();
  f.avx = __builtin_cpu_supports("avx") != 0;
  f.avx2 = __builtin_cpu_supports("avx2") != 0;
  f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") != 0 &&
             __builtin_cpu_supports("avx512vl") != 0;
#endif
  return f;
}

cpu_features g_features;
pq_isa g_active = pq_isa::portable;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

bool available(const cpu_features &f, pq_isa isa) {
  switch (isa) {
    case pq_isa::portable: return true;
    case pq_isa::avx2: return f.avx2;
    case pq_isa::avx512:
      // valgrind hides AVX-512 from the programs it runs, so under the
      // constant-time check this path is never available and the process
      // runs AVX2 (see docs/hardening.md for how this path is covered).
      return f.avx512;
  }
  return false;
}

pq_isa best(const cpu_features &f) {
  if (available(f, pq_isa::avx512)) return pq_isa::avx512;
  if (available(f, pq_isa::avx2)) return pq_isa::avx2;
  return pq_isa::portable;
}

void choose() {
  g_features = read_features();
  pq_isa isa = best(g_features);
  pq_isa wanted;
  if (pq_isa_parse(secure_getenv("JVOP_PQ_ISA"), &wanted) &&
      static_cast<int>(wanted) < static_cast<int>(isa)) {
    isa = wanted;
    while (!available(g_features, isa)) isa = static_cast<pq_isa>(static_cast<int>(isa) - 1);
  }
  g_active = isa;
}

const cpu_features &features() {
  pthread_once(&g_once, choose);
  return g_features;
}

#ifdef JVOP_PQ_X86
__attribute__((target("avx"))) void zero_upper() { _mm256_zeroupper(); }
#endif

}  // namespace

bool pq_isa_available(pq_isa isa) { return available(features(), isa); }

pq_isa pq_isa_best() { return best(features()); }

pq_isa pq_isa_active() {
  pthread_once(&g_once, choose);
  return g_active;
}

const char *pq_isa_name(pq_isa isa) {
  switch (isa) {
    case pq_isa::portable: return "portable";
    case pq_isa::avx2: return "avx2";
    case pq_isa::avx512: return "avx512";
  }
  return "portable";
}

bool pq_isa_parse(const char *name, pq_isa *out) {
  if (name == nullptr) return false;
  for (pq_isa isa : {pq_isa::portable, pq_isa::avx2, pq_isa::avx512}) {
    if (std::strcmp(name, pq_isa_name(isa)) == 0) {
      *out = isa;
      return true;
    }
  }
  return false;
}

void pq_simd_entry() {
#ifdef JVOP_PQ_X86
  if (features().avx) zero_upper();
#endif
}

}  // namespace jvop
