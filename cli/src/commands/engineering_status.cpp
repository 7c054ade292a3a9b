// Engineering mode: the self-test and the status queries.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cmath>

#include "commands/child_runner.hpp"
#include "commands/commands.hpp"
#include "commands/selftest.hpp"
#include "commands/show_text.hpp"
#include "db/config_db.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "status_readers/switch_status.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/icli_session.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "48.1V" leaves ptr short of end and gives nullopt, as do empty text and a value too large for a
// double. Leading blanks are not skipped, which is why callers trim first.
std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Blank text and exactly "-1" mean the sensor gave nothing, and selftest then leaves its line out
// instead of counting a failure. The comparison is on text, so "-1.0" would still be checked as a
// reading.
bool is_reported(std::string_view text) {
  const auto trimmed = text::trim(text);
  return !trimmed.empty() && trimmed != "-1";
}

// Each fan adds at most one to the caller's running failure count. An empty list is reported but
// leaves the count alone, so a unit without fans can still pass.
void check_fans(Output& out, const std::vector<std::string>& speeds, std::int32_t& failures) {
  out.write("\nFans:\n");
  if (speeds.empty()) {
    out.write("  (no fans reported)\n");
    return;
  }
  std::size_t index = 0;
  for (const auto& speed : speeds) {
    // The index goes up before it is printed, so fans count from 1, and before parsing, so an
    // unreadable fan keeps its number and the later ones are not shifted.
    const std::string head = "  Fan " + cell(std::to_string(++index), 2) + std::string(9, ' ');
    const auto trimmed = text::trim(speed);
    const auto rpm = parse_number(trimmed);
    if (!rpm) {
      out.write(head + right_cell(shown(trimmed), 7) + " RPM  FAIL (unreadable)\n");
      ++failures;
      continue;
    }
    // The format alone would round 1000.6 up to 1001; trunc makes it show 1000. The comparison
    // below uses the untruncated value, and exactly 1000 fails.
    const std::string whole = right_cell(fmt::format("{:.0f}", std::trunc(*rpm)), 7);
    if (*rpm > 1000) {
      out.write(head + whole + " RPM  PASS\n");
    } else {
      out.write(head + whole + " RPM  FAIL (expected >1000)\n");
      ++failures;
    }
  }
}

// A session that cannot be opened costs one failure and ends the section, since each port test
// needs it. After that each port is judged on its own, and a bad port does not stop the ones
// behind it.
void check_cables(Output& out, std::int32_t& failures) {
  out.write("\nCable / PHY diagnostics:\n");
  auto session = icli_session::open("admin", [](std::string_view) {});
  if (!session) {
    out.write("  could not open ICLI session: " + shown(session.error().to_string()) + "  FAIL\n");
    ++failures;
    return;
  }
  const auto counted = switch_access::port_count(false);
  // A failed count and a count of zero are treated alike: one failure is added, the loop below
  // runs zero times, and control still reaches the close at the end.
  const std::uint32_t ports = counted ? counted->second : 0;
  if (ports < 1) {
    out.write("  (no copper ports detected)  FAIL\n");
    ++failures;
  }
  for (std::uint32_t port = 1; port <= ports; ++port) {
    const std::string head = "  Port " + cell(std::to_string(port), 2);
    auto cable = switch_access::run_cable_diagnostics(*session, static_cast<std::int32_t>(port));
    if (!cable) {
      out.write(head + "  FAIL (" + shown(cable.error().to_string()) + ")\n");
      // A diagnostics call can succeed and still carry an error text, so both levels are tested.
      // Text made only of blanks counts as no error.
      ++failures;
    } else if (const auto error = text::trim(cable->error); !error.empty()) {
      out.write(head + "  ERROR: " + shown(error) + "  FAIL\n");
      ++failures;
    } else {
      out.write(head + "  " + shown(cable->pair_1_status) + " / " + shown(cable->pair_2_status) +
                " / " + shown(cable->pair_3_status) + " / " + shown(cable->pair_4_status) +
                "  PASS\n");
    }
  }
  // An early return added between the successful open and this line would skip the close.
  icli_session::close(*session);
}

std::string debug_list(const std::vector<std::uint32_t>& values) {
  return fmt::format("[{}]", fmt::join(values, ", "));
}

// The labels are the output's own spelling, such as Flow_Control for flow_control, so renaming a
// member does not change what is printed. Text goes through debug_quoted, while the counters print
// as a bare list like [1, 2].
std::string debug_form(const PortDataJson& p) {
  const auto q = [](const std::string& s) { return text::debug_quoted(s); };
  return "PortDataJson { Number: " + q(p.number) + ", Link: " + q(p.link) +
         ", Flow_Control: " + q(p.flow_control) + ", SFP_Vendor: " + q(p.sfp_vendor) +
         ", PoE: " + q(p.poe) + ", Power: " + q(p.power) + ", TxPackets: " + q(p.tx_packets) +
         ", TxOctets: " + q(p.tx_octets) + ", TxErrors: " + q(p.tx_errors) +
         ", RxPackets: " + q(p.rx_packets) + ", RxOctets: " + q(p.rx_octets) +
         ", RxErrors: " + q(p.rx_errors) + ", SensorAPower: " + q(p.sensor_a_power) +
         ", SensorBPower: " + q(p.sensor_b_power) + ", Counters: " + debug_list(p.counters) + " }";
}

std::string debug_form(const switch_access::StpPortStatus& p) {
  return fmt::format(
      "StpPortStatus {{ Port: {}, Role: {}, State: {}, Priority: {}, PathCost: {} }}", p.port,
      text::debug_quoted(p.role), text::debug_quoted(p.state), p.priority, p.path_cost);
}

// Only the mapped values are printed, in the container's order; the key is dropped because each
// port's text has a Port field of its own. The doubled braces in the format are fmt's way to write
// a literal brace.
std::string debug_form(const switch_access::StpStatus& s) {
  std::vector<std::string> ports;
  for (const auto& [number, port] : s.ports) ports.push_back(debug_form(port));
  return fmt::format(
      "StpStatus {{ BridgeId: {}, RootId: {}, RootPathCost: {}, MaxAge: {}, ports: [{}] }}",
      text::debug_quoted(s.bridge_id), text::debug_quoted(s.root_id), s.root_path_cost, s.max_age,
      fmt::join(ports, ", "));
}

}  // namespace

namespace engineering {

// Both limits are inclusive: with 22.8 to 25.5, a reading of "25.5" passes and "25.51" fails. Text
// that is no number is a failure of its own kind, so a required sensor that reports blank fails
// the self-test.
void check_reading(Output& out, std::string_view label, std::string_view reading,
                   std::string_view unit, std::int32_t& failures, double minimum, double maximum) {
  const std::string head = "  " + cell(label, 16) + " ";
  const auto trimmed = text::trim(reading);
  const auto value = parse_number(trimmed);
  if (!value) {
    out.write(head + right_cell(shown(trimmed), 7) + std::string(unit) + "  FAIL (unreadable)\n");
    ++failures;
    return;
  }
  // Two decimals are for display only. With a minimum of 3.1449, the readings 3.1449 and 3.1448
  // both print as 3.14, yet the first passes and the second fails.
  const std::string shown_value =
      head + right_cell(fmt::format("{:.2f}", *value), 7) + std::string(unit);
  if (*value >= minimum && *value <= maximum) {
    out.write(shown_value + "  PASS\n");
    return;
  }
  out.write(shown_value + fmt::format("  FAIL (expected {}-{})\n", minimum, maximum));
  ++failures;
}

// One failure counter runs through all the sections, and the verdict at the end depends on it
// alone. A new check has to add to it, or its FAIL line would stand above "SELF-TEST PASSED".
void selftest(Output& out) {
  // Declared outside the block so that the readings outlive the database objects, which are gone
  // before the checks start. Inside it, inputs is built on db and therefore has to come after it.
  StatusDataJson status;
  {
    auto db = storage::open_config_db(false);
    status::DbStatusInputs inputs(db);
    status = bidir_data::read_status_30sec(inputs);
  }
  std::string model(text::trim(status.model));
  if (model.empty()) model = "unknown";
  // Taken from the reported model, not from the "unknown" stand-by text, and upper-cased so that
  // "-dc" matches too. It lowers the 48V ceiling from 58 to 54: a reading of 56 passes on other
  // models and fails on a "-DC" one.
  const bool dc_model = text::ascii_upper(text::trim(status.model)).ends_with("-DC");
  std::int32_t failures = 0;

  out.write("\n===== ZP8 SELF-TEST =====\nModel: " + shown(model) + "\n\n");
  out.write("Voltages:\n");
  check_reading(out, "Board 48V", status.board_48v, "V", failures, 47, dc_model ? 54 : 58);
  check_reading(out, "Board 24V", status.board_24v, "V", failures, 22.8, 25.5);
  check_reading(out, "Board 3V", status.board_3v, "V", failures, 3.1449, 3.465);
  // There are two ways to be absent: no value at all, or a value that is_reported turns down. The
  // has-value test must come first because the second one dereferences.
  if (status.dcdc_output_voltage && is_reported(*status.dcdc_output_voltage)) {
    check_reading(out, "DCDC Output", *status.dcdc_output_voltage, "V", failures, 47, 53);
  }
  if (status.dcdc_input_voltage && is_reported(*status.dcdc_input_voltage)) {
    check_reading(out, "DCDC Input", *status.dcdc_input_voltage, "V", failures, 10.5, 53.5);
  }

  check_fans(out, status.fan_speeds, failures);

  out.write("\nTemperatures:\n");
  check_reading(out, "Board Temp", status.board_temp, "C", failures, 0, 95);
  check_reading(out, "CPU Temp", status.cpu_temp, "C", failures, 0, 95);
  // The array holds pointers into status, which outlives it, so no strings are copied. These four
  // are skipped when not reported, unlike Board Temp and CPU Temp above, where a blank reading is
  // a failure.
  const std::pair<std::string_view, const std::string*> optional_temps[] = {
      {"PHY1 Temp", &status.phy1_temp},
      {"PHY2 Temp", &status.phy2_temp},
      {"PHY3 Temp", &status.phy3_temp},
      {"Board Temp 2", &status.board_temp_2},
  };
  for (const auto& [label, value] : optional_temps) {
    if (is_reported(*value)) check_reading(out, label, *value, "C", failures, 0, 95);
  }

  if (status.i2c_error) {
    out.write("\nI2C bus:          ERROR    FAIL\n");
    ++failures;
  }

  check_cables(out, failures);

  out.write("\n");
  if (failures == 0) {
    out.write("SELF-TEST PASSED\n");
  } else {
    out.write(fmt::format("SELF-TEST FAILED ({} failure{})\n", failures, failures == 1 ? "" : "s"));
  }
}

}  // namespace engineering

void engineering_selftest(CmdArg arg) {
  // A null result means the argument is of another kind; the command then ends without output.
  if (arg.get<arg::NoArg>() == nullptr) return;
  loggedin::run_interruptible(arg.out, [](Output& out) { engineering::selftest(out); });
}

void engineering_get_switch_model(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  const auto model = switch_access::read_model();
  arg.out.write("\n " + (model ? shown(*model) : model.error().to_string()) + "\n");
}

void engineering_get_port_status(CmdArg arg) {
  const auto* port = arg.get<arg::Number>();
  if (port == nullptr) return;
  loggedin::run_interruptible(arg.out, [port](Output& out) {
    const auto status = switch_access::get_port_status(port->number);
    out.write("\n" + (status ? debug_form(*status) : shown(status.error().to_string())) + "\n");
  });
}

void engineering_get_stp_status(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  loggedin::run_interruptible(arg.out, [](Output& out) {
    const auto status = switch_access::get_stp_status();
    if (!status) {
      out.write("failed to get stp status, error: " + shown(status.error().to_string()) + "\n");
      return;
    }
    out.write(debug_form(*status) + "\n");
  });
}

}  // namespace quarvel::cli
