/*
 * Keeps a bounded, descending list of the largest ground-current readings in memory and mirrors it
 * to a file. record_pass drives the rest: it first honours a clear request, then offers the new
 * reading to add_spike and saves only if the list changed. The caller owns the list, and add_spike
 * relies on it arriving sorted.
 */
#include "spikes/ground_spikes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "daemon/thread_log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"

namespace quarvel::ground_spikes {

namespace {

constexpr const char* kSpikeFile = "/switch/ground_current_spikes";
constexpr const char* kClearRequest = "/tmp/ground_spikes_clear";

}  // namespace

bool add_spike(std::vector<GroundSpike>& spikes, float reading, std::int64_t timestamp) {
  // The limit applies before rounding, and the finite test keeps NaN out, which would break the
  // ordering.
  if (!std::isfinite(reading) || reading < 0.01f) return false;
  const double amps = std::round(static_cast<double>(reading) * 1000.0) / 1000.0;
  if (spikes.size() >= kMaxSpikes) {
    // Compared after rounding: with 0.05 as the lowest entry, 0.0504 becomes 0.05 and is refused.
    if (amps <= spikes.back().amps) return false;
    // Leaves 19 entries, so the insertion below brings the list back to 20.
    spikes.resize(kMaxSpikes - 1);
  }
  // The strict comparison places a new value behind its equals.
  const auto at = std::find_if(spikes.begin(), spikes.end(),
                               [amps](const GroundSpike& s) { return s.amps < amps; });
  spikes.insert(at, GroundSpike{amps, timestamp});
  return true;
}

std::expected<void, std::string> save_to(const std::vector<GroundSpike>& spikes,
                                         const std::string& path) {
  const std::string text = GroundSpikes{spikes}.to_text();
  auto written = atomic_file::write_atomic(path, text, 0644);
  if (!written) return std::unexpected(written.error().to_string());
  return {};
}

std::expected<void, std::string> save(const std::vector<GroundSpike>& spikes) {
  return save_to(spikes, platform::path(kSpikeFile));
}

std::expected<void, std::string> clear() {
  if (::unlink(platform::path(kSpikeFile).c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(std::string(std::strerror(errno)));
}

void record_pass(std::vector<GroundSpike>& spikes, float reading, std::int64_t now,
                 const monitor::ThreadLog& log) {
  const std::string request = platform::path(kClearRequest);
  if (atomic_file::request_file_present(request)) {
    ::unlink(request.c_str());  // seen again next pass if it stays
    spikes.clear();
    // If this fails the list is already empty, and the next successful save replaces the old file.
    if (auto cleared = clear(); !cleared) log("ground spikes: clear failed: " + cleared.error());
  }
  // Written as a negation so that NaN is turned away along with the -1 of a failed query.
  if (!(reading >= 0)) return;
  if (!add_spike(spikes, reading, now)) return;
  if (auto saved = save(spikes); !saved) log("ground spikes: save failed: " + saved.error());
}

}  // namespace quarvel::ground_spikes
