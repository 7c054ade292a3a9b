#pragma once

#include <cstdint>
#include <string_view>

namespace quarvel::webui {

// The web server's settings, read once at start from "/tmp/quarvel-webui-config".
struct WebServerSettings {
  std::uint16_t http_port = 3000;
  std::uint16_t https_port = 443;
  bool https_enable = false;
  bool allow_http = true;

  // The file's settings over the defaults; never fails (a missing, unreadable or
  // non-UTF-8 file gives the defaults, a bad line is skipped).
  static WebServerSettings read();
  // The same for the file's text.
  static WebServerSettings parse(std::string_view text);
};

}  // namespace quarvel::webui
