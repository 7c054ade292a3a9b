/*
 * Answers requests for files on disk, including conditional and range requests, with or without an
 * in-memory cache. Each request starts with a fresh stat, whose size and modification time decide
 * whether a cached copy still holds. Status and headers are planned in one place for both ways;
 * the body is then either a path with a byte range or a view into shared memory. Compressed bodies
 * come only from the cache, which makes them on demand and counts them in its total. Two mutexes
 * guard that cache, and a file's `forms_mutex` must be taken before the cache's `mutex_`.
 */
#include "server/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <ctime>

#include "http/form.hpp"
#include "platform/platform.hpp"
#include "server/compression.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// The result has the fixed HTTP form in UTC: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// Takes only the form http_date writes; other text gives nothing, and callers then ignore the
// header. The copy supplies the terminating NUL that strptime needs, and timegm reads the fields
// as UTC where mktime would apply the local zone.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  std::tm tm{};
  const std::string s(text);
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

// True when one of the entity tags in `list` (or "*") names `etag`.
bool etag_listed(std::string_view list, std::string_view etag) {
  // Weak comparison: W/"x" and "x" count as the same tag.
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

// The whole text must be digits: a sign, a space, trailing characters or a value beyond 64 bits
// fails.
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
  // "bytes=-500" asks for the last 500 bytes: with size 2000 it starts at 1500. A suffix longer
  // than the file gives the whole file.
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
  // An empty file ends here for every "first-" form, as no byte position exists in it.
  if (first >= size) return Range{};
  // An end past the file is cut: "bytes=1990-5000" with size 2000 becomes 1990 to 1999, length 10.
  if (last >= size) last = size - 1;
  return Range{first, last - first + 1};
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
  // Only the last path component is searched, so a dot in a directory name is not taken for an
  // extension. The extension is what follows the last dot, in any case: "a.min.JS" is
  // "text/javascript". The returned views point at literals and stay valid.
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

namespace {

// What the answers about one state of a file need.
struct FileFacts {
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::string_view modified;  // Last-Modified
  std::string_view etag;
  std::string_view type;
};

// Size, seconds and microseconds of the last change, in quotes: 1024 bytes changed at 1700000000 s
// and 5000000 ns give "1024-1700000000-5000".
std::string etag_of(const struct stat& st) {
  return "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
         std::to_string(st.st_mtim.tv_nsec / 1000) + "\"";
}

// Compares full nanoseconds, finer than the entity tag does.
bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The answer's status and headers for a file of `f`; `range` is set to the bytes its body
// carries when the status has one.
Response plan_answer(const Request& request, const FileFacts& f, Range& range) {
  Response r;
  r.headers.add("Content-Type", std::string(f.type));
  r.headers.add("Last-Modified", std::string(f.modified));
  r.headers.add("ETag", std::string(f.etag));
  r.headers.add("Accept-Ranges", "bytes");

  // Conditional requests: If-None-Match wins over If-Modified-Since.
  bool not_modified = false;
  if (auto inm = request.headers.get("If-None-Match")) {
    not_modified = etag_listed(*inm, f.etag);
  } else if (auto ims = request.headers.get("If-Modified-Since")) {
    auto since = parse_http_date(*ims);
    // An unreadable date leaves this false, so the file is sent in full.
    not_modified = since && f.mtime <= *since;
  }
  if (not_modified) {
    r.status = 304;
    r.headers.remove("Content-Type");
    return r;
  }
  if (auto ius = request.headers.get("If-Unmodified-Since")) {
    auto since = parse_http_date(*ius);
    // These refusals are fresh responses, without the file headers gathered in `r`.
    if (since && f.mtime > *since) return Response::empty(412);
  }

  // The whole file unless a range is accepted below; a Range header that parse_range does not take
  // keeps this and status 200.
  range = Range{0, f.size};
  auto range_header = request.headers.get("Range");
  if (range_header && (request.method == "GET" || request.method == "HEAD")) {
    bool range_applies = true;
    if (auto if_range = request.headers.get("If-Range")) {
      // If-Range must equal the entity tag or the date text exactly; otherwise the client's part
      // is of another state and it gets the whole file.
      range_applies = *if_range == f.etag || *if_range == f.modified;
    }
    if (range_applies) {
      if (auto part = parse_range(*range_header, f.size)) {
        if (part->length == 0) {
          Response bad = Response::empty(416);
          bad.headers.add("Content-Range", "bytes */" + std::to_string(f.size));
          return bad;
        }
        r.status = 206;
        r.headers.add("Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                           std::to_string(part->first + part->length - 1) + "/" +
                                           std::to_string(f.size));
        range = *part;
      }
    }
  }
  return r;
}

Response serve_from_disk(const Request& request, const std::string& fs_path, const struct stat& st,
                         std::string_view type) {
  const std::string modified = http_date(st.st_mtim.tv_sec);
  const std::string etag = etag_of(st);
  const FileFacts facts{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, modified, etag,
                        type};
  Range range;
  Response r = plan_answer(request, facts, range);
  // Statuses such as 304 or 416 carry no file body. The body here is only a path and a range;
  // nothing has been read yet.
  if (r.status == 200 || r.status == 206)
    r.file = Response::FileBody{fs_path, range.first, range.length};
  return r;
}

}  // namespace

// A file as read, with its answers' headers made; its compressed forms are made when first
// asked for and kept while the cache's bound allows.
struct HeldFile {
  struct stat st {};
  std::string bytes;
  std::string type, modified, etag;

  mutable std::mutex forms_mutex;  // held while a form is made: each is made once
  // One slot per Encoding, indexed by its numeric value.
  mutable std::array<std::shared_ptr<const std::string>, 5> forms;
  mutable std::array<bool, 5> failed{};  // the codec failed: identity it is
  mutable std::size_t counted = 0;       // bytes counted in the cache's total
  mutable bool dropped = false;          // out of the cache: nothing more is counted

  FileFacts facts() const { return {bytes.size(), st.st_mtim.tv_sec, modified, etag, type}; }
};

namespace {

// The file read whole, if it is still in the state `st` describes once read.
std::shared_ptr<HeldFile> read_held(const std::string& fs_path, const struct stat& st) {
  platform::UniqueFd fd(::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat before {};
  if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !same_state(before, st)) return nullptr;
  auto file = std::make_shared<HeldFile>();
  file->bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < file->bytes.size()) {
    const ssize_t n = ::pread(fd.get(), file->bytes.data() + got, file->bytes.size() - got,
                              static_cast<off_t>(got));
    // The file became shorter, or the read failed.
    if (n <= 0) return nullptr;
    got += static_cast<std::size_t>(n);
  }
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0 || !same_state(after, st)) return nullptr;
  file->st = st;
  // The type comes from the name, because the cache is keyed by path alone; a caller's own type is
  // applied per answer.
  file->type = std::string(content_type_for(fs_path));
  file->modified = http_date(st.st_mtim.tv_sec);
  file->etag = etag_of(st);
  return file;
}

}  // namespace

StaticFileCache::StaticFileCache() = default;
StaticFileCache::~StaticFileCache() = default;

// Returns the copy that matches `st`, reading it if needed, or null when the file is too large or
// could not be read in that state. The read happens without the lock so that other files can be
// served meanwhile; the map is therefore looked up again afterwards.
std::shared_ptr<const HeldFile> StaticFileCache::find(const std::string& fs_path,
                                                      const struct stat& st) {
  const auto size = static_cast<std::size_t>(st.st_size);
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fs_path);
    if (it != files_.end() && same_state(it->second->st, st)) return it->second;
  }
  if (size > kMaxFileBytes) {
    // An entry from when the file was smaller would otherwise keep its memory.
    forget(fs_path);
    return nullptr;
  }
  auto fresh = read_held(fs_path, st);
  if (!fresh) return nullptr;
  std::shared_ptr<HeldFile> old;
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fs_path);
    if (it != files_.end()) {
      if (same_state(it->second->st, st)) return it->second;  // read meanwhile by another
      old = std::move(it->second);
      files_.erase(it);
    }
    // Beyond the bound the file is read for this answer only.
    if (files_.size() < kMaxFiles && held_ + size <= kMaxHeldBytes) {
      fresh->counted = size;
      held_ += size;
      files_.emplace(fs_path, fresh);
    } else {
      // Marks the uncached copy so that form() adds none of its compressed bytes to a total from
      // which nobody would subtract them.
      fresh->dropped = true;
    }
  }
  // Done after `mutex_` is released: drop() takes `forms_mutex` first, and the reverse order could
  // deadlock with form().
  if (old) drop(*old);
  return fresh;
}

// Answers still being sent keep the file alive through their own pointers; only the cache lets go.
void StaticFileCache::forget(const std::string& fs_path) {
  std::shared_ptr<HeldFile> old;
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(fs_path);
    if (it == files_.end()) return;
    old = std::move(it->second);
    files_.erase(it);
  }
  drop(*old);
}

// Gives back all bytes counted for the file, its forms included. Setting `dropped` in the same
// locked step keeps a later form() from adding to the total again; waiting for `forms_mutex` lets
// a running compression finish first.
void StaticFileCache::drop(const HeldFile& file) {
  std::lock_guard lock(file.forms_mutex);
  std::lock_guard total(mutex_);
  file.dropped = true;
  held_ -= file.counted;
  file.counted = 0;
}

// The compressed whole file, or null when the codec failed. Compression runs under the file's own
// mutex, so a second request for the same file waits for the result, while other files are not
// held up.
std::shared_ptr<const std::string> StaticFileCache::form(const HeldFile& file, Encoding e) {
  const auto i = static_cast<std::size_t>(e);
  std::lock_guard lock(file.forms_mutex);
  if (file.forms[i] || file.failed[i]) return file.forms[i];
  auto packed = compress(e, file.bytes);
  if (!packed) {
    // Remembered so that later requests do not repeat a failing compression.
    file.failed[i] = true;
    return nullptr;
  }
  auto made = std::make_shared<const std::string>(std::move(*packed));
  std::lock_guard total(mutex_);
  // A form that does not fit, or whose file has left the cache, still serves this answer but is
  // not stored; the next request compresses again.
  if (!file.dropped && held_ + made->size() <= kMaxHeldBytes) {
    held_ += made->size();
    file.counted += made->size();
    file.forms[i] = made;
  }
  return made;
}

namespace {

Response serve_held(const Request& request, std::shared_ptr<const HeldFile> file,
                    std::optional<std::string_view> content_type, StaticFileCache& cache) {
  FileFacts facts = file->facts();
  // Changes this answer's header only, not the held file.
  if (content_type) facts.type = *content_type;
  Range range;
  Response r = plan_answer(request, facts, range);
  if (r.status != 200 && r.status != 206) return r;
  const std::string_view bytes = std::string_view(file->bytes).substr(range.first, range.length);
  // form() compresses the whole file, so this relies on encoding_for giving identity for a partial
  // answer.
  const Encoding e = encoding_for(request, r, bytes.size());
  if (e != Encoding::identity) {
    if (auto packed = cache.form(*file, e)) {
      // Taken before `packed` is moved from; the bytes themselves stay where they are.
      const std::string_view view(*packed);
      r.held = Response::HeldBody{std::move(packed), view};
      mark_encoded(r.headers, e);
      return r;
    }
  }
  // Reached for identity and after a codec failure. The response shares ownership of the file, so
  // `bytes` stays valid even if the cache drops it while sending.
  r.held = Response::HeldBody{std::move(file), bytes};
  return r;
}

// `st` is what stat gave for `fs_path` (nothing when it failed).
Response serve_stated(const Request& request, const std::string& fs_path,
                      const struct stat* st_or_null, std::optional<std::string_view> content_type,
                      StaticFileCache* cache) {
  // Directories, devices and vanished files are all 404, and a copy held from earlier is released.
  if (st_or_null == nullptr || !S_ISREG(st_or_null->st_mode)) {
    if (cache) cache->forget(fs_path);
    return Response::empty(404);
  }
  const struct stat& st = *st_or_null;
  if (cache) {
    if (auto held = cache->find(fs_path, st)) {
      return serve_held(request, std::move(held), content_type, *cache);
    }
  }
  // Serves without a cache, and also when the cache could not supply the file.
  return serve_from_disk(request, fs_path, st, content_type.value_or(content_type_for(fs_path)));
}

}  // namespace

Response serve_file(const Request& request, const std::string& fs_path,
                    std::optional<std::string_view> content_type, StaticFileCache* cache) {
  struct stat st {};
  const bool found = ::stat(fs_path.c_str(), &st) == 0;
  return serve_stated(request, fs_path, found ? &st : nullptr, content_type, cache);
}

Response serve_directory(const Request& request, const std::string& fs_dir, std::string_view rest,
                         StaticFileCache* cache) {
  // Decoded before it is split, so an encoded ".." or slash is checked like a plain one.
  const std::string decoded = percent_decode(rest, false);
  std::string relative;
  std::string_view remaining = decoded;
  while (!remaining.empty()) {
    const auto slash = remaining.find('/');
    const std::string_view segment = remaining.substr(0, slash);
    remaining = slash == std::string_view::npos ? std::string_view() : remaining.substr(slash + 1);
    // Empty and "." segments vanish: "a//./b.css" becomes "/a/b.css".
    if (segment.empty() || segment == ".") continue;
    // Anything that could leave the directory, or name something odd, is not there.
    if (segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos ||
        segment.find(':') != std::string_view::npos) {
      // One such segment refuses the whole path; "a/../b" is not resolved to "b".
      return Response::empty(404);
    }
    relative += '/';
    relative += segment;
  }
  std::string path = fs_dir + relative;
  struct stat st {};
  bool found = ::stat(path.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) {
    if (!request.path.ends_with('/')) {
      // "/Scripts" → "/Scripts/" so relative links inside the index resolve.
      Response r = Response::empty(307);
      r.headers.add("Location", request.path + "/");
      return r;
    }
    // Without this file the directory is a 404; its contents are not listed.
    path += "/index.html";
    found = ::stat(path.c_str(), &st) == 0;
  }
  return serve_stated(request, path, found ? &st : nullptr, std::nullopt, cache);
}

}  // namespace quarvel::webui
