#pragma once

// Writes a status record where the monitoring daemon leaves it, for the show commands.

#include <string>

#include "json/writer.hpp"
#include "status/status_records.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {

inline void write_status_file(const testing::TempRoot& root, const StatusDataJson& status) {
  std::string text;
  json::Writer writer(text);
  status.write_json(writer);
  root.write_file("/tmp/30sec.json", text);
}

}  // namespace quarvel::cli
