#pragma once

// A configuration document with entries in every list, as JSON text that tests edit:
// values are set at a path ("Ports[3].Number", "MSTI[0].Ports[1]"), members removed,
// or raw text spliced where a marker value stands.

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codecs/json_body.hpp"
#include "document/config_document.hpp"
#include "json/value.hpp"

namespace quarvel::webui::body {

inline ConfigDataJson sample_document() {
  ConfigDataJson d;
  d.config_version = 7;
  d.ipv4_mode = "STATIC";
  d.ipv4_address = "192.0.2.10";
  d.switch_name = "pole-7";
  d.port_count = 4;
  d.ssh_keys = {"ssh-ed25519 AAAA one", "ssh-ed25519 AAAA two", "ssh-rsa AAAA three"};
  for (std::uint32_t p = 1; p <= 4; ++p) {
    PortJson port;
    port.number = p;
    port.name = "port " + std::to_string(p);
    port.enable = true;
    port.mtu = "1518";
    d.ports.push_back(port);
    d.lacp.push_back(LacpJson{.port = p, .key = "auto"});
  }
  d.vlans.push_back(VlanJson{.id = "1", .name = "default", .enable = true});
  d.vlans.push_back(VlanJson{.id = "20", .name = "cameras"});
  d.mirror = MirrorJson{.port = "1", .ports = {"2", "3"}};
  d.qos_rules.push_back(QosRuleJson{.port = -1, .type = "DSCP", .value = "46", .queue = "7"});
  d.msti.push_back(MstiJson{
      .priority = "32768", .vlan_list = "1-20", .ports = {{"128", "auto"}, {"112", "2000"}}});
  d.access_controls.push_back(AccessControlJson{.ip = "192.0.2.0/24", .enable = true});
  d.ping_watchdogs.push_back(PingWatchdogJson{.port = 3, .hostname = "192.0.2.1"});
  d.port_bounces.push_back(PortBounceJson{.port = 2, .hour = 4, .day_of_the_month = 1});
  d.erps.resize(2);
  d.meps.resize(1);
  return d;
}

// Parses one step of a path ("Ports[3]", "Number") off the front of `path`.
inline json::Value& at(json::Value& root, std::string_view path) {
  json::Value* v = &root;
  while (!path.empty()) {
    if (path.front() == '.') path.remove_prefix(1);
    if (path.front() == '[') {
      const auto close = path.find(']');
      std::size_t index = 0;
      std::from_chars(path.data() + 1, path.data() + close, index);
      v = &v->as_array()->at(index);
      path.remove_prefix(close + 1);
      continue;
    }
    const auto end = path.find_first_of(".[");
    const std::string_view key = path.substr(0, end);
    json::Value* next = v->as_object()->find(key);
    if (next == nullptr) ADD_FAILURE() << "no member " << key;
    v = next;
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
  }
  return *v;
}

// Removes `key` from the object at `path`.
inline void remove_member(json::Value& root, std::string_view path, std::string_view key) {
  json::Object* object = at(root, path).as_object();
  auto members = std::move(*object).release();
  std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
  *object = json::Object(std::move(members));
}

inline constexpr std::string_view kMarker = "\"@@splice@@\"";

// The document's compact text with the value at `path` replaced by the raw text `raw`.
inline std::string splice(json::Value root, std::string_view path, std::string_view raw) {
  at(root, path) = json::Value("@@splice@@");
  std::string text = json::to_text(root);
  text.replace(text.find(kMarker), kMarker.size(), raw);
  return text;
}

inline json::Value sample_value() { return sample_document().serialize(); }

// The refusal text without its " at line L column C".
inline std::string without_position(const std::string& text) {
  const auto at_line = text.rfind(" at line ");
  return at_line == std::string::npos ? text : text.substr(0, at_line);
}

inline constexpr std::size_t kLimit = 100'000'000;

template <class T>
std::expected<T, BodyRejection> post(std::string_view body,
                                     std::optional<std::string_view> type = "application/json") {
  return read_json_body<T>(type, body, kLimit);
}

inline constexpr std::string_view kSyntaxPrefix = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kDataPrefix =
    "Failed to deserialize the JSON body into the target type: ";

// "ok", or the status and the refusal text after its fixed beginning, which must be the
// one of the status: "422 Ports[0]: missing field `Number`".
template <class T>
std::string outcome(std::string_view body, bool with_position = false) {
  const auto r = post<T>(body);
  if (r) return "ok";
  const std::string text = r.error().text();
  const unsigned status = r.error().status();
  const std::string_view prefix = status == 422 ? kDataPrefix : kSyntaxPrefix;
  if (!text.starts_with(prefix)) return "unexpected text: " + text;
  const std::string detail = text.substr(prefix.size());
  return std::to_string(status) + " " + (with_position ? detail : without_position(detail));
}

}  // namespace quarvel::webui::body
