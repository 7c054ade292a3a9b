#pragma once

// The board self-test of the engineering mode.

#include <cstdint>
#include <string_view>

#include "engine/output.hpp"

namespace quarvel::cli::engineering {

// Prints one reading line, PASS when `reading` is a number within [minimum, maximum];
// otherwise FAIL, counted in `failures`.
void check_reading(Output& out, std::string_view label, std::string_view reading,
                   std::string_view unit, std::int32_t& failures, double minimum, double maximum);

// The whole report: readings of the status snapshot, fans, temperatures and the cable
// test of every copper port, ending in PASSED or FAILED.
void selftest(Output& out);

}  // namespace quarvel::cli::engineering
