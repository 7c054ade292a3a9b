#pragma once

#include <string_view>

namespace quarvel::webui {

// The uploaded firmware image that the switch application fetches back.
inline constexpr std::string_view kUpgradeImage = "/tmp/upgrade.mfi";

// Removes an image left by an earlier run of the server, so only an image uploaded to
// this run can start an upgrade.
void remove_stale_upgrade_image();

}  // namespace quarvel::webui
