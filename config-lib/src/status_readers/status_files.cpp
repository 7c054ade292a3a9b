#include "status_readers/status_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"
#include "text/values.hpp"

namespace quarvel::bidir_data {
namespace {

// Fan type of the switch (line 1) and of each fan (the other, non-blank lines) from
// "/switch/fan_test_results"; both empty when it cannot be read as UTF-8 text.
void read_fan_test_report(StatusDataJson& status) {
  status.fan_type.clear();
  status.fan_types.clear();
  std::string report;
  if (!text::read_file(platform::path("/switch/fan_test_results"), report) ||
      !text::is_valid_utf8(report)) {
    return;
  }
  std::string_view rest = report;
  const std::size_t first_end = rest.find('\n');
  status.fan_type = std::string(text::trim_unicode(rest.substr(0, first_end)));
  if (first_end == std::string_view::npos) return;
  rest.remove_prefix(first_end + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = text::trim_unicode(rest.substr(0, end));
    if (!line.empty()) status.fan_types.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

constexpr std::array kPairLengths = {
    &CableDiagnostics::pair_1_length, &CableDiagnostics::pair_2_length,
    &CableDiagnostics::pair_3_length, &CableDiagnostics::pair_4_length};
constexpr std::array kPairStatuses = {
    &CableDiagnostics::pair_1_status, &CableDiagnostics::pair_2_status,
    &CableDiagnostics::pair_3_status, &CableDiagnostics::pair_4_status};

// The status document of `file`, or the default one when it is missing or does not
// decode; its configuration version is the applied one whenever that can be read.
StatusRead read_status_file(const char* file, status::StatusInputs& inputs) {
  std::optional<StatusDataJson> decoded;
  const int fd = ::open(platform::path(file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    json::Reader reader(fd);
    if (auto status = StatusDataJson::deserialize(reader)) decoded = std::move(*status);
    ::close(fd);
  }
  const bool fell_back = !decoded;
  StatusDataJson status = decoded ? std::move(*decoded) : StatusDataJson::with_defaults(inputs);
  if (const auto version = inputs.applied_config_version()) status.config_version = *version;
  return {std::move(status), fell_back};
}

}  // namespace

StatusDataJson read_status_30sec(status::StatusInputs& inputs) {
  return read_status_30sec_checked(inputs).status;
}

StatusRead read_status_30sec_checked(status::StatusInputs& inputs) {
  StatusRead read = read_status_file("/tmp/30sec.json", inputs);
  read_fan_test_report(read.status);
  return read;
}

StatusDataJson read_status_5min(status::StatusInputs& inputs) {
  return read_status_file("/tmp/5min.json", inputs).status;
}

StatusDataJson read_status_1hr(status::StatusInputs& inputs) {
  return read_status_file("/tmp/1hr.json", inputs).status;
}

std::string port_range_text(const switch_access::PortRange& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

std::vector<DiscoveryNeighbor> read_discovery_neighbors() {
  std::string content;
  if (!text::read_file(platform::path("/tmp/discovery.json"), content) ||
      !text::is_valid_utf8(content)) {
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
    reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
    if (line.find("GigabitEthernet") == std::string_view::npos) continue;
    // The echo of the command ("# veriphy int GigabitEthernet 1/5") names the
    // interface too; read as a result row it would turn a failed test into a pass.
    if (text::trim(line).starts_with("#")) continue;
    // Words 3 to 10 (from 1): status and length of pairs 1 to 4.
    const auto words = text::split_words(line);
    for (std::size_t i = 2; i < words.size() && i < 10; ++i) {
      const std::size_t pair = (i - 2) / 2;
      if (i % 2 == 0) {
        out.*kPairStatuses[pair] = std::string(words[i]);
      } else {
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
  if (!equal_lengths) {
    out.error = "BAD END OR CABLE";
  } else {
    for (const auto status : kPairStatuses) {
      if ((out.*status).find("Short") != std::string::npos) {
        out.error = "FAIL - DEAD SHORT";
        break;
      }
    }
  }
  return out;
}

}  // namespace quarvel::bidir_data
