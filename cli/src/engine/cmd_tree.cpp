/*
 * Builds a mode's command tree from flat rows and matches typed lines against it. build_tree
 * splits each row's command into words and build_level nests the rows by shared prefix;
 * CmdMap::walk then takes one word per level, and make_match copies the node it ends on into a
 * CmdMatch. candidates and search start the same walk and differ in whether hidden nodes can be
 * seen. The nodes hold views of the rows' texts, so those texts must outlive the tree.
 */
#include "engine/cmd_tree.hpp"

#include "engine/words.hpp"

namespace quarvel::cli {

namespace {

// The word of one level and the rest of its line.
struct LevelSplit {
  std::string_view word;
  std::optional<std::string_view> rest;
};

bool has_blank(std::string_view text) { return text.find(' ') != std::string_view::npos; }

// Only one blank is consumed after the word: "port  3" gives "port" and " 3". "vlan " gives "vlan"
// and an empty rest, which differs from no rest at all: walk descends on the first and stops on
// the second.
LevelSplit split_level(std::string_view line) {
  if (!has_blank(line)) return {line, std::nullopt};
  const std::string_view remainder = trim_start(line);
  const auto blank = remainder.find(' ');
  if (blank == std::string_view::npos) return {remainder, std::nullopt};
  return {remainder.substr(0, blank), remainder.substr(blank + 1)};
}

CmdMatch make_match(const CmdNode& node, std::string_view args) {
  return CmdMatch{
      .name = std::string(node.name),
      .help = std::string(node.help),
      .path = std::string(node.path),
      .args = std::string(args),
      .handler = node.handler.fn,
      .no_handler = node.no_handler.fn,
      .no_allowed = node.no_allowed,
      .kind = node.kind,
      .no_kind = node.no_kind,
      .secret = node.secret,
  };
}

std::vector<std::string_view> words_of(std::string_view command) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const auto blank = command.find(' ', start);
    // After the last blank the count is npos minus start, which substr cuts to the end of the
    // text. Two blanks in a row would give an empty word.
    words.push_back(command.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return words;
}

struct RowWords {
  const TreeRow* row;
  std::vector<std::string_view> words;
};

// Takes the rows that begin with the prefix and are exactly one word longer, then recurses with
// their words as the next prefix. With the prefix "show", "show vlan" becomes a child while "show"
// and "show vlan all" are passed over. A row whose parent has no row is never reached and drops
// out without a message.
std::shared_ptr<const ChildMap> build_level(const std::vector<RowWords>& rows,
                                            std::span<const std::string_view> prefix) {
  auto map = std::make_shared<ChildMap>();
  for (const auto& [row, words] : rows) {
    if (words.size() != prefix.size() + 1 ||
        !std::equal(prefix.begin(), prefix.end(), words.begin())) {
      continue;
    }
    map->push_back(CmdNode{
        .key = words.back(),
        .name = words.back(),
        .help = row->help,
        .path = row->stored_path.empty() ? row->command : row->stored_path,
        .handler = row->handler,
        .no_handler = row->no_handler,
        .children = build_level(rows, words),
        .kind = row->kind,
        .no_kind = row->no_kind,
        .hidden = row->hidden,
        .no_allowed = row->no_handler.fn != &not_implemented,
        .secret = row->secret,
    });
  }
  return map;
}

}  // namespace

void not_implemented(CmdArg arg) { arg.out.write("\nNot implemented\n\n"); }

void incomplete_command(CmdArg arg) { arg.out.write("\n Incomplete Command\n\n"); }

std::vector<CmdMatch> CmdMap::walk(std::shared_ptr<const ChildMap> node, std::string_view line,
                                   bool line_has_blank, bool exec, unsigned depth) const {
  const auto [word, rest] = split_level(line);

  // "no" followed by anything is the "no" form of the command that follows it.
  if (depth == 0 && word == "no" && rest) {
    // Depth 1 makes a second "no" an ordinary word.
    return walk(root(), *rest, has_blank(trim_start(*rest)), exec, 1);
  }

  const std::string_view needle = trim(word);
  std::vector<const CmdNode*> found;
  for (const CmdNode& entry : *node) {
    if (!exec && entry.hidden) continue;
    // An empty needle is contained in every key, so an empty line, or "show " after its descent,
    // selects the whole level.
    if (entry.key.find(needle) != std::string_view::npos) found.push_back(&entry);
  }

  std::vector<CmdMatch> result;
  if (found.size() == 1) {
    const CmdNode& only = *found.front();
    if (!only.children->empty() && line_has_blank && rest) {
      // If the next word matches nothing below, the result stays empty; the parent is not run with
      // that word as its argument.
      result = walk(only.children, *rest, has_blank(*rest), exec, depth + 1);
    } else {
      result.push_back(make_match(only, rest.value_or("")));
    }
  } else {
    for (const CmdNode* entry : found) result.push_back(make_match(*entry, rest.value_or("")));
  }

  // A word typed in full wins over the keys that merely contain it.
  if (result.size() >= 2) {
    // With the keys "port" and "portal", typing "port" finds both and keeps the first.
    const std::string_view typed = first_word(trim(line));
    for (auto& match : result) {
      if (match.name == typed) {
        CmdMatch chosen = std::move(match);
        result.clear();
        result.push_back(std::move(chosen));
        break;
      }
    }
  }
  return result;
}

std::vector<CmdMatch> CmdMap::candidates(std::string_view line) const {
  return walk(root(), line, has_blank(line), false, 0);
}

std::vector<CmdMatch> CmdMap::search(std::string_view line, bool exec) const {
  return walk(root(), line, has_blank(line), exec, 0);
}

bool is_no_form(std::string_view line) { return first_word(trim_start(line)) == "no"; }

std::shared_ptr<const ChildMap> build_tree(std::span<const TreeRow> rows) {
  std::vector<RowWords> split;
  split.reserve(rows.size());
  for (const TreeRow& row : rows) split.push_back({&row, words_of(row.command)});
  return build_level(split, {});
}

}  // namespace quarvel::cli
