#pragma once

// The command trees of the command modes and the matcher that reads them.
//
// A tree is a hierarchy of children maps, one word per level. Typed words match by
// substring (a word selects every key at its level that contains it); a line descends
// only while each word selects exactly one command, and the text after the last
// selected word becomes that command's argument text.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/cli_mode.hpp"
#include "engine/output.hpp"

namespace quarvel::cli {

struct Session;

// Which argument a command function takes; the codes are part of the tree data.
enum class ParamKind : uint8_t {
  Word = 0,
  Terminal = 1,
  WordAndState = 2,
  ModeContext = 3,
  WordAndModeContext = 4,
  Text = 5,
  TextAndId = 6,
  NumberAndId = 7,
  Id = 8,
  Number = 9,
  OptionalNumber = 10,
  ApplyTarget = 11,
  ApplyTargetAndMode = 12,
  NoArg = 13,
};

// The argument values, one per ParamKind ("word" is the first word of the trimmed
// argument text, "text" all of it, "id" the current mode's entry number).
namespace arg {
struct Word {
  std::string word;
};
struct Terminal {
  Output& terminal;
};
struct WordAndState {
  std::string word;
  Session& state;
};
struct ModeContext {
  CliMode& previous;
  CliMode& current;
};
struct WordAndModeContext {
  std::string word;
  CliMode& previous;
  CliMode& current;
};
struct Text {
  std::string text;
};
struct TextAndId {
  std::string text;
  uint32_t id;
};
struct NumberAndId {
  int32_t number;
  uint32_t id;
};
struct Id {
  uint32_t id;
};
struct Number {
  int32_t number;
};
struct OptionalNumber {
  std::optional<int32_t> number;  // none for "NONE"
};
struct ApplyTarget {
  std::string target;
};
struct ApplyTargetAndMode {
  std::string target;
  CliMode& mode;
};
struct NoArg {};
}  // namespace arg

// The variant's index is the ParamKind code.
using ArgValue = std::variant<arg::Word, arg::Terminal, arg::WordAndState, arg::ModeContext,
                              arg::WordAndModeContext, arg::Text, arg::TextAndId, arg::NumberAndId,
                              arg::Id, arg::Number, arg::OptionalNumber, arg::ApplyTarget,
                              arg::ApplyTargetAndMode, arg::NoArg>;

// What a command function is given: its argument value and where its output goes.
struct CmdArg {
  ArgValue value;
  Output& out;

  ParamKind kind() const { return static_cast<ParamKind>(value.index()); }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }
};

// Every handler and "no" handler of the trees. It owns its argument, writes its own
// results and failures to `out`, and reports nothing to its caller.
using CommandFunction = void (*)(CmdArg);

// A command function with the name it is declared under (kept for checks of the
// trees against the naming rule).
struct NamedFunction {
  CommandFunction fn = nullptr;
  std::string_view name;
};
#define QUARVEL_CMD(function) \
  ::quarvel::cli::NamedFunction { &function, #function }

// Writes "\nNot implemented\n\n"; accepts every argument.
void not_implemented(CmdArg arg);
// Writes "\n Incomplete Command\n\n"; accepts every argument.
void incomplete_command(CmdArg arg);

struct CmdNode;
using ChildMap = std::vector<CmdNode>;  // keys unique within a map; order means nothing

struct CmdNode {
  std::string_view key;
  std::string_view name;
  std::string_view help;
  std::string_view path;  // written back into the line by Tab and Enter
  NamedFunction handler;
  NamedFunction no_handler;
  std::shared_ptr<const ChildMap> children;  // never null; empty for a leaf
  ParamKind kind = ParamKind::NoArg;
  ParamKind no_kind = ParamKind::NoArg;
  bool hidden = false;      // left out of completion and help, matched on Enter
  bool no_allowed = false;  // the "no" form is accepted
  bool secret = false;      // its argument is a secret: never echoed back or kept in history
};

// One matched command, with its own copies of the node's texts.
struct CmdMatch {
  std::string name;
  std::string help;
  std::string path;
  std::string args;  // the rest of the line after the matched word, as typed
  CommandFunction handler = nullptr;
  CommandFunction no_handler = nullptr;
  bool no_allowed = false;
  ParamKind kind = ParamKind::NoArg;
  ParamKind no_kind = ParamKind::NoArg;
  bool secret = false;
};

// The tree of one command mode.
class CmdMap {
 public:
  explicit CmdMap(std::shared_ptr<const ChildMap> root) : root_(std::move(root)) {}

  std::shared_ptr<const ChildMap> root() const { return root_; }

  // Matches `line` against `node`: the matcher's one level, recursing for the next
  // word. `exec` is false for completion and help, which skip hidden nodes.
  std::vector<CmdMatch> walk(std::shared_ptr<const ChildMap> node, std::string_view line,
                             bool has_blank, bool exec, unsigned depth) const;
  // The matches that '?' lists.
  std::vector<CmdMatch> candidates(std::string_view line) const;
  // The matches that Enter (exec true) and Tab (exec false) act on.
  std::vector<CmdMatch> search(std::string_view line, bool exec) const;

 private:
  std::shared_ptr<const ChildMap> root_;
};

// True when the first word of `line`, after leading white space, is exactly "no". The
// matcher treats "no" alone as an ordinary word, but Enter then refuses the line
// rather than run the positive form of whatever "no" happened to match.
bool is_no_form(std::string_view line);

// One node of a tree as the tree tables write it. The tables are constexpr: data in the
// program file rather than code that builds them at every start.
struct TreeRow {
  std::string_view command;  // the node's words joined by one blank
  std::string_view help;
  NamedFunction handler;
  ParamKind kind = ParamKind::NoArg;
  NamedFunction no_handler = QUARVEL_CMD(not_implemented);
  ParamKind no_kind = ParamKind::NoArg;
  std::string_view stored_path;  // when the path differs from `command`
  bool hidden = false;
  bool secret = false;

  // The "no" form; a node has one exactly when it names a no-handler.
  constexpr TreeRow no(NamedFunction function, ParamKind function_kind) const {
    TreeRow row = *this;
    row.no_handler = function;
    row.no_kind = function_kind;
    return row;
  }
  constexpr TreeRow path(std::string_view text) const {
    TreeRow row = *this;
    row.stored_path = text;
    return row;
  }
  constexpr TreeRow hide() const {
    TreeRow row = *this;
    row.hidden = true;
    return row;
  }
  constexpr TreeRow keep_secret() const {
    TreeRow row = *this;
    row.secret = true;
    return row;
  }
};

// Builds the children maps of a tree from its rows, parents before children; every
// row's parent words must be a row of their own. Returns the root map.
std::shared_ptr<const ChildMap> build_tree(std::span<const TreeRow> rows);

}  // namespace quarvel::cli
