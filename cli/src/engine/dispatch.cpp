/*
 * Acts on the edited line when Enter, Tab or '?' is pressed, using the tree of the session's
 * current mode. Enter goes on only with exactly one match: it writes the completed line back, then
 * run_command or run_no_form turns the argument text into the variant value that the node's kind
 * names, and call() runs the handler. The Outcome they return decides whether the line may enter
 * the history. Handlers can change the session's modes through references, so the prompt is
 * written after they return.
 */
#include "engine/dispatch.hpp"

#include <algorithm>

#include "engine/interrupt.hpp"
#include "engine/words.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kAmbiguous = "\n Ambiguous command\n\n";
constexpr std::string_view kNoFormRefused = "\n'no' not implemented for this query\n";
constexpr std::string_view kInvalidNumber = "\nPlease enter a valid number\n";
constexpr std::string_view kInvalidParameters = "\nInvalid parameters\n";
// A fixed width, so the echo does not give away the length of the secret.
constexpr std::string_view kSecretMask = "********";
constexpr std::size_t kHelpNameColumns = 23;

// What Enter does after the handler's turn.
enum class Outcome { Called, NotCalledRecorded, NotCalled };

// Runs a handler; a task that ends itself is reported and the session goes on, and so
// does a Ctrl-C, which ends the command and not the CLI.
void call(CommandFunction function, ArgValue value, Output& out) {
  // Must exist before the handler starts, since it drops any earlier Ctrl-C. Only TaskAbort is
  // caught below; another exception travels on to the caller, and the scope puts the terminal
  // settings back on the way.
  const CommandScope scope;
  try {
    function(CmdArg{std::move(value), out});
  } catch (const TaskAbort& abort) {
    report_abort(out, abort);
  }
}

Outcome run_no_form(const CmdMatch& match, const Session& session, Output& out) {
  // Checked first because a node without a "no" form still carries a handler, the not_implemented
  // default.
  if (!match.no_allowed) {
    out.write(kNoFormRefused);
    return Outcome::NotCalled;
  }
  switch (match.no_kind) {
    case ParamKind::Id:
      // Arguments typed after the command are ignored here, and outside the list-entry modes the
      // id is 0.
      call(match.no_handler, arg::Id{session.mode.current_id()}, out);
      return Outcome::Called;
    case ParamKind::Number: {
      const auto number = parse_number(trim(match.args));
      if (!number) {
        out.write(kInvalidNumber);
        return Outcome::NotCalled;
      }
      call(match.no_handler, arg::Number{*number}, out);
      return Outcome::Called;
    }
    case ParamKind::NoArg:
      call(match.no_handler, arg::NoArg{}, out);
      return Outcome::Called;
    default:
      out.write(kInvalidParameters);
      return Outcome::NotCalled;
  }
}

// The value built for each kind must be the alternative the handler asks for with get(), which
// gives null for any other. Kinds that take no text, such as Terminal or Id, silently drop
// whatever was typed after the command.
Outcome run_command(const CmdMatch& match, Session& session, Output& out) {
  const std::string_view args = trim(match.args);
  const uint32_t id = session.mode.current_id();
  const auto word = [&] { return std::string(first_word(args)); };
  auto run = [&](ArgValue value) {
    call(match.handler, std::move(value), out);
    return Outcome::Called;
  };
  switch (match.kind) {
    case ParamKind::Word:
      return run(arg::Word{word()});
    case ParamKind::Terminal:
      return run(arg::Terminal{out});
    case ParamKind::WordAndState:
      return run(arg::WordAndState{word(), session});
    case ParamKind::ModeContext:
      // Both members are CliMode references, so swapping them would still compile; the previous
      // mode comes first.
      return run(arg::ModeContext{session.previous_mode, session.mode});
    case ParamKind::WordAndModeContext:
      return run(arg::WordAndModeContext{word(), session.previous_mode, session.mode});
    case ParamKind::Text:
      return run(arg::Text{std::string(args)});
    case ParamKind::TextAndId:
      return run(arg::TextAndId{std::string(args), id});
    case ParamKind::NumberAndId: {
      const auto number = parse_number(args);
      if (!number) {
        out.write(kInvalidNumber);
        // Unlike Number and OptionalNumber, a refused number here still lets the line into the
        // history.
        return Outcome::NotCalledRecorded;
      }
      return run(arg::NumberAndId{*number, id});
    }
    case ParamKind::Id:
      return run(arg::Id{id});
    case ParamKind::Number: {
      const auto number = parse_number(args);
      if (!number) {
        out.write(kInvalidNumber);
        return Outcome::NotCalled;
      }
      return run(arg::Number{*number});
    }
    case ParamKind::OptionalNumber: {
      // Tested before parsing, because an empty optional is a valid argument here while an empty
      // parse result is an error.
      if (text::iequals(args, "NONE")) return run(arg::OptionalNumber{std::nullopt});
      const auto number = parse_number(args);
      if (!number) {
        out.write(kInvalidNumber);
        return Outcome::NotCalled;
      }
      return run(arg::OptionalNumber{*number});
    }
    case ParamKind::ApplyTarget:
      return run(arg::ApplyTarget{session.apply_target});
    case ParamKind::ApplyTargetAndMode:
      return run(arg::ApplyTargetAndMode{session.apply_target, session.mode});
    case ParamKind::NoArg:
      return run(arg::NoArg{});
  }
  // Every ParamKind returns above, so only a value outside the enumeration gets here.
  return Outcome::NotCalled;
}

void new_prompt(Session& session, Output& out) {
  // Reloaded before the prompt is built, so that the prompt can show a name the command has just
  // changed.
  reload_switch_name(session);
  put_line(out, "");
  out.write(prompt_line(session));
}

}  // namespace

void report_abort(Output& out, const TaskAbort& abort) {
  out.write("\nCommand failed: ");
  out.write(abort.what());
  out.write("\n");
}

// With the path "vlan" and the arguments " 12 ", the "no" form gives "no vlan 12".
std::string shown_text(const CmdMatch& match, bool no_form, bool hide_secret) {
  std::string text = no_form ? "no " : "";
  text += match.path;
  const std::string_view args = trim(match.args);
  if (!args.empty()) {
    text += ' ';
    text += (hide_secret && match.secret) ? kSecretMask : args;
  }
  return text;
}

void dispatch_line(Session& session, Output& out) {
  const CmdMap* map = session.mode_maps.find(session.mode);
  if (session.line.empty() || map == nullptr) return new_prompt(session, out);

  const auto matches = map->search(session.line, true);
  if (matches.empty()) return new_prompt(session, out);
  if (matches.size() > 1) {
    // The line is not cleared here or on the earlier exits, so it stays for further editing.
    out.write(kAmbiguous);
    return new_prompt(session, out);
  }

  const CmdMatch& match = matches.front();
  const bool no_form = is_no_form(session.line);
  // The mask affects only the line written back: the match has its own copy of the arguments, and
  // the handler gets the real text. The "no" test above reads the line as typed, so it comes
  // before this step.
  replace_line(session, out, shown_text(match, no_form, true));

  const Outcome outcome =
      no_form ? run_no_form(match, session, out) : run_command(match, session, out);
  // A line that carries a secret is never kept.
  if (outcome != Outcome::NotCalled && !match.secret) record_history(session, session.line);

  session.line.clear();
  session.history_index = -1;
  new_prompt(session, out);
}

void complete_line(Session& session, Output& out) {
  const CmdMap* map = session.mode_maps.find(session.mode);
  if (map == nullptr) return;
  const auto matches = map->search(session.line, false);
  if (matches.empty()) return;
  if (matches.size() > 1) return show_help(session, out);
  // The secret is not masked here, because this line is still to be run and the asterisks would
  // become the argument.
  replace_line(session, out, shown_text(matches.front(), is_no_form(session.line), false));
}

void show_help(Session& session, Output& out) {
  const CmdMap* map = session.mode_maps.find(session.mode);
  auto matches = map != nullptr ? map->candidates(session.line) : std::vector<CmdMatch>{};

  cursor_down(out, 2);
  // Goes back over the whole prompt line. With a switch name of 6 characters, "(port 3)#" of 9 and
  // a line of 4, that is 6 + 9 + 4 + 1 = 20 columns.
  cursor_left(out, char_count(session.switch_name) + char_count(session.mode.prompt_text()) +
                       char_count(session.line) + 1);
  // Byte order; a name that begins another comes first; equal names keep their order.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const CmdMatch& a, const CmdMatch& b) { return a.name < b.name; });
  for (const CmdMatch& match : matches) {
    if (matches.size() == 1) cursor_down(out, 1);
    cursor_right(out, 3);
    out.write(match.name);
    const std::size_t name_chars = char_count(match.name);
    // Help texts line up after 3 + 23 columns: a name of 4 characters is followed by 19 more. A
    // name of 23 or longer gets no gap, and the comparison keeps the unsigned subtraction from
    // wrapping.
    cursor_right(out, name_chars < kHelpNameColumns ? kHelpNameColumns - name_chars : 0);
    out.write(match.help);
    put_line(out, "");
  }
  out.write("\n");
  out.write(prompt_line(session));
}

void clear_screen(CmdArg arg) {
  // The sequence erases the screen and puts the cursor in the top left corner; an argument of
  // another kind writes nothing.
  if (auto* terminal = arg.get<arg::Terminal>()) terminal->terminal.write("\r\x1b[2J\r\x1b[H");
}

}  // namespace quarvel::cli
