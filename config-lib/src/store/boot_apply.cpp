/*
 * Builds the boot configuration from the applied rows, delivers it and records the result in flag
 * files. apply_at_boot first asks boot_apply_due, then has build_boot_apply collect the ICLI lines
 * and shell steps through the apply handlers. The batch goes out before the steps run, and the
 * flags are written last, because they decide whether a later call tries again.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel::storage {

namespace {

// No value when the model name cannot be read; the batch then goes out without model lines.
std::optional<switch_access::SwitchModel> board_model() {
  auto name = switch_access::read_model();
  if (!name) return std::nullopt;
  return switch_access::parse_model(*name);
}

}  // namespace

BootApply build_boot_apply(ConfigDb& db, BootLines lines) {
  // One read transaction, each table and the board's model read once; it ends also when a
  // builder throws.
  const SharedReads reads(db);
  const switch_access::ModelReadOnce model_once;
  IcliLines batch;
  const bool start = lines == BootLines::Start;
  if (start && !switch_access::is_warm_boot()) {
    // Without a port count the LED line is left out and the build goes on.
    if (auto ports = switch_access::port_count(false)) {
      batch.push_back("set poe leds off 1-", ports->second);
    }
  }
  const auto handlers = apply_handlers();
  // The tables' lines are gathered first, so the batch grows once to its size.
  std::vector<IcliLines> parts;
  parts.reserve(handlers.size());
  // Four is the most the model adds: a Port14Dc at a board start gets three txeq lines and the
  // firmware line. Their text is 3 x 28 + 21 = 105 characters, within the 128 bytes added below.
  std::size_t count = batch.size() + 4;  // and the board's own lines
  std::size_t bytes = batch.text().size() + 128;
  for (const auto& h : handlers) {
    parts.push_back(h.apply_icli(db, true));
    count += parts.back().size();
    bytes += parts.back().text().size();
  }
  batch.reserve(count, bytes);
  for (const auto& part : parts) batch.append(part);

  const auto model = board_model();
  using switch_access::SwitchModel;
  if (model) {
    switch (*model) {
      case SwitchModel::Port14Ac:
      case SwitchModel::Port14Dc:
      case SwitchModel::Port14Idc:
        batch.insert(batch.end(), {"set soc phy 1 txeq 11 14 175", "set soc phy 5 txeq 11 13 175",
                                   "set soc phy 9 txeq 11 13 175"});
        break;
      case SwitchModel::Port8Dc:
      case SwitchModel::Port6Mini:
        batch.insert(batch.end(), {"set soc phy 1 txeq 11 13 175", "set soc phy 4 txeq 11 13 175"});
        break;
      default:
        break;
    }
    if (start && *model == SwitchModel::Port14Dc) batch.push_back("dcdc firmware upgrade");
  }

  ShellSteps steps;
  // Steps keep the handlers' order, as the batch does.
  for (const auto& h : handlers) {
    auto more = h.apply_system(db, true);
    steps.insert(steps.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
  return {std::move(batch), std::move(steps)};
}

bool boot_applied() { return switch_access::flag_exists(switch_access::Flag::BootApplied); }

// After a failed delivery both flags exist and the apply stays due; only the first flag without
// the second ends it.
bool boot_apply_due() {
  return !boot_applied() || switch_access::flag_exists(switch_access::Flag::BootApplyFailed);
}

std::chrono::seconds boot_socket_wait() {
  const char* env = std::getenv("QUARVEL_BOOT_SOCKET_WAIT");
  if (env == nullptr || *env == '\0') return kBootSocketWait;
  unsigned seconds = 0;
  const std::string_view text(env);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text has to be a number that fits: "45" gives 45 s and "0" a single attempt, while
  // "45s", "-5" or an overflowing value falls back to the default.
  if (ec != std::errc() || end != text.data() + text.size()) return kBootSocketWait;
  return std::chrono::seconds(seconds);
}

namespace {

void log_boot(const std::string& message) {
  (void)logging::log_event(logging::log_file_path(), "BOOT", message);
}

// The switch application may come up after the console: a socket that is not there yet
// is tried again once a second until `wait` has passed.
std::expected<void, IcliAccessError> deliver_once_listening(const IcliLines& batch,
                                                            std::chrono::seconds wait) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, on a clock that changes to the system time do not move.
  const auto deadline = Clock::now() + wait;
  bool announced = false;
  while (true) {
    auto sent = icli_access::deliver(batch);
    const auto now = Clock::now();
    // Only a refused connection is worth another try; other errors return at once. The deadline is
    // checked after the attempt, so even a wait of zero sends once.
    if (sent || sent.error().kind != IcliAccessError::Kind::CouldntConnect || now >= deadline) {
      return sent;
    }
    if (!announced) {
      log_boot("Waiting up to " + std::to_string(wait.count()) +
               " s for the switch application: " + sent.error().to_string());
      announced = true;
    }
    // The last sleep is cut to the time left: with 0.4 s to go it sleeps 0.4 s, then tries a final
    // time.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(1), deadline - now));
  }
}

}  // namespace

void apply_at_boot(ConfigDb& db, std::chrono::seconds socket_wait) {
  if (!boot_apply_due()) return;

  // The web server and the daemon wait for the flag: it is set whatever happens here.
  std::optional<std::string> failure;
  try {
    auto [batch, steps] = build_boot_apply(db);
    auto sent = deliver_once_listening(batch, socket_wait);
    // The services follow the stored configuration even when the switch application
    // is not listening.
    for (const auto& step_failure : run_shell_steps(steps)) {
      std::printf("%s\n", step_failure.c_str());
    }
    if (!sent) failure = sent.error().to_string();
  } catch (const TaskAbort& e) {
    failure = e.what();
  }

  using switch_access::Flag;
  if (failure) {
    std::printf("\n Failure during apply: %s\n", failure->c_str());
    log_boot("Boot apply failed: " + *failure +
             "; the next console start sends the boot configuration again");
    // Written before boot-applied: in the other order boot_apply_due could briefly answer false
    // after a failed delivery.
    if (!switch_access::create_flag(Flag::BootApplyFailed)) {
      std::printf("Failed to create boot-apply-failed tmp\n");
    }
  } else {
    (void)switch_access::remove_flag(Flag::BootApplyFailed);
  }
  if (!switch_access::write_file(platform::path("/tmp/boot-applied"), "")) {
    std::printf("Failed to create boot-applied tmp\n");
  }
  std::fflush(stdout);
}

}  // namespace quarvel::storage
