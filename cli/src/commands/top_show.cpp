// Top mode: show commands and the log.

#include <fmt/format.h>

#include <unistd.h>
#include <array>
#include <cstring>
#include <map>

#include "areas/shell_text.hpp"
#include "commands/commands.hpp"
#include "commands/show_text.hpp"
#include "db/config_db.hpp"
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

template <ListRecord R>
std::vector<R> applied_rows(storage::ConfigDb& db) {
  return MultiRowConfig<R>::list_applied(db).value_or(std::vector<R>{});
}

std::string number(std::int64_t value) { return std::to_string(value); }

// The readings the daemon could not take hold "-1"; anything else, negative
// temperatures included, is a reading.
bool is_reading(std::string_view value) { return text::trim(value) != "-1"; }

void write_reading(Output& out, std::string_view label, std::string_view value,
                   std::string_view tail) {
  out.write(std::string(label) + shown(value) + std::string(tail));
}

void write_optional(Output& out, std::string_view label, const std::optional<std::string>& value,
                    std::string_view tail) {
  if (value) write_reading(out, label, *value, tail);
}

void write_if_reading(Output& out, std::string_view label, std::string_view value,
                      std::string_view tail) {
  if (is_reading(value)) write_reading(out, label, value, tail);
}

std::string current_time_text(std::string_view current_time) {
  auto seconds = helpers::parse_decimal<std::int64_t>(text::trim(current_time));
  return seconds ? helpers::format_local_time(*seconds) : "unknown";
}

// "STRICT" reads Strict: the first character as stored, the rest in lower case.
std::string scheduler_text(std::string_view stored) {
  if (stored.empty()) return "S";
  const auto first = chars_of(stored).front();
  std::string out(first);
  for (char c : stored.substr(first.size())) {
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string ascii_lower(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void top_log_verbosity(CmdArg arg) {
  auto* param = arg.get<arg::Text>();
  if (param == nullptr) return;
  const std::string word = ascii_lower(text::trim(param->text));
  const std::string path = platform::path("/switch/log_verbosity");
  if (word == "normal" || word == "off") {
    ::unlink(path.c_str());
    arg.out.write("\nLog verbosity: NORMAL (default) \u2014 benign recovery chatter hidden\n");
    return;
  }
  if (word == "debug") {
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
  arg.out.write("\nUnknown verbosity '" + shown(word) +
                "' \u2014 use: log verbosity debug | normal\n");
}

void top_show_accesscontrols(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto line = [](std::string_view a, std::string_view b, std::string_view c,
                       std::string_view d) {
    return cell(a, 6) + "  " + cell(b, 15) + "  " + cell(c, 6) + "  " + std::string(d) + "\n";
  };
  std::string report = "\n\n\n";
  report += line("Number", "IP", "Enable", "Description");
  report += line("------", "---------------", "------", "-----------");
  for (const auto& row : applied_rows<AccessControlConfig>(db)) {
    report += line(number(row.conf_mark_no), row.ip, yes_no(row.enable), row.description);
  }
  arg.out.write(report);
}

void top_show_bounces(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto line = [](const std::array<std::string, 9>& cells) {
    static constexpr std::array<std::size_t, 9> kWidths = {7, 5, 7, 18, 14, 16, 20, 8, 10};
    std::string out = cell(cells[0], kWidths[0]) + "  ";
    for (std::size_t i = 1; i < cells.size(); ++i) {
      if (i > 1) out += ' ';
      out += cell(cells[i], kWidths[i]);
    }
    return out + "\n";
  };
  std::string report = "\n\n\n";
  report += line({"Number", "Port", "Enable", "Description", "Cut Power For", "Schedule Type",
                  "Day Of The Month", "Hour", "Weekday"});
  report += line({"------", "----", "------", "-----------", "-------------", "-------------",
                  "----------------", "----", "-------"});
  for (const auto& row : applied_rows<PortBounceConfig>(db)) {
    report += line({number(row.conf_mark_no), number(row.port), std::string(yes_no(row.enable)),
                    row.description, number(row.cut_power_for), row.schedule_type,
                    number(row.day_of_the_month), number(row.hour), row.weekday});
  }
  arg.out.write(report);
}

void top_show_ground_spikes(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) {
    arg.out.write("\nParameters not accepted\n\n");
    return;
  }
  const auto spikes = ground_spikes::load_sorted();
  std::string report = "\nAC Ground Current - Peak History\n--------------------------------\n";
  if (spikes.empty()) {
    report += fmt::format("No spikes recorded (floor {:.2f} A).\n", 0.01);
  } else {
    report += cell("#", 4) + " " + right_cell("Amps", 8) + "   Time\n";
    std::size_t rank = 0;
    for (const auto& spike : spikes) {
      report += cell(number(static_cast<std::int64_t>(++rank)), 4) + " " +
                right_cell(fmt::format("{:.2f}", spike.amps), 8) + "   " +
                helpers::format_local_time(spike.timestamp) + "\n";
    }
  }
  report += "\nRead from /switch/ground_current_spikes (kept across reboots).\n\n";
  arg.out.write(report);
}
void top_show_interface_statistics(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  const auto line = [](std::string_view port, std::string_view tx_octets,
                       std::string_view tx_packets, std::string_view tx_errors,
                       std::string_view rx_octets, std::string_view rx_packets,
                       std::string_view rx_errors) {
    return cell(port, 6) + "  " + cell(tx_octets, 12) + "  " + cell(tx_packets, 12) + "  " +
           cell(tx_errors, 10) + "  " + cell(rx_octets, 10) + "  " + cell(rx_packets, 12) + "  " +
           std::string(rx_errors) + "\n";
  };
  std::string report = "\n\n";
  report +=
      line("Port", "TX Data", "TX Packets", "TX Errors", "RX Data", "RX Packets", "RX Errors");
  report += line("----", "----------", "----------", "----------", "----------", "----------",
                 "----------");
  for (const auto& port : status->ports) {
    report += line(shown(port.number), shown(port.tx_octets), shown(port.tx_packets),
                   shown(port.tx_errors), shown(port.rx_octets), shown(port.rx_packets),
                   shown(port.rx_errors));
  }
  arg.out.write(report);
}

void top_show_interface_status(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  // Entries and names meet by port number: a status record that lists its ports in
  // another order or skips one must not put a name on the wrong port.
  std::map<std::int32_t, std::string> names;
  for (auto& row : applied_rows<PortConfig>(db)) names[row.conf_mark_no] = std::move(row.name);
  const auto line = [](std::string_view port, std::string_view link, std::string_view poe,
                       std::string_view watts, std::string_view name) {
    return cell(port, 8) + " " + cell(link, 12) + " " + cell(poe, 8) + " " + cell(watts, 10) + " " +
           cell(name, 18) + "\n";
  };
  std::string report = "\n\n";
  report += line("Port", "Link", "PoE", "Watts", "Port Name");
  report += line("-----", "------", "----", "-----", "--------");
  for (const auto& port : status->ports) {
    const auto port_no = helpers::parse_decimal<std::int32_t>(text::trim(port.number));
    if (!port_no) continue;
    const auto name = names.find(*port_no);
    if (name == names.end()) continue;
    report += line(shown(port.number), shown(port.link), shown(port.poe), shown(port.power),
                   name->second);
  }
  arg.out.write(report);
}

void top_show_lag(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto status = read_live_status(db, arg.out);
  if (!status) return;
  const auto line = [](const std::array<std::string, 9>& cells) {
    static constexpr std::array<std::size_t, 9> kWidths = {7, 7, 7, 13, 13, 13, 13, 13, 13};
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += ' ';
      out += cell(cells[i], kWidths[i]);
    }
    return out + "\n";
  };
  std::string report = "\n\n\n";
  report += line({"Port", "AID", "SID", "Priority", "Received", "Transmitted", "Unknowns",
                  "Illegals", "Port State"});
  report += line({"------", "-----", "-----", "----------", "----------", "-------------",
                  "----------", "----------", "------------"});
  for (const auto& lacp : status->lacp_port_status) {
    report += line({number(lacp.port), number(lacp.aid), number(lacp.sid), number(lacp.priority),
                    number(lacp.received), number(lacp.transmitted), number(lacp.unknowns),
                    number(lacp.illegals), shown(lacp.port_state)});
  }
  arg.out.write(report);
}

void top_show_log(CmdArg arg) {
  auto* param = arg.get<arg::Text>();
  if (param == nullptr) return;
  const auto lines = logging::read_all_logs(logging::log_file_path());
  std::string report = "\n\n Logs:\n-----------------------\n";
  if (!lines || lines->empty()) {
    arg.out.write(report + " No logs\n");
    return;
  }
  const std::string_view filter = text::trim(param->text);
  for (const auto& line : *lines) {
    if (!filter.empty() && line.find(filter) == std::string::npos) continue;
    report += shown(line) + "\n";
  }
  arg.out.write(report);
}

void top_show_mac(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  const auto table = switch_access::read_mac_table();
  if (!table) {
    arg.out.write("\nfailed to retrieve mac table with error: " + shown(table.error().to_string()) +
                  "\n");
    return;
  }
  std::string report =
      "\n\nMAC                Port  VLAN  Manufacturer  Last IP\n"
      "-----------------  ----  ----  ------------  ---------------\n";
  for (const auto& entry : table->mac_table) {
    report += shown(entry.mac) + "   " + shown(entry.port) + "    " +
              std::to_string(entry.vlan_id) + "      " + shown(entry.manufacturer) + "         " +
              shown(entry.last_ip) + " \n";
  }
  arg.out.write(report);
}

void top_show_qos(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto line = [](std::string_view a, std::string_view b, std::string_view c,
                       std::string_view d, std::string_view e, std::string_view f) {
    return cell(a, 8) + " " + cell(b, 8) + " " + cell(c, 8) + " " + cell(d, 26) + " " +
           cell(e, 20) + " " + cell(f, 6) + "\n";
  };
  std::string report = "\n\n\n";
  report += line("Number", "Enabled", "Port", "Type", "Value", "Queue");
  report +=
      line("------", "------", "------", std::string(26, '-'), std::string(20, '-'), "------");
  for (const auto& rule : applied_rows<QosRuleConfig>(db)) {
    report += line(number(rule.conf_mark_no), yes_no(rule.enable),
                   rule.port == 0 ? std::string("all") : number(rule.port), rule.qos_type,
                   rule.value, number(rule.queue));
  }
  const auto port_line = [](std::string_view port, std::string_view scheduler) {
    return cell(port, 7) + " " + cell(scheduler, 9) + "\n";
  };
  report += "\n\n";
  report += port_line("Port", "Scheduler");
  report += port_line("----", "---------");
  for (const auto& port : applied_rows<PortConfig>(db)) {
    report += port_line(number(port.conf_mark_no), scheduler_text(port.qos_sched));
  }
  arg.out.write(report);
}

void top_show_status(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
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
  write_reading(out, "Memory Usage: ", s.memory_usage, " MB\n");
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
  write_optional(out, "Power Supply Input Voltage: ", s.dcdc_input_voltage, " V\n");
  write_optional(out, "Power Supply Input Current: ", s.dcdc_input_current, " A\n");
  write_optional(out, "Power Supply Output Voltage: ", s.dcdc_output_voltage, " V\n");
  out.write("\n\n\n");
  out.write("Thermal\n");
  out.write("------\n");
  write_reading(out, "Board Temp: ", s.board_temp, " C\n");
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
  if (s.fan_speeds.empty()) return;
  out.write("\n\n\n");
  out.write("Cooling\n");
  out.write("------\n");
  std::size_t fan = 0;
  for (const auto& speed : s.fan_speeds) {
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
  if (mstp.msti.empty()) {
    arg.out.write(report);
    return;
  }
  const auto& cist = mstp.msti.front();
  report += cell("Instance", 20) + " :CIST\n";
  report += cell("Root Bridge ID", 20) + " :" + shown(cist.stp_root_bridge_id) + "\n";
  report += cell("Root Bridge Cost", 20) + " :" + std::to_string(cist.root_cost) + "\n";
  report += "\n\n";
  report += cell("Port", 6) + " " + cell("Status", 15) + " Role\n";
  report += cell("----", 6) + " " + cell("------------", 15) + " ------------\n";
  for (const auto& port : cist.stp_port_status) {
    report += cell(std::to_string(port.port), 6) + " " + cell(shown(port.status), 15) + " " +
              shown(port.role) + "\n";
  }
  arg.out.write(report);
}

void top_show_vlans(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  std::vector<VlanConfig> vlans;
  {
    auto db = storage::open_config_db(false);
    vlans = applied_rows<VlanConfig>(db);
  }
  const auto counted = switch_access::port_count(true);
  const std::uint32_t ports = counted ? counted->second : 14;
  const auto line = [](std::string_view a, std::string_view b, std::string_view c,
                       const std::vector<std::string>& port_cells) {
    std::string out = cell(a, 6) + " " + cell(b, 8) + " " + cell(c, 13);
    for (const auto& port_cell : port_cells) out += " " + cell(port_cell, 2) + " ";
    return out + "\n";
  };
  std::vector<std::string> labels;
  for (std::uint32_t port = 1; port <= ports; ++port) labels.push_back(std::to_string(port));
  std::string report = "\n\n";
  report += line("ID", "Enable", "Description", labels);
  report += line("----", "------", "-----------", std::vector<std::string>(ports, "--"));
  for (const auto& vlan : vlans) {
    std::vector<std::string> tags;
    for (auto tag : chars_of(vlan.port_tags)) tags.emplace_back(tag);
    report += line(number(vlan.conf_mark_no), yes_no(vlan.enable), vlan.description, tags);
  }
  report += "\n\n";
  for (const auto& vlan : vlans) {
    if (!vlan.ipv4_enable) continue;
    report += "VLAN " + number(vlan.conf_mark_no) + " IPv4 Address:  " + vlan.ipv4_address + "/" +
              vlan.ipv4_netmask + "\n";
  }
  report += "\n\n";
  for (const auto& vlan : vlans) {
    if (!vlan.ipv6_enable) continue;
    report += "VLAN " + number(vlan.conf_mark_no) + " IPv6 Address:  " + vlan.ipv6_address + "\n";
  }
  arg.out.write(report);
}

void top_show_watchdogs(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  const auto line = [](const std::array<std::string, 9>& cells) {
    static constexpr std::array<std::size_t, 9> kWidths = {8, 10, 30, 16, 9, 9, 9, 7, 7};
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += i == 3 ? "  " : " ";
      out += cell(cells[i], kWidths[i]);
    }
    return out + "\n";
  };
  std::string report = "\n\n";
  report += line({"Port", "Enable", "Description", "Host", "Startup", "Interval", "Failures",
                  "Notify", "Action"});
  report += line({"-----", "-------", std::string(21, '-'), std::string(15, '-'), "--------",
                  "---------", "--------", "-------", "------"});
  auto db = storage::open_config_db(false);
  for (const auto& row : applied_rows<PingWatchdogConfig>(db)) {
    report +=
        line({number(row.port), std::string(yes_no(row.enable)),
              std::string(first_chars(row.description, 30)), row.hostname,
              number(row.startup_delay), number(row.ping_interval), number(row.failure_threshold),
              std::string(yes_no(row.notify_on_bounce)), row.action});
  }
  arg.out.write(report);
}

namespace {

// Neighbour texts come from the network: control characters are shown escaped, never
// sent to the terminal.
std::string printable(std::string_view text) {
  return shell_text::strip_controls(text::escape_controls(text::lossy_utf8(text)));
}

std::string neighbour_line(std::string_view mac, std::string_view ip, std::string_view port,
                           std::string_view vlan, std::string_view product, std::string_view name,
                           std::string_view protocol) {
  return fmt::format("{:<17}  {:<15}  {:>4}  {:>4}  {:<20}  {:<20}  {}", mac, ip, port, vlan,
                     product, name, protocol);
}

}  // namespace

void top_show_discovery(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  const auto neighbours = bidir_data::read_discovery_neighbors();
  if (neighbours.empty()) {
    arg.out.write(
        "\nNo discovery neighbors. Is any protocol enabled? (apply changes after configuring "
        "`discovery cisco|lldp|ubiquiti` to start receiving.)\n");
    return;
  }
  std::string table =
      "\n" + neighbour_line("MAC", "IP", "Port", "VLAN", "Product", "Name", "Protocol") + "\n";
  table += neighbour_line(std::string(17, '-'), std::string(15, '-'), std::string(4, '-'),
                          std::string(4, '-'), std::string(20, '-'), std::string(20, '-'),
                          std::string(8, '-')) +
           "\n";
  for (const auto& n : neighbours) {
    table += neighbour_line(printable(n.mac), printable(n.ip), printable(n.port), printable(n.vlan),
                            printable(n.product), printable(n.name), printable(n.protocol)) +
             "\n";
  }
  arg.out.write(table);
}

}  // namespace quarvel::cli
