// Configuration mode: location, power, serial port, auto-backup.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_auto_backup_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_auto_backup_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_auto_backup_tftp(CmdArg arg) { not_implemented(std::move(arg)); }

void config_location_latitude(CmdArg arg) { not_implemented(std::move(arg)); }

void config_location_longitude(CmdArg arg) { not_implemented(std::move(arg)); }

void config_location_name(CmdArg arg) { not_implemented(std::move(arg)); }

void config_location_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_power_hibernate_voltage(CmdArg arg) { not_implemented(std::move(arg)); }

void config_power_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_power_wakeup_voltage(CmdArg arg) { not_implemented(std::move(arg)); }

void config_power_warning_voltage(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_baud(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_databits(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_mode(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_parity(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_stopbits(CmdArg arg) { not_implemented(std::move(arg)); }

void config_serial_tcpport(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
