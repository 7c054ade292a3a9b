/*
 * Builds status, neighbour and cable test records from files and from command replies. The status
 * reader starts from the decoded JSON document or the defaults, then lays the fan report and the
 * applied configuration version over it, so that order matters. Cable replies take two steps:
 * read_veriphy_fields collects the values for each pair, and parse_cable_diagnostics judges them.
 * Unusable files lead to defaults or empty results instead of errors.
 */
#include "utils/bidir_data.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "platform/platform.hpp"
#include "utils/helpers.hpp"
#include "utils/text.hpp"

namespace quarvel::bidir_data {
namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // The tests run from the highest lead byte down, so each needs only a lower bound. This sorts
  // bytes by length and does not validate them; the text must have been checked before.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Nothing here checks bounds: `s` must hold `len` bytes from `i`, which valid UTF-8 gives. For C2
// A0 the lead contributes 0x02 shifted left by 6, or 0x80, and the second byte 0x20, making
// U+00A0.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 2:
      return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
             (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return b(0);
  }
}

// The code points of the Unicode White_Space property are listed outright, so this trimming works
// without ICU.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Continuation bytes have the form 10xxxxxx, so stepping back over them lands on the lead
    // byte, and `end - start` is then the sequence length that decode_at expects.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_at(s, start, end - start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Fan type of the switch (line 1) and of each fan (the other, non-blank lines) from
// "/switch/fan_test_results"; both empty when it cannot be read as UTF-8 text.
void read_fan_test_report(StatusDataJson& status) {
  // Clearing comes first so that fan types decoded from the status document do not survive an
  // unreadable report.
  status.fan_type.clear();
  status.fan_types.clear();
  std::string report;
  if (!text::read_file(platform::path("/switch/fan_test_results"), report) ||
      !text::is_valid_utf8(report)) {
    return;
  }
  std::string_view rest = report;
  const std::size_t first_end = rest.find('\n');
  // Cutting at a newline cannot split a character, because the later bytes of a UTF-8 sequence are
  // 0x80 or above. Without a newline the whole report is the first line.
  status.fan_type = std::string(trim_unicode(rest.substr(0, first_end)));
  if (first_end == std::string_view::npos) return;
  rest.remove_prefix(first_end + 1);
  // A final newline leaves `rest` empty and ends the loop. Since blank lines are skipped,
  // positions in `fan_types` count non-blank lines, not lines of the file.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim_unicode(rest.substr(0, end));
    if (!line.empty()) status.fan_types.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// Pointers to members let a pair number select its field. Both arrays must stay in pair order, as
// they are indexed with the same number.
constexpr std::array kPairLengths = {
    &CableDiagnostics::pair_1_length, &CableDiagnostics::pair_2_length,
    &CableDiagnostics::pair_3_length, &CableDiagnostics::pair_4_length};
constexpr std::array kPairStatuses = {
    &CableDiagnostics::pair_1_status, &CableDiagnostics::pair_2_status,
    &CableDiagnostics::pair_3_status, &CableDiagnostics::pair_4_status};

}  // namespace

StatusDataJson read_status_30sec(status::StatusInputs& inputs) {
  return read_status_30sec_checked(inputs).status;
}

StatusRead read_status_30sec_checked(status::StatusInputs& inputs) {
  std::optional<StatusDataJson> decoded;
  const int fd = ::open(platform::path("/tmp/30sec.json").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    json::Reader reader(fd);
    if (auto status = StatusDataJson::deserialize(reader)) decoded = std::move(*status);
    ::close(fd);
  }
  // The flag covers a file that cannot be opened as well as one that does not decode;
  // read_status_30sec drops it.
  const bool fell_back = !decoded;
  StatusDataJson status = decoded ? std::move(*decoded) : StatusDataJson::with_defaults(inputs);
  read_fan_test_report(status);
  // With no applied version available, the one from the document or the defaults stays.
  if (const auto version = inputs.applied_config_version()) status.config_version = *version;
  return {std::move(status), fell_back};
}

std::vector<DiscoveryNeighbor> read_discovery_neighbors() {
  std::string content;
  if (!text::read_file(platform::path("/tmp/discovery.json"), content) ||
      !text::is_valid_utf8(content)) {
    // An empty list also stands for a failed read or invalid text, so callers cannot tell these
    // from having no neighbours.
    return {};
  }
  auto file = DiscoveryNeighborsFile::from_text(content);
  if (!file) return {};
  return std::move(file->discovery);
}

CableDiagnostics read_veriphy_fields(std::string_view reply) {
  CableDiagnostics out;
  while (!reply.empty()) {
    const std::size_t end = reply.find('\n');
    const std::string_view line = reply.substr(0, end);
    // The line is consumed before it is examined, so the `continue` statements below still make
    // progress.
    reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
    if (line.find("GigabitEthernet") == std::string_view::npos) continue;
    // The echo of the command ("# veriphy int GigabitEthernet 1/5") names the
    // interface too; read as a result row it would turn a failed test into a pass.
    if (text::trim(line).starts_with("#")) continue;
    // Words 3 to 10 (from 1): status and length of pairs 1 to 4.
    const auto words = text::split_words(line);
    // Index 2 is the status of pair 1 and index 3 its length; index 9 gives (9 - 2) / 2 = 3, the
    // length of pair 4. A short row leaves the remaining fields as they were, and a later row
    // overwrites an earlier one.
    for (std::size_t i = 2; i < words.size() && i < 10; ++i) {
      const std::size_t pair = (i - 2) / 2;
      if (i % 2 == 0) {
        out.*kPairStatuses[pair] = std::string(words[i]);
      } else {
        // A length that is not a plain decimal number is stored as 3 rather than skipped, so it
        // takes part in the length comparison.
        out.*kPairLengths[pair] = helpers::parse_decimal<std::uint32_t>(words[i]).value_or(3);
      }
    }
  }
  return out;
}

CableDiagnostics parse_cable_diagnostics(std::string_view reply) {
  CableDiagnostics out = read_veriphy_fields(reply);
  const bool equal_lengths = out.pair_1_length == out.pair_2_length &&
                             out.pair_2_length == out.pair_3_length &&
                             out.pair_3_length == out.pair_4_length;
  // Unequal lengths win over a short: lengths 12, 12, 12 and 3 give the cable error even if a
  // status says "Short". The statuses are searched only when all four lengths agree.
  if (!equal_lengths) {
    out.error = "BAD END OR CABLE";
  } else {
    for (const auto status : kPairStatuses) {
      // This is a case-sensitive substring match, so "Short" may be part of a longer word; the
      // first hit settles the result.
      if ((out.*status).find("Short") != std::string::npos) {
        out.error = "FAIL - DEAD SHORT";
        break;
      }
    }
  }
  return out;
}

}  // namespace quarvel::bidir_data
