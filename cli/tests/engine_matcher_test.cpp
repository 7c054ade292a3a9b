// The matcher against the mode trees: substring candidates, the exact-name
// preference, hidden nodes, the "no" form and the argument text of the match.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cmd_tree.hpp"
#include "engine/session.hpp"
#include "engine/trees.hpp"

namespace quarvel::cli {
namespace {

const ModeMaps& maps() {
  static const ModeMaps all = standard_mode_maps();
  return all;
}

std::vector<CmdMatch> search(ModeCode mode, std::string_view line, bool exec) {
  return maps().find(CliMode::of(mode))->search(line, exec);
}

std::vector<std::string> sorted_names(const std::vector<CmdMatch>& matches) {
  std::vector<std::string> names;
  for (const auto& match : matches) names.push_back(match.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct MatchCase {
  ModeCode mode;
  std::string line;
  bool exec;
  std::vector<std::string> names;  // sorted
  std::string args;                // of every match
  std::string path;                // of the single match, when checked
};

using M = ModeCode;

const std::vector<std::string> kTopVisibleRoots = {
    "calibrate", "clear", "cls",  "cmdline", "configure", "exit",      "firmware",
    "help",      "ocp",   "ping", "reload",  "show",      "traceroute"};

TEST(Matcher, SubstringExactNameHiddenAndNoForms) {
  const std::vector<MatchCase> cases = {
      // Empty needle: every visible root; hidden roots only when executing.
      {M::Top, "", false, kTopVisibleRoots, "", ""},
      {M::Top, "no ", false, kTopVisibleRoots, "", ""},
      // Substring of one key.
      {M::Top, "sh", true, {"show"}, "", "show"},
      {M::Top, "tat", true, {}, "", ""},
      {M::Top, "SHOW", true, {}, "", ""},
      // Descent, one word per level, blanks anywhere.
      {M::Top, "show status", true, {"status"}, "", "show status"},
      {M::Top, "   show    status", true, {"status"}, "", "show status"},
      {M::Top, "show status   ", true, {"status"}, "  ", "show status"},
      {M::Top, "show", true, {"show"}, "", "show"},
      {M::Top, "show interface", true, {"interface"}, "", "show interface"},
      {M::Top, "show interface ", true, {"statistics", "status"}, "", ""},
      {M::Top, "show interface stat", true, {"statistics", "status"}, "", ""},
      {M::Top, "show nothing", true, {}, "", ""},
      {M::Top, "sh lo  foo bar ", true, {"log"}, " foo bar ", "show log "},
      {M::Top, "ocp res 3", true, {"reset"}, "3", "ocp reset "},
      // Hidden nodes match on Enter only; nothing below them completes.
      {M::Top, "service show", false, {}, "", ""},
      {M::Top, "service show", true, {"show"}, "", "service show"},
      {M::Top, "serv", false, {}, "", ""},
      {M::Top, "go-to-engineering-mode", false, {}, "", ""},
      {M::Top, "go-to-engineering-mode", true, {"go-to-engineering-mode"}, "", ""},
      {M::Top, "log verbosity debug", true, {"verbosity"}, "debug", "log verbosity"},
      // Exact-name preference, also one level down.
      {M::AccessControl, "ip 10.0.0.1", true, {"ip"}, "10.0.0.1", "ip"},
      {M::Engineering, "icli", true, {"icli"}, "", "icli"},
      {M::Engineering, "capture_icli a,b", true, {"capture_icli"}, "a,b", "capture_icli "},
      {M::Engineering, "capture", true, {"capture_icli", "capture_icli_uds"}, "", ""},
      {M::Config, "https-server port 443", true, {"port"}, "443", "https-server port"},
      {M::Config, "https-server http", true, {"allow-http", "http_port"}, "", ""},
      {M::Config, "ntp zone UTC", true, {"zone"}, "UTC", "ntp zone"},
      {M::Port, "poe 24V", true, {"poe"}, "24V", "poe"},
      // Several candidates: none is descended into, all share the rest of the line.
      {M::Port, "po 1 2", true, {"poe", "poe_smart", "power"}, "1 2", ""},
      {M::Config, "ip x", true, {"ipv4", "ipv6"}, "x", ""},
      // The "no" form restarts at the root one level deeper.
      {M::Port, "no shutdown", true, {"shutdown"}, "", "shutdown"},
      {M::Port, "  no   interface 3", true, {"interface"}, "3", "interface"},
      {M::Watchdog, "no enable", true, {"enable"}, "", "enable"},
      // "no" alone is an ordinary word.
      {M::Port, "no", true, {"dhcpsnooping"}, "", "dhcpsnooping"},
      {M::Watchdog, "no", true, {"notify"}, "", "notify"},
      {M::Top, "no", true, {}, "", ""},
      // A word with children followed by a word none of them holds.
      {M::Config, "stp nothing", true, {}, "", ""},
      {M::Config, "stp", true, {"stp"}, "", "stp"},
      {M::Config, "show", true, {}, "", ""},
      {M::Config, "ex", true, {"exit"}, "", "exit"},
      {M::Config, "cl", true, {"clear", "cls"}, "", ""},
      {M::Config, "ssh-server keys", true, {"keys"}, "", "ssh-server keys"},
      {M::Watchdog, "po none", true, {"port"}, "none", "port"},
      {M::Watchdog, "ho", true, {"host", "show"}, "", ""},
      {M::Vlan, "na", true, {"enable", "name"}, "", ""},
      {M::Apply, "rev", true, {"revert"}, "", "revert"},
      {M::Engineering, "model", true, {"get_switch_model"}, "", "get_switch_model"},
      {M::Config, "stp msti 3", true, {"msti_instance"}, "3", "stp msti_instance"},
      {M::MstiInstance, "port priority 3 128", true, {"priority"}, "3 128", "port priority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " line \"" << c.line
                                    << "\" exec " << c.exec);
    auto expected = c.names;
    std::sort(expected.begin(), expected.end());
    const auto matches = search(c.mode, c.line, c.exec);
    EXPECT_EQ(sorted_names(matches), expected);
    for (const auto& match : matches) EXPECT_EQ(match.args, c.args);
    if (matches.size() == 1 && !c.path.empty()) {
      EXPECT_EQ(matches.front().path, c.path);
    }
  }
}

TEST(Matcher, CandidatesListWhatHelpShows) {
  const CmdMap& port = *maps().find(CliMode::of(M::Port));
  EXPECT_EQ(sorted_names(port.candidates("lag ")),
            (std::vector<std::string>{"key", "priority", "role", "timeout"}));
  EXPECT_EQ(port.candidates("").size(), 23u);
  // Each of several matches carries its own node's "no" form.
  const auto top = search(M::Top, "service ", true);
  ASSERT_EQ(top.size(), 6u);
  for (const auto& match : top) {
    EXPECT_EQ(match.no_allowed, match.name != "show") << match.name;
    EXPECT_EQ(match.no_allowed, match.no_handler != &not_implemented) << match.name;
  }
}

TEST(Matcher, EveryNodeIsReachedByItsOwnWords) {
  for (ModeCode mode : {M::Top, M::Config, M::Port, M::Vlan, M::QosRule, M::MstiInstance,
                        M::AccessControl, M::Watchdog, M::Engineering, M::Apply}) {
    for (const TreeRow& row : mode_tree_rows(mode)) {
      SCOPED_TRACE(std::string(row.command));
      const auto matches = search(mode, row.command, true);
      ASSERT_EQ(matches.size(), 1u);
      EXPECT_EQ(matches.front().handler, row.handler.fn);
      EXPECT_EQ(matches.front().path, row.stored_path.empty() ? row.command : row.stored_path);
    }
  }
}

}  // namespace
}  // namespace quarvel::cli
