#pragma once

#include <string_view>

#include "tables/records.hpp"

namespace quarvel::autobackup {

// Automatic backup off, no TFTP address.
AutoBackupConfig default_config();

// A TFTP server as the auto-backup command takes it: one word of at least
// column_rules::kMinTftpEndpointBytes bytes, without control characters.
bool is_tftp_endpoint(std::string_view text);

}  // namespace quarvel::autobackup
