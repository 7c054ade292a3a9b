#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "batch/apply_types.hpp"
#include "db/config_db.hpp"

namespace quarvel::storage {

// What a boot apply hands over: the ICLI batch (the PoE LED line on a cold boot, every
// table's lines from the applied rows, the board model's lines) and the shell steps.
struct BootApply {
  IcliLines batch;
  ShellSteps steps;
};

// True once the boot apply has run in this boot ("/tmp/boot-applied" exists).
bool boot_applied();

// True while this boot still needs its boot apply: it has not run, or its batch was not
// delivered ("/tmp/boot-apply-failed" exists).
bool boot_apply_due();

// How long a boot apply waits for the switch application's ICLI socket, trying once a
// second: 60 s, or the whole seconds in QUARVEL_BOOT_SOCKET_WAIT.
constexpr std::chrono::seconds kBootSocketWait{60};
std::chrono::seconds boot_socket_wait();

// Which board lines a boot apply holds besides the tables' own: a board start adds the
// PoE LED reset (cold boot only) and the DC/DC converter's firmware update; a re-apply by
// hand leaves both out.
enum class BootLines { Start, Reapply };

// Builds the boot apply from the applied rows; sends and runs nothing.
BootApply build_boot_apply(ConfigDb& db, BootLines lines = BootLines::Start);

// Once per boot: sends the applied rows of every table to the switch application as
// one ICLI batch (with the board's own lines), waiting up to `socket_wait` for its
// socket, runs the shell steps of the applied rows and creates "/tmp/boot-applied",
// whatever the outcome. Failures are printed on standard output. A batch the switch did
// not confirm is logged too and leaves "/tmp/boot-apply-failed", so that the next call
// sends it again; a delivered one removes it. Writes nothing to the database.
void apply_at_boot(ConfigDb& db, std::chrono::seconds socket_wait = boot_socket_wait());

// Opens "/switch/config.db" with the schema migration and, unless it already holds an
// applied switch row, writes and commits every default row. Errors carry the text the
// program stops with.
std::expected<ConfigDb, std::string> setup_config_db();

}  // namespace quarvel::storage
