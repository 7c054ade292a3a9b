/*
 * Maps action texts and PoE modes to fixed words, and passes action maps between threads through a
 * bounded queue. One mutex guards the queue and the receiver flag; taking a map or closing the
 * receiver wakes waiting senders, while the receiver itself never waits for a map.
 */
#include "poe/port_actions.hpp"

#include <array>
#include <utility>

#include "document/conversions.hpp"

namespace quarvel::monitor {

namespace {

struct ActionName {
  WatchdogAction action;
  std::string_view text;
  std::string_view display;
};

constexpr std::array<ActionName, 6> kActions{{
    {WatchdogAction::BouncePower, "BOUNCE POWER", "Bounce Power"},
    {WatchdogAction::BounceLink, "BOUNCE LINK", "Bounce Link"},
    {WatchdogAction::DisablePower, "DISABLE POWER", "Disable Power"},
    {WatchdogAction::EnablePower, "ENABLE POWER", "Enable Power"},
    {WatchdogAction::DisableLink, "DISABLE LINK", "Disable Link"},
    {WatchdogAction::None, "", "None"},
}};

}  // namespace

WatchdogAction parse_action(std::string_view text) {
  for (const auto& entry : kActions) {
    // The None row has no text of its own and is skipped; an empty text reaches None through the
    // final return.
    if (!entry.text.empty() && entry.text == text) return entry.action;
  }
  return WatchdogAction::None;
}

std::string_view display_name(WatchdogAction action) {
  for (const auto& entry : kActions) {
    if (entry.action == action) return entry.display;
  }
  return "None";
}

ActionChannel::Sent ActionChannel::send(PortActionMap map, const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // The wait also ends on a stop request with the queue still full, so both conditions are tested
  // again. With room left, a map is delivered even after a stop.
  space_.wait(lock, stop, [this] { return receiver_gone_ || maps_.size() < kCapacity; });
  if (receiver_gone_) return Sent::ReceiverGone;
  if (maps_.size() >= kCapacity) return Sent::Stopped;
  maps_.push_back(std::move(map));
  return Sent::Delivered;
}

std::optional<PortActionMap> ActionChannel::try_receive() {
  std::lock_guard lock(mutex_);
  if (maps_.empty()) return std::nullopt;
  PortActionMap map = std::move(maps_.front());
  maps_.pop_front();
  space_.notify_all();
  return map;
}

void ActionChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  // Maps still waiting are dropped, although their send already returned Delivered.
  maps_.clear();
  space_.notify_all();
}

std::string_view poe_output_word(std::string_view mode) {
  const std::string normal = bidir_data::normalize_poe_mode(mode);
  for (std::string_view word : {"24V", "48V", "48VH"}) {
    // Returns the literal's view, since `normal` is destroyed on return.
    if (normal == word) return word;
  }
  return "off";
}

}  // namespace quarvel::monitor
