#pragma once

// Port mirroring, session 1 (mirrorconfigs).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "areas/area_support.hpp"
#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::mirror {

// Mirroring off, no source ports.
MirrorConfig default_config();

// The source ports of a `ports` text: each comma-separated piece that is a decimal
// number, in order; a piece that is not one (blanks included) is passed over.
std::vector<int32_t> source_ports(std::string_view ports);

// The session lines for `config`. `applied` is what the switch runs now (none at
// boot): when a port it mirrors is no longer a source, the session is removed first,
// since adding sources never takes one away. Ports the switch does not know are left
// out; an unknown destination turns mirroring off.
IcliLines icli_lines(const MirrorConfig& config, const std::optional<MirrorConfig>& applied,
                     const area_support::PortNamer& interface_name);

// The table's ICLI builder. Outside boot without a staged row the applied settings are
// sent again, so every apply carries the mirror block; no row at all is mirroring off.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::mirror
