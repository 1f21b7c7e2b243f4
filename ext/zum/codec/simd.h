// Which hand-written vector paths this build compiles. ZUM_NO_SIMD leaves
// only the scalar code, as on a machine without SSE2 (aarch64, say); the
// scalar build of the core tests defines it so that both stay checked.
#pragma once

#if defined(__SSE2__) && !defined(ZUM_NO_SIMD)
#define ZUM_SSE2 1
#include <emmintrin.h>
#else
#define ZUM_SSE2 0
#endif
