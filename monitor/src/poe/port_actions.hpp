#pragma once

// What the ping-watchdog thread asks the PoE thread to do with ports, and the bounded
// channel between the two.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarvel::monitor {

enum class WatchdogAction { BouncePower, BounceLink, DisablePower, EnablePower, DisableLink, None };

// "BOUNCE POWER", "BOUNCE LINK", "DISABLE POWER", "ENABLE POWER", "DISABLE LINK" (exact);
// any other text is None.
WatchdogAction parse_action(std::string_view text);

// "Bounce Power", ..., "None": the name log lines use.
std::string_view display_name(WatchdogAction action);

// One pass's actions, a port named at most once.
using PortActionMap = std::map<std::uint32_t, WatchdogAction>;

// The one in-process link between the ping-watchdog and the PoE thread: at most two
// maps wait; the sender blocks while two do.
class ActionChannel {
 public:
  static constexpr std::size_t kCapacity = 2;
  enum class Sent { Delivered, ReceiverGone, Stopped };

  // Waits while the channel is full, unless the receiver is gone or a stop is requested.
  Sent send(PortActionMap map, const std::stop_token& stop);
  // The oldest waiting map, without waiting; nothing when none waits.
  std::optional<PortActionMap> try_receive();

  // The PoE thread ends: a waiting or later send gives ReceiverGone.
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable_any space_;
  std::deque<PortActionMap> maps_;
  bool receiver_gone_ = false;
};

// The PoE output word for a stored mode: "24V", "48V" or "48VH" ("24VH" in any letter
// case is driven as "24V"); anything else is "off". No stored text reaches an ICLI line
// as it is.
std::string_view poe_output_word(std::string_view mode);

}  // namespace quarvel::monitor
