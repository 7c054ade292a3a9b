// Configuration mode: credentials, SSH, web server, RADIUS, SNMP.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_credentials_console_login(CmdArg arg) { not_implemented(std::move(arg)); }

void config_credentials_name(CmdArg arg) { not_implemented(std::move(arg)); }

void config_credentials_password(CmdArg arg) { not_implemented(std::move(arg)); }

void config_credentials_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_https_server_allow_http(CmdArg arg) { not_implemented(std::move(arg)); }

void config_https_server_http_port(CmdArg arg) { not_implemented(std::move(arg)); }

void config_https_server_port(CmdArg arg) { not_implemented(std::move(arg)); }

void config_https_server_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_radius_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_radius_host(CmdArg arg) { not_implemented(std::move(arg)); }

void config_radius_port(CmdArg arg) { not_implemented(std::move(arg)); }

void config_radius_secret(CmdArg arg) { not_implemented(std::move(arg)); }

void config_radius_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_community(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_contact(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_snmp_server_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_location(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_version_1(CmdArg arg) { not_implemented(std::move(arg)); }

void config_snmp_server_version_2c(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_allow_passwords(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_allow_telnet(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_keys_add(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_keys_remove(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_port(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ssh_server_show(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
