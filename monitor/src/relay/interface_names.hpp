#pragma once

#include <string>
#include <string_view>

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::monitor {
class ThreadLog;
}

namespace quarvel::port {

// The message with the switch application's name of one port ("Interface
// 2.5GigabitEthernet 1/3", "Interface GigabitEthernet 1/3" on the older model,
// "Interface 10GigabitEthernet 1/<cage>") written as "Port <n>". The first name found
// decides; only the occurrences of that same name are replaced. An SFP cage is looked
// up in `db` (none: unchanged). An unreadable model is logged through `log` and read
// as the older model.
std::string rewrite_interface_names(std::string_view message, storage::ConfigDb* db,
                                    const monitor::ThreadLog& log);

}  // namespace quarvel::port
