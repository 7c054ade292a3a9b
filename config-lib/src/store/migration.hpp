#pragma once

#include "db/config_db.hpp"

namespace quarvel::storage {

// Brings the file's schema into line with the registered tables: drops unregistered
// tables and columns, adds missing columns, rebuilds a table whose columns changed
// or stand in another order, creates missing tables. Each table's changes happen in
// one transaction. A failed statement ends the running task.
void migrate_schema(ConfigDb& db);

}  // namespace quarvel::storage
