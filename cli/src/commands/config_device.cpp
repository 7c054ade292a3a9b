// Configuration mode: location, power, serial port, auto-backup.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "areas/autobackup.hpp"
#include "areas/location.hpp"
#include "areas/serial.hpp"
#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "tables/column_rules.hpp"
#include "tables/table_defaults.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// No text is given for a failed insert of a location; the general one.
constexpr Area<LocationConfig> kLocation{&location::default_config, "\nError updating config\n"};
// Each Area pairs the function that supplies a table's default row with the text printed when an
// insert fails. Every staging helper below takes one, so a setting's table and its failure text
// travel together.
constexpr Area<PowerConfig> kPower{&webconfig::power_default, "\nError updating config\n"};
constexpr Area<AutoBackupConfig> kAutoBackup{&autobackup::default_config,
                                             "Error staging changes\n"};
constexpr Area<SerialConfig> kSerial{&serial::default_config, "\nError updating conf\n"};

// A coordinate is stored as typed once it reads as a number below `limit` in size.
void stage_coordinate(CmdArg& arg, std::string LocationConfig::*field, float limit,
                      std::string_view refusal) {
  // A null pointer means the argument is not of the kind this command takes; the handler then
  // returns with nothing staged. The other handlers open with the same test.
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!location::is_coordinate(input->text, limit)) {
    arg.out.write(refusal);
    return;
  }
  // The field pointer picks latitude or longitude, so both commands share one check and one
  // staging path.
  stage_area_field(arg.out, kLocation, field, input->text);
}

// Shared by the hibernate, wake-up and warning voltages, with the field pointer saying which one
// is staged. The bounds come from kPowerVoltage but the message spells its range out, so a change
// to the table needs a change to the text as well.
void stage_voltage(CmdArg& arg, int32_t PowerConfig::*field) {
  stage_number(arg, kPower, field, column_rules::kPowerVoltage.low,
               column_rules::kPowerVoltage.high, "\nVoltage must be betwen 9-30\n");
}

// A serial number setting: one of `allowed`.
void stage_serial_choice(CmdArg& arg, int32_t SerialConfig::*field,
                         std::span<const int32_t> allowed) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  // Membership in a list is tested rather than a range, because the allowed values need not be
  // consecutive.
  if (std::ranges::find(allowed, input->number) == allowed.end()) {
    // The message is built from the same list that was searched, so it follows any change to the
    // table. A list of 7 and 8 prints "Valid values <7,8>".
    arg.out.write(fmt::format("\nValid values <{}>\n", fmt::join(allowed, ",")));
    return;
  }
  stage_area_field(arg.out, kSerial, field, input->number);
}

// A serial word setting: upper-cased, one of `words`.
void stage_serial_word(CmdArg& arg, std::string SerialConfig::*field,
                       std::span<const std::string_view> words, std::string_view refusal) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // Trimming and upper-casing come before the search, so the words in the table must be upper case
  // to match. Typing " n " looks up "N".
  const std::string word = text::ascii_upper(text::trim(input->text));
  if (std::ranges::find(words, word) == words.end()) {
    arg.out.write(refusal);
    return;
  }
  // The normalised word is staged, not the typed text, so the stored value equals one of the
  // table's words exactly.
  stage_area_field(arg.out, kSerial, field, word);
}

using column_rules::kSerialBauds;
using column_rules::kSerialDataBits;
using column_rules::kSerialModes;
using column_rules::kSerialParities;
using column_rules::kSerialStopBits;

}  // namespace

// The command can turn the flag on but takes no value for off. The text is for a flag that is on
// already.
void config_auto_backup_enable(CmdArg arg) {
  switch_on_unless_applied(arg, kAutoBackup, &AutoBackupConfig::enable,
                           "\nTFTP Autoback already enabled\n");
}

void config_auto_backup_show(CmdArg arg) { show_area<AutoBackupConfig>(arg); }

// A server address is one word: no blank, no control character.
void config_auto_backup_tftp(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!autobackup::is_tftp_endpoint(input->text)) {
    arg.out.write(
        "\nPlease provide a valid endpoint for the tftp server (you can ommit tftp://, just "
        "provide the url/ip)\n");
    return;
  }
  // Nothing is stripped here: a prefix that passes the check is staged along with the address.
  stage_area_field(arg.out, kAutoBackup, &AutoBackupConfig::tftp_url, input->text);
}

// Latitude and longitude differ in their field, limit and refusal text; the test itself is in
// stage_coordinate.
void config_location_latitude(CmdArg arg) {
  stage_coordinate(arg, &LocationConfig::latitude, column_rules::kLatitudeLimit,
                   "\nLatitude must be a decimal number between -90 and 90\n");
}

void config_location_longitude(CmdArg arg) {
  stage_coordinate(arg, &LocationConfig::longitude, column_rules::kLongitudeLimit,
                   "\nLongitude must be a decimal number between -180 and 180\n");
}

void config_location_name(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!column_rules::long_enough(input->text)) {
    arg.out.write("\n Please enter a name with more than 3 characters\n");
    return;
  }
  // Length is tested first, so a name that fails both tests gets the length message alone. A
  // Refusal holds the text to print, and an empty one means the input passed.
  if (Refusal refused = refuse_control_chars(input->text)) {
    arg.out.write(*refused);
    return;
  }
  stage_area_field(arg.out, kLocation, &LocationConfig::name, input->text);
}

void config_location_show(CmdArg arg) { show_area<LocationConfig>(arg); }

void config_power_hibernate_voltage(CmdArg arg) {
  stage_voltage(arg, &PowerConfig::hibernate_voltage);
}

void config_power_show(CmdArg arg) { show_area<PowerConfig>(arg); }

void config_power_wakeup_voltage(CmdArg arg) { stage_voltage(arg, &PowerConfig::wakeup_voltage); }

void config_power_warning_voltage(CmdArg arg) { stage_voltage(arg, &PowerConfig::warning_voltage); }

void config_serial_baud(CmdArg arg) { stage_serial_choice(arg, &SerialConfig::baud, kSerialBauds); }

void config_serial_databits(CmdArg arg) {
  stage_serial_choice(arg, &SerialConfig::databits, kSerialDataBits);
}

// The accepted words come from kSerialModes while the message lists them by hand, so a new mode
// has to be added in both places. The parity command is built the same way.
void config_serial_mode(CmdArg arg) {
  stage_serial_word(arg, &SerialConfig::mode, kSerialModes,
                    "\n valid values <console, raw, modbustcp, modbusrtu>\n");
}

void config_serial_parity(CmdArg arg) {
  stage_serial_word(arg, &SerialConfig::parity, kSerialParities, "\n valid values <N, E, O>\n");
}

void config_serial_show(CmdArg arg) { show_area<SerialConfig>(arg); }

void config_serial_stopbits(CmdArg arg) {
  stage_serial_choice(arg, &SerialConfig::stopbits, kSerialStopBits);
}

// A TCP port the bridge can listen on.
void config_serial_tcpport(CmdArg arg) {
  // Unlike the other serial numbers this one is a continuous range, so it goes through
  // stage_number with a low and a high bound instead of a list of choices.
  stage_number(arg, kSerial, &SerialConfig::tcpport, column_rules::kIpPort.low,
               column_rules::kIpPort.high, "\nValid values <1-65535>\n");
}

}  // namespace quarvel::cli
