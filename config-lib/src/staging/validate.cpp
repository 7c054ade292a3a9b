#include "staging/validate.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "areas/shell_text.hpp"
#include "document/conversions.hpp"
#include "document/document_tables.hpp"
#include "staging/stage_support.hpp"
#include "tables/column_rules.hpp"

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

  // The keys and the shape of a list, judged on every post.
  void require_always(bool fine, const std::string& path, std::string_view why) {
    if (!error_ && !fine) error_ = StageError::refused(path, std::string(why));
  }

  // The members of `members` whose posted value in `entry` cannot be staged, judged where
  // the post changes them (every member without a plan).
  template <class E, class R>
  void members(std::span<const Member<E, R>> members, const E& entry, std::string_view prefix) {
    for (const auto& member : members) {
      if (error_ || member.refused == nullptr) continue;
      if (auto refusal = member.refused(entry)) {
        refuse(std::string(prefix) + std::string(member.name) + refusal->where, refusal->reason);
      }
    }
  }

  // A refusal of the member at `path`, where the post changes it.
  void refuse(std::string path, std::string_view why) {
    if (!error_ && judged(path)) error_ = StageError::refused(std::move(path), std::string(why));
  }

  // The same for every entry of a list.
  template <class E, class R>
  void entries(const std::vector<E>& list, std::string_view name) {
    const auto described = entry_members<E, R>();
    if (std::ranges::none_of(described, [](const auto& m) { return m.refused != nullptr; })) return;
    for (size_t i = 0; i < list.size() && !error_; ++i) {
      members(described, list[i], at(name, i) + ".");
    }
  }

  bool known_port(int32_t port) const { return std::ranges::binary_search(ports_, port); }

 private:
  bool judged(std::string_view path) const { return plan_ == nullptr || plan_->covers(path); }

  std::span<const int32_t> ports_;
  const webconfig::Plan* plan_;
  std::optional<StageError> error_;
};

// A port's number and a VLAN's ID pair the entries with the switch's: known, and listed
// once.
void check_keys(Checker& c, const ConfigDataJson& d) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < d.ports.size(); ++i) {
    const PortJson& p = d.ports[i];
    const std::string path = at("Ports", i) + ".Number";
    c.require_always(c.known_port(static_cast<int32_t>(p.number)), path,
                     "the switch has no such port");
    c.require_always(std::ranges::find(seen, p.number) == seen.end(), path,
                     "the port is listed twice");
    seen.push_back(p.number);
  }
  std::unordered_set<int32_t> listed;
  for (size_t i = 0; i < d.vlans.size(); ++i) {
    const std::string path = at("VLANs", i) + ".ID";
    const auto id = parse_i32(d.vlans[i].id).value_or(0);
    c.require_always(column_rules::kVlanId.allows(id), path, column_rules::kVlanId.reason());
    c.require_always(listed.insert(id).second, path, "the VLAN is listed twice");
  }
}

// The MSTI instances' port items, one member each.
void check_msti_ports(Checker& c, const std::vector<MstiJson>& instances) {
  for (size_t i = 0; i < instances.size(); ++i) {
    const auto& ports = instances[i].ports;
    for (size_t j = 0; j < ports.size(); ++j) {
      const std::string prefix = at("MSTI", i) + "." + at("Ports", j) + ".";
      for (const MstiPortMember& member : msti_port_members()) {
        if (auto refusal = member.refused(ports[j])) {
          c.refuse(prefix + std::string(member.name) + refusal->where, refusal->reason);
        }
      }
    }
  }
}

}  // namespace

StageResult validate_config_json(const ConfigDataJson& doc, std::span<const int32_t> ports,
                                 const webconfig::Plan* plan) {
  if (auto path = control_char_path(doc, "", plan)) {
    return std::unexpected(StageError::refused(*path, "control characters are not allowed"));
  }
  Checker c(ports, plan);
  check_keys(c, doc);
  for_each_document_table([&]<class R>(R (*)()) { c.members(document_members<R>(), doc, ""); });
  c.entries<PortJson, PortConfig>(doc.ports, "Ports");
  c.entries<VlanJson, VlanConfig>(doc.vlans, "VLANs");
  c.entries<AccessControlJson, AccessControlConfig>(doc.access_controls, "AccessControls");
  c.entries<PingWatchdogJson, PingWatchdogConfig>(doc.ping_watchdogs, "PingWatchdogs");
  c.entries<PortBounceJson, PortBounceConfig>(doc.port_bounces, "PortBounces");
  c.entries<QosRuleJson, QosRuleConfig>(doc.qos_rules, "QoSRules");
  check_msti_ports(c, doc.msti);
  if (c.error()) return std::unexpected(*c.error());
  return {};
}

}  // namespace quarvel::bidir_data
