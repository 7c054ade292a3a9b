#include "staging/validate.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "areas/credentials_check.hpp"
#include "areas/shell_text.hpp"
#include "document/conversions.hpp"
#include "staging/stage_support.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::bidir_data {
namespace {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

std::string member_path(const std::string& prefix, std::string_view key) {
  return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

std::string at(std::string_view list, size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

// The path of the first text (in member order, lists in element order) that holds a
// control character; such a text could end or add a line of the switch's commands.
template <class M>
std::optional<std::string> control_char_path(const M& value, const std::string& path,
                                             const webconfig::Plan* plan) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (shell_text::has_control(value) && (plan == nullptr || plan->covers(path))) return path;
  } else if constexpr (IsVector<M>::value) {
    for (size_t i = 0; i < value.size(); ++i) {
      if (auto found = control_char_path(value[i], at(path, i), plan)) return found;
    }
  } else if constexpr (json::JsonRecord<M>) {
    std::optional<std::string> found;
    std::apply(
        [&](const auto&... field) {
          ((found = found ? found
                          : control_char_path(value.*(field.member), member_path(path, field.key),
                                              plan)),
           ...);
        },
        M::json_fields());
    return found;
  }
  return std::nullopt;
}

class Checker {
 public:
  Checker(std::span<const int32_t> ports, const webconfig::Plan* plan)
      : ports_(ports), plan_(plan) {}

  const std::optional<StageError>& error() const { return error_; }

  // Whether the member at `path` is judged: every member without a plan, else those
  // the post changes or adds.
  bool judged(std::string_view path) const { return plan_ == nullptr || plan_->covers(path); }

  void require(bool fine, const std::string& path, std::string_view why) {
    if (!error_ && !fine && judged(path)) error_ = StageError::refused(path, std::string(why));
  }

  // The same for the keys and the shape of a list, judged on every post.
  void require_always(bool fine, const std::string& path, std::string_view why) {
    if (!error_ && !fine) error_ = StageError::refused(path, std::string(why));
  }

  template <class E>
  void check(const std::expected<void, E>& result, const std::string& path) {
    if (!error_ && !result && judged(path)) {
      error_ = StageError::refused(path, result.error().to_string());
    }
  }

  // A signed 32-bit decimal; its value, 0 after a refusal.
  int32_t number(std::string_view text, const std::string& path) {
    const auto value = parse_i32(text);
    require(value.has_value(), path, "not a number");
    return value.value_or(0);
  }

  // The same, where the document shows 0 as an empty text.
  void number_or_empty(std::string_view text, const std::string& path) {
    if (!text.empty()) number(text, path);
  }

  bool known_port(int32_t port) const { return std::ranges::binary_search(ports_, port); }

 private:
  std::span<const int32_t> ports_;
  const webconfig::Plan* plan_;
  std::optional<StageError> error_;
};

// The services' values are the stage gate's rules, reported with the member that sets the
// column; what is left here is what the members' conversions would hide.
void check_services(Checker& c, const ConfigDataJson& d) {
  c.require(d.credentials_hashed_password.empty() ||
                credentials::is_valid_password_hash(d.credentials_hashed_password),
            "Credentials_HashedPassword", "not a password hash");
  c.number(d.radius_port, "RADIUS_Port");
  c.number(d.ssh_port, "SSH_Port");
  c.number(d.syslog_buffer_size, "Syslog_Buffer_Size");
  c.number(d.smtp_port, "SMTP_Port");
  c.number(d.stp_max_age, "STP_Max_Age");
  c.number(d.stp_hello_time, "STP_Hello_Time");
  c.number(d.stp_forward_delay, "STP_Forward_Delay");
  c.number(d.stp_priority, "STP_Priority");
  c.number(d.https_port, "HTTPS_Port");
  c.number(d.https_http_port, "HTTPS_HTTP_Port");
  c.number(d.power_hibernate_voltage, "Power_Hibernate_Voltage");
  c.number(d.power_wakeup_voltage, "Power_Wakeup_Voltage");
  c.number(d.power_warning_voltage, "Power_Warning_Voltage");
  c.number(d.options_mac_aging, "Options_MAC_Aging");
  c.number(d.switch_revert_timer, "Switch_Revert_Timer");
  c.number(d.serial_tcp_port, "Serial_TCP_Port");
  c.number(d.serial_baud_rate, "Serial_Baud_Rate");
  c.number(d.serial_data_bits, "Serial_Data_Bits");
  c.number(d.serial_stop_bits, "Serial_Stop_Bits");
}

// Whether the switch has the ports is the stage gate's rule.
void check_mirror(Checker& c, const MirrorJson& m) {
  c.number(m.port, "Mirror.Port");
  for (size_t i = 0; i < m.ports.size(); ++i) c.number(m.ports[i], at("Mirror.Ports", i));
}

void check_ports(Checker& c, const std::vector<PortJson>& ports) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < ports.size(); ++i) {
    const PortJson& p = ports[i];
    const std::string path = at("Ports", i);
    const auto number = static_cast<int32_t>(p.number);
    c.require_always(c.known_port(number), path + ".Number", "the switch has no such port");
    c.require_always(std::ranges::find(seen, p.number) == seen.end(), path + ".Number",
                     "the port is listed twice");
    seen.push_back(p.number);
    c.number(p.mtu, path + ".MTU");
    c.number(p.stp_priority, path + ".STPPriority");
    c.require(p.tx_limit.empty() || parse_i64(p.tx_limit), path + ".TxLimit", "not a number");
    c.require(p.rx_limit.empty() || parse_i64(p.rx_limit), path + ".RxLimit", "not a number");
    c.number_or_empty(p.shutdown_voltage, path + ".Shutdown_Voltage");
    c.number_or_empty(p.restart_voltage, path + ".Restart_Voltage");
  }
}

void check_vlans(Checker& c, const std::vector<VlanJson>& vlans) {
  std::unordered_set<int32_t> listed;
  for (size_t i = 0; i < vlans.size(); ++i) {
    const VlanJson& v = vlans[i];
    const std::string path = at("VLANs", i);
    const auto id = parse_i32(v.id).value_or(0);
    c.require_always(column_rules::kVlanId.allows(id), path + ".ID",
                     column_rules::kVlanId.reason());
    c.require_always(listed.insert(id).second, path + ".ID", "the VLAN is listed twice");
  }
}

// Which VLANs exist is the stage gate's rule.
void check_msti(Checker& c, const std::vector<MstiJson>& instances) {
  for (size_t i = 0; i < instances.size(); ++i) {
    const MstiJson& m = instances[i];
    const std::string path = at("MSTI", i);
    for (size_t j = 0; j < m.ports.size(); ++j) {
      const std::string port_path = path + "." + at("Ports", j);
      c.number(m.ports[j].priority, port_path + ".Priority");
      // The page shows an automatic cost as 0; "auto" and the empty text mean the same.
      const std::string& cost = m.ports[j].path_cost;
      if (!cost.empty() && !text::iequals(cost, "AUTO")) c.number(cost, port_path + ".Path_Cost");
    }
  }
}

void check_lists(Checker& c, const ConfigDataJson& d) {
  for (size_t i = 0; i < d.ping_watchdogs.size(); ++i) {
    const auto& w = d.ping_watchdogs[i];
    // The host becomes an argument of ping: it must never read as an option.
    c.require(!webconfig::trim_white_space(w.hostname).starts_with('-'),
              at("PingWatchdogs", i) + ".Hostname", "a host name cannot start with \"-\"");
  }
  // An access-control entry's values and a rule's type, port, queue and value are the
  // stage gate's rules.
  for (size_t i = 0; i < d.qos_rules.size(); ++i) {
    c.number(d.qos_rules[i].queue, at("QoSRules", i) + ".Queue");
  }
}

}  // namespace

StageResult validate_config_json(const ConfigDataJson& doc, std::span<const int32_t> ports,
                                 const webconfig::Plan* plan) {
  if (auto path = control_char_path(doc, "", plan)) {
    return std::unexpected(StageError::refused(*path, "control characters are not allowed"));
  }
  Checker c(ports, plan);
  check_services(c, doc);
  check_mirror(c, doc.mirror);
  check_ports(c, doc.ports);
  check_vlans(c, doc.vlans);
  check_msti(c, doc.msti);
  check_lists(c, doc);
  if (c.error()) return std::unexpected(*c.error());
  return {};
}

}  // namespace quarvel::bidir_data
