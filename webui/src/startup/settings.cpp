/*
 * Starts from the defaults and overwrites them line by line, so a later valid line for the same
 * key wins. read() checks the whole file before parse() sees any of it, so bad UTF-8 anywhere
 * discards every setting.
 */
#include "startup/settings.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// An unsigned 16-bit decimal, "+" allowed in front; 0 and anything else: nothing.
bool read_port(std::string_view text, std::uint16_t& port) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Only one plus is dropped above: "+80" gives 80, while "++80" and "+-80" stop here.
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "80x" leaves text over and "65536" overflows, so both fail and port keeps its earlier value.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return false;
  port = value;
  return true;
}

// Other spellings mean false, not the default: "allow_http=on" turns allow_http off.
bool read_flag(std::string_view text) { return text == "1" || text == "yes" || text == "true"; }

}  // namespace

WebServerSettings WebServerSettings::parse(std::string_view text) {
  WebServerSettings s;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = quarvel::text::trim(line);
    // The shortest key, "http_port=", has 10 characters, so a shorter line cannot match.
    if (line.size() < 10) continue;
    if (line.starts_with("http_port=")) {
      read_port(line.substr(10), s.http_port);
    } else if (line.starts_with("https_port=")) {
      read_port(line.substr(11), s.https_port);
    } else if (line.starts_with("https_enable=")) {
      s.https_enable = read_flag(line.substr(13));
    } else if (line.starts_with("allow_http=")) {
      s.allow_http = read_flag(line.substr(11));
    }
  }
  return s;
}

WebServerSettings WebServerSettings::read() {
  std::ifstream in(platform::path("/tmp/quarvel-webui-config"), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  const std::string content = std::move(text).str();
  if (!quarvel::text::is_valid_utf8(content)) return {};
  return parse(content);
}

}  // namespace quarvel::webui
