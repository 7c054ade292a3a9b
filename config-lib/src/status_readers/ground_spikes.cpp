/*
 * Loads the ground-current spikes recorded on the switch, drops the unusable ones and returns the
 * strongest first; a file that cannot be read or decoded gives an empty list.
 */
#include "status_readers/ground_spikes.hpp"

#include <algorithm>
#include <cmath>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::ground_spikes {

namespace {

constexpr size_t kShown = 20;
// 0.01 A as the sensor's single-precision value.
constexpr double kSmallest = static_cast<double>(0.01f);

}  // namespace

std::vector<GroundSpike> load_sorted() {
  return load_sorted_from(platform::path("/switch/ground_current_spikes"));
}

std::vector<GroundSpike> load_sorted_from(const std::string& path) {
  std::string content;
  if (!text::read_file(path, content) || !text::is_valid_utf8(content)) return {};
  auto document = GroundSpikes::from_text(content);
  if (!document) return {};
  std::vector<GroundSpike> spikes = std::move(document->spikes);
  // Non-finite values must go before the sort: a NaN compares false with everything and would
  // break the ordering std::stable_sort relies on.
  std::erase_if(spikes,
                [](const GroundSpike& s) { return !std::isfinite(s.amps) || s.amps < kSmallest; });
  // Spikes of equal strength keep their file order, which also decides which of them survive the
  // cut below.
  std::stable_sort(spikes.begin(), spikes.end(),
                   [](const GroundSpike& a, const GroundSpike& b) { return a.amps > b.amps; });
  if (spikes.size() > kShown) spikes.resize(kShown);
  return spikes;
}

}  // namespace quarvel::ground_spikes
