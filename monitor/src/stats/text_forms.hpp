#pragma once

// The text forms of the status record's figures.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::monitor::text_form {

// Shortest decimal text that reads back as the same value, never with an exponent; a
// whole number has no fraction ("-1", "100", "3.3").
std::string float_text(float value);
std::string float_text(double value);

// The value rounded to `decimals` digits after the point, always that many ("0.0").
std::string fixed_text(float value, int decimals);

// The whole text read as a finite 32-bit float ("4.2", "-1", "1e3"); nothing for any
// other text, "nan" and "inf" included.
std::optional<float> read_float(std::string_view text);

// A duration in the largest of "s", "ms", "µs" in which it is at least 1 (else "ns"),
// the rest as a fraction without trailing zeros: "1.5s", "2.03ms", "750ns", "2ms".
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace quarvel::monitor::text_form
