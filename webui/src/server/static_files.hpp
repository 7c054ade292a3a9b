#pragma once

// The static-file service: content type by extension, Last-Modified and ETag with
// conditional requests (304), single byte ranges (206, 416), HEAD. The bytes are read
// while sending (Response::file), never held whole.

#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quarvel::webui {

// The content type of a file name by its extension ("application/octet-stream" when
// unknown).
std::string_view content_type_for(std::string_view file_name);

// Serves the file at `fs_path` (a filesystem path); 404 when it is missing or not a
// regular file. `content_type` overrides the type by extension.
Response serve_file(const Request& request, const std::string& fs_path,
                    std::optional<std::string_view> content_type = std::nullopt);

// Serves `rest` (the raw request path below the directory's route, "" or "/a/b.css")
// from the directory `fs_dir`; a directory serves its "index.html"; a path that would
// leave the directory answers 404.
Response serve_directory(const Request& request, const std::string& fs_dir, std::string_view rest);

}  // namespace quarvel::webui
