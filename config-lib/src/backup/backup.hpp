#pragma once

// The backup archive of the web server and the port-layout conversion a restore from
// another model of the line needs. Nothing here opens the database or touches a file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/config_document.hpp"
#include "json/value.hpp"
#include "switch_access/board_info.hpp"

namespace quarvel::config_import {

// A switch's ports: `copper` copper ports numbered from 1, then `sfp` SFP ports.
struct PortLayout {
  std::uint32_t copper = 0;
  std::uint32_t sfp = 0;

  std::uint32_t count() const { return copper + sfp; }
  bool operator==(const PortLayout&) const = default;
};

// The layout of a model of the model table.
PortLayout device_layout(const switch_access::ModelInfo& model);

struct SourceLayout {
  PortLayout layout;
  std::optional<std::string> notice;  // the 6-port list is ambiguous
};

// The layout of the switch that wrote a document with `port_count` entries in "Ports":
// 6, 8, 10, 14 or 26; else "unrecognised source port count <n>".
std::expected<SourceLayout, std::string> source_layout(std::uint64_t port_count);

// `text` (one character per source port) for the target layout: copper ports keep their
// position, SFP ports their order among the SFP ports; a position without a source gets
// `filler`. Counted in characters, not bytes.
std::string remap_port_text(std::string_view text, PortLayout from, PortLayout to, char filler);

struct ConvertedDocument {
  json::Value document;
  std::vector<std::string> notices;  // entries dropped for ports the target lacks
};

// Converts the per-port parts of a configuration document (as a JSON value) from one
// layout to another: "Ports", "LACP" and each MSTI instance's "Ports" by position;
// the VLANs' "PortSettings" letters; and the port numbers named by "PingWatchdogs",
// "PortBounces", "QoSRules" and "Mirror", where an entry naming a port the target
// lacks is dropped with a notice. A target position without a source takes the entry of
// `target` (this switch's own document) at that position, so its settings stay; without
// one, a copy of the first entry named as a new port. Members not in the expected form
// are left alone.
ConvertedDocument convert_port_layout(json::Value document, PortLayout from, PortLayout to,
                                      const json::Value* target = nullptr);

// The shipped value of the web server's export password hash setting. A backup carrying
// it would install a hash every switch of the line knows, so an import never takes it
// and an export never writes it.
inline constexpr std::string_view kShippedExportPasswordHash =
    "$2b$10$Vq8mTzR1kLwN4yXc7PbH2sJd9FgA6eKu3OiC0lUnQ5rWxYtZvBoMp";

// The backup archive of `doc`: "www/config.json" (the document as pretty JSON, members
// in name order, plus "Credentials_NewHashedPassword") and, when there are SSH keys,
// "etc/dropbear/authorized_keys". The hash member carries the document's own hash when
// that is a valid hash other than the shipped one, else "".
std::string export_backup(const ConfigDataJson& doc);

struct ImportedBackup {
  ConfigDataJson document;
  std::vector<std::string> notices;
};

// The document a restore stages: the backup's document converted to `device` and laid
// over `current` (this switch's document from its tables) member by member; SSH keys
// from the key file; the admin password hash only when the backup carries a valid one
// (else the current credentials stay, with a notice). The result has passed the staging
// validator; a refused backup fails with "backup refused: <member>: <reason>". Other
// failures: the tar reader's texts, "backup has no www/config.json", "config.json parse:
// <e>", "config.json has no Ports array", "unrecognised source port count <n>",
// "import -> ConfigDataJson: <e>".
std::expected<ImportedBackup, std::string> import_backup(std::string_view archive,
                                                         PortLayout device,
                                                         const ConfigDataJson& current);

}  // namespace quarvel::config_import
