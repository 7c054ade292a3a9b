/*
 * Value records that each tie their members to JSON keys in json_fields(), for the codecs that the
 * macros declare. A wrapper struct holds the list that makes up a document, and an entry struct
 * describes one element of it. The record macro covers reading and writing the files, the
 * serialize macro the JSON values for web replies, and a struct declares just the ones it takes
 * part in. Where from_text is declared, it takes a file's whole text and returns either the record
 * or a decode error.
 */
#pragma once

// The documents beside the status files: the MAC table ("/tmp/mactable.json"), the
// discovery neighbours ("/tmp/discovery.json") and the AC ground-current spikes
// ("/switch/ground_current_spikes", whose entries the status document also carries).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/fields.hpp"

namespace quarvel {

struct MacTableEntry {
  static constexpr std::string_view kJsonName = "MacTableEntry";
  std::string mac;
  std::string port;
  std::uint32_t vlan_id = 0;
  std::string manufacturer;
  std::string last_ip;

  // Code that walks a record generically sees only the members in this tuple: one left out here is
  // still compared by operator== but is missing from the JSON. Keys are matched to members by
  // these pairs and not by name, as with "VLAN_ID" and vlan_id.
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("MAC", &MacTableEntry::mac),
        json::field("Port", &MacTableEntry::port),
        json::field("VLAN_ID", &MacTableEntry::vlan_id),
        json::field("Manufacturer", &MacTableEntry::manufacturer),
        json::field("Last_IP", &MacTableEntry::last_ip),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MacTableEntry);
  // The definition comes from the matching QUARVEL_JSON_SERIALIZE_CODEC line in record_values.cpp;
  // a record that gains this declaration needs a line there too, or programs that use it do not
  // link.
  QUARVEL_JSON_SERIALIZE_DECL(MacTableEntry);
  friend bool operator==(const MacTableEntry&, const MacTableEntry&) = default;
};

struct MacTable {
  static constexpr std::string_view kJsonName = "MacTable";
  // The document is an object with this list under "MACTable", not a bare array.
  std::vector<MacTableEntry> mac_table;

  static constexpr auto json_fields() {
    return std::tuple{json::field("MACTable", &MacTable::mac_table)};
  }
  QUARVEL_JSON_RECORD_DECL(MacTable);
  QUARVEL_JSON_SERIALIZE_DECL(MacTable);
  // The lists are compared element by element, so the same entries in another order make two
  // unequal tables.
  friend bool operator==(const MacTable&, const MacTable&) = default;
};

struct DiscoveryNeighbor {
  static constexpr std::string_view kJsonName = "DiscoveryNeighbor";
  std::string mac;
  std::string product;
  std::string protocol;
  std::string ip;
  std::string name;
  std::string port;
  std::string port_id;
  // Text here, while MacTableEntry keeps its VLAN as a number: comparing the two needs a
  // conversion.
  std::string vlan;
  std::int64_t timestamp = 0;
  // In LLDP this number tells how the port ID is to be read, for example 3 for a MAC address and 5
  // for an interface name. The start value 0 is none of the assigned subtypes.
  std::int32_t lldp_rem_port_id_subtype = 0;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("MAC", &DiscoveryNeighbor::mac),
        json::field("Product", &DiscoveryNeighbor::product),
        json::field("Protocol", &DiscoveryNeighbor::protocol),
        json::field("IP", &DiscoveryNeighbor::ip),
        json::field("Name", &DiscoveryNeighbor::name),
        json::field("Port", &DiscoveryNeighbor::port),
        json::field("PortID", &DiscoveryNeighbor::port_id),
        json::field("VLAN", &DiscoveryNeighbor::vlan),
        json::field("Timestamp", &DiscoveryNeighbor::timestamp),
        json::field("lldpRemPortIdSubtype", &DiscoveryNeighbor::lldp_rem_port_id_subtype),
    };
  }
  QUARVEL_JSON_RECORD_DECL(DiscoveryNeighbor);
  QUARVEL_JSON_SERIALIZE_DECL(DiscoveryNeighbor);
  friend bool operator==(const DiscoveryNeighbor&, const DiscoveryNeighbor&) = default;
};

struct DiscoveryNeighborsFile {
  static constexpr std::string_view kJsonName = "DiscoveryNeighborsFile";
  std::vector<DiscoveryNeighbor> discovery;

  static constexpr auto json_fields() {
    return std::tuple{json::field("Discovery", &DiscoveryNeighborsFile::discovery)};
  }
  QUARVEL_JSON_RECORD_DECL(DiscoveryNeighborsFile);
  QUARVEL_JSON_SERIALIZE_DECL(DiscoveryNeighborsFile);
  // The whole text of "/tmp/discovery.json": only blanks may follow the document.
  static std::expected<DiscoveryNeighborsFile, json::DecodeError> from_text(std::string_view text);
  friend bool operator==(const DiscoveryNeighborsFile&, const DiscoveryNeighborsFile&) = default;
};

struct GroundSpike {
  static constexpr std::string_view kJsonName = "GroundSpike";
  // The defaulted operator== compares this exactly, without a tolerance.
  double amps = 0;
  std::int64_t timestamp = 0;  // seconds since 1970-01-01 00:00:00 UTC

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("amps", &GroundSpike::amps),
        json::field("timestamp", &GroundSpike::timestamp),
    };
  }
  QUARVEL_JSON_RECORD_DECL(GroundSpike);
  QUARVEL_JSON_SERIALIZE_DECL(GroundSpike);
  friend bool operator==(const GroundSpike&, const GroundSpike&) = default;
};

// Declares no serialize codec, unlike its entries: the list as a whole travels only as text,
// through from_text and to_text. One spike of 1.5 A at second 10 is written as
// {"spikes":[{"amps":1.5,"timestamp":10}]}.
struct GroundSpikes {
  static constexpr std::string_view kJsonName = "GroundSpikes";
  std::vector<GroundSpike> spikes;

  static constexpr auto json_fields() {
    return std::tuple{json::field("spikes", &GroundSpikes::spikes)};
  }
  QUARVEL_JSON_RECORD_DECL(GroundSpikes);
  // The whole text of "/switch/ground_current_spikes": only blanks may follow the
  // document ("trailing characters").
  static std::expected<GroundSpikes, json::DecodeError> from_text(std::string_view text);
  // The compact text the daemon stores: keys in declaration order, no blanks.
  std::string to_text() const;
  friend bool operator==(const GroundSpikes&, const GroundSpikes&) = default;
};

// The result of the switch application's cable test of one copper port. A pair the
// test did not report keeps the start values: "OK" and length 3.
struct CableDiagnostics {
  static constexpr std::string_view kJsonName = "CableDiagnostics";
  // Since a pair that was not reported looks like a good one of length 3, these values alone do
  // not prove that the pair was measured.
  std::uint32_t pair_1_length = 3;
  std::uint32_t pair_2_length = 3;
  std::uint32_t pair_3_length = 3;
  std::uint32_t pair_4_length = 3;
  std::string pair_1_status = "OK";
  std::string pair_2_status = "OK";
  std::string pair_3_status = "OK";
  std::string pair_4_status = "OK";
  // Empty, "FAIL - DEAD SHORT" or "BAD END OR CABLE".
  std::string error;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("Pair_1_Length", &CableDiagnostics::pair_1_length),
        json::field("Pair_2_Length", &CableDiagnostics::pair_2_length),
        json::field("Pair_3_Length", &CableDiagnostics::pair_3_length),
        json::field("Pair_4_Length", &CableDiagnostics::pair_4_length),
        json::field("Pair_1_Status", &CableDiagnostics::pair_1_status),
        json::field("Pair_2_Status", &CableDiagnostics::pair_2_status),
        json::field("Pair_3_Status", &CableDiagnostics::pair_3_status),
        json::field("Pair_4_Status", &CableDiagnostics::pair_4_status),
        json::field("Error", &CableDiagnostics::error),
    };
  }
  // Only the serialize side is declared, without the record codec the file documents have: the
  // result is handed out in replies and has no from_text of its own.
  QUARVEL_JSON_SERIALIZE_DECL(CableDiagnostics);
  friend bool operator==(const CableDiagnostics&, const CableDiagnostics&) = default;
};

}  // namespace quarvel
