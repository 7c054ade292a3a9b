// Configuration mode: deleting list entries.

#include "commands/commands.hpp"

namespace quarvel::cli {}  // namespace quarvel::cli
