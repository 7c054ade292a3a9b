#include "areas/syslog.hpp"

namespace quarvel::syslog {

IcliLines apply_icli(storage::ConfigDb& /*db*/, bool /*boot*/) {
  return {"conf t", "logging host localhost", "logging on", "end"};
}

}  // namespace quarvel::syslog
