#pragma once

// The configuration document built from the applied rows of every table.

#include "db/config_db.hpp"
#include "document/config_document.hpp"

namespace quarvel::bidir_data {

// The document of the applied configuration; staged rows are never read. A table
// without an applied row (or whose read fails) gives its default values. Never fails.
ConfigDataJson build_config_json(storage::ConfigDb& db);

}  // namespace quarvel::bidir_data
