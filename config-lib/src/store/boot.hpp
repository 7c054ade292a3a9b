#pragma once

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

// Which board lines a boot apply holds besides the tables' own: a board start adds the
// PoE LED reset (cold boot only) and the DC/DC converter's firmware update; a re-apply by
// hand leaves both out.
enum class BootLines { Start, Reapply };

// Builds the boot apply from the applied rows; sends and runs nothing.
BootApply build_boot_apply(ConfigDb& db, BootLines lines = BootLines::Start);

// Once per boot: sends the applied rows of every table to the switch application as
// one ICLI batch (with the board's own lines), runs the shell steps of the applied
// rows and creates "/tmp/boot-applied", whatever the outcome. Failures are printed on
// standard output. Writes nothing to the database.
void apply_at_boot(ConfigDb& db);

// Opens "/switch/config.db" with the schema migration and, unless it already holds an
// applied switch row, writes and commits every default row. Errors carry the text the
// program stops with.
std::expected<ConfigDb, std::string> setup_config_db();

}  // namespace quarvel::storage
