#pragma once

// What the configuration areas hand to an apply: ICLI lines for the switch
// application and shell steps for the board's services.

#include <string>
#include <vector>

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel {

// A shell script run by sh with the text on its standard input, never as an argument.
// `carries_secret` keeps the text out of failure reports and logs.
struct ShellStep {
  std::string script;
  bool carries_secret = false;
  friend bool operator==(const ShellStep&, const ShellStep&) = default;
};

using IcliLines = std::vector<std::string>;
using ShellSteps = std::vector<ShellStep>;

// Builders read the staged rows (boot false) or the applied rows (boot true) and write
// nothing.
using IcliBuilder = IcliLines (*)(storage::ConfigDb& db, bool boot);
using SystemBuilder = ShellSteps (*)(storage::ConfigDb& db, bool boot);

}  // namespace quarvel
