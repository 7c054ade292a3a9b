/*
 * Builds the default backup row from the record's own initial values and checks TFTP text, length
 * first.
 */
#include "areas/autobackup.hpp"

#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::autobackup {

AutoBackupConfig default_config() { return AutoBackupConfig{}; }

bool is_tftp_endpoint(std::string_view text) {
  return text.size() >= column_rules::kMinTftpEndpointBytes &&
         text::split_words(text).size() == 1 && !text::has_control_char(text);
}

}  // namespace quarvel::autobackup
