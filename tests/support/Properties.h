// Property tests run with a fixed seed unless the caller sets RC_PARAMS, so
// a CI failure is found again with the same command; a longer or another run
// by hand sets it, for example RC_PARAMS="max_success=2000 seed=7".  A
// failing case is printed shrunk, with the seed that replays it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace testsupport {

inline const bool kPropertySeedFixed = [] {
    // RapidCheck reads its parameters at the first property, after main.
    setenv("RC_PARAMS", "seed=20261212", 0);
    return true;
}();

// A number below n, each as likely at every size; a failing case shrinks
// toward 0.
inline size_t Below(size_t n) { return *rc::gen::resize(100, rc::gen::inRange<size_t>(0, n)); }

// One of these, each as often as its weight; a failing case shrinks toward
// the first ones, so the simplest come first.
template <typename T>
T Pick(std::initializer_list<std::pair<size_t, T>> weighted) {
    std::vector<T> from;
    for (const auto& [weight, value] : weighted) from.insert(from.end(), weight, value);
    return from[Below(from.size())];
}

template <typename T>
T Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
}

}  // namespace testsupport
