#pragma once

// Runs the shell steps of an area the way an apply does: sh with the step's text on its
// standard input.

#include <gtest/gtest.h>

#include "batch/apply_types.hpp"
#include "platform/platform.hpp"

namespace quarvel::testing {

inline int run_step(const ShellStep& step) {
  auto result = platform::run({"sh"}, {.stdin_text = step.script});
  if (!result) return -1;
  return result->exit_status;
}

// Runs every step, expecting each to succeed; the number of steps.
inline size_t run_steps(const ShellSteps& steps) {
  for (const auto& step : steps) EXPECT_EQ(run_step(step), 0) << step.script;
  return steps.size();
}

}  // namespace quarvel::testing
