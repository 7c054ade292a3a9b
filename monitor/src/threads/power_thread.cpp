/*
 * Turns the DC input voltage from the status file into per-port decisions to cut or give back PoE.
 * A pass reads the status, parses the voltage, loads the applied port rows and runs each row
 * through a small state machine that counts passes beyond a threshold. The count needed and two
 * separate thresholds keep a wavering supply from toggling a port. Commands go out over a short
 * session per line, and a successful one is marked in the shed set shared with the PoE thread,
 * which drops power-on lines for ports in it.
 */
#include "threads/power_thread.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "poe/port_actions.hpp"
#include "poe/shed_ports.hpp"
#include "queries/switch_queries.hpp"
#include "records/applied_rows.hpp"
#include "stats/status_feed.hpp"
#include "text/text.hpp"

namespace quarvel::monitor::power_thread {

namespace {

// The whole text has to be one positive, finite number: "23.9" gives 23.9, while "23.9V", "0" and
// "-1" give nothing. The finite test is needed because from_chars also accepts "inf" and "nan". A
// reading of nothing ends the pass, so a missing or zero voltage sheds no port.
std::optional<float> input_voltage(const StatusDataJson& status) {
  if (!status.dcdc_input_voltage) return std::nullopt;
  const std::string& text = *status.dcdc_input_voltage;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0) {
    return std::nullopt;
  }
  return value;
}

class PowerBody final : public WorkerBody {
 public:
  PowerBody(WorkerContext& context, std::shared_ptr<ShedPorts> shed)
      : context_(context), feed_(context.db), shed_(std::move(shed)) {
    // Ports shed before a restart stay shed until a reading gives them back.
    for (const std::uint32_t port : shed_->hold().ports()) {
      states_[static_cast<std::int32_t>(port)].shed = true;
    }
  }

  void pass() override {
    const auto status = feed_.read();
    // Compared with the state last logged, so each change is written once instead of every second.
    if (feed_.stale() != stale_logged_) {
      stale_logged_ = feed_.stale();
      log(stale_logged_ ? "status file not updated lately; shedding holds until it is"
                        : "status file updated again; shedding resumes");
    }
    // Leaving here, or at the two returns below, touches no counter: a port at 6 low passes is
    // still at 6 when the next usable reading comes.
    if (!status) return;
    const auto voltage = input_voltage(*status);
    if (!voltage) return;
    const auto rows = newest_applied_rows<PortConfig>(context_.db);
    if (!rows) {
      context_.log.repeating("power conf read failed: query failed: " + rows.error().to_string());
      return;
    }
    for (const PortConfig& row : *rows) shed_or_restore(row, *voltage);
  }

 private:
  void log(std::string_view line) const { context_.log(line); }

  void shed_or_restore(const PortConfig& row, float voltage) {
    // Port numbers start at 1; this also keeps a negative number from being cast to unsigned in
    // record().
    if (row.conf_mark_no < 1) return;
    PowerShedState& state = states_[row.conf_mark_no];
    const std::int32_t down = row.shutdown_voltage;
    const std::int32_t up = row.restart_voltage;

    if (down < 1 || up < 1) {
      // Shedding is off for the port: a shed port is given back (until that works).
      if (state.shed && restore_port(row)) state.shed = false;
      state.below_passes = 0;
      state.above_passes = 0;
      return;
    }
    // The shed flag is kept here. A port shed earlier and then set to off still has to pass the
    // full count at the restart voltage once its mode is on again.
    if (text::iequals(row.poe, "off")) {
      state.below_passes = 0;
      state.above_passes = 0;
      return;
    }
    if (!state.shed) {
      // With 22 V down and 24 V up, ten passes at 21.9 V shed the port, but a single 22.0 V among
      // them starts the count again. Once shed, 23.5 V changes nothing; ten passes in a row at
      // 24.0 V or more bring it back.
      if (voltage >= static_cast<float>(down)) {
        state.below_passes = 0;
        return;
      }
      ++state.below_passes;
      state.above_passes = 0;
      if (state.below_passes < kShedPasses) return;
      log(fmt::format("Port {}: input {:.1f}V below Power Down {}V for {}s \u2014 disabling PoE",
                      row.conf_mark_no, voltage, down, kShedPasses));
      // Taken before the command and held until the mark is made. The PoE thread takes the same
      // hold while it filters and sends its batch.
      auto held = shed_->hold();
      if (auto sent = run_icli_line(fmt::format("set poe mosfets off {}", row.conf_mark_no))) {
        record(held, row.conf_mark_no, true);
        log(fmt::format("Port {}: PoE disabled", row.conf_mark_no));
        state.below_passes = 0;
        state.shed = true;
      } else {
        // The count stays at or above the limit after a failure, so the next low pass tries again
        // at once.
        context_.log.repeating(
            fmt::format("Port {}: shed failed: {}", row.conf_mark_no, sent.error()));
      }
      return;
    }
    if (voltage < static_cast<float>(up)) {
      state.above_passes = 0;
      return;
    }
    state.below_passes = 0;
    ++state.above_passes;
    if (state.above_passes < kShedPasses) return;
    // Equality announces the restore once; retries at 11, 12 and so on skip this line.
    if (state.above_passes == kShedPasses) {
      log(fmt::format(
          "Port {}: input {:.1f}V at/above Power Up {}V for {}s \u2014 restoring PoE ({})",
          row.conf_mark_no, voltage, up, kShedPasses, poe_output_word(row.poe)));
    }
    // A failed restore keeps the port shed: the next pass at or above U tries again.
    if (restore_port(row)) {
      state.above_passes = 0;
      state.shed = false;
    }
  }

  // "set poe mosfets <word> <port>" with the port's mode as one of the fixed words; once
  // it went out, the PoE thread may power the port again.
  bool restore_port(const PortConfig& row) {
    const std::string_view word = poe_output_word(row.poe);
    auto held = shed_->hold();
    if (auto sent = run_icli_line(fmt::format("set poe mosfets {} {}", word, row.conf_mark_no))) {
      // Marked after the command succeeded, so a failed restore leaves the port in the shared set.
      record(held, row.conf_mark_no, false);
      log(fmt::format("Port {}: PoE restored ({})", row.conf_mark_no, word));
      return true;
    } else {
      context_.log.repeating(
          fmt::format("Port {}: restore ({}) failed: {}", row.conf_mark_no, word, sent.error()));
      return false;
    }
  }

  void record(ShedPorts::Held& held, std::int32_t port, bool shed) {
    if (auto kept = held.mark(static_cast<std::uint32_t>(port), shed); !kept) {
      context_.log.repeating("failed to record the shed ports: " + kept.error());
    }
  }

  // One session per line: opened, the line run, closed (also after a failure).
  std::expected<std::string, std::string> run_icli_line(const std::string& line) {
    auto session = switch_access::open_thread_session(context_.log);
    if (!session) return std::unexpected(session.error().to_string());
    auto reply = icli_session::exec(*session, {line});
    icli_session::close(*session);
    if (!reply) return std::unexpected(reply.error().to_string());
    return std::move(*reply);
  }

  WorkerContext& context_;
  StatusFeed feed_;
  std::shared_ptr<ShedPorts> shed_;
  // By port; kept for the thread's life. A map, so an odd port number costs one entry.
  std::map<std::int32_t, PowerShedState> states_;
  bool stale_logged_ = false;
};

}  // namespace

WorkerSpec spec(std::shared_ptr<ShedPorts> shed) {
  return WorkerSpec{
      .service = "power",
      .tag = "QUARVEL-POWER",
      .thread_name = "quarvel-power",
      .first_line = "Initializing Quarvel-Power",
      .stop_line = "Stopping Power Thread",
      .gated = true,
      .launch = Launch::Once,
      .make = [shed](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        return std::make_unique<PowerBody>(context, shed);
      },
  };
}

}  // namespace quarvel::monitor::power_thread
