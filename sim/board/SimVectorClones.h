// The simulator's per-sample loops over blocks are built twice, for the wide
// vector unit most x86-64 processors have (AVX2) and for any x86-64, and the
// loader picks one. AVX2 alone brings no fused multiply-add, so both builds
// round every step alike and the samples do not depend on the processor.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KESTRAVA_SIM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTRAVA_SIM_VECTOR_CLONES
#endif
