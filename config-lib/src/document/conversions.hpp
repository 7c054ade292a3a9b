#pragma once

// The conversions between the configuration tables and the texts of the configuration
// document, shared by its build and its staging.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::bidir_data {

// The first character replaced by its full upper-case mapping; the rest unchanged.
std::string capitalize_first(std::string_view text);

// Every blank-separated piece in full lower case with its first character capitalised;
// blanks stay where they are ("STRICT" gives "Strict").
std::string title_case(std::string_view text);

// A port's link setting as the document shows it: "1G" on a copper port is "1G-F",
// otherwise every "AUTO" becomes "Auto".
std::string link_speed_text(std::string_view link, bool copper);

// "24VH" in any letter case becomes "24V"; every other text is returned unchanged.
std::string normalize_poe_mode(std::string_view mode);

// The texts joined with "," (no blanks); an empty list gives the empty text.
std::string join_commas(const std::vector<std::string>& pieces);

// A signed 32-bit decimal: an optional "+" or "-" and digits only.
std::optional<int32_t> parse_i32(std::string_view text);
std::optional<int64_t> parse_i64(std::string_view text);

// The item of port `port` (from 1) in a comma-separated per-port list of an MSTI row;
// empty when the port lies outside 1 .. `port_count` or the list has no such item.
std::string_view msti_port_item(std::string_view list, int32_t port, int32_t port_count);

}  // namespace quarvel::bidir_data
