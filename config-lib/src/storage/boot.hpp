#pragma once

#include <expected>
#include <string>

#include "storage/config_db.hpp"

namespace quarvel::storage {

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
