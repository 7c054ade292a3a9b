/*
 * Words the refusal of a number, picks the byte bound of a text column and brings typed words into
 * their stored form.
 */
#include "tables/column_rules.hpp"

#include <fmt/format.h>

#include "text/text.hpp"

namespace quarvel::column_rules {

std::string IntRange::reason() const {
  // kPortStpPriority gives "must be a multiple of 4096 from 0 to 61440, or 128".
  std::string text = step == 1
                         ? fmt::format("must be between {} and {}", low, high)
                         : fmt::format("must be a multiple of {} from {} to {}", step, low, high);
  if (also) text += fmt::format(", or {}", *also);
  return text;
}

size_t max_bytes(std::string_view table, std::string_view column) {
  if (table == "sshkeyss" || column == "vlan_list" || column == "allowed_vlans") {
    return kMaxListBytes;
  }
  return kMaxTextBytes;
}

std::string word_of(std::string_view typed) { return text::ascii_upper(text::trim(typed)); }

std::string poe_word(std::string_view typed) {
  std::string word = word_of(typed);
  // Compared after word_of, so " 24vh " becomes "24V" too.
  if (word == "24VH") word = "24V";
  return word;
}

}  // namespace quarvel::column_rules
