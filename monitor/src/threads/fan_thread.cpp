/*
 * Sets the fan duty from the temperatures in the status file and reports fans that stay too slow.
 * start opens the switch session and builds the controller; the first pass with the service on
 * settles the fan type from a saved result or a measuring test, and pwm_init tries to set the
 * matching mode ahead of control. update_level turns the readings into one level, and control
 * sends it when the duty changed or resend_ asks for it. type_, pwm_set_, last_duty_ and resend_
 * carry this state between passes, so code that disturbs the fans must reset the matching ones.
 */
#include "threads/fan_thread.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "areas/service_flags.hpp"
#include "daemon/stop_wait.hpp"
#include "document/conversions.hpp"
#include "fans/fan_controller.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "queries/switch_queries.hpp"
#include "stats/status_feed.hpp"
#include "switch_access/board_info.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"

namespace quarvel::monitor::fan_thread {

namespace {

constexpr std::uint32_t kFallbackFans = 2;
// The 61st counted pass with a bad speed reports the fan, about a minute at one-second passes.
constexpr std::uint32_t kStallPasses = 61;
constexpr int kInitRetryPasses = 5;

std::string results_path() { return platform::path("/switch/fan_test_results"); }

std::optional<std::int32_t> whole(const std::string& text) { return bidir_data::parse_i32(text); }

std::optional<std::int32_t> whole(const std::optional<std::string>& text) {
  return text ? whole(*text) : std::nullopt;
}

// The highest of the readable values; nothing when none is.
std::optional<std::int32_t> highest(std::initializer_list<std::optional<std::int32_t>> values) {
  std::optional<std::int32_t> top;
  for (const auto& value : values) {
    if (value && (!top || *value > *top)) top = value;
  }
  return top;
}

class FanBody final : public WorkerBody {
 public:
  FanBody(WorkerContext& context, Options options)
      : context_(context),
        log_(context.log),
        feed_(context.db),
        wait_(std::move(options.wait_second)),
        controller_(switch_access::FanProfile{}, 0) {
    // Without a wait from the options, a "second" lasts one env.period, so a shortened period
    // shortens the detection test too.
    if (!wait_) {
      const auto period = context.env.period;
      wait_ = [period](const std::stop_token& stop) { return sleep_or_stop(stop, period); };
    }
  }

  bool start() override {
    session_ = switch_access::open_thread_session_waiting(
        log_, "Error opening the ICLI session: ", [this] { return wait_(context_.stop); });
    if (!session_) return false;
    const auto fans = switch_access::model_fan_count();
    fan_count_ = fans ? *fans : kFallbackFans;
    controller_ = FanController(load_profile(), fan_count_);
    current_ = controller_.level(0);
    return true;
  }

  void pass() override {
    // Comes before the service test so that a request made while the service is off is consumed
    // and not kept for later.
    rerun_request();
    if (!service_flags::service_on(context_.db, "fans")) {
      service_was_off_ = true;
      return;
    }
    if (service_was_off_) {
      service_was_off_ = false;
      // A fresh controller picks up an edited profile and drops the stall counts gathered before
      // the service went off. The fan type is kept, so the new controller must be configured with
      // it again.
      controller_ = FanController(load_profile(), fan_count_);
      if (type_) {
        controller_.configure(*type_);
        resend_ = true;
      }
    }
    bool determined = false;
    if (!type_) {
      // Unknown is a stored value too, so an inconclusive test is not repeated every pass;
      // rerun_request() brings it back by clearing type_.
      type_ = determine();
      if (context_.stop.stop_requested()) return;
      controller_.configure(*type_);
      determined = true;
    }
    // The test leaves the fans in the mode it tried last, so a new determination sets the mode
    // again even when pwm_set_ is already true.
    if (determined || !pwm_set_) pwm_init();
    control();
    resend_ = false;
  }

 private:
  void log(std::string_view line) const { log_(line); }

  switch_access::FanProfile load_profile() const {
    if (::access(platform::path("/switch/fan_profile").c_str(), F_OK) == 0) {
      log("Fan tuning: loaded /switch/fan_profile");
    } else {
      log_.debug("Fan tuning: using built-in defaults");
    }
    return switch_access::load_fan_profile_file();
  }

  void rerun_request() {
    const std::string path = platform::path("/tmp/rerunfantest");
    if (!atomic_file::request_file_present(path)) return;
    ::unlink(path.c_str());
    if (!service_flags::service_on(context_.db, "fans")) {
      log("Fan test requested but the fans service is disabled \u2014 ignored");
      return;
    }
    log("Fan test requested from the webUI \u2014 re-running detection");
    ::unlink(results_path().c_str());
    type_.reset();
  }

  bool send(std::vector<std::string> lines, std::string* error = nullptr) {
    auto reply = icli_session::exec(*session_, std::move(lines));
    if (!reply && error != nullptr) *error = reply.error().to_string();
    return reply.has_value();
  }

  // True means that a stop was requested and the caller must give up its sequence.
  bool wait_seconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      if (context_.stop.stop_requested() || wait_(context_.stop)) return true;
    }
    return context_.stop.stop_requested();
  }

  FanType determine() {
    std::string saved;
    if (text::read_file(results_path(), saved)) {
      // Only the first line, the overall type, is read here; a text that names no usable type
      // falls through to the test.
      if (const auto type = saved_fan_type(saved.substr(0, saved.find('\n')))) {
        log("Fan type from saved test: " + std::string(fan_type_text(*type)));
        return *type;
      }
    }
    const auto procs =
        SingleRowConfig<QuarvelProcsConfig>::load_staged_or_applied(context_.db, false);
    // A failed load does not count as disabled, so the test still runs then. The Unknown returned
    // here is not written to the results file.
    if (procs && !procs->stats_enable) {
      log("Fan test needs the stats loop for RPM, but stats are disabled \u2014 deferring "
          "detection, fan type UNKNOWN");
      return FanType::Unknown;
    }
    return detect();
  }

  // Speeds of the status file, 0 for a fan the file does not give (or gives only as the
  // substitute of a failed query).
  std::vector<std::int32_t> read_fan_rpms() {
    std::vector<std::int32_t> rpms(fan_count_, 0);
    const auto status = feed_.read();
    if (!status || device_substituted(*status)) return rpms;
    for (std::size_t i = 0; i < rpms.size() && i < status->fan_speeds.size(); ++i) {
      rpms[i] = whole(status->fan_speeds[i]).value_or(0);
    }
    return rpms;
  }

  // Keeps each fan's highest of ten readings two seconds apart, so a 0 from a stale or missing
  // file does not pull the result down: 0, 2900, 3100 gives 3100.
  std::optional<std::vector<std::int32_t>> measure_max_rpms() {
    std::vector<std::int32_t> top(fan_count_, 0);
    for (int reading = 0; reading < 10; ++reading) {
      const auto rpms = read_fan_rpms();
      for (std::size_t i = 0; i < top.size(); ++i) top[i] = std::max(top[i], rpms[i]);
      if (wait_seconds(2)) return std::nullopt;
    }
    return top;
  }

  // About a hundred seconds; a stop ends it with UNKNOWN and nothing recorded.
  FanType detect() {
    log("Running fan legacy/new detection test");
    send({"fans init new", "fans set 255"});
    bool spinning = false;
    for (int i = 0; i < 30 && !spinning; ++i) {
      if (wait_seconds(1)) return FanType::Unknown;
      const auto rpms = read_fan_rpms();
      // One fan between 101 and 19,999 rpm is enough to show that speeds reach the status file;
      // the other fans may still read 0.
      spinning = std::ranges::any_of(rpms, [](std::int32_t r) { return r > 100 && r < 20'000; });
    }
    if (!spinning) {
      log("No fan RPM after driving max \u2014 stats feed not live yet or fans absent; fan type "
          "UNKNOWN");
      return FanType::Unknown;
    }
    // Both modes are measured at duty 150 after the same 12 seconds of settling, so the two speeds
    // can be compared as an effect of the mode and not of the duty.
    send({"fans set 150"});
    if (wait_seconds(12)) return FanType::Unknown;
    const auto fast = measure_max_rpms();
    if (!fast) return FanType::Unknown;
    send({"fans set 0"});
    if (wait_seconds(8)) return FanType::Unknown;
    // The fans were set to 0 before the mode changes, so full duty starts them again in this mode,
    // as it did in the first.
    send({"fans init legacy", "fans set 255"});
    if (wait_seconds(8)) return FanType::Unknown;
    send({"fans set 150"});
    if (wait_seconds(12)) return FanType::Unknown;
    const auto slow = measure_max_rpms();
    if (!slow) return FanType::Unknown;

    std::vector<FanType> per_fan;
    const FanType overall = classify(*fast, *slow, fan_count_, per_fan);
    for (std::size_t i = 0; i < per_fan.size(); ++i) {
      log("Fan " + std::to_string(i + 1) + ": 25kHz=" + std::to_string((*fast)[i]) + "rpm 100Hz=" +
          std::to_string((*slow)[i]) + "rpm -> " + std::string(fan_type_text(per_fan[i])));
    }
    if (overall == FanType::Mixed) {
      log("MIXED fan types detected (legacy and new fans both installed) \u2014 recorded; install "
          "a single fan type to resolve");
    } else if (overall == FanType::Unknown) {
      log("Fan test inconclusive (a fan spun at neither frequency) \u2014 recorded as UNKNOWN, "
          "will re-test at next boot");
    }
    // Reached only with both measurements complete: a stop, or a test that saw no speed, writes no
    // result.
    persist_results(overall, per_fan);
    if (overall == FanType::New || overall == FanType::Leg) {
      log("Fan test complete: " + std::string(fan_type_text(overall)) + " fans");
    }
    return overall;
  }

  void persist_results(FanType overall, const std::vector<FanType>& per_fan) {
    std::string content = std::string(fan_type_text(overall)) + "\n";
    for (FanType type : per_fan) content += std::string(fan_type_text(type)) + "\n";
    if (auto written = atomic_file::write_atomic(results_path(), content, 0644); !written) {
      log("Failed to persist fan test results: " + written.error().to_string());
    }
  }

  void pwm_init() {
    // After a failure the next five passes only count down: with a first try in pass 1, the
    // following ones come in passes 7 and 13. Attempts 1, 5, 10 and so on are logged.
    if (retry_countdown_ > 0) {
      --retry_countdown_;
      return;
    }
    // A mix of fans is driven in the legacy mode, an unknown type in the new one.
    const bool legacy = *type_ == FanType::Leg || *type_ == FanType::Mixed;
    const std::string line = legacy ? "fans init legacy" : "fans init new";
    std::string error;
    if (send({line}, &error)) {
      log_.debug("Fan controller PWM mode set: " + line);
      init_attempts_ = 0;
      pwm_set_ = true;
      // Zero makes control() treat the fans as standing still, so a non-zero duty gets its
      // kick-start after the mode change; resend_ has even a duty of 0 sent.
      last_duty_ = 0;
      resend_ = true;
      return;
    }
    ++init_attempts_;
    if (init_attempts_ == 1 || init_attempts_ % 5 == 0) {
      log("Fan controller init (" + line + ") failed (attempt " + std::to_string(init_attempts_) +
          "), retrying: " + error);
    }
    retry_countdown_ = kInitRetryPasses;
    pwm_set_ = false;
  }

  // Works out the level from a usable status file; a missing, stale or substituted one
  // keeps the last level and counts no stall.
  bool update_level() {
    const auto status = feed_.read();
    if (!status || device_substituted(*status)) return false;
    const auto& profile = controller_.profile();
    for (std::size_t i = 0; i < controller_.fans.size(); ++i) {
      controller_.fans[i].rpm =
          i < status->fan_speeds.size() ? whole(status->fan_speeds[i]).value_or(0) : 0;
    }
    // An unreadable board temperature keeps the last one (60 before any was read), while each
    // source below falls to level 0 when none of its sensors can be read.
    board_temp_ = whole(status->board_temp).value_or(board_temp_);
    board_level_ = controller_.board_level(board_level_, board_temp_);
    const auto dcdc =
        highest({whole(status->dcdc_heatsink1_temp), whole(status->dcdc_heatsink2_temp),
                 whole(status->dcdc_controller_temp)});
    dcdc_level_ = dcdc ? controller_.dcdc_level(dcdc_level_, *dcdc) : 0;
    const auto phy =
        highest({whole(status->phy1_temp), whole(status->phy2_temp), whole(status->phy3_temp)});
    phy_level_ = phy ? controller_.phy_level(phy_level_, *phy) : 0;
    const auto cpu = whole(status->cpu_temp);
    soc_level_ = cpu ? controller_.soc_level(soc_level_, *cpu) : 0;
    // The most demanding source decides: levels 1, 0, 2 and 0 for board, DC/DC, PHY and SoC give
    // level 2.
    current_ = controller_.level(std::max({board_level_, dcdc_level_, phy_level_, soc_level_}));

    if (*type_ == FanType::Mixed) {
      // Between the two board limits the previous state holds. With limits of 70 and 60, for
      // example, a board rising to 65 stays off, while one falling from 70 to 65 stays on until it
      // reaches 60. A DC/DC reading at its medium limit switches on whatever the board reads.
      mixed_on_ = board_temp_ >= profile.mixed_on_temp ||
                  (dcdc && *dcdc >= profile.dcdc_med_temp) ||
                  (mixed_on_ && board_temp_ > profile.mixed_off_temp);
      current_ = mixed_on_ ? FanLevel{"Max", profile.mixed_on_duty}
                           : FanLevel{"Off", profile.mixed_off_duty};
    }
    return true;
  }

  void control() {
    const bool usable = update_level();
    if (current_.duty != last_duty_ || resend_) {
      std::string error;
      // Going from 0 to 90 sends 255, waits a second, then sends 90; going from 90 to 120 sends
      // 120 directly.
      if (last_duty_ == 0 && current_.duty != 0) {
        if (!send({"fans set 255"}, &error)) log("Failed to kick-start fans: " + error);
        if (wait_seconds(1)) return;
      }
      if (send({"fans set " + std::to_string(current_.duty)}, &error)) {
        // Stored on success only, so a changed duty that failed to go out is tried again on the
        // next pass.
        last_duty_ = current_.duty;
      } else {
        log_.repeating("Failed to update fan speed to level " + std::string(current_.name) + ":" +
                       std::to_string(current_.duty) + " with error " + error);
      }
    } else if (usable && current_.name != "Off") {
      // A pass that sends a duty, finds no usable file or runs at "Off" leaves the counts as they
      // are, neither adding nor clearing. Otherwise 800 rpm counts as a stall and 801 clears the
      // count.
      for (FanState& fan : controller_.fans) {
        fan.stall_passes = fan.rpm > 800 && fan.rpm <= 20'000 ? 0 : fan.stall_passes + 1;
      }
    }
    for (FanState& fan : controller_.fans) {
      // The failing flag limits the log to changes; a single good reading clears the count and so
      // reports the fan restored.
      if (fan.stall_passes >= kStallPasses && !fan.failing) {
        fan.failing = true;
        log(fan.name + " failing");
      } else if (fan.stall_passes < kStallPasses && fan.failing) {
        fan.failing = false;
        log(fan.name + " restored");
      }
    }
  }

  WorkerContext& context_;
  const ThreadLog& log_;
  StatusFeed feed_;
  std::function<bool(const std::stop_token&)> wait_;
  std::optional<IcliSession> session_;
  std::uint32_t fan_count_ = kFallbackFans;
  FanController controller_;
  std::optional<FanType> type_;
  bool pwm_set_ = false;
  int retry_countdown_ = 0;
  int init_attempts_ = 0;
  std::int32_t board_temp_ = 60;
  std::int32_t board_level_ = 0;
  std::int32_t dcdc_level_ = 0;
  std::int32_t phy_level_ = 0;
  std::int32_t soc_level_ = 0;
  FanLevel current_;
  std::uint8_t last_duty_ = 0;
  bool mixed_on_ = false;
  bool resend_ = false;
  bool service_was_off_ = false;
};

}  // namespace

// Not gated, because pass() tests the service switch itself: if run_worker skipped the passes
// while the service is off, service_was_off_ would not be set and test requests would wait in
// their flag file. The options are captured by copy, so each body made gets its own.
WorkerSpec spec(Options options) {
  return WorkerSpec{
      .service = "fans",
      .tag = "QUARVEL-FANS",
      .thread_name = "quarvel-fans",
      .first_line = "Initializing",
      .stop_line = "Stopping Fans Thread",
      .gated = false,
      .launch = Launch::OnceWithFans,
      .make = [options](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        return std::make_unique<FanBody>(context, options);
      },
  };
}

}  // namespace quarvel::monitor::fan_thread
