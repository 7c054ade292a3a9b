// Top mode: show commands and the log.

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "configs/shell_text.hpp"
#include "utils/bidir_data.hpp"
#include "utils/text.hpp"

namespace quarvel::cli {

void top_log_verbosity(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_accesscontrols(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_bounces(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_ground_spikes(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_interface_statistics(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_interface_status(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_lag(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_log(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_mac(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_qos(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_status(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_stp(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_vlans(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_watchdogs(CmdArg arg) { not_implemented(std::move(arg)); }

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
