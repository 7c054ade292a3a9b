/*
 * Keeps a set of port numbers in memory and mirrors it to a file, read once at construction and
 * rewritten whole on each change. Changes go through Held, which owns the mutex for its lifetime,
 * so set and file change together.
 */
#include "poe/shed_ports.hpp"

#include <cstdint>

#include "document/conversions.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

std::string file_path() { return platform::path("/tmp/poe-shed-ports"); }

}  // namespace

ShedPorts::ShedPorts() {
  const std::string path = file_path();
  atomic_file::remove_leftover_temps(path);
  std::string content;
  if (!text::read_file(path, content)) return;
  for (std::string_view word : text::split_words(content)) {
    // Words that are not a number from 1 to UINT32_MAX are skipped; the others still load.
    if (const auto port = bidir_data::parse_i64(word); port && *port > 0 && *port <= UINT32_MAX) {
      ports_.insert(static_cast<std::uint32_t>(*port));
    }
  }
}

std::expected<void, std::string> ShedPorts::Held::mark(std::uint32_t port, bool shed) {
  // insert and erase tell whether the set changed; without a change the file is not written.
  const bool changed = shed ? owner_.ports_.insert(port).second : owner_.ports_.erase(port) > 0;
  if (!changed) return {};
  std::string content;
  for (const std::uint32_t p : owner_.ports_) content += std::to_string(p) + "\n";
  auto written = atomic_file::write_atomic(file_path(), content, 0644);
  if (!written) return std::unexpected(written.error().to_string());
  return {};
}

}  // namespace quarvel::monitor
