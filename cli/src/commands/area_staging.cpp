/*
 * Turns text that holds a control character into a refusal message and lets other text pass.
 */
#include "commands/area_staging.hpp"

#include "text/text.hpp"

namespace quarvel::cli {

Refusal refuse_control_chars(std::string_view text) {
  if (!text::has_control_char(text)) return std::nullopt;
  return std::string("\n Control characters are not allowed\n");
}

}  // namespace quarvel::cli
