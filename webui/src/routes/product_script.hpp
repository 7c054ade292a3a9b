#pragma once

#include <string>

#include "switch_access/board_info.hpp"

namespace quarvel::webui {

// The text of "/Product.js" for the model `m`.
std::string product_script(const switch_access::ModelInfo& m);

}  // namespace quarvel::webui
