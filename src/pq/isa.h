// isa.h - which instruction-set path the post-quantum code runs.
//
// Each hot kernel (Keccak x4, the Kyber and Dilithium transforms, sampling,
// rounding, packing) has a portable form and may have SIMD forms. The path is
// chosen once per process: the best the processor has, lowered (never raised)
// by the environment variable JVOP_PQ_ISA = "portable" | "avx2" | "avx512".
// A build configured with JVOP_PORTABLE=ON compiles no SIMD form at all and
// always answers pq_isa::portable.
#ifndef JVOP_PQ_ISA_H
#define JVOP_PQ_ISA_H

// JVOP_AVX2_BEGIN ... JVOP_AVX2_END enclose the definitions of an AVX2
// source (after its includes, so no inline function shared with other
// sources is built for AVX2): every function between them may use AVX2.
// Both g++ and clang (the fuzz build) take it.
#if defined(__clang__)
#define JVOP_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define JVOP_AVX2_END _Pragma("clang attribute pop")
#else
#define JVOP_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define JVOP_AVX2_END _Pragma("GCC pop_options")
#endif

// JVOP_AVX512_BEGIN ... JVOP_AVX512_END: the same for a source that may use
// AVX-512F and AVX-512VL (EVEX-encoded 256-bit vectors, 32 registers) on top
// of AVX2.
// _Pragma takes one string literal: the line stays whole.
// clang-format off
#if defined(__clang__)
#define JVOP_AVX512_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512vl\"))), apply_to = function)")
#define JVOP_AVX512_END _Pragma("clang attribute pop")
#else
#define JVOP_AVX512_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512vl\")")
#define JVOP_AVX512_END _Pragma("GCC pop_options")
#endif
// clang-format on

namespace jvop {

enum class pq_isa : int { portable = 0, avx2 = 1, avx512 = 2 };

// pq_isa_available says whether this build has the path and this processor
// can run it. pq_isa::portable is always available; pq_isa::avx512 needs
// AVX2, AVX-512F and AVX-512VL. The four- and eight-way Keccak have avx512
// forms; a kernel without one runs its AVX2 form on that path.
bool pq_isa_available(pq_isa isa);

// pq_isa_best is the widest available path.
pq_isa pq_isa_best();

// pq_isa_active is the path of this process: JVOP_PQ_ISA (read once, with
// secure_getenv) when it names an available path, else the best available
// path no wider than the one it names, else pq_isa_best(). An unknown value
// is ignored.
pq_isa pq_isa_active();

// pq_isa_name is "portable", "avx2" or "avx512".
const char *pq_isa_name(pq_isa isa);

// pq_isa_parse maps a name to its path; false for anything else.
bool pq_isa_parse(const char *name, pq_isa *out);

// pq_simd_entry clears the upper halves of the vector registers when the
// processor has AVX, so that SSE code run after a host's AVX code (which may
// have left them dirty) pays no transition penalty. Called at the entry of
// every public post-quantum function; a no-op elsewhere.
void pq_simd_entry();

}  // namespace jvop

#endif  // JVOP_PQ_ISA_H
