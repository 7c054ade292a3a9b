// Top mode: show commands and the log.

#include <fmt/format.h>

#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "areas/shell_text.hpp"
#include "commands/commands.hpp"
#include "commands/show_text.hpp"
#include "db/config_db.hpp"
#include "engine/interrupt.hpp"
#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "status_readers/ground_spikes.hpp"
#include "status_readers/status_files.hpp"
#include "status_readers/switch_status.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/switch_access.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

namespace {

using Cells = std::vector<std::string>;

// The log is written out once this many bytes are waiting. Size is tested after a whole line has
// been added, so a piece can run over by part of a line but never splits one.
constexpr std::size_t kLogPiece = 64 * 1024;

// A read that gives no value becomes an empty list, so the show commands print a table without
// rows instead of an error.
template <ListRecord R>
std::vector<R> applied_rows(storage::ConfigDb& db) {
  return MultiRowConfig<R>::list_applied(db).value_or(std::vector<R>{});
}

std::string number(std::int64_t value) { return std::to_string(value); }

// The readings the daemon could not take hold "-1"; anything else, negative
// temperatures included, is a reading.
bool is_reading(std::string_view value) { return text::trim(value) != "-1"; }

// Only the value goes through shown(); label and tail are written as they stand, which keeps the
// line break in the tail.
void write_reading(Output& out, std::string_view label, std::string_view value,
                   std::string_view tail) {
  out.write(std::string(label) + shown(value) + std::string(tail));
}

// An absent value leaves out the whole line, label included. Presence is the only test here,
// unlike write_if_reading().
void write_optional(Output& out, std::string_view label, const std::optional<std::string>& value,
                    std::string_view tail) {
  if (value) write_reading(out, label, *value, tail);
}

// The comparison is on text, not on a number: " -1 " drops the line, while "-5" or "-1.0" is
// printed.
void write_if_reading(Output& out, std::string_view label, std::string_view value,
                      std::string_view tail) {
  if (is_reading(value)) write_reading(out, label, value, tail);
}

// The daemon records the memory in use in bytes; the report shows whole megabytes (MiB).
// A value that is not a number is shown as it stands.
std::string memory_text(std::string_view bytes) {
  // Trimmed first because from_chars does not skip leading blanks and would refuse the number.
  const std::string_view t = text::trim(bytes);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text has to be consumed, so "12kB" is not taken as 12. The isfinite test is needed
  // because from_chars also accepts "inf" and "nan", which cannot be rounded to an integer. The
  // text goes back untrimmed.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) {
    return std::string(bytes);
  }
  // Rounded to the nearest whole number, halves upwards: 157286400 bytes give 150, and 1572864
  // bytes (1.5) give 2.
  return std::to_string(std::llround(value / (1024.0 * 1024.0)));
}

std::string current_time_text(std::string_view current_time) {
  // The daemon's time arrives as decimal text in seconds; empty or other text gives "unknown"
  // instead of a made-up date.
  auto seconds = helpers::parse_decimal<std::int64_t>(text::trim(current_time));
  return seconds ? helpers::format_local_time(*seconds) : "unknown";
}

// "STRICT" reads Strict: the first character as stored, the rest in lower case.
std::string scheduler_text(std::string_view stored) {
  // An empty value has no first character, so front() below must not be reached.
  if (stored.empty()) return "S";
  // Cut by character and not by byte: first.size() may be more than 1, and the lower-cased rest
  // starts right behind it.
  const auto first = chars_of(stored).front();
  return std::string(first) + text::ascii_lower(stored.substr(first.size()));
}

// The row descriptions of the tables.

constexpr Column kAccessControlColumns[] = {
    {"Number", dashes(6), 6},
    {"IP", dashes(15), 15, "  "},
    {"Enable", dashes(6), 6, "  "},
    {"Description", dashes(11), 0, "  "},
};
// Only position ties a cell to its heading: the values stand in the order of
// kAccessControlColumns, and the two lists must change together. The same holds for the other
// column and cell pairs below.
Cells access_control_cells(const AccessControlConfig& row) {
  return {number(row.conf_mark_no), row.ip, std::string(yes_no(row.enable)), row.description};
}

// Each width is larger than its row of dashes, and that padding keeps neighbouring columns apart:
// "Cut Power For" has 13 dashes in a width of 14, which leaves one blank.
constexpr Column kBounceColumns[] = {
    {"Number", dashes(6), 7},
    {"Port", dashes(4), 5, "  "},
    {"Enable", dashes(6), 7},
    {"Description", dashes(11), 18},
    {"Cut Power For", dashes(13), 14},
    {"Schedule Type", dashes(13), 16},
    {"Day Of The Month", dashes(16), 20},
    {"Hour", dashes(4), 8},
    {"Weekday", dashes(7), 10},
};
// Day, hour and weekday are printed as stored whatever schedule_type says, so a row can show
// values that its schedule type may not call for.
Cells bounce_cells(const PortBounceConfig& row) {
  return {number(row.conf_mark_no),
          number(row.port),
          std::string(yes_no(row.enable)),
          row.description,
          number(row.cut_power_for),
          row.schedule_type,
          number(row.day_of_the_month),
          number(row.hour),
          row.weekday};
}

// No dashes are given because top_show_ground_spikes() prints this table with `ruled` off.
constexpr Column kSpikeColumns[] = {
    {"#", {}, 4},
    {"Amps", {}, 8, " ", {}, true},
    {"Time", {}, 0, "   "},
};

constexpr Column kInterfaceStatisticsColumns[] = {
    {"Port", dashes(4), 6},
    {"TX Data", dashes(10), 12, "  "},
    {"TX Packets", dashes(10), 12, "  "},
    {"TX Errors", dashes(10), 10, "  "},
    {"RX Data", dashes(10), 10, "  "},
    {"RX Packets", dashes(10), 12, "  "},
    {"RX Errors", dashes(10), 0, "  "},
};
// Counters are the daemon's own texts and are shown without conversion or units.
Cells interface_statistics_cells(const PortDataJson& port) {
  return {shown(port.number),    shown(port.tx_octets), shown(port.tx_packets),
          shown(port.tx_errors), shown(port.rx_octets), shown(port.rx_packets),
          shown(port.rx_errors)};
}

// The first four columns come from the live status and the last from the port's configuration row;
// top_show_interface_status() joins the two.
constexpr Column kInterfaceStatusColumns[] = {
    {"Port", dashes(5), 8},   {"Link", dashes(6), 12},      {"PoE", dashes(4), 8},
    {"Watts", dashes(5), 10}, {"Port Name", dashes(8), 18},
};

constexpr Column kLagColumns[] = {
    {"Port", dashes(6), 7},       {"AID", dashes(5), 7},        {"SID", dashes(5), 7},
    {"Priority", dashes(10), 13}, {"Received", dashes(10), 13}, {"Transmitted", dashes(13), 13},
    {"Unknowns", dashes(10), 13}, {"Illegals", dashes(10), 13}, {"Port State", dashes(12), 13},
};
Cells lag_cells(const LacpPortStatusJson& lacp) {
  return {number(lacp.port),     number(lacp.aid),      number(lacp.sid),
          number(lacp.priority), number(lacp.received), number(lacp.transmitted),
          number(lacp.unknowns), number(lacp.illegals), shown(lacp.port_state)};
}

// The MAC table's cells are not padded; its heading is.
constexpr Column kMacColumns[] = {
    {},
    {{}, {}, 0, "   "},
    {{}, {}, 0, "    "},
    {{}, {}, 0, "      "},
    {{}, {}, 0, "         ", " "},
};
// A separate heading is needed because the cells in kMacColumns use wider gaps and no padding.
// Both arrays hold five entries matched by position, so a new column goes into both and into
// mac_cells().
constexpr Column kMacHeading[] = {
    {"MAC", dashes(17), 17},          {"Port", dashes(4), 4, "  "},
    {"VLAN", dashes(4), 4, "  "},     {"Manufacturer", dashes(12), 12, "  "},
    {"Last IP", dashes(15), 0, "  "},
};
Cells mac_cells(const MacTableEntry& entry) {
  return {shown(entry.mac), shown(entry.port), std::to_string(entry.vlan_id),
          shown(entry.manufacturer), shown(entry.last_ip)};
}

constexpr Column kQosRuleColumns[] = {
    {"Number", dashes(6), 8}, {"Enabled", dashes(6), 8}, {"Port", dashes(6), 8},
    {"Type", dashes(26), 26}, {"Value", dashes(20), 20}, {"Queue", dashes(6), 6},
};
// Port 0 stands for a rule on every port and reads "all"; any other value is printed as the port
// number.
Cells qos_rule_cells(const QosRuleConfig& rule) {
  return {number(rule.conf_mark_no),
          std::string(yes_no(rule.enable)),
          rule.port == 0 ? std::string("all") : number(rule.port),
          rule.qos_type,
          rule.value,
          number(rule.queue)};
}

constexpr Column kQosPortColumns[] = {
    {"Port", dashes(4), 7},
    {"Scheduler", dashes(9), 9},
};
// There is no separate record for this table: the scheduler is a field of the port's own
// configuration row, whose conf_mark_no is the port number.
Cells qos_port_cells(const PortConfig& port) {
  return {number(port.conf_mark_no), scheduler_text(port.qos_sched)};
}

constexpr Column kStpPortColumns[] = {
    {"Port", dashes(4), 6},
    {"Status", dashes(12), 15},
    {"Role", dashes(12), 0},
};
Cells stp_port_cells(const StpPortStatusJson& port) {
  return {std::to_string(port.port), shown(port.status), shown(port.role)};
}

// Only the fixed part of the table. top_show_vlans() copies it and adds one column for each port
// at run time.
constexpr Column kVlanColumns[] = {
    {"ID", dashes(4), 6},
    {"Enable", dashes(6), 8},
    {"Description", dashes(11), 13},
};
// One column per port, labelled with its number.
constexpr Column kVlanPortColumn{{}, dashes(2), 2, " ", " "};
// Three fixed cells, then one for each letter in port_tags: tags "EEU" make a row of six cells.
// The row length follows the stored tags and not the number of ports on the board.
Cells vlan_cells(const VlanConfig& vlan) {
  Cells cells{number(vlan.conf_mark_no), std::string(yes_no(vlan.enable)), vlan.description};
  for (auto tag : chars_of(vlan.port_tags)) cells.emplace_back(tag);
  return cells;
}

constexpr Column kWatchdogColumns[] = {
    {"Port", dashes(5), 8},         {"Enable", dashes(7), 10}, {"Description", dashes(21), 30},
    {"Host", dashes(15), 16, "  "}, {"Startup", dashes(8), 9}, {"Interval", dashes(9), 9},
    {"Failures", dashes(8), 9},     {"Notify", dashes(7), 7},  {"Action", dashes(6), 7},
};
// The description is cut to 30 characters, the full width of its column, so a long one cannot push
// the later columns out of line. The other texts are not cut.
Cells watchdog_cells(const PingWatchdogConfig& row) {
  return {number(row.port),
          std::string(yes_no(row.enable)),
          std::string(first_chars(row.description, 30)),
          row.hostname,
          number(row.startup_delay),
          number(row.ping_interval),
          number(row.failure_threshold),
          std::string(yes_no(row.notify_on_bounce)),
          row.action};
}

constexpr Column kNeighbourColumns[] = {
    {"MAC", dashes(17), 17},
    {"IP", dashes(15), 15, "  "},
    {"Port", dashes(4), 4, "  ", {}, true},
    {"VLAN", dashes(4), 4, "  ", {}, true},
    {"Product", dashes(20), 20, "  "},
    {"Name", dashes(20), 20, "  "},
    {"Protocol", dashes(8), 0, "  "},
};
// Neighbour texts come from the network: control characters are shown escaped, never
// sent to the terminal.
std::string printable(std::string_view text) {
  // The calls run from the inside out: malformed UTF-8 is dealt with first, then control
  // characters become visible escapes, and strip_controls() goes last over whatever the escaping
  // has left.
  return shell_text::strip_controls(text::escape_controls(text::lossy_utf8(text)));
}
// Every field here was sent by another device, the MAC and port included, so each one passes
// through printable(). A field added later must do the same.
Cells neighbour_cells(const DiscoveryNeighbor& n) {
  return {printable(n.mac),     printable(n.ip),   printable(n.port),    printable(n.vlan),
          printable(n.product), printable(n.name), printable(n.protocol)};
}

}  // namespace

// The setting lives in a file: debug writes it, normal removes it. It is therefore kept outside
// the configuration database and needs no "apply".
void top_log_verbosity(CmdArg arg) {
  auto* param = arg.get<arg::Text>();
  if (param == nullptr) return;
  const std::string word = text::ascii_lower(text::trim(param->text));
  const std::string path = platform::path("/switch/log_verbosity");
  // Normal is the absence of the file, so repeating the command when there is none gives the same
  // answer.
  if (word == "normal" || word == "off") {
    ::unlink(path.c_str());
    arg.out.write("\nLog verbosity: NORMAL (default) \u2014 benign recovery chatter hidden\n");
    return;
  }
  if (word == "debug") {
    // A failed write hands back an errno value, which strerror() turns into the reason shown.
    auto written = switch_access::detail::write_whole(path, "DEBUG\n");
    if (!written) {
      arg.out.write(std::string("\nFailed to set log verbosity: ") +
                    std::strerror(written.error().error) + "\n");
      return;
    }
    arg.out.write(
        "\nLog verbosity: DEBUG \u2014 self-healing diagnostics now shown "
        "(/switch/log_verbosity)\n");
    return;
  }
  // Empty input ends here too. The word is shown as compared, trimmed and in lower case.
  arg.out.write("\nUnknown verbosity '" + shown(word) +
                "' \u2014 use: log verbosity debug | normal\n");
}

void top_show_accesscontrols(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  arg.out.write("\n\n\n" + table_text({kAccessControlColumns},
                                      applied_rows<AccessControlConfig>(db), access_control_cells));
}

void top_show_bounces(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  arg.out.write("\n\n\n" +
                table_text({kBounceColumns}, applied_rows<PortBounceConfig>(db), bounce_cells));
}

// The one show command here that answers an unwanted parameter with a message; the others return
// without a word.
void top_show_ground_spikes(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) {
    arg.out.write("\nParameters not accepted\n\n");
    return;
  }
  const auto spikes = ground_spikes::load_sorted();
  std::string report = "\nAC Ground Current - Peak History\n--------------------------------\n";
  if (spikes.empty()) {
    // The floor is fixed text for the reader, printed as 0.01; it is not passed to load_sorted()
    // and filters nothing here.
    report += fmt::format("No spikes recorded (floor {:.2f} A).\n", 0.01);
  } else {
    // The "#" column is not stored: the row function raises this counter on each call, so the
    // first spike in load_sorted() order gets 1. Amps are rounded to two decimals, 0.126 showing
    // as 0.13.
    std::int64_t rank = 0;
    report +=
        table_text({.columns = kSpikeColumns, .ruled = false}, spikes, [&](const auto& spike) {
          return Cells{number(++rank), fmt::format("{:.2f}", spike.amps),
                       helpers::format_local_time(spike.timestamp)};
        });
  }
  report += "\nRead from /switch/ground_current_spikes (kept across reboots).\n\n";
  arg.out.write(report);
}

void top_show_interface_statistics(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  // The output is handed over so that the reader can report a problem itself; without a status the
  // command just ends.
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  arg.out.write("\n\n" + table_text({kInterfaceStatisticsColumns}, status->ports,
                                    interface_statistics_cells));
}

void top_show_interface_status(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  // Entries and names meet by port number: a status record that lists its ports in
  // another order or skips one must not put a name on the wrong port.
  std::map<std::int32_t, std::string> names;
  // The rows are a temporary list, so each name can be moved out instead of copied. If two rows
  // carried the same number, the later one would win.
  for (auto& row : applied_rows<PortConfig>(db)) names[row.conf_mark_no] = std::move(row.name);
  // Holds pointers into status->ports and into the map, so neither may change until the table has
  // been written.
  std::vector<std::pair<const PortDataJson*, const std::string*>> named;
  for (const auto& port : status->ports) {
    // The status record keeps the port number as text, while the configuration keys are integers.
    // An entry whose number cannot be parsed is skipped, since no name could be matched to it.
    const auto port_no = helpers::parse_decimal<std::int32_t>(text::trim(port.number));
    if (!port_no) continue;
    const auto name = names.find(*port_no);
    // A port without a configuration row is left out of the table. The rows that remain keep the
    // order of the status record.
    if (name != names.end()) named.emplace_back(&port, &name->second);
  }
  arg.out.write("\n\n" + table_text({kInterfaceStatusColumns}, named, [](const auto& entry) {
                  const auto& [port, name] = entry;
                  return Cells{shown(port->number), shown(port->link), shown(port->poe),
                               shown(port->power), *name};
                }));
}

void top_show_lag(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  arg.out.write("\n\n\n" + table_text({kLagColumns}, status->lacp_port_status, lag_cells));
}

void top_show_log(CmdArg arg) {
  auto* param = arg.get<arg::Text>();
  if (param == nullptr) return;
  const auto lines = logging::read_all_logs(logging::log_file_path());
  std::string report = "\n\n Logs:\n-----------------------\n";
  // A log that cannot be read and a log without lines get the same answer.
  if (!lines || lines->empty()) {
    arg.out.write(report + " No logs\n");
    return;
  }
  // Trimmed, so a filter of blanks counts as none and the whole log is shown.
  const std::string_view filter = text::trim(param->text);
  // Written piece by piece as it is built: a long log starts to show at once, and a
  // Ctrl-C ends it.
  for (const auto& line : *lines) {
    // Tested for every line and before the filter, so a search that matches nothing in a long log
    // can be stopped as well. Lines gathered since the last write are dropped.
    if (interrupted()) return;
    // Plain substring match with upper and lower case kept apart: "link" does not find "Link up".
    if (!filter.empty() && line.find(filter) == std::string::npos) continue;
    report += shown(line) + "\n";
    // The exchange passes the text on and leaves `report` empty for the next piece. The heading
    // goes out with the first one.
    if (report.size() >= kLogPiece) arg.out.write(std::exchange(report, {}));
  }
  // Writes what is left below the piece size. When no line matched, this is the heading alone.
  arg.out.write(report);
}

void top_show_mac(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // Comes from the switch and not from the database, so a failure is reported here with its
  // reason.
  const auto table = switch_access::read_mac_table();
  if (!table) {
    arg.out.write("\nfailed to retrieve mac table with error: " + shown(table.error().to_string()) +
                  "\n");
    return;
  }
  arg.out.write("\n\n" + table_text({.columns = kMacColumns, .head = kMacHeading}, table->mac_table,
                                    mac_cells));
}

// Both tables are built into one text and written together: first the rules, then the scheduler of
// each port.
void top_show_qos(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  std::string report = "\n\n\n";
  report += table_text({kQosRuleColumns}, applied_rows<QosRuleConfig>(db), qos_rule_cells);
  report += "\n\n";
  report += table_text({kQosPortColumns}, applied_rows<PortConfig>(db), qos_port_cells);
  arg.out.write(report);
}

void top_show_status(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // Declared outside the block so that the status outlives the database handle, which is closed
  // before any of the report is written.
  std::optional<StatusDataJson> status;
  {
    auto db = storage::open_config_db(false);
    status = read_live_status(db, arg.out);
  }
  if (!status) return;
  auto& out = arg.out;
  const auto& s = *status;
  out.write("\nSystem\n");
  out.write("------\n");
  write_reading(out, "Current Time: ", current_time_text(s.current_time), "\n");
  write_reading(out, "Uptime: ", s.uptime, " seconds\n");
  write_reading(out, "CPU Usage: ", s.cpu_usage, "%\n");
  write_reading(out, "Memory Usage: ", memory_text(s.memory_usage), " MB\n");
  write_reading(out, "MAC Address ", s.mac_address, "\n");
  write_reading(out, "IP Address: ", s.ip_address, "\n");
  write_reading(out, "Firmware Version: ", s.firmware_version, "\n");
  write_reading(out, "Model: ", s.model, "\n");
  write_reading(out, "Board Rev: ", s.board_rev, "\n");
  out.write("\n\n\n");
  out.write("Power\n");
  out.write("------\n");
  write_reading(out, "Board 48V: ", s.board_48v, " V\n");
  write_reading(out, "Board 24V: ", s.board_24v, " V\n");
  // The power supply readings are optional in the status record: a switch that does not report
  // them shows no line for them.
  write_optional(out, "Power Supply Input Voltage: ", s.dcdc_input_voltage, " V\n");
  write_optional(out, "Power Supply Input Current: ", s.dcdc_input_current, " A\n");
  write_optional(out, "Power Supply Output Voltage: ", s.dcdc_output_voltage, " V\n");
  out.write("\n\n\n");
  out.write("Thermal\n");
  out.write("------\n");
  write_reading(out, "Board Temp: ", s.board_temp, " C\n");
  // This sensor and the PHY, DC-DC and ground current ones lose their line when the value is "-1".
  // Board Temp and CPU Temp are written whatever they hold.
  write_if_reading(out, "Board Temp 2: ", s.board_temp_2, " C\n");
  write_reading(out, "CPU Temp: ", s.cpu_temp, " C\n");
  write_if_reading(out, "PHY1 Temp: ", s.phy1_temp, " C\n");
  write_if_reading(out, "PHY2 Temp: ", s.phy2_temp, " C\n");
  write_if_reading(out, "PHY3 Temp: ", s.phy3_temp, " C\n");
  write_if_reading(out, "DC-DC Temp: ", s.dcdc_temp, " C\n");
  write_if_reading(out, "AC Ground Current: ", s.ac_gnd_current, " A\n");
  write_optional(out, "Power Supply Board Temp: ", s.dcdc_board_temp, " C\n");
  write_optional(out, "Power Supply Heatsink #1 Temp: ", s.dcdc_heatsink1_temp, " C\n");
  write_optional(out, "Power Supply Heatsink #2 Temp: ", s.dcdc_heatsink2_temp, " C\n");
  write_optional(out, "Power Supply Controller Temp: ", s.dcdc_controller_temp, " C\n");
  // Without fans the Cooling heading is left out too. This return means Cooling has to stay the
  // last section: anything added after it would vanish on a switch without fans.
  if (s.fan_speeds.empty()) return;
  out.write("\n\n\n");
  out.write("Cooling\n");
  out.write("------\n");
  std::size_t fan = 0;
  for (const auto& speed : s.fan_speeds) {
    // Fans are numbered from 1 by their place in the list.
    write_reading(out, "Fan " + std::to_string(++fan) + " Speed ", speed, " RPM\n");
  }
}

void top_show_stp(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  std::optional<StatusDataJson> status;
  {
    auto db = storage::open_config_db(false);
    status = read_live_status(db, arg.out);
  }
  if (!status) return;
  const auto& mstp = status->mstp;
  std::string report = "\n\n" + cell("Bridge ID", 20) + " :" + shown(mstp.bridge_id) + "\n";
  // Without any instance only the bridge ID is shown; the check also keeps front() below from
  // being called on an empty list.
  if (mstp.msti.empty()) {
    arg.out.write(report);
    return;
  }
  // Only the first instance is reported, under the name CIST; further entries in `msti` are not
  // shown.
  const auto& cist = mstp.msti.front();
  report += cell("Instance", 20) + " :CIST\n";
  report += cell("Root Bridge ID", 20) + " :" + shown(cist.stp_root_bridge_id) + "\n";
  report += cell("Root Bridge Cost", 20) + " :" + std::to_string(cist.root_cost) + "\n";
  report += "\n\n";
  report += table_text({kStpPortColumns}, cist.stp_port_status, stp_port_cells);
  arg.out.write(report);
}

void top_show_vlans(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // The rows are copied out so that the database is closed before the port count is read and the
  // report built.
  std::vector<VlanConfig> vlans;
  {
    auto db = storage::open_config_db(false);
    vlans = applied_rows<VlanConfig>(db);
  }
  const auto counted = switch_access::port_count(true);
  // If the board cannot tell its port count, the table is laid out for 14 ports.
  const std::uint32_t ports = counted ? counted->second : 14;
  // Column headings refer to these strings without owning them. The list is therefore completed
  // before the first column is made, since growing it could move the strings, and it must live
  // until the table is built.
  std::vector<std::string> labels;
  for (std::uint32_t port = 1; port <= ports; ++port) labels.push_back(std::to_string(port));
  std::vector<Column> columns(std::begin(kVlanColumns), std::end(kVlanColumns));
  for (const auto& label : labels) {
    Column column = kVlanPortColumn;
    column.heading = label;
    columns.push_back(column);
  }
  std::string report = "\n\n";
  // The stored tags can be longer than the port count; `more` supplies the same port layout for
  // cells beyond the listed columns.
  report += table_text({.columns = columns, .more = &kVlanPortColumn}, vlans, vlan_cells);
  report += "\n\n";
  for (const auto& vlan : vlans) {
    // Address lines appear only for VLANs with IPv4 switched on. The netmask follows the slash as
    // stored, with no conversion.
    if (!vlan.ipv4_enable) continue;
    report += "VLAN " + number(vlan.conf_mark_no) + " IPv4 Address:  " + vlan.ipv4_address + "/" +
              vlan.ipv4_netmask + "\n";
  }
  report += "\n\n";
  // A second pass over the same rows, so that all IPv4 lines come before the IPv6 ones.
  for (const auto& vlan : vlans) {
    if (!vlan.ipv6_enable) continue;
    report += "VLAN " + number(vlan.conf_mark_no) + " IPv6 Address:  " + vlan.ipv6_address + "\n";
  }
  arg.out.write(report);
}

void top_show_watchdogs(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  arg.out.write("\n\n" + table_text({kWatchdogColumns}, applied_rows<PingWatchdogConfig>(db),
                                    watchdog_cells));
}

void top_show_discovery(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  const auto neighbours = bidir_data::read_discovery_neighbors();
  // An empty list is normal while no discovery protocol is running, so the answer is a hint and
  // not a bare heading.
  if (neighbours.empty()) {
    arg.out.write(
        "\nNo discovery neighbors. Is any protocol enabled? (apply changes after configuring "
        "`discovery cisco|lldp|ubiquiti` to start receiving.)\n");
    return;
  }
  // The only table here that asks for display width: names sent by other devices may hold
  // characters that do not take exactly one terminal column.
  arg.out.write("\n" + table_text({.columns = kNeighbourColumns, .display_width = true}, neighbours,
                                  neighbour_cells));
}

}  // namespace quarvel::cli
