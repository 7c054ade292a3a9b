// The tree data of every mode: sizes, flags, stored paths, and every node's command
// functions named by the naming rule (mode word, command words, "no" after the mode
// word), so no node points at a wrong or missing function.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "engine/cmd_tree.hpp"
#include "engine/trees.hpp"

namespace quarvel::cli {
namespace {

using M = ModeCode;

// Expected size of one mode's tree. Both tree tests loop over these entries, so adding or removing
// a command means changing the counts of its mode.
struct TreeShape {
  ModeCode mode;
  std::string_view word;  // the mode word of its command functions
  // Counts nodes at every depth, while roots counts only the first level. The port mode has 34 and
  // 23, so 11 of its nodes sit below another; vlan has 9 and 9, a flat tree.
  std::size_t nodes;
  std::size_t roots;
};

const TreeShape kShapes[] = {
    {M::Top, "top", 49, 16},
    {M::Config, "config", 116, 32},
    {M::Port, "port", 34, 23},
    {M::Vlan, "vlan", 9, 9},
    {M::QosRule, "qosrule", 10, 10},
    {M::MstiInstance, "msti", 12, 10},
    {M::AccessControl, "accesscontrol", 8, 8},
    {M::Watchdog, "watchdog", 15, 15},
    {M::Engineering, "engineering", 15, 15},
    {M::Apply, "apply", 7, 7},
};

// Every mode listed in kShapes needs a case here, because the tests dereference the result without
// a null check.
std::shared_ptr<const ChildMap> build(ModeCode mode) {
  switch (mode) {
    case M::Top:
      return build_top_mode_tree();
    case M::Config:
      return build_config_mode_tree();
    case M::Port:
      return build_port_mode_tree();
    case M::Vlan:
      return build_vlan_mode_tree();
    case M::QosRule:
      return build_qos_rule_mode_tree();
    case M::MstiInstance:
      return build_msti_mode_tree();
    case M::AccessControl:
      return build_accesscontrol_mode_tree();
    case M::Watchdog:
      return build_watchdog_mode_tree();
    case M::Engineering:
      return build_engineering_mode_tree();
    case M::Apply:
      return build_apply_mode_tree();
  }
  return nullptr;
}

// Every node with its command words.
void collect(const ChildMap& map, const std::string& prefix,
             std::vector<std::pair<std::string, const CmdNode*>>& out) {
  for (const CmdNode& node : map) {
    const std::string words =
        prefix.empty() ? std::string(node.key) : prefix + " " + std::string(node.key);
    // Keeps the node's address, not a copy, so the caller must hold the tree's root for as long as
    // it uses the list. A parent is listed before its children.
    out.emplace_back(words, &node);
    // A leaf ends the recursion by having an empty child map; the pointer itself must be set on
    // every node.
    collect(*node.children, words, out);
  }
}

// Builds the name the rule demands: "config" with "snmp-server community" gives
// config_snmp_server_community, and "top" with "ocp reset" and no_form gives top_no_ocp_reset.
std::string function_name(std::string_view word, std::string_view command, bool no_form) {
  std::string name(word);
  name += no_form ? "_no_" : "_";
  for (char c : command) name += (c == ' ' || c == '-') ? '_' : c;
  return name;
}

// Names that carry no mode word because several modes may share them, or because they only switch
// modes; the naming rule is not applied to these.
bool is_engine_function(std::string_view name) {
  static const std::set<std::string_view> kShared = {"not_implemented", "incomplete_command",
                                                     "clear_screen", "exit_mode", "end_mode"};
  return kShared.contains(name) || (name.starts_with("enter_") && name.ends_with("_mode"));
}

TEST(Trees, ShapeFlagsAndHandlerNames) {
  // Declared outside the loop so that a name met in one mode is still known when later modes are
  // checked.
  std::map<std::string_view, CommandFunction> by_name;
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(std::string(shape.word));
    const auto root = build(shape.mode);
    std::vector<std::pair<std::string, const CmdNode*>> nodes;
    collect(*root, "", nodes);
    EXPECT_EQ(nodes.size(), shape.nodes);
    EXPECT_EQ(root->size(), shape.roots);
    EXPECT_EQ(nodes.size(), mode_tree_rows(shape.mode).size()) << "a row without its parent";

    for (const auto& [words, node] : nodes) {
      SCOPED_TRACE(words);
      EXPECT_EQ(node->name, node->key);
      EXPECT_LT(node->name.size(), 23u);
      // The cast is needed because isupper is undefined for a negative char.
      EXPECT_TRUE(std::none_of(node->key.begin(), node->key.end(),
                               [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
      // Either form passes here; the next test fixes exactly which nodes store the trailing blank.
      EXPECT_TRUE(node->path == words || node->path == words + " ") << node->path;
      // A null function ends the whole test, not just this node, so later nodes and modes go
      // unchecked until it is set.
      ASSERT_NE(node->handler.fn, nullptr);
      ASSERT_NE(node->no_handler.fn, nullptr);

      // One name, one function, across all trees.
      for (const NamedFunction& f : {node->handler, node->no_handler}) {
        // emplace leaves an existing entry alone, so the comparison is with the function first
        // seen under this name.
        auto [it, added] = by_name.emplace(f.name, f.fn);
        EXPECT_EQ(it->second, f.fn) << f.name;
      }

      const std::string_view handler = node->handler.name;
      if (!is_engine_function(handler)) {
        EXPECT_EQ(handler, function_name(shape.word, words, false));
      }
      // The flag and the function must agree both ways: "no" is allowed exactly when a real
      // function stands behind it.
      EXPECT_EQ(node->no_allowed, node->no_handler.fn != &not_implemented);
      const std::string_view no_handler = node->no_handler.name;
      // The port mode borrows this function from the config mode, so its name starts with
      // config_no_ where the rule would ask for port_no_.
      if (no_handler != "not_implemented" &&
          !(shape.mode == M::Port && no_handler == "config_no_interface")) {
        EXPECT_EQ(no_handler, function_name(shape.word, words, true));
      }
      if (!node->no_allowed) {
        EXPECT_EQ(node->no_kind, ParamKind::NoArg);
      }
      // Words that only lead on have no command of their own.
      if (handler == "incomplete_command") {
        EXPECT_FALSE(node->children->empty());
      }
    }
  }
}

// Compares whole sets, so a flag that is lost fails as surely as one set by mistake.
TEST(Trees, HiddenNodesSecretsAndStoredPaths) {
  std::set<std::string> hidden, secret, blank_paths;
  for (const auto& shape : kShapes) {
    const auto root = build(shape.mode);
    std::vector<std::pair<std::string, const CmdNode*>> nodes;
    collect(*root, "", nodes);
    for (const auto& [words, node] : nodes) {
      // The mode word keeps equal command words of different modes apart in the sets.
      const std::string tag = std::string(shape.word) + ":" + words;
      if (node->hidden) hidden.insert(tag);
      if (node->secret) secret.insert(tag);
      if (node->path.ends_with(' ')) blank_paths.insert(tag);
    }
  }
  EXPECT_EQ(hidden,
            (std::set<std::string>{"top:go-to-engineering-mode", "top:log", "top:log verbosity",
                                   "top:service", "top:service fans tuning"}));
  EXPECT_EQ(secret, (std::set<std::string>{"config:credentials password", "config:radius secret",
                                           "config:snmp-server community"}));
  EXPECT_EQ(blank_paths,
            (std::set<std::string>{"top:firmware", "top:firmware upgrade", "top:log",
                                   "top:ocp reset", "top:service", "top:show log", "top:traceroute",
                                   "config:ntp timezones", "port:qos rxlimit", "port:qos txlimit",
                                   "engineering:capture_icli", "engineering:capture_icli_uds"}));
}

TEST(Trees, DefaultFunctionsWriteTheirTextForEveryArgument) {
  StringOutput out;
  CliMode a, b;
  not_implemented(CmdArg{arg::Terminal{out}, out});
  not_implemented(CmdArg{arg::ModeContext{a, b}, out});
  incomplete_command(CmdArg{arg::NoArg{}, out});
  incomplete_command(CmdArg{arg::Number{3}, out});
  // The output gathers over all four calls: each text ends in two newlines and the next opens with
  // one, hence three in a row between them.
  EXPECT_EQ(out.text(),
            "\nNot implemented\n\n\nNot implemented\n\n"
            "\n Incomplete Command\n\n\n Incomplete Command\n\n");
}

TEST(Trees, FlowControlNodeReachesItsOwnHandler) {
  // The node hands its handler the text with the port number, which the handler reads.
  StringOutput out;
  for (ModeCode mode : {M::Top, M::Config, M::Port, M::Vlan, M::QosRule, M::MstiInstance,
                        M::AccessControl, M::Watchdog, M::Engineering, M::Apply}) {
    for (const TreeRow& row : mode_tree_rows(mode)) {
      // Rows are picked by function name, in whichever mode they stand.
      if (row.handler.name.starts_with("port_flowcontrol")) {
        EXPECT_EQ(row.kind, ParamKind::TextAndId);
        // "sometimes" is neither on nor off, so the handler answers with its list of choices,
        // which shows that the call reached it.
        row.handler.fn(CmdArg{arg::TextAndId{"sometimes", 3}, out});
        EXPECT_EQ(out.take(), "\n Choose between <on,off>\n");
      }
    }
  }
}

}  // namespace
}  // namespace quarvel::cli
