#include "commands/area_staging.hpp"

#include <charconv>

#include "text/text.hpp"

namespace quarvel::cli {

std::optional<float> parse_float(std::string_view text) {
  text = text::trim(text);
  // from_chars takes no "+"; a sign followed by another sign is no number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  float value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Out of a float's range counts as no number.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

Refusal refuse_control_chars(std::string_view text) {
  if (!text::has_control_char(text)) return std::nullopt;
  return std::string("\n Control characters are not allowed\n");
}

}  // namespace quarvel::cli
