// Property tests run with a fixed seed unless the caller sets RC_PARAMS, so
// a CI failure is found again with the same command; a longer or another run
// by hand sets it, for example RC_PARAMS="max_success=2000 seed=7".  A
// failing case is printed shrunk, with the seed that replays it.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace testsupport {

inline const bool kPropertySeedFixed = [] {
    // RapidCheck reads its parameters at the first property, after main.
    setenv("RC_PARAMS", "seed=20261212", 0);
    return true;
}();

}  // namespace testsupport
