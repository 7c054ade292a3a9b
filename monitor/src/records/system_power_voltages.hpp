/*
 * Defines the record for one device status reply and declares the readers for the port and LACP
 * list replies. The record describes itself to the JSON codec: json_fields pairs each key with a
 * member, and from_reply decodes a text into a new record. A new reading therefore needs both a
 * member and an entry in json_fields.
 */
#pragma once

// The board's power, temperature and fan readings as "get device status" gives them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/error.hpp"
#include "json/fields.hpp"
#include "status/status_records.hpp"

namespace quarvel {

// Plain members start at zero, while optional ones start empty, so that a missing converter
// reading can be told from a real reading of 0.
struct SystemPowerVoltages {
  static constexpr std::string_view kJsonName = "SystemPowerVoltages";
  float board_24v = 0;
  float board_48v = 0;
  float board_3v = 0;
  std::int32_t cpu_temp = 0;
  std::int32_t board_temp = 0;
  std::int32_t board_temp_2 = 0;
  std::int32_t phy1_temp = 0;
  std::int32_t phy2_temp = 0;
  std::int32_t phy3_temp = 0;
  std::int32_t fan_1_rpm = 0;
  std::int32_t fan_2_rpm = 0;
  std::int32_t fan_3_rpm = 0;
  float ac_gnd_current = 0;
  // A float, unlike the whole-number temperatures above, so this one can keep a fraction.
  float board_dcdc_temp = 0;
  // Readings of the DC/DC converter module; boards without one leave them out.
  std::optional<float> dcdc_output_voltage;
  // This and the other optional readings must be tested before use, since dereferencing an empty
  // optional is undefined.
  std::optional<float> dcdc_input_voltage;
  std::optional<std::int32_t> dcdc_heatsink1_temp;
  std::optional<std::int32_t> dcdc_heatsink2_temp;
  std::optional<float> dcdc_controller_temp;
  std::optional<float> dcdc_output_current;
  std::optional<float> dcdc_input_current;
  std::optional<std::int32_t> dcdc_board_temp;
  std::optional<std::int32_t> dcdc_firmware_version;
  std::optional<std::int32_t> dcdc_bootloader_version;
  // Text, unlike the numeric firmware and bootloader versions.
  std::optional<std::string> dcdc_board_rev;
  std::optional<std::int32_t> dcdc_calibration;

  // The keys are spelled out because they do not all match the member names: "DCDC_Output_Voltage"
  // fills dcdc_output_voltage, while "board_24v" is the same on both sides.
  static constexpr auto json_fields() {
    using S = SystemPowerVoltages;
    // Plain members use field and std::optional members use optional_field. A member left out of
    // this list would still take part in the comparison below but would have no JSON key.
    return std::tuple{
        json::field("board_24v", &S::board_24v),
        json::field("board_48v", &S::board_48v),
        json::field("board_3v", &S::board_3v),
        json::field("cpu_temp", &S::cpu_temp),
        json::field("board_temp", &S::board_temp),
        json::field("board_temp_2", &S::board_temp_2),
        json::field("phy1_temp", &S::phy1_temp),
        json::field("phy2_temp", &S::phy2_temp),
        json::field("phy3_temp", &S::phy3_temp),
        json::field("fan_1_rpm", &S::fan_1_rpm),
        json::field("fan_2_rpm", &S::fan_2_rpm),
        json::field("fan_3_rpm", &S::fan_3_rpm),
        json::field("ac_gnd_current", &S::ac_gnd_current),
        json::field("board_dcdc_temp", &S::board_dcdc_temp),
        json::optional_field("DCDC_Output_Voltage", &S::dcdc_output_voltage),
        json::optional_field("DCDC_Input_Voltage", &S::dcdc_input_voltage),
        json::optional_field("DCDC_Heatsink1_Temp", &S::dcdc_heatsink1_temp),
        json::optional_field("DCDC_Heatsink2_Temp", &S::dcdc_heatsink2_temp),
        json::optional_field("DCDC_Controller_Temp", &S::dcdc_controller_temp),
        json::optional_field("DCDC_Output_Current", &S::dcdc_output_current),
        json::optional_field("DCDC_Input_Current", &S::dcdc_input_current),
        json::optional_field("DCDC_Board_Temp", &S::dcdc_board_temp),
        json::optional_field("DCDC_Firmware_Version", &S::dcdc_firmware_version),
        json::optional_field("DCDC_Bootloader_Version", &S::dcdc_bootloader_version),
        json::optional_field("DCDC_Board_Rev", &S::dcdc_board_rev),
        json::optional_field("DCDC_Calibration", &S::dcdc_calibration),
    };
  }

  // The reply text of "get device status": one document, only blanks after it.
  static std::expected<SystemPowerVoltages, json::DecodeError> from_reply(std::string_view reply);
  // Compares every member, the optional ones included: an empty reading equals only another empty
  // one, not a reading of 0. Floats are compared exactly, so the smallest change makes two records
  // differ.
  friend bool operator==(const SystemPowerVoltages&, const SystemPowerVoltages&) = default;
};

namespace reply_records {

// The reply of "get all ports status withpower ...": a JSON array of port entries.
std::expected<std::vector<PortDataJson>, json::DecodeError> ports_from_reply(
    std::string_view reply);

// The reply of "get all ports lacp": a JSON array of LACP entries.
std::expected<std::vector<LacpPortStatusJson>, json::DecodeError> lacp_from_reply(
    std::string_view reply);

}  // namespace reply_records

}  // namespace quarvel
