// Runs a check once per instruction set the vector kernels were built for
// and this machine runs, with Highway's dispatch pinned to each in turn; in
// a build without Highway (scalar kernels only), once.
//
// The check must set up its own outputs: a target that writes nothing must
// not inherit the rows an earlier target wrote.
#pragma once

#if defined(CREDITSIM_HAVE_HIGHWAY)
#include <gtest/gtest.h>
#include <hwy/targets.h>
#endif

namespace creditsim::testing {

template <class Check>
void OnEverySimdTarget(Check check) {
#if defined(CREDITSIM_HAVE_HIGHWAY)
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    check();
  }
  hwy::SetSupportedTargetsForTest(0);
#else
  check();
#endif
}

}  // namespace creditsim::testing
