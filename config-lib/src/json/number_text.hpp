#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarvel::json {

// Room for any number these functions write.
inline constexpr std::size_t kNumberTextSize = 40;

// Shortest text that reads back as the same value: plain digits for magnitudes from
// 1e-5 up to below 1e16 (whole values end in ".0"), otherwise "d.ddde+X" / "d.ddde-X".
// Writes nothing for NaN or infinity and returns 0; otherwise the length written.
std::size_t format_double(double value, char* out);
// The same with the digits of the single-precision value.
std::size_t format_float(float value, char* out);

std::size_t format_int(std::int64_t value, char* out);
std::size_t format_uint(std::uint64_t value, char* out);

std::string double_text(double value);

}  // namespace quarvel::json
