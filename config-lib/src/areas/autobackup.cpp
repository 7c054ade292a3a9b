#include "areas/autobackup.hpp"

namespace quarvel::autobackup {

AutoBackupConfig default_config() { return AutoBackupConfig{}; }

}  // namespace quarvel::autobackup
