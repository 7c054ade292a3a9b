/*
 * Gathers the board's, ports' and network's state once a second and writes it as three status
 * files that differ in their usage history. start() does the one-time work: it identifies the
 * model, reloads saved history, waits for a switch session and fills the status with defaults.
 * pass() then updates that one status object in place, so many figures keep their last value when
 * a query fails. Usage, DC/DC and ground-spike histories live beside it and are copied in before
 * the files are written. The pass start time drives both the timing report and the sleep that
 * follows.
 */
#include "threads/stats_thread.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "areas/vlan.hpp"
#include "daemon/repeat_limiter.hpp"
#include "daemon/stop_wait.hpp"
#include "hardware/hardware_statistics.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "poe/port_actions.hpp"
#include "queries/switch_queries.hpp"
#include "records/applied_rows.hpp"
#include "spikes/ground_spikes.hpp"
#include "stats/dcdc.hpp"
#include "stats/mstp_status.hpp"
#include "stats/status_feed.hpp"
#include "stats/status_files.hpp"
#include "stats/text_forms.hpp"
#include "stats/usage_history.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/ground_spikes.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/board_values.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::monitor::stats_thread {

namespace {

using std::chrono::nanoseconds;
using Mark = std::chrono::steady_clock::time_point;

// The timing of one port's usage update, in whole milliseconds.
struct PortUpdateIntervals {
  std::uint64_t total_ms = 0;
  std::uint64_t get_port_status_ms = 0;
};

// Fractions are cut off: 1.9 ms gives 1 and 900 microseconds give 0. The duration must not be
// negative, or the cast to unsigned would wrap.
std::uint64_t whole_ms(nanoseconds duration) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// What the thread reports when the switch application's fans, PoE query or spanning
// tree cannot be read: 14 ports, 2 fans, the vendor's default bridge.
constexpr std::uint32_t kFallbackPorts = 14;
constexpr std::uint32_t kFallbackFans = 2;
constexpr std::int32_t kFallbackMaxAge = 20;

// The PoE word of a port for "get all ports status withpower": the mode the PoE thread
// drives ("24VH" is 24 V), "OFF" for one it switches off. No stored text reaches the line
// as it is.
std::string_view poe_word(const PortConfig* row) {
  // A port without a row counts as switched off.
  const std::string_view word = row != nullptr ? poe_output_word(row->poe) : "off";
  return word == "off" ? "OFF" : word;
}

class StatsBody final : public WorkerBody {
 public:
  // The monotonic clock is required, while a null wall clock falls back to the system clock. Both
  // are kept as references, so the clocks passed in must outlive the body.
  StatsBody(WorkerContext& context, Clocks clocks)
      : context_(context),
        mono_(*clocks.monotonic),
        wall_(clocks.wall != nullptr ? *clocks.wall : platform::system_clock()) {}

  bool start() override {
    bidir_data::remove_leftover_status_temps();
    const auto model = switch_access::read_model();
    spikes_ = ground_spikes::load_sorted();
    // Sample numbers carry on from what the reloaded history returns. pass() opens a sample with
    // this number and device_figures() raises it by one.
    sample_number_ = usage_.prefill();
    if (auto count = switch_access::port_count(true)) {
      port_count_ = count->second;
    } else {
      log(count.error().to_string());
    }
    // The model is the one board value start() cannot go on without; a failed port count or fan
    // count leaves the fallback in place.
    if (!model) {
      // The supervisor starts the thread again a second later; the line is rate-limited.
      context_.log.repeating("Failed to get model");
      return false;
    }
    model_ = *model;
    const switch_access::ModelInfo info = switch_access::info(switch_access::parse_model(model_));
    smart_dc_ = info.smart_dc;
    dumb_dc_ = info.dumb_dc;
    rating_ = dcdc_rating(model_);
    if (auto fans = switch_access::model_fan_count()) fan_count_ = *fans;

    // No pass runs without a session; a stop ends the wait at once.
    session_ = switch_access::open_thread_session_waiting(
        context_.log, "error opening the icli session: ", [this] {
          // Sleeps one period between attempts to open the session.
          return sleep_or_stop(context_.stop, context_.env.period);
        });
    if (!session_) return false;

    status::DbStatusInputs inputs(context_.db);
    // This replaces the whole object, so the model has to be set after it. Having defaults
    // everywhere matters because a failed query in the first pass leaves its member as it is here.
    status_ = StatusDataJson::with_defaults(inputs);
    status_.model = model_;
    if (!icli_session::exec(*session_, {"mac vendors load"})) log("failed loading mac vendors");
    return true;
  }

  void pass() override {
    pass_start_ = mono_.now();
    board_figures();
    configuration_figures();

    // A failed read names no port's PoE mode.
    const std::vector<PortConfig> rows =
        newest_applied_rows<PortConfig>(context_.db).value_or(std::vector<PortConfig>{});
    // The order matters: open the sample, add every port to it, then roll the averages.
    usage_.begin_sample(sample_number_);
    // On failure the ports of the last good pass stay in the status, and the loop below adds those
    // readings to the new sample.
    if (auto ports = switch_access::query_ports_status(*session_, poe_words(rows), port_count_)) {
      status_.ports = std::move(*ports);
    } else {
      log(ports.error().to_string());
    }
    port_intervals_.clear();
    // Collected over all ports so that one pass gives at most one report, however many readings
    // were bad.
    bool non_finite = false;
    for (const PortDataJson& port : status_.ports) {
      const Mark mark = mono_.now();
      const nanoseconds before = mono_.now() - mark;
      non_finite |= usage_.add_port(port);
      const nanoseconds total = mono_.now() - mark;
      port_intervals_.push_back({whole_ms(total), whole_ms(before)});
    }
    if (non_finite) report_non_finite("a port power reading");
    Mark mark = mono_.now();
    if (usage_.roll()) report_non_finite("a usage average");
    roll_interval_ = mono_.now() - mark;

    mark = mono_.now();
    spanning_tree(rows);
    stp_interval_ = mono_.now() - mark;

    if (auto lacp = switch_access::query_ports_lacp(*session_, port_count_)) {
      status_.lacp_port_status = std::move(*lacp);
    } else {
      log(lacp.error().to_string());
    }

    const Mark device_mark = mono_.now();
    device_figures();
    device_interval_ = mono_.now() - device_mark;
    // Has to follow device_figures(), which adds this pass's reading to the DC/DC history.
    status_.dcdc_graph_history = dcdc_.graph_history();

    mark = mono_.now();
    // One member is refilled before each write, so the three files share every other figure of the
    // pass. It is left holding the one-hour list.
    status_.usage_data = usage_.list_30sec();
    bidir_data::write_status_30sec(status_);
    status_.usage_data = usage_.list_5min();
    bidir_data::write_status_5min(status_);
    status_.usage_data = usage_.list_1hr();
    bidir_data::write_status_1hr(status_);
    save_interval_ = mono_.now() - mark;

    // The time is taken before the report is written, so the figure covers neither the report nor
    // the MAC-table dump below.
    write_timing_report(mono_.now() - pass_start_);
    // A stop ends the thread here: no MAC-table dump and no sleep in this pass.
    if (context_.stop.stop_requested()) return;
    if (!icli_session::exec(*session_, {"mac table dump"})) log("failed to dump mac table");
  }

  // The thread keeps a one-second rhythm: it sleeps for what is left of its period.
  nanoseconds rest(Mark, std::chrono::milliseconds period) override {
    // Measured from the start of the pass, so the report and the MAC-table dump count as time
    // spent. With a 1000 ms period, 340 ms of work leaves 660 ms of sleep, and 1300 ms leaves
    // none, so a slow pass is followed directly by the next.
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(mono_.now() - pass_start_);
    return spent <= period ? nanoseconds(period - spent) : nanoseconds{0};
  }

 private:
  // Errors that come back every pass are written once, then counted.
  void log(std::string_view message) const { context_.log.repeating(message); }

  void report_non_finite(std::string_view what) {
    const std::string line = fmt::format("{} was not a finite number; 0 written instead", what);
    // The limiter returns nothing for a line it holds back, and then no warning is written.
    if (auto admitted = diag_repeats_.admit(line)) platform::diag().warn("stats: {}", *admitted);
  }

  template <class T, class Text>
  void set_figure(std::string& member, const std::expected<T, std::string>& value, Text text) {
    // Unlike the port list, a board figure that cannot be read does not keep its old value: the
    // member becomes "0".
    if (value) {
      member = text(*value);
    } else {
      log(value.error());
      member = "0";
    }
  }

  void board_figures() {
    auto float_text = [](auto v) { return text_form::float_text(v); };
    set_figure(status_.cpu_usage, hw_.cpu_usage(), float_text);
    set_figure(status_.memory_usage, hw_.memory_usage(), float_text);
    set_figure(status_.uptime, hw_.uptime(), float_text);
    set_figure(status_.current_time, hw_.current_time(),
               [](std::int64_t v) { return std::to_string(v); });
    status_.time_offset = static_cast<float>(ntp::current_utc_offset(context_.db, wall_).count());
  }

  void configuration_figures() {
    // Looked up again in each pass, and set before the interface address is asked for below.
    hw_.vlan_id = vlan::management_vlan_id(context_.db, false);
    auto text_or = [this](const HardwareStatistics::Result<std::string>& value) {
      if (value) return *value;
      log(value.error());
      return std::string("Unknown");
    };
    status_.ip_address = text_or(hw_.interface_ipv4());
    status_.firmware_version = text_or(hw_.firmware_version());
    // The board's MAC and revision do not change while it runs; once read they are kept,
    // so a partition that lacks some other key is not scanned (a process) every pass.
    auto board_value = [this](std::string_view key, std::optional<std::string>& kept) {
      if (kept) return *kept;
      auto value = switch_access::read_board_value(key);
      // Stores the value and returns a copy of it. A failed read stores nothing and yields an
      // empty text, so the next pass asks again.
      if (value) return *(kept = std::move(*value));
      log(value.error().to_string());
      return std::string();
    };
    status_.mac_address = board_value("mac", mac_address_);
    status_.board_rev = board_value("boardrev", board_rev_);
    const auto sw = SingleRowConfig<SwitchConfig>::load_staged_or_applied(context_.db, false);
    // Without a loaded row the version is the record's built-in default and the name is empty.
    status_.config_version = sw ? sw->config_version : SwitchConfig{}.config_version;
    status_.switch_name = sw ? sw->name : std::string();
  }

  // Walks the rows and the port numbers side by side, which relies on the rows being in ascending
  // port order. The result has exactly one word per port: with three ports and rows for 1 and 3,
  // the second word is "OFF".
  std::vector<std::string> poe_words(const std::vector<PortConfig>& rows) const {
    std::vector<std::string> words;
    words.reserve(port_count_);
    auto row = rows.begin();
    for (std::uint32_t p = 1; p <= port_count_; ++p) {
      while (row != rows.end() && row->conf_mark_no < static_cast<std::int32_t>(p)) ++row;
      const bool has_row = row != rows.end() && row->conf_mark_no == static_cast<std::int32_t>(p);
      words.emplace_back(poe_word(has_row ? &*row : nullptr));
    }
    return words;
  }

  // A failed query does not keep the old tree: a substitute with the same bridge id in both places
  // is built, and the status is made from that.
  void spanning_tree(const std::vector<PortConfig>& rows) {
    auto stp = switch_access::query_stp_status(*session_, switch_access::sfp_cage_ports(rows));
    if (!stp) {
      log("Failed to get stp status with error: " + stp.error().to_string());
      const std::string bridge(status::kDefaultBridgeId);
      stp = switch_access::make_stp_status(bridge, bridge, 0, kFallbackMaxAge);
    }
    const auto config = SingleRowConfig<STPConfig>::load_staged_or_applied(context_.db, false);
    // A missing configuration counts as spanning tree switched on.
    const bool stp_on = !config || config->enable;
    status_.mstp = bidir_data::build_mstp_status(*stp, port_count_, stp_on, rows);
  }

  void device_figures() {
    // The substitute is used when the query fails, so everything below has values to work with.
    SystemPowerVoltages device = device_substitute();
    if (auto reply = switch_access::query_device_status(*session_)) {
      device = std::move(*reply);
    } else {
      log(reply.error().to_string());
    }
    // A negative PHY temperature is shown as the last good reading.
    SystemPowerVoltages shown = device;
    // These point into the copy. The ground-spike and DC/DC steps further down take the untouched
    // reply.
    std::int32_t* phy_temps[3] = {&shown.phy1_temp, &shown.phy2_temp, &shown.phy3_temp};
    for (std::size_t k = 0; k < 3; ++k) {
      // Readings of 41, -1 and 43 are shown as 41, 41 and 43. Before the first good reading the
      // value shown is 0.
      if (*phy_temps[k] < 0) {
        context_.log.debug(fmt::format("PHY{} temp negative ({}), holding last good {}", k + 1,
                                       *phy_temps[k], last_good_phy_[k]));
      } else {
        last_good_phy_[k] = *phy_temps[k];
      }
      *phy_temps[k] = last_good_phy_[k];
    }
    put_device_texts(shown, fan_count_, status_);

    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(wall_.now().time_since_epoch()).count();
    // A wall clock set before 1970 gives a negative time, which is recorded as 0.
    ground_spikes::record_pass(spikes_, device.ac_gnd_current, now < 0 ? 0 : now, context_.log);
    status_.ac_gnd_spikes = spikes_;
    // Advances once per pass, whether or not the device query succeeded.
    ++sample_number_;

    // Uses the raw reply together with the rating and the two DC flags that start() took from the
    // model.
    const DcdcInputs dcdc{.reply = device, .rating = rating_, .smart = smart_dc_, .dumb = dumb_dc_};
    if (update_dcdc_members(dcdc, status_, dcdc_)) report_non_finite("a DC/DC reading");
  }

  void write_timing_report(nanoseconds pass) {
    using text_form::duration_text;
    std::string report = "stat-loop interval: " + duration_text(pass) + "\nstat port updates: ";
    for (std::size_t i = 0; i < port_intervals_.size(); ++i) {
      report += fmt::format(
          "Port-{}: PortUpdateIntervals {{ total_ms: {}, get_port_status_ms: {}, "
          "get_poe_config_from_ports_ms: 0, get_port_power_ms: 0, set_data: 0 }}\n",
          i + 1, port_intervals_[i].total_ms, port_intervals_[i].get_port_status_ms);
    }
    report += "\nport usagedata updates: [" + duration_text(roll_interval_) + "]";
    report += "\nstp update interval: " + duration_text(stp_interval_);
    report += "\ndevice status interval: " + duration_text(device_interval_);
    report +=
        "\nupdate usagedata and save 30sec,5min,1hour to json: " + duration_text(save_interval_);
    report += "\n";
    // Replaced as a whole in each pass; a failed write is logged and the pass goes on.
    auto written =
        atomic_file::write_atomic(platform::path("/tmp/stats_loop_interval"), report, 0644);
    if (!written) log("Failed to write stats_loop_interval: " + written.error().to_string());
  }

  WorkerContext& context_;
  const MonotonicClock& mono_;
  const platform::Clock& wall_;
  RepeatLimiter diag_repeats_;

  std::string model_;
  bool smart_dc_ = false;
  bool dumb_dc_ = false;
  std::int32_t rating_ = 250;
  std::uint32_t port_count_ = kFallbackPorts;
  std::uint32_t fan_count_ = kFallbackFans;
  // Empty until the first successful read, which is what tells board_value() to ask the board.
  std::optional<std::string> mac_address_;
  std::optional<std::string> board_rev_;
  std::optional<IcliSession> session_;
  HardwareStatistics hw_;
  UsageHistory usage_;
  DcdcHistory dcdc_;
  std::vector<GroundSpike> spikes_;
  StatusDataJson status_;
  std::uint32_t sample_number_ = 0;
  // Last non-negative temperature of each PHY, kept across passes.
  std::int32_t last_good_phy_[3] = {0, 0, 0};

  Mark pass_start_{};
  std::vector<PortUpdateIntervals> port_intervals_;
  nanoseconds roll_interval_{0};
  nanoseconds stp_interval_{0};
  nanoseconds device_interval_{0};
  nanoseconds save_interval_{0};
};

}  // namespace

WorkerSpec spec(Clocks clocks) {
  return WorkerSpec{
      .service = "stats",
      .tag = "QUARVEL-STATS",
      .thread_name = "Stats Thread",
      .first_line = "Initializing Quarvel-Stats",
      .stop_line = "Stopping Stats Thread",
      .gated = false,
      .launch = Launch::FollowsSwitch,
      .make = [clocks](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        // The lambda holds its own copy of the clock pointers, so the clocks must live as long as
        // bodies can be made from this row.
        return std::make_unique<StatsBody>(context, clocks);
      },
  };
}

}  // namespace quarvel::monitor::stats_thread
