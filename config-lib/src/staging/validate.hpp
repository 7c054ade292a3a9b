#pragma once

// The check of a decoded configuration document before anything of it is staged.

#include <cstdint>
#include <span>

#include "document/config_document.hpp"
#include "staging/staging.hpp"

namespace quarvel::bidir_data {

// Refuses, naming the member path ("Ports[2].MTU"), a document that holds a control
// character in any text, a number that does not parse, a value an area's own check
// refuses, or a port outside `ports` (the switch's port numbers, ascending). Every
// document that build_config_json writes from valid rows passes.
StageResult validate_config_json(const ConfigDataJson& doc, std::span<const int32_t> ports);

}  // namespace quarvel::bidir_data
