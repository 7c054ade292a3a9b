#include "server/static_files.hpp"

#include <sys/stat.h>

#include <charconv>
#include <ctime>

#include "http/form.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  std::tm tm{};
  const std::string s(text);
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

// True when one of the entity tags in `list` (or "*") names `etag`.
bool etag_listed(std::string_view list, std::string_view etag) {
  auto strip_weak = [](std::string_view t) {
    if (t.starts_with("W/")) t.remove_prefix(2);
    return t;
  };
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == "*" || strip_weak(item) == strip_weak(etag)) return true;
  }
  return false;
}

bool parse_u64(std::string_view s, std::uint64_t& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

struct Range {
  std::uint64_t first = 0, length = 0;
};

// One satisfiable range; nothing for a header we do not take (the whole file is sent);
// length 0 for an unsatisfiable one.
std::optional<Range> parse_range(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = header.substr(0, dash), b = header.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    std::uint64_t suffix = 0;
    if (!parse_u64(b, suffix)) return std::nullopt;
    if (suffix == 0 || size == 0) return Range{};
    first = suffix >= size ? 0 : size - suffix;
    return Range{first, size - first};
  }
  if (!parse_u64(a, first)) return std::nullopt;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!parse_u64(b, last) || last < first) {
    return std::nullopt;
  }
  if (first >= size) return Range{};
  if (last >= size) last = size - 1;
  return Range{first, last - first + 1};
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = text::ascii_lower(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain"},
      {"xml", "text/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

Response serve_file(const Request& request, const std::string& fs_path,
                    std::optional<std::string_view> content_type) {
  struct stat st {};
  if (::stat(fs_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Response::empty(404);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string modified = http_date(st.st_mtim.tv_sec);
  const std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(st.st_mtim.tv_sec) +
                           "-" + std::to_string(st.st_mtim.tv_nsec / 1000) + "\"";

  Response r;
  r.headers.add("Content-Type", std::string(content_type.value_or(content_type_for(fs_path))));
  r.headers.add("Last-Modified", modified);
  r.headers.add("ETag", etag);
  r.headers.add("Accept-Ranges", "bytes");

  // Conditional requests: If-None-Match wins over If-Modified-Since.
  bool not_modified = false;
  if (auto inm = request.headers.get("If-None-Match")) {
    not_modified = etag_listed(*inm, etag);
  } else if (auto ims = request.headers.get("If-Modified-Since")) {
    auto since = parse_http_date(*ims);
    not_modified = since && st.st_mtim.tv_sec <= *since;
  }
  if (not_modified) {
    r.status = 304;
    r.headers.remove("Content-Type");
    return r;
  }
  if (auto ius = request.headers.get("If-Unmodified-Since")) {
    auto since = parse_http_date(*ius);
    if (since && st.st_mtim.tv_sec > *since) return Response::empty(412);
  }

  r.file = Response::FileBody{fs_path, 0, size};
  auto range_header = request.headers.get("Range");
  if (range_header && (request.method == "GET" || request.method == "HEAD")) {
    bool range_applies = true;
    if (auto if_range = request.headers.get("If-Range")) {
      range_applies = *if_range == etag || *if_range == modified;
    }
    if (range_applies) {
      if (auto range = parse_range(*range_header, size)) {
        if (range->length == 0) {
          Response bad = Response::empty(416);
          bad.headers.add("Content-Range", "bytes */" + std::to_string(size));
          return bad;
        }
        r.status = 206;
        r.headers.add("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                           std::to_string(range->first + range->length - 1) + "/" +
                                           std::to_string(size));
        r.file->offset = range->first;
        r.file->length = range->length;
      }
    }
  }
  return r;
}

Response serve_directory(const Request& request, const std::string& fs_dir, std::string_view rest) {
  const std::string decoded = percent_decode(rest, false);
  std::string relative;
  std::string_view remaining = decoded;
  while (!remaining.empty()) {
    const auto slash = remaining.find('/');
    const std::string_view segment = remaining.substr(0, slash);
    remaining = slash == std::string_view::npos ? std::string_view() : remaining.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // Anything that could leave the directory, or name something odd, is not there.
    if (segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos ||
        segment.find(':') != std::string_view::npos) {
      return Response::empty(404);
    }
    relative += '/';
    relative += segment;
  }
  std::string path = fs_dir + relative;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!request.path.ends_with('/')) {
      // "/Scripts" → "/Scripts/" so relative links inside the index resolve.
      Response r = Response::empty(307);
      r.headers.add("Location", request.path + "/");
      return r;
    }
    path += "/index.html";
  }
  return serve_file(request, path);
}

}  // namespace quarvel::webui
