/*
 * Brings the switch in line with the stored configuration once per boot. build_boot_apply walks
 * the handler table twice within one read transaction, first for the ICLI lines and then for the
 * shell steps; apply_at_boot sends the lines, runs the steps and creates the flag file that makes
 * later calls return at once.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.hpp"
#include "sql/statement.hpp"
#include "storage/apply.hpp"
#include "storage/boot.hpp"
#include "utils/switch_access.hpp"

namespace quarvel::storage {

namespace {

void append(IcliLines& batch, IcliLines lines) {
  batch.insert(batch.end(), std::make_move_iterator(lines.begin()),
               std::make_move_iterator(lines.end()));
}

// Empty when the model name cannot be read, in which case the board's own lines are left out and
// the rest of the batch is still built.
std::optional<switch_access::SwitchModel> board_model() {
  auto name = switch_access::read_model();
  if (!name) return std::nullopt;
  return switch_access::parse_model(*name);
}

// The builders' reads in one read transaction: one snapshot, and the file locks taken
// once instead of once per statement. Ends when dropped, also when a builder throws.
class ReadTransaction {
 public:
  explicit ReadTransaction(ConfigDb& db) : db_(db.handle()) {
    // With autocommit off the caller already has a transaction open, which is then used and left
    // open. If BEGIN fails, open_ stays false and the reads go on without a shared snapshot.
    open_ = sqlite3_get_autocommit(db_) != 0 && sql::exec(db_, "BEGIN").has_value();
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    // SQLite can end a transaction by itself after some errors, so the state is asked again before
    // the COMMIT.
    if (open_ && sqlite3_get_autocommit(db_) == 0) (void)sql::exec(db_, "COMMIT");
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace

BootApply build_boot_apply(ConfigDb& db) {
  const ReadTransaction reads(db);
  IcliLines batch;
  // Skipped on a warm boot. With a port count whose second value is 12, the line is "set poe leds
  // off 1-12", and it precedes the lines of the tables.
  if (!switch_access::is_warm_boot()) {
    if (auto ports = switch_access::port_count(false)) {
      batch.push_back("set poe leds off 1-" + std::to_string(ports->second));
    }
  }
  const auto handlers = apply_handlers();
  for (const auto& h : handlers) append(batch, h.apply_icli(db, true));

  const auto model = board_model();
  using switch_access::SwitchModel;
  if (model) {
    switch (*model) {
      case SwitchModel::Port14Ac:
      case SwitchModel::Port14Dc:
      case SwitchModel::Port14Idc:
        append(batch, {"set soc phy 1 txeq 11 14 175", "set soc phy 5 txeq 11 13 175",
                       "set soc phy 9 txeq 11 13 175"});
        break;
      case SwitchModel::Port8Dc:
      case SwitchModel::Port6Mini:
        append(batch, {"set soc phy 1 txeq 11 13 175", "set soc phy 4 txeq 11 13 175"});
        break;
      default:
        break;
    }
    // Comes on top of the switch above: a Port14Dc board gets three txeq lines and then this one.
    if (*model == SwitchModel::Port14Dc) batch.push_back("dcdc firmware upgrade");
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
  // Must precede any work, as a repeated call would otherwise send the whole configuration again.
  if (::access(done_flag.c_str(), F_OK) == 0) return;

  // The web server and the daemon wait for the flag: it is set whatever happens here.
  try {
    auto [batch, steps] = build_boot_apply(db);
    // The result is kept and reported after the shell steps.
    auto sent = icli_access::run_commands(std::move(batch));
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
