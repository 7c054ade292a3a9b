/*
 * Carries out one input line at a time against the simulated switch and builds the text that goes
 * back. execute() splits the line into words and handles mode changes first, then tries the
 * commands valid in every mode, then the configuration lines if the conversation is in a
 * configuration mode; what is left is recorded as unrecognised. Effects that reach beyond the
 * state, such as closing the connection, writing the MAC table or fetching firmware, are only
 * requested through fields of the returned Answer. Nothing here takes a lock, so callers must keep
 * other threads away from the SwitchState they pass in.
 */
#include "engine.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::fake_switch {

namespace {

// The words are views into `line`, so they are valid only as long as its text is. A blank line
// gives an empty vector.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of the line leave i equal to start; without this test they would add an
    // empty word.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Compares whole words, so {"set", "poe"} accepts "set poe leds on 3" but not "set poeleds". The
// size test must come first, because std::equal would otherwise read past the end of `w`.
bool starts(const std::vector<std::string_view>& w, std::initializer_list<std::string_view> head) {
  if (w.size() < head.size()) return false;
  return std::equal(head.begin(), head.end(), w.begin());
}

// The text after the first `n` words of the line (a password or key runs to the end).
std::string_view rest_after(std::string_view line, std::size_t n) {
  // Spaces inside the rest are kept. With n = 6, "username bob privilege 15 password unencrypted
  // my pass" gives "my pass". A line with no more than n words gives an empty view.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n; ++k) {
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

// The whole text must be a decimal number: "5x", "+5", an empty string and a value too large for
// long all give nullopt. A minus sign is accepted, so callers check the lower limit themselves.
std::optional<long> number(std::string_view s) {
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "<p>" or "<a>-<b>", each within 1..count.
std::vector<int> port_list(std::string_view arg, int count) {
  std::vector<int> out;
  // Without a dash, substr(0, npos) is the whole argument and b copies a, so "7" is the range 7 to
  // 7, while "3-5" gives 3, 4, 5. "-3" has nothing before the dash and fails.
  auto dash = arg.find('-');
  auto a = number(arg.substr(0, dash));
  auto b = dash == std::string_view::npos ? a : number(arg.substr(dash + 1));
  // With 1 <= a, a <= b and b <= count, each port in between is a valid index after subtracting 1.
  // The empty list is the error result, which callers turn into "% Invalid port".
  if (!a || !b || *a < 1 || *b > count || *a > *b) return out;
  for (long p = *a; p <= *b; ++p) out.push_back(static_cast<int>(p));
  return out;
}

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_number(double v) {
  std::string s = fmt::format("{}", v);
  // A whole value such as 52 gets ".0" so that it still reads as a floating-point number. Text
  // with a point or an exponent is left alone, and the "n" does the same for nan and inf.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper() is undefined for negative values, hence the cast to unsigned char first.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The SFP cages are the last two ports of the models that have them.
std::optional<int> sfp_port(const SwitchState& s, long cage) {
  // Equal copper and total counts mean that the model has no cages. Otherwise, with 14 ports, cage
  // 1 is port 13 and cage 2 is port 14.
  if (model_copper_ports(s.model_kind) == s.port_count() || cage < 1 || cage > 2) return {};
  return s.port_count() - 2 + static_cast<int>(cage);
}

// `context` is the type and number joined by one space, and serves as the key of running_config.
struct InterfaceRef {
  std::string context;
  int port = 0;  // 0: not a port (a VLAN interface)
};

// "GigabitEthernet 1/5", "2.5GigabitEthernet 1/5", "10GigabitEthernet 1/1", "vlan 10".
std::optional<InterfaceRef> parse_interface(const SwitchState& s,
                                            const std::vector<std::string_view>& w,
                                            std::size_t at) {
  // The interface must be exactly the last two words, which also makes both index accesses below
  // valid.
  if (w.size() != at + 2) return {};
  std::string context = fmt::format("{} {}", w[at], w[at + 1]);
  if (w[at] == "vlan") {
    auto n = number(w[at + 1]);
    if (!n || *n < 1 || *n > 4095) return {};
    return InterfaceRef{context, 0};
  }
  if (!w[at + 1].starts_with("1/")) return {};
  auto n = number(w[at + 1].substr(2));
  if (!n) return {};
  if (w[at] == "10GigabitEthernet") {
    auto p = sfp_port(s, *n);
    if (!p) return {};
    return InterfaceRef{context, *p};
  }
  if (w[at] == "GigabitEthernet" || w[at] == "2.5GigabitEthernet") {
    // The limit is the full port count, so the SFP ports can be reached by this name too. On a
    // 14-port model "GigabitEthernet 1/13" and "10GigabitEthernet 1/1" are both port 13, but their
    // contexts differ and their lines are kept apart.
    if (*n < 1 || *n > s.port_count()) return {};
    return InterfaceRef{context, static_cast<int>(*n)};
  }
  return {};
}

// Parses the stored context again to find its port; a VLAN context gives nullopt.
std::optional<int> port_of_context(const SwitchState& s, std::string_view context) {
  auto ref = parse_interface(s, words(context), 0);
  if (!ref || ref->port == 0) return {};
  return ref->port;
}

// Only the first word of a configuration line is tested against this list. Its arguments are
// accepted as they are, apart from the few lines that run_config() acts on.
bool is_config_word(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "mtu",      "speed",         "duplex", "qos",          "no",         "flowcontrol",
      "pvlan",    "spanning-tree", "lacp",   "aggregation",  "switchport", "vlan",
      "ip",       "ipv6",          "mac",    "username",     "monitor",    "ntp",
      "clock",    "radius-server", "aaa",    "loop-protect", "access",     "logging",
      "shutdown", "hostname"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// `n` counts from 1 and must be within the port count; callers check it.
std::string port_json(const SwitchState& s, int n) {
  const PortState& p = s.ports[n - 1];
  // The comparison is with upper case because "set poe mosfets" stores its mode in upper case.
  bool on = p.poe != "OFF";
  std::string counters;
  for (std::size_t i = 0; i < p.counters.size(); ++i) {
    counters += fmt::format("{}{}", i ? "," : "", p.counters[i]);
  }
  // Most numbers are sent as JSON strings, while the Counters array holds bare numbers. The link
  // is "Up" only if the test has set it up and no "shutdown" is in force, and power reads 0.0
  // while the output is off.
  return fmt::format(
      "{{\"Number\":\"{}\",\"Link\":\"{}\",\"Flow_Control\":{},\"SFP_Vendor\":{},\"PoE\":{},"
      "\"Power\":\"{:.1f}\",\"TxPackets\":\"{}\",\"TxOctets\":\"{}\",\"TxErrors\":\"{}\","
      "\"RxPackets\":\"{}\",\"RxOctets\":\"{}\",\"RxErrors\":\"{}\",\"SensorAPower\":\"0.0\","
      "\"SensorBPower\":\"0.0\",\"Counters\":[{}]}}",
      n, p.link_up && !p.shutdown ? "Up" : "Down", json_text(p.flow_control),
      json_text(p.sfp_vendor), json_text(p.poe), on ? p.power_watts : 0.0, p.tx_packets,
      p.tx_octets, p.tx_errors, p.rx_packets, p.rx_octets, p.rx_errors, counters);
}

std::string lacp_json(int n) {
  return fmt::format(
      "{{\"Port\":{},\"AID\":0,\"SID\":0,\"Priority\":32768,\"Received\":0,\"Transmitted\":0,"
      "\"Unknowns\":0,\"Illegals\":0,\"Port_State\":\"Not active\"}}",
      n);
}

int fan_rpm(const SwitchState& s, std::size_t fan) {
  if (fan >= s.fan_kinds.size()) return 0;
  // A fan turns only if "fans init" named its own kind. Before any init the wanted kind is None,
  // and all fans read 0.
  FanKind want = s.fan_mode == "new"      ? FanKind::New
                 : s.fan_mode == "legacy" ? FanKind::Legacy
                                          : FanKind::None;
  if (want == FanKind::None || s.fan_kinds[fan] != want) return 0;
  // Multiplies before dividing, as 128 / 255 alone would be 0 in integers. Duty 128 at 6000 rpm
  // gives 768000 / 255 = 3011.
  return s.fan_full_rpm * s.fan_duty / 255;
}

std::string device_json(const SwitchState& s) {
  const DeviceStatus& d = s.device;
  std::string out = fmt::format(
      "{{\"board_24v\":{},\"board_48v\":{},\"board_3v\":{},\"cpu_temp\":{},\"board_temp\":{},"
      "\"board_temp_2\":{},\"phy1_temp\":{},\"phy2_temp\":{},\"phy3_temp\":{},\"fan_1_rpm\":{},"
      "\"fan_2_rpm\":{},\"fan_3_rpm\":{},\"ac_gnd_current\":{},\"board_dcdc_temp\":{}",
      json_number(d.board_24v), json_number(d.board_48v), json_number(d.board_3v), d.cpu_temp,
      d.board_temp, d.board_temp_2, d.phy1_temp, d.phy2_temp, d.phy3_temp, fan_rpm(s, 0),
      fan_rpm(s, 1), fan_rpm(s, 2), json_number(d.ac_gnd_current), json_number(d.board_dcdc_temp));
  // The value is already JSON text and goes in unquoted, so a test can supply a number, a string
  // or anything else.
  for (const auto& [name, value] : d.dcdc) out += fmt::format(",{}:{}", json_text(name), value);
  return out + "}";
}

std::string stp_text(const SwitchState& s) {
  std::string out = fmt::format(
      "Bridge ID      : {}\nRoot ID        : {}\nRoot PathCost  : {}\nMax Hops       : {}\n"
      "Interface  Role            State       Pri  PathCost\n",
      s.bridge_id, s.root_id, s.root_path_cost, s.max_hops);
  int copper = model_copper_ports(s.model_kind);
  for (int n = 1; n <= s.port_count(); ++n) {
    const PortState& p = s.ports[n - 1];
    // SFP ports are numbered from 1 again: with 12 copper ports, port 13 is shown as "10G 1/1".
    std::string where =
        n <= copper ? fmt::format("2.5G 1/{}", n) : fmt::format("10G 1/{}", n - copper);
    out += fmt::format("{:<10} {:<15} {:<11} {:<4} {}\n", where, p.stp_role, p.stp_state,
                       p.stp_priority, p.stp_path_cost);
  }
  return out;
}

// `port` counts from 1 and must be valid. The row starts with the interface name as the client
// typed it, and the four pairs follow in order.
std::string cable_text(const SwitchState& s, std::string_view ifname, int port) {
  const CableResult& r = s.ports[port - 1].cable;
  std::string out = "Interface  Pair A  Length  Pair B  Length  Pair C  Length  Pair D  Length\n";
  out += std::string(ifname);
  for (int i = 0; i < 4; ++i) out += fmt::format("  {}  {}", r.status[i], r.length[i]);
  return out + "\n";
}

// Replaces the password of an existing user, so adding a name twice leaves one entry.
void set_user(SwitchState& s, std::string_view name, std::string encrypted) {
  for (auto& u : s.users) {
    if (u.name == name) {
      u.encrypted = std::move(encrypted);
      return;
    }
  }
  s.users.push_back({std::string(name), std::move(encrypted)});
}

constexpr std::string_view kInvalid = "% Invalid command\n";

// Built-in commands that work in every mode. Nothing: not one of them.
std::optional<std::string> run_command(SwitchState& s, Answer& a, std::string_view line,
                                       const std::vector<std::string_view>& w) {
  // An empty string below means "done, nothing to print", while nullopt tells execute() to try
  // run_config(). Commands compared as a whole line need single spaces; those compared by words
  // accept extra blanks.
  const int count = s.port_count();
  if (line == "boot counter show") return fmt::format("zp8_bootcounter={}\n", s.boot_counter);
  if (line == "boot counter clear") {
    s.boot_counter = 0;
    return "";
  }
  if (line == "show user-privilege") {
    std::string out;
    for (const auto& u : s.users) {
      out += fmt::format("username {} privilege 15 password encrypted {}\n", u.name, u.encrypted);
    }
    return out;
  }
  if (line == "show spanning-tree") return stp_text(s);
  if (starts(w, {"set", "poe"}) && w.size() == 5 && (w[2] == "leds" || w[2] == "mosfets")) {
    // The list is checked in full before anything changes, so a bad range leaves every port as it
    // was.
    auto ports = port_list(w[4], count);
    if (ports.empty()) return std::string("% Invalid port\n");
    for (int p : ports) {
      if (w[2] == "leds") {
        s.ports[p - 1].led = std::string(w[3]);
      } else {
        // Stored in upper case because port_json() tests for "OFF"; the LED value above is kept as
        // typed.
        s.ports[p - 1].poe = upper(w[3]);
      }
    }
    return "";
  }
  if (starts(w, {"ocp", "port", "clear"}) && w.size() == 4) {
    auto ports = port_list(w[3], count);
    if (ports.empty()) return std::string("% Invalid port\n");
    for (int p : ports) s.ports[p - 1].overcurrent = false;
    return "";
  }
  if (starts(w, {"clear", "port", "counters"}) && w.size() == 4) {
    auto ports = port_list(w[3], count);
    if (ports.empty()) return std::string("% Invalid port\n");
    for (int p : ports) {
      PortState& ps = s.ports[p - 1];
      ps.tx_packets = ps.tx_octets = ps.tx_errors = ps.rx_packets = ps.rx_octets = ps.rx_errors = 0;
      // Sets the values to zero but keeps their number, so the Counters array in the JSON keeps
      // its length.
      std::fill(ps.counters.begin(), ps.counters.end(), 0u);
    }
    return "";
  }
  if (starts(w, {"get", "all", "ports", "status", "withpower"})) {
    std::string out = "[";
    for (int n = 1; n <= count; ++n) out += (n > 1 ? "," : "") + port_json(s, n);
    return out + "]\n";
  }
  if (line == "get all ports lacp") {
    std::string out = "[";
    for (int n = 1; n <= count; ++n) out += (n > 1 ? "," : "") + lacp_json(n);
    return out + "]\n";
  }
  if (line == "get device status") return device_json(s) + "\n";
  if (starts(w, {"get", "ports"}) && w.size() == 3) {
    auto n = number(w[2]);
    if (!n || *n < 1 || *n > count) return std::string("% Invalid port\n");
    return port_json(s, static_cast<int>(*n)) + "\n";
  }
  if (starts(w, {"get", "port", "detail"}) && w.size() == 4) {
    auto n = number(w[3]);
    if (!n) return std::string(kInvalid);
    return fmt::format("{{\"Port\":{},\"Detail\":\"simulated\"}}\n", *n);
  }
  if (starts(w, {"veriphy"})) {
    // The keyword is optional: the interface starts at word 2 in "veriphy int GigabitEthernet 1/5"
    // and at word 1 without "int".
    std::size_t at = w.size() > 1 && (w[1] == "int" || w[1] == "interface") ? 2 : 1;
    auto ref = parse_interface(s, w, at);
    if (!ref || ref->port == 0) return std::string("% Invalid interface\n");
    return cable_text(s, ref->context, ref->port);
  }
  if (line == "mac vendors load") return "";
  if (line == "mac table dump") {
    // Only a request: the file itself is produced by write_mac_table(), which is not called from
    // here.
    a.write_mac_table = true;
    return "";
  }
  if (starts(w, {"fans", "init"}) && w.size() == 3 && (w[2] == "new" || w[2] == "legacy")) {
    s.fan_mode = std::string(w[2]);
    return "";
  }
  if (starts(w, {"fans", "set"}) && w.size() == 3) {
    auto d = number(w[2]);
    // fan_rpm() divides by 255, so this upper limit is exactly full speed.
    if (!d || *d < 0 || *d > 255) return std::string("% Invalid duty\n");
    s.fan_duty = static_cast<int>(*d);
    return "";
  }
  if (starts(w, {"firmware", "upgrade"}) && w.size() >= 3) {
    // Recorded before the source is checked, so tests also see requests that are refused.
    s.firmware_requests.emplace_back(rest_after(line, 2));
    if (!w[2].starts_with("http://")) return std::string("% Unsupported source\n");
    a.fetch_url = std::string(w[2]);
    return "";
  }
  if (line == "firmware swap") {
    // Switches between image 0 and image 1.
    s.active_image ^= 1;
    return "";
  }
  if (line == "reload cold") {
    ++s.reloads;
    return "";
  }
  if (starts(w, {"set", "soc", "phy"}) || starts(w, {"dcdc"}) || starts(w, {"discovery"})) {
    // These lines go under "global" in every mode, even while an interface is selected.
    if (s.keep_history) s.running_config["global"].emplace_back(line);
    return "";
  }
  return std::nullopt;
}

// Lines of the configuration modes.
std::optional<std::string> run_config(SwitchState& s, Conversation& c, std::string_view line,
                                      const std::vector<std::string_view>& w) {
  // w[0] is valid because execute() has already returned for blank lines. A new interface can be
  // chosen directly from another one, without "exit" in between; a bad name leaves mode and
  // context unchanged.
  if (w[0] == "int" || w[0] == "interface") {
    auto ref = parse_interface(s, w, 1);
    if (!ref) return std::string("% Invalid interface\n");
    c.mode = Mode::Interface;
    c.context = ref->context;
    return "";
  }
  if (!is_config_word(w[0])) return std::nullopt;
  if (starts(w, {"no", "interface", "vlan"}) && w.size() == 4) {
    // The key has the form that parse_interface() builds for a VLAN, so this drops the lines
    // collected for it. The "no interface" line itself is still recorded below.
    s.running_config.erase("vlan " + std::string(w[3]));
  }
  if (c.mode == Mode::Config && line == "spanning-tree aggregation") {
    c.mode = Mode::StpAggregation;
  }
  if (starts(w, {"username"}) && w.size() >= 6 && w[2] == "privilege" && w[4] == "password") {
    // A plain password runs to the end of the line and may contain spaces, so it is taken from
    // `line`. An encrypted one is a single word, hence the test for exactly seven words.
    if (w[5] == "unencrypted") {
      set_user(s, w[1], encrypt(rest_after(line, 6)));
    } else if (w[5] == "encrypted" && w.size() == 7) {
      set_user(s, w[1], std::string(w[6]));
    } else {
      return std::string(kInvalid);
    }
  }
  if (starts(w, {"no", "username"}) && w.size() == 3) {
    std::erase_if(s.users, [&](const UserEntry& u) { return u.name == w[2]; });
  }
  if (c.mode == Mode::Interface && (line == "shutdown" || line == "no shutdown")) {
    // A VLAN context has no port, so there the line is only recorded.
    if (auto p = port_of_context(s, c.context)) s.ports[*p - 1].shutdown = line == "shutdown";
  }
  if (s.keep_history) {
    // Lines of the spanning-tree aggregation mode count as global, because only interface mode has
    // a key of its own.
    const std::string key = c.mode == Mode::Interface ? c.context : std::string("global");
    s.running_config[key].emplace_back(line);
  }
  return "";
}

}  // namespace

// The names end up in the transcript. The return after the switch covers a value outside the enum.
const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::Exec:
      return "exec";
    case Mode::Config:
      return "config";
    case Mode::Interface:
      return "config-if";
    case Mode::StpAggregation:
      return "config-stp-aggr";
  }
  return "";
}

void record_line(SwitchState& state, const Conversation& conv, std::string_view line,
                 std::FILE* transcript_file) {
  // With neither a history nor a file there is nothing to keep, so no entry is built for the line.
  if (!state.keep_history && transcript_file == nullptr) return;
  // Takes the mode as it is at the time of the call. Called after execute(), it would show the
  // mode that the line switched to, not the one it was entered in.
  TranscriptEntry e{conv.id, conv.user, mode_name(conv.mode), std::string(line),
                    std::chrono::system_clock::now()};
  if (transcript_file != nullptr) {
    std::string text = fmt::format("{} {} {} {}\n", e.connection, text::escape_controls(e.user),
                                   e.mode, text::escape_controls(e.line));
    std::fputs(text.c_str(), transcript_file);
    // Flushed for each line, so the file can be followed while the program runs and keeps its
    // lines if the process is killed.
    std::fflush(transcript_file);
  }
  if (state.keep_history) state.transcript.push_back(std::move(e));
}

Answer execute(SwitchState& s, Conversation& c, std::string_view line) {
  Answer a;
  auto w = words(line);
  if (w.empty()) return a;
  // Leaves one level: an interface or aggregation returns to config, config to exec, and exec asks
  // for the connection to be closed. "end" below goes to exec from anywhere and never closes.
  if (w.size() == 1 && w[0] == "exit") {
    switch (c.mode) {
      case Mode::Exec:
        a.close = true;
        break;
      case Mode::Config:
        c.mode = Mode::Exec;
        break;
      case Mode::Interface:
      case Mode::StpAggregation:
        c.mode = Mode::Config;
        break;
    }
    return a;
  }
  if (w.size() == 1 && w[0] == "end") {
    c.mode = Mode::Exec;
    return a;
  }
  if ((w[0] == "conf" || w[0] == "configure") && w.size() == 2 &&
      (w[1] == "t" || w[1] == "terminal")) {
    c.mode = Mode::Config;
    return a;
  }
  // Tried before the configuration lines, so commands such as "set poe" work in every mode and
  // don't change it.
  if (auto out = run_command(s, a, line, w)) {
    a.output = std::move(*out);
    return a;
  }
  // In exec mode a configuration line such as "mtu 1500" is therefore answered as invalid.
  if (c.mode != Mode::Exec) {
    if (auto out = run_config(s, c, line, w)) {
      a.output = std::move(*out);
      return a;
    }
  }
  s.unrecognised.emplace_back(line);
  a.output = kInvalid;
  return a;
}

void write_mac_table(const SwitchState& s) {
  // Leaves a file from an earlier dump in place.
  if (s.mac_file == MacFile::Skip) return;
  std::string doc = "{\"MACTable\":[";
  for (std::size_t i = 0; i < s.mac_entries.size(); ++i) {
    const MacEntry& e = s.mac_entries[i];
    doc += fmt::format(
        "{}{{\"MAC\":{},\"Port\":{},\"VLAN_ID\":{},\"Manufacturer\":{},\"Last_IP\":{}}}",
        i ? "," : "", json_text(e.mac), json_text(e.port), e.vlan, json_text(e.manufacturer),
        json_text(e.last_ip));
  }
  doc += "]}";
  // Half of the document never has its closing brackets. Even the empty table is cut from
  // {"MACTable":[]} to {"MACTa.
  if (s.mac_file == MacFile::Malformed) doc.resize(doc.size() / 2);
  const std::string path = platform::path("/tmp/mactable.json");
  // Written under another name in the same directory and then renamed, so that a reader polling
  // for the file never finds it partly written.
  const std::string tmp = path + ".part";
  {
    // The inner block closes the stream, and so flushes it, before the rename. If opening the file
    // failed, the return skips the rename and an older table stays.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << doc;
    if (!f) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
}

void reset_board(SwitchState& s, int model_kind, std::string_view admin_password) {
  s.model_kind = model_kind;
  // Every port starts again from its defaults. This must come before the loop, since port_count()
  // is the size of this vector.
  s.ports.assign(static_cast<std::size_t>(model_ports(model_kind)), PortState{});
  // Runs over the SFP ports only: 13 and 14 on a 14-port model, none where all ports are copper.
  for (int n = model_copper_ports(model_kind) + 1; n <= s.port_count(); ++n) {
    s.ports[n - 1].sfp_vendor = "Acme Optics";
    s.ports[n - 1].stp_path_cost = 2000;
  }
  // Drops all other users. State not named in this function, such as fan mode, duty and MAC
  // entries, is kept.
  s.users = {{"admin", encrypt(admin_password)}};
  s.fan_kinds.assign(static_cast<std::size_t>(model_fans(model_kind)), FanKind::New);
}

// 256 selects SHA-256 and any other value SHA-512, giving 64 or 128 hex digits.
std::string sha_hex(std::string_view data, int bits) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, bits == 256 ? EVP_sha256() : EVP_sha512(),
             nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string encrypt(std::string_view password) { return sha_hex(password, 512); }

int model_ports(int kind) { return kind == 4 ? 8 : kind == 5 ? 6 : 14; }
// The difference from model_ports() has to be 0 or 2, because sfp_port() assumes two cages: kind 4
// has 8 - 6 = 2, kind 5 has none, the others 14 - 12 = 2.
int model_copper_ports(int kind) { return kind == 4 ? 6 : kind == 5 ? 6 : 12; }
int model_fans(int kind) { return kind == 0 ? 3 : kind >= 4 ? 1 : 2; }

// Built from the transcript, so it is empty when keep_history is off.
std::vector<std::string> SwitchState::lines() const {
  std::vector<std::string> out;
  out.reserve(transcript.size());
  for (const auto& e : transcript) out.push_back(e.line);
  return out;
}

int SwitchState::copper_ports() const { return model_copper_ports(model_kind); }

bool Match::matches(std::string_view line) const {
  // A prefix is compared by characters, not words: "show" also matches "shower", and an empty
  // prefix matches every line.
  return kind == Kind::Exact ? line == text : line.starts_with(text);
}

}  // namespace quarvel::fake_switch
