#pragma once

#include <string>

namespace quarvel::webui {

// A whole response as a body reader or json_reply makes it (named apart from the
// handlers' Reply of server/route.hpp, which it is converted into).
struct CodecReply {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  friend bool operator==(const CodecReply&, const CodecReply&) = default;
};

inline constexpr const char* kPlainTextType = "text/plain; charset=utf-8";
inline constexpr const char* kJsonType = "application/json";

}  // namespace quarvel::webui
