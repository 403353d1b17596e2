// The one place that knows how a kernel reaches its vector code. A kernel's
// *_simd.cpp defines its vector variants under Highway's per-target
// namespaces, then, once (CREDITSIM_SIMD_ONCE), its entry points:
//
//   CREDITSIM_SIMD_EXPORT(KernelVector);
//   void Kernel(args) { CREDITSIM_SIMD_CALL(KernelVector, KernelScalar)(args); }
//
// With Highway the call goes to the best target the machine supports, chosen
// at run time; without it, to the scalar twin, which gives the same bits.
#pragma once

// The kernel file includes Highway itself, before its CREDITSIM_SIMD_ONCE part.
#if defined(CREDITSIM_HAVE_HIGHWAY)
#define CREDITSIM_SIMD_ONCE HWY_ONCE
#define CREDITSIM_SIMD_EXPORT(vector) HWY_EXPORT(vector)
#define CREDITSIM_SIMD_CALL(vector, scalar) HWY_DYNAMIC_DISPATCH(vector)
#else
#define CREDITSIM_SIMD_ONCE 1
#define CREDITSIM_SIMD_EXPORT(vector) static_assert(true, "no vector code to export")
#define CREDITSIM_SIMD_CALL(vector, scalar) scalar
#endif
