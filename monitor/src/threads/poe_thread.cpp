#include "threads/poe_thread.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include "areas/port.hpp"
#include "areas/service_flags.hpp"
#include "document/conversions.hpp"
#include "records/applied_rows.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/icli_access.hpp"

namespace quarvel::monitor {

namespace {

std::string mosfets_line(std::string_view word, std::uint32_t port) {
  return "set poe mosfets " + std::string(word) + " " + std::to_string(port);
}

// A line that switches a port's output on (a restore or a mode's output line).
bool powers_on(std::string_view line) {
  return line.starts_with("set poe mosfets ") && !line.starts_with("set poe mosfets off ");
}

std::string leds_line(std::string_view word, std::uint32_t port) {
  return "set poe leds " + std::string(word) + " " + std::to_string(port);
}

void add_link_lines(std::vector<std::string>& lines, const PortNamer& names, std::uint32_t port,
                    bool shut) {
  lines.insert(lines.end(), {"conf t", names(static_cast<std::int32_t>(port)),
                             shut ? "shutdown" : "no shutdown", "end"});
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string PoePortState::restore_line() const { return mosfets_line(poe_output_word(mode), port); }

std::vector<std::string> PoePortState::step(const PortNamer& names, std::uint32_t& stagger,
                                            const PortConfig& config,
                                            const PortActionMap& actions) {
  std::vector<std::string> lines;
  if (const auto named = actions.find(port); named != actions.end()) {
    const WatchdogAction action = named->second;
    const bool powered = mode_applied && mode != "OFF";
    switch (action) {
      case WatchdogAction::BouncePower:
      case WatchdogAction::DisablePower:
        if (powered && action_passes == -1) {
          lines.push_back(mosfets_line("off", port));
          power_cut = true;
          action_passes = 0;
        } else if (action == WatchdogAction::BouncePower && powered && action_passes == 0) {
          lines.push_back(restore_line());
          power_cut = false;
          action_passes = 1;
        } else {
          ++action_passes;
        }
        break;
      case WatchdogAction::BounceLink:
      case WatchdogAction::DisableLink:
        if (action_passes == -1) {
          add_link_lines(lines, names, port, true);
          link_cut = true;
          action_passes = 0;
        } else if (action == WatchdogAction::BounceLink && action_passes == 0) {
          add_link_lines(lines, names, port, false);
          link_cut = false;
          action_passes = 1;
        } else {
          ++action_passes;
        }
        break;
      case WatchdogAction::EnablePower:
      case WatchdogAction::None:
        // Ends whatever cut is in effect, whichever action made it.
        if (last_action == WatchdogAction::DisablePower || power_cut) {
          lines.push_back(restore_line());
        }
        if (last_action == WatchdogAction::DisableLink || link_cut) {
          add_link_lines(lines, names, port, false);
        }
        power_cut = false;
        link_cut = false;
        action_passes = -1;
        break;
    }
    last_action = action;
  }

  const std::string wanted = bidir_data::normalize_poe_mode(config.poe);
  if (wanted != mode) {
    mode = wanted;
    mode_applied = false;
    if (contains(mode, "VH")) {
      countdown = static_cast<std::int32_t>(stagger) + 4;
      ++stagger;
    } else if (contains(mode, "V")) {
      countdown = static_cast<std::int32_t>(stagger);
      ++stagger;
    } else {
      countdown = 0;
    }
  }
  if (mode_applied) return lines;
  if (countdown != 0) {
    // A high-power port blinks its LED for its last four passes of waiting.
    if (countdown <= 4 && contains(mode, "VH")) {
      lines.push_back(leds_line(countdown % 2 == 0 ? "48VH" : "off", port));
    }
    --countdown;
    return lines;
  }
  const std::string_view word = poe_output_word(mode) == mode ? std::string_view(mode) : "off";
  lines.push_back(leds_line(word, port));
  lines.push_back(mosfets_line(word, port));
  mode_applied = true;
  power_cut = false;  // the output follows the mode now
  return lines;
}

std::vector<std::string> PoePortState::end_cuts(const PortNamer& names) {
  std::vector<std::string> lines;
  if (power_cut) lines.push_back(restore_line());
  if (link_cut) add_link_lines(lines, names, port, false);
  power_cut = false;
  link_cut = false;
  if (!lines.empty()) {
    action_passes = -1;
    last_action = WatchdogAction::None;
  }
  return lines;
}

namespace poe_thread {

namespace {

// Lines kept for the next pass while the switch application cannot take them; beyond
// this the oldest chunks go (an outage that long has made them pointless).
constexpr std::size_t kMaxPendingLines = 1024;

class PoeBody final : public WorkerBody {
 public:
  PoeBody(WorkerContext& context, std::shared_ptr<ActionChannel> actions,
          std::shared_ptr<ShedPorts> shed)
      : context_(context), actions_(std::move(actions)), shed_(std::move(shed)) {}
  ~PoeBody() override { actions_->close_receiver(); }

  bool start() override {
    make_states();
    return true;
  }

  void pass() override {
    if (!service_flags::service_on(context_.db, "poe")) {
      actions_->try_receive();
      // Switching the service off ends the cuts the thread made; nothing else is sent.
      if (!service_off_) end_all_cuts();
      service_off_ = true;
      return;
    }
    service_off_ = false;
    if (states_.empty()) {
      actions_->try_receive();  // so the watchdog never waits on a board without ports
      make_states();
      return;
    }
    const PortActionMap actions = actions_->try_receive().value_or(PortActionMap{});
    read_rows();
    const port::InterfaceNames names = port::interface_names(rows_);
    const PortNamer namer = [&names](std::int32_t p) { return names(p); };
    std::uint32_t stagger = 0;
    auto row = rows_.begin();
    for (PoePortState& state : states_) {
      const auto number = static_cast<std::int32_t>(state.port);
      while (row != rows_.end() && row->conf_mark_no < number) ++row;
      const PortConfig config =
          row != rows_.end() && row->conf_mark_no == number ? *row : port::new_config(number);
      queue(state.port, state.step(namer, stagger, config, actions));
    }
    flush();
  }

  // A stop gives back every output and link an action still holds.
  void finish() override { end_all_cuts(); }

 private:
  void make_states() {
    const auto count = switch_access::port_count(false);
    if (!count) {
      context_.log.repeating("failed to get port count");
      return;
    }
    for (std::uint32_t p = 1; p <= count->second; ++p) states_.emplace_back(p);
  }

  // The newest applied row of each port; a failed read keeps the rows of the last good
  // one, so that a busy database never switches ports off.
  void read_rows() {
    auto rows = newest_applied_rows<PortConfig>(context_.db);
    if (!rows) {
      context_.log.repeating("port configuration read failed: " + rows.error().to_string());
      return;
    }
    rows_ = std::move(*rows);
  }

  void end_all_cuts() {
    const port::InterfaceNames names = port::interface_names(rows_);
    const PortNamer namer = [&names](std::int32_t p) { return names(p); };
    for (PoePortState& state : states_) queue(state.port, state.end_cuts(namer));
    flush();
  }

  void queue(std::uint32_t port, std::vector<std::string> lines) {
    if (lines.empty()) return;
    pending_lines_ += lines.size();
    pending_.push_back({port, std::move(lines)});
    while (pending_lines_ > kMaxPendingLines && pending_.size() > 1) {
      pending_lines_ -= pending_.front().lines.size();
      pending_.erase(pending_.begin());
    }
  }

  // Sends what is queued as one batch, without the lines that would power a shed port;
  // a failed batch stays queued for the next pass.
  void flush() {
    if (pending_.empty()) return;
    const ShedPorts::Held shed = shed_->hold();
    std::vector<std::string> batch;
    batch.reserve(pending_lines_);
    for (const Chunk& chunk : pending_) {
      for (const std::string& line : chunk.lines) {
        if (shed.shed(chunk.port) && powers_on(line)) {
          context_.log.repeating("Port " + std::to_string(chunk.port) +
                                 ": shed for a low input voltage; its PoE output stays off "
                                 "until the input voltage recovers");
          continue;
        }
        batch.push_back(line);
      }
    }
    if (batch.empty()) {
      pending_.clear();
      pending_lines_ = 0;
      return;
    }
    if (auto sent = icli_access::run_commands(std::move(batch)); !sent) {
      std::printf("\n Failure during apply: %s\n", sent.error().to_string().c_str());
      std::fflush(stdout);
      return;
    }
    pending_.clear();
    pending_lines_ = 0;
  }

  WorkerContext& context_;
  std::shared_ptr<ActionChannel> actions_;
  std::vector<PoePortState> states_;
  std::vector<PortConfig> rows_;
  // The lines of one port's step, queued until a batch delivers them.
  struct Chunk {
    std::uint32_t port = 0;
    std::vector<std::string> lines;
  };

  std::shared_ptr<ShedPorts> shed_;
  std::vector<Chunk> pending_;
  std::size_t pending_lines_ = 0;
  bool service_off_ = false;
};

}  // namespace

WorkerSpec spec(std::shared_ptr<ActionChannel> actions, std::shared_ptr<ShedPorts> shed) {
  return WorkerSpec{
      .service = "poe",
      .tag = "QUARVEL-POE",
      .thread_name = "quarvel-poe",
      .first_line = "Initializing Quarvel-Poe",
      .stop_line = "Stopping PoE Thread",
      .gated = false,
      .launch = Launch::Once,
      .make = [actions, shed](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        return std::make_unique<PoeBody>(context, actions, shed);
      },
  };
}

}  // namespace poe_thread

}  // namespace quarvel::monitor
