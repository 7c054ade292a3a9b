#pragma once

#include "tables/records.hpp"

namespace quarvel::autobackup {

// Automatic backup off, no TFTP address.
AutoBackupConfig default_config();

}  // namespace quarvel::autobackup
