#pragma once

// The static-file service: content type by extension, Last-Modified and ETag with
// conditional requests (304), single byte ranges (206, 416), HEAD. Files of the web root
// are served from a StaticFileCache; others are read while sending (Response::file).

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/message.hpp"
#include "server/compression.hpp"

namespace quarvel::webui {

struct HeldFile;

// Files read once and kept while their size and modification time stay those read, each
// with its headers made and its compressed forms made the first time a client asks for
// one. Bounded: files of up to kMaxFileBytes, at most kMaxFiles of them, and at most
// kMaxHeldBytes of files and compressed forms in all (a file beyond that is read while
// sending, a form beyond it is made for its answer only). A changed file replaces its
// entry, a missing one drops it.
class StaticFileCache {
 public:
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  static constexpr std::size_t kMaxFiles = 256;
  static constexpr std::size_t kMaxHeldBytes = 8 << 20;

  StaticFileCache();
  ~StaticFileCache();
  StaticFileCache(const StaticFileCache&) = delete;
  StaticFileCache& operator=(const StaticFileCache&) = delete;

  // The file at `fs_path`, which `st` describes (a regular file): the entry held, or one
  // read now; nothing when it is too large to hold or changed while read.
  std::shared_ptr<const HeldFile> find(const std::string& fs_path, const struct stat& st);
  // `fs_path` is gone.
  void forget(const std::string& fs_path);
  // The file compressed with `e`: the form held, or one made now (kept when the bound
  // allows); nothing when the codec fails.
  std::shared_ptr<const std::string> form(const HeldFile& file, Encoding e);
  // Bytes held now (files and compressed forms).
  std::size_t held_bytes() const { return held_; }

 private:
  void drop(const HeldFile& file);
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<HeldFile>> files_;
  std::atomic<std::size_t> held_{0};
};

// The content type of a file name by its extension ("application/octet-stream" when
// unknown).
std::string_view content_type_for(std::string_view file_name);

// Serves the file at `fs_path` (a filesystem path); 404 when it is missing or not a
// regular file. `content_type` overrides the type by extension. With a cache, the bytes
// come from it (compressed there for the client when worthwhile).
Response serve_file(const Request& request, const std::string& fs_path,
                    std::optional<std::string_view> content_type = std::nullopt,
                    StaticFileCache* cache = nullptr);

// Serves `rest` (the raw request path below the directory's route, "" or "/a/b.css")
// from the directory `fs_dir`; a directory serves its "index.html"; a path that would
// leave the directory answers 404.
Response serve_directory(const Request& request, const std::string& fs_dir, std::string_view rest,
                         StaticFileCache* cache = nullptr);

}  // namespace quarvel::webui
