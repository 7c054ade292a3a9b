#pragma once

// The check of a decoded configuration document before anything of it is staged.

#include <cstdint>
#include <span>

#include "document/config_document.hpp"
#include "staging/staging.hpp"

namespace quarvel::webconfig {
struct Plan;
}

namespace quarvel::bidir_data {

// Refuses, naming the member path ("Ports[2].MTU"), a document that holds a control
// character in any text, a member its description cannot stage (a number that does not
// read), a port whose number is not in `ports` (the switch's port numbers, ascending), a
// VLAN ID out of range, or a port or VLAN listed twice. Every value's rule and every
// reference to other rows is the stage gate's, judged once the post's rows are in and
// reported with the member that sets the column. With a plan, only the members it changes
// or adds are judged (the keys of list entries always are): a value stored before a rule
// was tightened does not block a save that leaves it alone. Every document that
// build_config_json writes from valid rows passes.
StageResult validate_config_json(const ConfigDataJson& doc, std::span<const int32_t> ports,
                                 const webconfig::Plan* plan = nullptr);

}  // namespace quarvel::bidir_data
