// snmpd plug-in: the switch's health values under 1.3.6.1.4.1.99999, read-only.
// net-snmp wants its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "health_state.hpp"
#include "platform/platform.hpp"

namespace {

using quarvel::snmp::HealthState;
using quarvel::snmp::next_present;

HealthState g_state;
time_t g_last_load = 0;

int my_cache_load(netsnmp_cache*, void*) {
  time_t now = time(nullptr);
  if (now - g_last_load <= 4) return 0;
  // Set before reading, so a failed read is retried only after another 5 seconds.
  g_last_load = now;
  std::ifstream in(quarvel::platform::path("/tmp/30sec.json"), std::ios::binary);
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  g_state.load(text.str());
  return 0;
}

void my_cache_free(netsnmp_cache*, void*) {}

int scalar_reply(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
                 const char* name, auto set_value) {
  if (reqinfo->mode != MODE_GET) {
    snmp_log(LOG_ERR, "unknown mode (%d) in %s\n", reqinfo->mode, name);
    return SNMP_ERR_GENERR;
  }
  my_cache_load(nullptr, nullptr);
  set_value(requests->requestvb);
  return SNMP_ERR_NOERROR;
}

void set_integer(netsnmp_variable_list* var, long value) {
  snmp_set_var_typed_value(var, ASN_INTEGER, &value, sizeof value);
}

void set_text(netsnmp_variable_list* var, const std::string& text) {
  snmp_set_var_typed_value(var, ASN_OCTET_STR, text.data(), text.size());
}

int handle_firmwareVersion(netsnmp_mib_handler*, netsnmp_handler_registration*,
                           netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return scalar_reply(reqinfo, requests, "handle_firmwareVersion",
                      [](auto* var) { set_text(var, g_state.firmware_version); });
}

int handle_totalPowerConsumption(netsnmp_mib_handler*, netsnmp_handler_registration*,
                                 netsnmp_agent_request_info* reqinfo,
                                 netsnmp_request_info* requests) {
  return scalar_reply(reqinfo, requests, "handle_totalPowerConsumption",
                      [](auto* var) { set_integer(var, g_state.total_power_tenths()); });
}

int handle_dcdcInputCurrent(netsnmp_mib_handler*, netsnmp_handler_registration*,
                            netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return scalar_reply(reqinfo, requests, "handle_dcdcInputCurrent",
                      [](auto* var) { set_integer(var, g_state.dcdc_input_current_tenths()); });
}

int handle_dcdcEfficiency(netsnmp_mib_handler*, netsnmp_handler_registration*,
                          netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return scalar_reply(reqinfo, requests, "handle_dcdcEfficiency",
                      [](auto* var) { set_integer(var, g_state.dcdc_efficiency); });
}

int handle_acGroundCurrent(netsnmp_mib_handler*, netsnmp_handler_registration*,
                           netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return scalar_reply(reqinfo, requests, "handle_acGroundCurrent",
                      [](auto* var) { set_integer(var, g_state.ac_ground_current_milli()); });
}

// One table: its present rows and how a cell is answered.
struct TableView {
  virtual ~TableView() = default;
  virtual std::optional<int> next(long after) const = 0;  // next present row > after
  virtual bool present(long row) const = 0;
  virtual void answer(netsnmp_request_info* request, netsnmp_handler_registration* reginfo,
                      netsnmp_table_request_info* info, int column, long row) const = 0;
};

template <class Rows>
struct RowsView : TableView {
  const Rows& rows;
  explicit RowsView(const Rows& r) : rows(r) {}
  std::optional<int> next(long after) const override { return next_present(rows, after); }
  bool present(long row) const override {
    return row >= 1 && row <= static_cast<long>(rows.size()) &&
           rows[static_cast<size_t>(row - 1)].has_value();
  }
};

void build(netsnmp_request_info* request, netsnmp_handler_registration* reginfo,
           netsnmp_table_request_info* info, long value) {
  netsnmp_table_build_result(reginfo, request, info, ASN_INTEGER, reinterpret_cast<u_char*>(&value),
                             sizeof value);
}

void build(netsnmp_request_info* request, netsnmp_handler_registration* reginfo,
           netsnmp_table_request_info* info, const std::string& text) {
  netsnmp_table_build_result(reginfo, request, info, ASN_OCTET_STR,
                             reinterpret_cast<u_char*>(const_cast<char*>(text.data())),
                             text.size());
}

template <class Rows>
struct NumberTable : RowsView<Rows> {
  const std::string_view* names;  // nullptr: columns 1-2 (index, value)
  NumberTable(const Rows& r, const std::string_view* n) : RowsView<Rows>(r), names(n) {}
  void answer(netsnmp_request_info* request, netsnmp_handler_registration* reginfo,
              netsnmp_table_request_info* info, int column, long row) const override {
    const long value = *this->rows[static_cast<size_t>(row - 1)];
    if (column == 1) {
      build(request, reginfo, info, row);
    } else if (names == nullptr || column == 3) {
      build(request, reginfo, info, value);
    } else {
      build(request, reginfo, info, std::string(names[row - 1]));
    }
  }
};

struct PoeTable : RowsView<decltype(HealthState::poe_status)> {
  using RowsView::RowsView;
  void answer(netsnmp_request_info* request, netsnmp_handler_registration* reginfo,
              netsnmp_table_request_info* info, int, long row) const override {
    build(request, reginfo, info, *rows[static_cast<size_t>(row - 1)]);
  }
};

int serve_table(const TableView& table, int first_column, int last_column,
                netsnmp_handler_registration* reginfo, netsnmp_agent_request_info* reqinfo,
                netsnmp_request_info* requests) {
  for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
    if (request->processed) continue;
    netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
    if (info == nullptr) continue;
    long row = info->number_indexes > 0 && info->indexes->val.integer != nullptr
                   ? *info->indexes->val.integer
                   : 0;
    int column = static_cast<int>(info->colnum);
    if (reqinfo->mode == MODE_GET) {
      if (request->requestvb->type != ASN_NULL) continue;
      if (column < first_column || column > last_column || !table.present(row)) continue;
      table.answer(request, reginfo, info, column, row);
    } else if (reqinfo->mode == MODE_GETNEXT) {
      if (column < first_column) {
        column = first_column;
        row = 0;
      }
      if (column > last_column) continue;
      std::optional<int> target = table.next(row);
      if (!target) {
        ++column;
        target = table.next(0);
        // Empty, or past the last column: the agent goes on after the table.
        if (!target || column > last_column) continue;
      }
      info->colnum = static_cast<unsigned int>(column);
      long index = *target;
      snmp_set_var_value(info->indexes, &index, sizeof index);
      table.answer(request, reginfo, info, column, *target);
    }
  }
  return SNMP_ERR_NOERROR;
}

std::string_view g_temp_names[HealthState::kTemperatures.size()];
std::string_view g_voltage_names[HealthState::kVoltages.size()];

int fan_table_handler(netsnmp_mib_handler*, netsnmp_handler_registration* reginfo,
                      netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return serve_table(NumberTable(g_state.fans, nullptr), 1, 2, reginfo, reqinfo, requests);
}

int temp_table_handler(netsnmp_mib_handler*, netsnmp_handler_registration* reginfo,
                       netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return serve_table(NumberTable(g_state.temperatures, g_temp_names), 1, 3, reginfo, reqinfo,
                     requests);
}

int voltage_table_handler(netsnmp_mib_handler*, netsnmp_handler_registration* reginfo,
                          netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return serve_table(NumberTable(g_state.voltages, g_voltage_names), 1, 3, reginfo, reqinfo,
                     requests);
}

int poestatus_table_handler(netsnmp_mib_handler*, netsnmp_handler_registration* reginfo,
                            netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  return serve_table(PoeTable(g_state.poe_status), 2, 2, reginfo, reqinfo, requests);
}

void register_scalar(const char* name, Netsnmp_Node_Handler* handler, oid arc) {
  oid id[] = {1, 3, 6, 1, 4, 1, 99999, arc};
  netsnmp_register_scalar(
      netsnmp_create_handler_registration(name, handler, id, OID_LENGTH(id), HANDLER_CAN_RONLY));
}

void register_health_table(const char* name, Netsnmp_Node_Handler* handler, oid arc,
                           unsigned int first_column, unsigned int last_column) {
  oid id[] = {1, 3, 6, 1, 4, 1, 99999, arc};
  netsnmp_handler_registration* reg =
      netsnmp_create_handler_registration(name, handler, id, OID_LENGTH(id), HANDLER_CAN_RONLY);
  netsnmp_table_registration_info* info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
  netsnmp_table_helper_add_indexes(info, ASN_INTEGER, 0);
  info->min_column = first_column;
  info->max_column = last_column;
  netsnmp_register_table(reg, info);
  netsnmp_mib_handler* cache =
      netsnmp_get_cache_handler(1, my_cache_load, my_cache_free, id, OID_LENGTH(id));
  netsnmp_inject_handler(reg, cache);
}

}  // namespace

extern "C" void init_quarvel_snmp() {
  g_state.firmware_version = "Unknown";
  for (size_t i = 0; i < HealthState::kTemperatures.size(); ++i) {
    g_temp_names[i] = HealthState::kTemperatures[i].second;
  }
  for (size_t i = 0; i < HealthState::kVoltages.size(); ++i) {
    g_voltage_names[i] = HealthState::kVoltages[i].second;
  }
  register_scalar("firmwareVersion", handle_firmwareVersion, 1);
  register_scalar("totalPowerConsumption", handle_totalPowerConsumption, 6);
  register_scalar("dcdcInputCurrent", handle_dcdcInputCurrent, 7);
  register_scalar("dcdcEfficiency", handle_dcdcEfficiency, 8);
  register_scalar("acGroundCurrent", handle_acGroundCurrent, 9);
  register_health_table("fanTable", fan_table_handler, 2, 1, 2);
  register_health_table("tempTable", temp_table_handler, 3, 1, 3);
  register_health_table("voltageTable", voltage_table_handler, 4, 1, 3);
  register_health_table("poeStatusTable", poestatus_table_handler, 5, 2, 2);
  snmp_log(LOG_INFO, "quarvel_snmp: registered enterprise 99999 subtree\n");
}

extern "C" void deinit_quarvel_snmp() {}
