/*
 * Pure text conversions, without shared state, between stored values and the document's texts.
 * title_case lowers a piece and passes it to capitalize_first, which uses first_char_length to cut
 * after a whole UTF-8 character. The parse functions report unreadable text as an empty optional,
 * and msti_port_item returns a view, not a copy.
 */
#include "document/conversions.hpp"

#include "areas/area_support.hpp"
#include "text/unicode_case.hpp"
#include "text/values.hpp"

namespace quarvel::bidir_data {
namespace {

// Bytes of the UTF-8 sequence that starts `text`; 1 for a stray byte.
size_t first_char_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // A lead byte can promise more bytes than remain: a text of the single byte 0xE2 gives min(3, 1)
  // = 1, so both cuts in capitalize_first stay inside the text.
  return std::min(length, text.size());
}

}  // namespace

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const size_t first = first_char_length(text);
  std::string out = text::to_upper_unicode(text.substr(0, first));
  out.append(text.substr(first));
  return out;
}

std::string title_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view piece : area_support::split(text, ' ')) {
    if (!first) out.push_back(' ');
    first = false;
    out += capitalize_first(text::to_lower_unicode(piece));
  }
  return out;
}

std::string link_speed_text(std::string_view link, bool copper) {
  if (copper && link == "1G") return "1G-F";
  std::string out;
  out.reserve(link.size());
  size_t at = 0;
  for (size_t found = link.find("AUTO"); found != std::string_view::npos;
       found = link.find("AUTO", at)) {
    out.append(link.substr(at, found - at));
    out += "Auto";
    // Resumes behind the four bytes just replaced, so "AUTO-AUTO" is copied as "Auto", "-",
    // "Auto".
    at = found + 4;
  }
  out.append(link.substr(at));
  return out;
}

std::string normalize_poe_mode(std::string_view mode) {
  const auto is = [](char c, char upper) { return c == upper || c == upper - 'A' + 'a'; };
  if (mode.size() == 4 && mode[0] == '2' && mode[1] == '4' && is(mode[2], 'V') &&
      is(mode[3], 'H')) {
    return "24V";
  }
  return std::string(mode);
}

std::string join_commas(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += pieces[i];
  }
  return out;
}

std::optional<int32_t> parse_i32(std::string_view text) {
  return helpers::parse_decimal<int32_t>(text);
}

std::optional<int64_t> parse_i64(std::string_view text) {
  return helpers::parse_decimal<int64_t>(text);
}

std::string_view msti_port_item(std::string_view list, int32_t port, int32_t port_count) {
  if (port < 1 || port > port_count) return {};
  const auto pieces = area_support::split(list, ',');
  // Port 1 is item 0. The range check above has excluded 0 and negative ports, which would wrap to
  // a huge index in this cast.
  const auto index = static_cast<size_t>(port - 1);
  return index < pieces.size() ? pieces[index] : std::string_view();
}

}  // namespace quarvel::bidir_data
