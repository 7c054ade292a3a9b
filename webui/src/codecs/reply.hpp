#pragma once

#include <string>

namespace quarvel::webui {

// A whole response as a handler or a body reader hands it to the server.
struct Reply {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  friend bool operator==(const Reply&, const Reply&) = default;
};

inline constexpr const char* kPlainTextType = "text/plain; charset=utf-8";
inline constexpr const char* kJsonType = "application/json";

}  // namespace quarvel::webui
