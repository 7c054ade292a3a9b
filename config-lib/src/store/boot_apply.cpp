#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel::storage {

namespace {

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
    if (auto ports = switch_access::port_count(false)) {
      batch.push_back("set poe leds off 1-", ports->second);
    }
  }
  const auto handlers = apply_handlers();
  // The tables' lines are gathered first, so the batch grows once to its size.
  std::vector<IcliLines> parts;
  parts.reserve(handlers.size());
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
  for (const auto& h : handlers) {
    auto more = h.apply_system(db, true);
    steps.insert(steps.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
  return {std::move(batch), std::move(steps)};
}

bool boot_applied() { return switch_access::flag_exists(switch_access::Flag::BootApplied); }

void apply_at_boot(ConfigDb& db) {
  const std::string done_flag = platform::path("/tmp/boot-applied");
  if (::access(done_flag.c_str(), F_OK) == 0) return;

  // The web server and the daemon wait for the flag: it is set whatever happens here.
  try {
    auto [batch, steps] = build_boot_apply(db);
    auto sent = icli_access::run_commands(batch);
    // The services follow the stored configuration even when the switch application
    // is not listening yet.
    for (const auto& failure : run_shell_steps(steps)) std::printf("%s\n", failure.c_str());
    if (!sent) std::printf("\n Failure during apply: %s\n", sent.error().to_string().c_str());
  } catch (const TaskAbort& e) {
    std::printf("\n Failure during apply: %s\n", e.what());
  }

  if (!switch_access::write_file(done_flag, "")) std::printf("Failed to create boot-applied tmp\n");
  std::fflush(stdout);
}

}  // namespace quarvel::storage
