// Engineering mode: direct ICLI access, capture, the apply target and the manual apply.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "commands/child_runner.hpp"
#include "commands/commands.hpp"
#include "commands/icli_console.hpp"
#include "db/config_db.hpp"
#include "engine/session.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "switch_access/icli_access.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// Gives engineering users direct access to the switch's ICLI and a manual apply of the stored
// configuration. The two capture commands split one comma-separated parameter, run the commands
// and print the replies; they and the telnet command run inside run_interruptible and write to the
// Output it hands them. The manual apply runs inside run_uninterrupted instead and either does the
// pending boot apply or sends the stored configuration again and prints a report. The apply target
// is kept in the state that one command sets and another shows.
constexpr std::string_view kResponse = "\n\n Response:\n\n";
constexpr std::string_view kCaptureFailed = "Icli command capture failed, error: ";

// The parameter split at every ",", each part trimmed; empty parts stay.
std::vector<std::string> command_list(std::string_view parameter) {
  std::vector<std::string> parts;
  std::string_view rest = text::trim(parameter);
  // "localhost, show version," gives "localhost", "show version" and an empty part. Without a
  // comma the whole text is the one part, so the result holds at least one entry even for an empty
  // parameter.
  while (true) {
    const auto comma = rest.find(',');
    // On the last round comma is npos, and substr then takes everything that is left.
    parts.emplace_back(text::trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    rest.remove_prefix(comma + 1);
  }
}

// The flag's two messages frame the report, each printed if there is one. An ICLI error replaces
// the line count but does not hide the service steps, which are reported either way.
void print_reapply(Output& out, const storage::ReapplyReport& report) {
  if (auto message = report.flag.set_message()) out.write(*message + "\n");
  if (report.icli_error) {
    out.write("\n Failure during apply: " + report.icli_error->to_string() + "\n");
  } else {
    out.write(" Sent " + std::to_string(report.icli_lines) +
              " ICLI lines of the stored configuration to the switch\n");
  }
  for (const auto& failure : report.step_failures) {
    out.write("\n Failure during apply: " + failure + "\n");
  }
  // The number of failures is the length of the list printed above, so five steps with one entry
  // in it read "Ran 5 service steps, 1 failed".
  out.write(" Ran " + std::to_string(report.shell_steps) + " service steps, " +
            std::to_string(report.step_failures.size()) + " failed\n");
  if (auto message = report.flag.clear_message()) out.write(*message + "\n");
}

}  // namespace

// By hand the stored configuration is always sent again. Before the first boot apply of
// this boot, or after one that was not delivered, that boot apply runs instead (with its
// start lines and the boot flag).
void engineering_apply_boot_config(CmdArg arg) {
  if (arg.get<arg::ApplyTargetAndMode>() == nullptr) return;
  arg.out.write("\n  Manually applying current config\n\n\n");
  // As the apply of staged changes: once begun, to its end.
  loggedin::run_uninterrupted([&] {
    auto db = storage::open_config_db(false);
    if (storage::boot_apply_due()) {
      storage::apply_at_boot(db);
      arg.out.write(" Ran the boot apply of the stored configuration\n");
      return;
    }
    // The reapply finishes before print_reapply is entered, so its lines appear together
    // afterwards and not as progress.
    print_reapply(arg.out, storage::reapply_stored_config(db));
  });
}

void engineering_capture_icli(CmdArg arg) {
  const auto* parameter = arg.get<arg::Text>();
  if (parameter == nullptr) return;
  auto parts = command_list(parameter->text);
  // One part is the target and at least one more is needed as a command. command_list returns no
  // empty list, so parts.front() below is valid.
  if (parts.size() < 2) {
    arg.out.write("\n\n Must provide at least the <switch_ip>,<icli command>\n");
    return;
  }
  if (!icli_access::is_capture_target(parts.front())) {
    arg.out.write("\n\n first value in list must be either localhost or valid ipv4 address\n\n");
    return;
  }
  // Copied before the erase, which shifts the commands down and would leave the first command at
  // the front.
  const std::string target = parts.front();
  parts.erase(parts.begin());
  loggedin::run_interruptible(arg.out, [&](Output& out) {
    auto replies = icli_access::capture(target, std::move(parts), remote_icli_logins().capture);
    if (!replies) {
      out.write(std::string(kCaptureFailed) + replies.error().to_string() + "\n");
      return;
    }
    // The reply is gathered in one string and written once, each line indented by a blank. Nothing
    // shows until the capture has ended.
    std::string shown(kResponse);
    for (const auto& line : *replies) shown += " " + line + "\n";
    out.write(shown);
  });
}

// The session ends with the switch's echo of "exit", so a list without one gets it.
void engineering_capture_icli_uds(CmdArg arg) {
  const auto* parameter = arg.get<arg::Text>();
  if (parameter == nullptr) return;
  auto commands = command_list(parameter->text);
  // The match is exact and case-sensitive, on parts that are already trimmed. "show version"
  // becomes "show version" and "exit", while a list with "exit" at any place is left as it is.
  if (std::ranges::find(commands, "exit") == commands.end()) commands.emplace_back("exit");
  loggedin::run_interruptible(arg.out, [&](Output& out) {
    auto stream = icli_access::start_session(std::move(commands));
    if (!stream) {
      out.write("Icli session failed to start, error: " + stream.error().to_string() + "\n");
      return;
    }
    std::string reply;
    while (auto line = stream->next_line()) reply += *line;
    // The stream is read to its end before the result is asked for. If the session failed, the
    // lines gathered so far are dropped and the error is shown in their place.
    if (auto done = stream->wait(); !done) {
      out.write(std::string(kCaptureFailed) + done.error().to_string() + "\n");
      return;
    }
    out.write(std::string(kResponse) + reply + "\n");
  });
}

void engineering_icli(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // The console is called directly and not through run_interruptible, unlike the capture and
  // telnet commands.
  if (auto done = run_icli_console(arg.out); !done) {
    arg.out.write("\n\n" + done.error() + "\n");
  }
}

void engineering_icli_telnet(CmdArg arg) {
  const auto* target = arg.get<arg::Word>();
  if (target == nullptr) return;
  loggedin::run_interruptible(arg.out, [&](Output& out) {
    if (auto done = run_icli_telnet(target->word, out); !done) {
      out.write("\n\n" + done.error().to_string() + "\n");
    }
  });
}

void engineering_set_apply_ip(CmdArg arg) {
  // Not a pointer to const, because the handler writes through it into the state.
  auto* parameter = arg.get<arg::WordAndState>();
  if (parameter == nullptr) return;
  if (!icli_access::is_capture_target(parameter->word)) {
    arg.out.write("\n Must enter a valid ipv4 address\n");
    return;
  }
  // Reached after the check has passed, so a refused word leaves the earlier target in place.
  parameter->state.apply_target = parameter->word;
}

void engineering_show_apply_ip(CmdArg arg) {
  const auto* target = arg.get<arg::ApplyTarget>();
  if (target == nullptr) return;
  // The exact word "localhost" marks the local switch; any other text is shown as a remote one.
  if (target->target == "localhost") {
    arg.out.write("\n Configuring on localhost\n");
  } else {
    arg.out.write("\n Remote Switch at: " + target->target + "\n");
  }
}

}  // namespace quarvel::cli
