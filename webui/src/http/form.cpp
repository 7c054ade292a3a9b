/*
 * Turns raw query strings, form bodies and path segments into typed values, or into the finished
 * error response a handler can return as it is. URL-encoded text is split by parse_urlencoded,
 * decoded piece by piece and laid into the caller's optionals by read_urlencoded. read_query and
 * read_form_body wrap that same reader and differ in the text they feed it, the checks made first
 * and the status put on its message. Nothing is kept between calls.
 */
#include "http/form.hpp"

#include <charconv>

#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// The -1 for a non-digit lies outside 0 to 15, so percent_decode can test for >= 0 before it does
// arithmetic with the result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A parameter the route does not have reads as an empty value and gets the same 400 as an empty
// one. T sets the accepted range: a minus sign parses for the signed type only.
template <class T>
std::expected<T, Response> path_number(const Request& request, std::string_view name,
                                       std::string_view type) {
  const std::string_view value = request.path_param(name).value_or("");
  T n{};
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops quietly at the first character it cannot use, so "12a" would pass as 12
  // without the test of `end`. A value too large for T is reported through `ec`.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
    return std::unexpected(Response::text(400, "Invalid URL: Cannot parse `" + std::string(value) +
                                                   "` to a `" + std::string(type) + "`"));
  }
  return n;
}

Response too_large() {
  return Response::text(413, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_blank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, a "/". Skipping both digits means decoded output is never
      // read again: "%2541" becomes "%41", not "A".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // UTF-8 is checked on the whole result, not per escape, because one character may span several:
  // the two bytes of "%C3%A9" are valid only together.
  return quarvel::text::lossy_utf8(out);
}

// Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its key or value.
// Only the first "=" of a piece divides it: "a=b=c" gives the key "a" and the value "b=c".
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    // A bare key gets an empty string, which still counts as present: "port" alone satisfies a
    // required field and leaves it to the caller to refuse the empty value.
    if (eq == std::string_view::npos) {
      pairs.emplace_back(percent_decode(piece), std::string());
    } else {
      pairs.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::expected<void, std::string> read_urlencoded(std::string_view text,
                                                 std::span<const FormField> fields) {
  // Having a value is what marks a field as already seen, so a value left from an earlier use
  // would be reported as a duplicate. After an error the fields may be partly filled.
  for (const FormField& f : fields) f.value->reset();
  for (auto& [key, value] : parse_urlencoded(text)) {
    for (const FormField& f : fields) {
      if (f.name != key) continue;
      if (f.value->has_value()) {
        return std::unexpected("duplicate field `" + std::string(f.name) + "`");
      }
      *f.value = std::move(value);
      break;
    }
  }
  for (const FormField& f : fields) {
    if (f.required && !f.value->has_value()) {
      return std::unexpected("missing field `" + std::string(f.name) + "`");
    }
  }
  return {};
}

std::expected<void, Response> read_query(const Request& request,
                                         std::span<const FormField> fields) {
  auto read = read_urlencoded(request.query, fields);
  if (!read) {
    return std::unexpected(
        Response::text(400, "Failed to deserialize query string: " + read.error()));
  }
  return {};
}

std::optional<Response> refuse_non_form(const Request& request) {
  const std::string_view type = request.headers.get("Content-Type").value_or("");
  // Parameters are cut off, so "application/x-www-form-urlencoded; charset=utf-8" passes. Without
  // a ";" the npos count takes the whole text, and an absent header compares as empty and is
  // refused.
  const std::string_view essence = type.substr(0, type.find(';'));
  const std::string lower = quarvel::text::ascii_lower(quarvel::text::trim(essence));
  if (lower == "application/x-www-form-urlencoded") return std::nullopt;
  return Response::text(
      415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
}

std::expected<void, Response> read_form_body(const Request& request,
                                             std::span<const FormField> fields) {
  if (auto refused = refuse_non_form(request)) return std::unexpected(std::move(*refused));
  // An oversized body arrives here empty; read on, it would be answered as a missing field instead
  // of 413.
  if (request.body_state == BodyState::too_large) return std::unexpected(too_large());
  auto read = read_urlencoded(request.body, fields);
  if (!read) {
    return std::unexpected(Response::text(422, "Failed to deserialize form body: " + read.error()));
  }
  return {};
}

std::expected<std::int32_t, Response> path_param_i32(const Request& request,
                                                     std::string_view name) {
  return path_number<std::int32_t>(request, name, "i32");
}

std::expected<std::uint32_t, Response> path_param_u32(const Request& request,
                                                      std::string_view name) {
  return path_number<std::uint32_t>(request, name, "u32");
}

// The view points into `request.body`, so it must not be used after the request is gone or its
// body has been moved away.
std::expected<std::string_view, Response> whole_body(const Request& request) {
  if (request.body_state == BodyState::too_large) return std::unexpected(too_large());
  return std::string_view(request.body);
}

}  // namespace quarvel::webui
