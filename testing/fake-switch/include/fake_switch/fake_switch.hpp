#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The switch-application simulator: a Unix-socket ICLI server for tests and the demo run.
//
// Conventions on the wire: after the login block it writes "# "; every input line L is
// answered with the echo "L\n", the output lines (each ended by "\n") and "# "; a
// top-level "exit" is echoed and closes the connection. All lines of one read are
// answered in one write unless another WriteMode is chosen.
namespace quarvel::fake_switch {

using Millis = std::chrono::milliseconds;

// Which input lines a scripted reply serves.
struct Match {
  enum class Kind { Exact, Prefix };
  Kind kind = Kind::Exact;
  std::string text;

  static Match exact(std::string text) { return {Kind::Exact, std::move(text)}; }
  static Match prefix(std::string text) { return {Kind::Prefix, std::move(text)}; }
  bool matches(std::string_view line) const;
};

enum class Fault {
  None,
  NoReply,      // answer nothing from this line on, keep reading, never close
  EofMidReply,  // write the echo and the first half of the output, then close
  StalePrompt,  // write an extra "\n# " after the reply
};

struct Reply {
  // The bytes written between the echo and the prompt, as they are (a missing final
  // "\n" is added). Nothing: the built-in command answers and changes the state.
  std::optional<std::string> output;
  Millis delay{0};  // wait this long before answering the line
  Fault fault = Fault::None;
  int times = -1;  // how many matching lines this entry serves; -1: every one

  Reply() = default;
  explicit Reply(std::string text) : output(std::move(text)) {}
  Reply after(Millis d) const { return with_field(&Reply::delay, d); }
  Reply with(Fault f) const { return with_field(&Reply::fault, f); }
  Reply only(int n) const { return with_field(&Reply::times, n); }

 private:
  template <class T>
  Reply with_field(T Reply::*field, T value) const {
    Reply r = *this;
    r.*field = value;
    return r;
  }
};

enum class WriteMode {
  Coalesced,  // all lines of one read answered in one write
  PerLine,    // one write per line, `write_pause` apart
  Piecewise,  // echo, each output line and the prompt as writes of their own
};

enum class FanKind { None, New, Legacy };

struct CableResult {
  std::string status[4] = {"OK", "OK", "OK", "OK"};
  std::string length[4] = {"12", "12", "12", "12"};
};

struct PortState {
  // Driven by commands.
  std::string led = "off";
  std::string poe = "OFF";  // mode of "set poe mosfets", upper case
  bool overcurrent = false;
  bool shutdown = false;
  // Set by tests.
  bool link_up = true;
  std::string flow_control = "Off";
  std::string sfp_vendor;
  double power_watts = 4.2;  // shown while the output is on
  std::uint64_t tx_packets = 1200, tx_octets = 153600, tx_errors = 0;
  std::uint64_t rx_packets = 1100, rx_octets = 140800, rx_errors = 0;
  std::vector<std::uint32_t> counters = {0, 0, 0, 0};
  std::string stp_role = "DesignatedPort", stp_state = "Forwarding";
  int stp_priority = 128, stp_path_cost = 20000;
  CableResult cable;
};

struct UserEntry {
  std::string name;
  std::string encrypted;
};

struct MacEntry {
  std::string mac;
  std::string port;
  std::int64_t vlan = 1;  // may be negative to reproduce a bad file
  std::string manufacturer;
  std::string last_ip;
};

enum class MacFile { Write, Skip, Malformed };

struct DeviceStatus {
  double board_24v = 24.1, board_48v = 52.0, board_3v = 3.3;
  int cpu_temp = 48, board_temp = 41, board_temp_2 = 39;
  int phy1_temp = 55, phy2_temp = 54, phy3_temp = 53;
  double ac_gnd_current = 0.003, board_dcdc_temp = 44.5;
  // Optional "DCDC_..." members: name and JSON value text, in order.
  std::vector<std::pair<std::string, std::string>> dcdc;
};

// One "firmware upgrade http://..." fetch.
struct FirmwareFetch {
  std::string url;
  int status = 0;  // HTTP status; 0 when no answer came
  std::size_t size = 0;
  std::string sha256;  // lower-case hex of the body
  std::string error;   // why no answer came
};

struct TranscriptEntry {
  int connection = 0;
  std::string user;
  std::string mode;  // "exec", "config", "config-if", "config-stp-aggr", "telnet"
  std::string line;
  std::chrono::system_clock::time_point time;
};

// Everything the simulator knows. Tests read it through snapshot()/wait_for() and
// change it through update(); a change of model_kind rebuilds ports, users and fans.
struct SwitchState {
  // How replies are written.
  std::string prompt = "# ";
  WriteMode write_mode = WriteMode::Coalesced;
  Millis write_pause{20};
  bool close_at_accept = false;    // accept, then close at once
  bool close_after_login = false;  // read the login block, then close
  Millis execute_delay{0};         // a new connection's lines run this late
  // Bytes a second that each connection's input is read at (0: as fast as it comes), for
  // a switch application slower than its clients.
  std::size_t read_rate = 0;

  // The board.
  int model_kind = 1;
  std::vector<PortState> ports;  // port n at index n-1, including the SFP ports
  std::vector<UserEntry> users;
  std::uint32_t boot_counter = 0;
  DeviceStatus device;
  std::string fan_mode;  // "", "new" or "legacy"
  int fan_duty = 0;
  std::vector<FanKind> fan_kinds;
  int fan_full_rpm = 6000;
  std::string bridge_id = "32768.00-11-22-33-44-55";
  std::string root_id = "32768.00-11-22-33-44-55";
  int root_path_cost = 0, max_hops = 20;
  std::vector<MacEntry> mac_entries;
  MacFile mac_file = MacFile::Write;
  Millis mac_write_delay{0};
  int active_image = 0;
  int reloads = 0;
  std::vector<std::string> firmware_requests;  // texts of "firmware upgrade"
  std::vector<FirmwareFetch> fetches;          // finished HTTP fetches, oldest first

  // Whether received lines are kept below, for tests that read them. The program keeps
  // none (nobody can read them there): its memory and line rate stay those of one apply.
  bool keep_history = true;
  // Apply lines by context: "global" or the interface ("2.5GigabitEthernet 1/5", "vlan 10").
  std::map<std::string, std::vector<std::string>> running_config;
  std::vector<TranscriptEntry> transcript;
  std::vector<std::string> unrecognised;
  int open_connections = 0;
  int accepted_connections = 0;

  // The received command lines, in order, without the login blocks.
  std::vector<std::string> lines() const;
  // The copper port count and the port count including the SFP ports.
  int copper_ports() const;
  int port_count() const { return static_cast<int>(ports.size()); }
};

struct Options {
  std::string socket_path{};  // empty: "/var/run/icli.socket" under the platform root
  int model_kind = 1;
  // The password of the built-in "admin" user; its encrypted form is encrypt(password).
  std::string provisioning_password = "admin";
  std::string transcript_file{};  // append every received line here (empty: no file)
};

// Lower-case hex SHA-512 of the password bytes: the simulator's encrypted form.
std::string encrypt(std::string_view password);

// Board facts by model kind: ports with SFP, copper ports, fans, SFP cage -> port.
int model_ports(int kind);
int model_copper_ports(int kind);
int model_fans(int kind);

class Server;
class FakeTelnetServer;

class FakeSwitch {
 public:
  // Binds the socket and starts serving on a thread of its own.
  explicit FakeSwitch(Options options = {});
  ~FakeSwitch();
  FakeSwitch(const FakeSwitch&) = delete;
  FakeSwitch& operator=(const FakeSwitch&) = delete;

  const std::string& socket_path() const { return options_.socket_path; }

  // Scripted replies are tried in the order added, before the built-in commands.
  void script(Match match, Reply reply);
  void script(Match match, std::string output) {
    script(std::move(match), Reply{std::move(output)});
  }
  void clear_script();

  SwitchState snapshot() const;
  void update(const std::function<void(SwitchState&)>& change);
  // Waits until `done` holds for the state (checked after every change).
  bool wait_for(const std::function<bool(const SwitchState&)>& done,
                Millis timeout = Millis(5000)) const;
  // Waits until at least `count` command lines have been received.
  bool wait_for_lines(std::size_t count, Millis timeout = Millis(5000)) const;
  std::vector<std::string> lines() const { return snapshot().lines(); }

  // Connection faults: stop listening but leave the socket file (ECONNREFUSED), remove
  // the socket file (ENOENT), or listen again. Each takes effect before it returns.
  void refuse_connections();
  void remove_socket();
  void accept_connections();
  // Answers the lines waiting out a scripted delay now: a long delay then holds a reply
  // until the test lets it go.
  void release_delayed();

 private:
  friend class Server;
  friend class FakeTelnetServer;

  struct ScriptEntry {
    Match match;
    Reply reply;
  };

  // Takes one use of the first scripted entry that matches (the mutex is held).
  std::optional<Reply> take_script(std::string_view line);

  Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  SwitchState state_;
  std::vector<ScriptEntry> script_;
  std::unique_ptr<Server> server_;
};

// Options of the loopback telnet server.
struct TelnetOptions {
  int iac_offers = 0;              // "IAC WILL <option>" sequences sent before the greeting
  bool close_before_exit = false;  // close after the first command's reply
  bool invalid_utf8 = false;       // put a 0xFF byte into every command reply
  bool silent = false;             // accept, read, never write
  // After the login: echo the first command, then write nothing more and never close.
  bool mute_after_echo = false;
  // "IAC WILL ECHO" with the password prompt (the server echoes from then on), "IAC
  // WONT ECHO" before the first command's reply.
  bool echo_from_password = false;
};

// A telnet front end on 127.0.0.1 with a port of its own, serving the same commands.
// Login: "\r\nUsername: ", "Password: ", then "\r\n# "; each command gets its echo, its
// output and "\r\n# "; "exit" closes. One connection at a time.
class FakeTelnetServer {
 public:
  FakeTelnetServer(FakeSwitch& sw, TelnetOptions options = {});
  ~FakeTelnetServer();
  FakeTelnetServer(const FakeTelnetServer&) = delete;
  FakeTelnetServer& operator=(const FakeTelnetServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The user and password lines received, in order.
  std::vector<std::string> logins() const;
  // The client's negotiations received, in order: "DO 1", "DONT 1", ...
  std::vector<std::string> negotiations() const;

 private:
  void run();
  void serve(int fd);

  FakeSwitch& switch_;
  TelnetOptions options_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> logins_;
  std::vector<std::string> negotiations_;
  std::thread thread_;
};

}  // namespace quarvel::fake_switch

namespace quarvel::fake_switch {

// Adds the scripted replies of a file: blocks of "= <command>" (exact) or "^ <prefix>",
// followed by the reply lines and a line holding only ".". Lines outside blocks that
// are empty or start with "#" are comments. Returns an error text on a malformed file.
std::optional<std::string> load_script(FakeSwitch& sw, const std::string& path);

}  // namespace quarvel::fake_switch
