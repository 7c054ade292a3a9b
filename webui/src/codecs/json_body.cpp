/*
 * Decodes a request body into a typed record, or produces the refusal that is sent back instead.
 * read_json_body passes the request through the content type check, the size check and from_body
 * in that order, and the first failure decides the status. from_body keeps one Reader for the
 * whole decode, because the path and position of an error come from that reader's state. A record
 * that parsed still has to pass the check_decoded overload for its type. BodyDecodeError carries a
 * decoding failure and becomes a BodyRejection through rejection().
 */
#include "codecs/json_body.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// The test for zero is needed because strchr also matches the terminating NUL of the list and
// would accept a NUL byte.
bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Reads a run of token characters at `i`; false when there is none.
bool take_token(std::string_view s, std::size_t& i, std::string_view& token) {
  const std::size_t start = i;
  while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i]))) ++i;
  token = s.substr(start, i - start);
  return i > start;
}

// Without an opening quote `i` stays where it was, so the caller can try take_token at the same
// place. An unterminated string leaves `i` at the end, where take_token fails too.
bool take_quoted(std::string_view s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    // A backslash takes the next character with it, so an escaped quote does not close the string;
    // a backslash at the very end has nothing to escape and fails.
    if (s[i] == '\\' && ++i == s.size()) return false;
  }
  return false;
}

void skip_blanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// The length is compared first, since the subtraction would wrap around for a text shorter than
// the suffix.
bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && text::iequals(s.substr(s.size() - suffix.size()), suffix);
}

// The texts ending in ": " belong to the kinds that carry a detail, which BodyRejection::text()
// appends directly.
std::string_view fixed_text(BodyRejection::Kind kind) {
  switch (kind) {
    case BodyRejection::Kind::UnsupportedContentType:
      return "Expected request with `Content-Type: application/json`";
    case BodyRejection::Kind::BodyTooLarge:
      return "Failed to buffer the request body: length limit exceeded";
    case BodyRejection::Kind::BodyUnreadable:
      return "Failed to buffer the request body: ";
    case BodyRejection::Kind::MalformedJson:
      return "Failed to parse the request body as JSON: ";
    case BodyRejection::Kind::InvalidDocument:
      return "Failed to deserialize the JSON body into the target type: ";
  }
  return {};
}

// A voltage beyond the single-precision range reads as an infinity: refused here, as
// no calibration can use it. The failure names the member and the end of the record.
std::optional<BodyDecodeError> check_decoded(const CalibrateBody& body, std::string_view text,
                                             json::Reader& reader) {
  if (std::isfinite(body.input_voltage)) return std::nullopt;
  // The record holds just the float, which is already infinite, so the text is parsed a second
  // time to recover the number as a double for the message. With 1e39 the float overflows (its
  // maximum is about 3.4e38) while the double is still finite. This costs a second pass on the
  // failure path alone.
  json::Reader again(text);
  json::Value value;
  json::Unexpected found;
  found.kind = json::Unexpected::Kind::floating;
  json::MemberPath path;
  if (json::read_value(again, value)) {
    const json::Value* member = nullptr;
    // A record may arrive as an object or as an array of its fields in order, so the path names
    // either the key or index 0.
    if (const json::Object* object = value.as_object()) {
      member = object->find("input_voltage");
      path.segments.push_back({json::PathSegment::Kind::key, "input_voltage", 0});
    } else if (const json::Array* items = value.as_array(); items != nullptr && !items->empty()) {
      member = &items->front();
      path.segments.push_back({json::PathSegment::Kind::index, {}, 0});
    }
    if (const double* f = member != nullptr ? member->as_f64() : nullptr) found.f = *f;
  }
  // The error is raised on the reader that decoded the record, not on `again`, so that its
  // position comes from the decoding pass.
  reader.fail_data(json::invalid_value_text(found, json::Expected{"f32", ""}));
  reader.past_value();
  reader.fix_position();
  return BodyDecodeError{reader.take_error(), std::move(path)};
}

// Nothing to check beyond the decode itself; the overload exists so that from_body can make the
// same call for either record type.
std::optional<BodyDecodeError> check_decoded(const ConfigDataJson&, std::string_view,
                                             json::Reader&) {
  return std::nullopt;
}

}  // namespace

unsigned BodyRejection::status() const {
  switch (kind_) {
    case Kind::UnsupportedContentType:
      return 415;
    case Kind::BodyTooLarge:
      return 413;
    case Kind::InvalidDocument:
      return 422;
    case Kind::BodyUnreadable:
    case Kind::MalformedJson:
      break;
  }
  // Shared by the two kinds that break out of the switch.
  return 400;
}

std::string BodyRejection::text() const {
  std::string out(fixed_text(kind_));
  out += detail_;
  return out;
}

CodecReply BodyRejection::reply() const { return CodecReply{status(), kPlainTextType, text()}; }

// A failure in the MTU of the third port reads "Ports[2].MTU: " and then the message; an error
// that belongs to no particular value starts with the message itself.
std::string BodyDecodeError::to_string() const {
  std::string out;
  if (path.names_a_value()) {
    out = path.to_string();
    out += ": ";
  }
  out += error.to_string();
  return out;
}

// The data category means the JSON was readable but did not fit the record, which gives 422; other
// categories give 400.
BodyRejection BodyDecodeError::rejection() const {
  const bool data = error.category == json::ErrorCategory::data;
  return BodyRejection(
      data ? BodyRejection::Kind::InvalidDocument : BodyRejection::Kind::MalformedJson,
      to_string());
}

bool is_json_content_type(std::string_view value) {
  // This pass covers the whole value up front because take_quoted does not look at which bytes
  // stand between the quotes.
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  std::size_t i = 0;
  skip_blanks(value, i);
  std::string_view type;
  std::string_view subtype;
  // The end test comes before value[i++] in the chain, so a value that stops after the type, such
  // as "application", is refused without reading past its end.
  if (!take_token(value, i, type) || i == value.size() || value[i++] != '/' ||
      !take_token(value, i, subtype)) {
    return false;
  }
  // Each round takes one "; name=value" parameter. "application/json; charset=utf-8" passes, while
  // "application/json;" fails because a name must follow the semicolon, and blanks around "=" fail
  // as well.
  for (;;) {
    skip_blanks(value, i);
    if (i == value.size()) break;
    if (value[i++] != ';') return false;
    skip_blanks(value, i);
    std::string_view name;
    std::string_view plain;
    if (!take_token(value, i, name) || i == value.size() || value[i++] != '=') return false;
    if (!take_quoted(value, i) && !take_token(value, i, plain)) return false;
  }
  // The type is judged after the parameters, so a malformed parameter refuses even a JSON type.
  // The suffix test admits subtypes such as "problem+json".
  return text::iequals(type, "application") &&
         (text::iequals(subtype, "json") || ends_with_ignoring_case(subtype, "+json"));
}

// A request without the header is refused in the same way as one with another type.
std::optional<BodyRejection> check_json_content_type(std::optional<std::string_view> content_type) {
  if (content_type && is_json_content_type(*content_type)) return std::nullopt;
  return BodyRejection::unsupported_content_type();
}

template <class T>
std::expected<T, BodyDecodeError> from_body(std::string_view body) {
  json::Reader reader(body);
  // Both modes are set before deserialize runs; take_path() below relies on the paths gathered
  // during that run.
  reader.track_paths();
  reader.look_past_values();
  auto record = T::deserialize(reader);
  if (!record)
    return std::unexpected(BodyDecodeError{std::move(record.error()), reader.take_path()});
  if (auto refused = check_decoded(*record, body, reader))
    return std::unexpected(std::move(*refused));
  return std::move(*record);
}

template <class T>
std::expected<T, BodyRejection> read_json_body(std::optional<std::string_view> content_type,
                                               std::string_view body, std::size_t body_limit) {
  if (auto refused = check_json_content_type(content_type)) return std::unexpected(*refused);
  // A body of exactly `body_limit` bytes is accepted.
  if (body.size() > body_limit) return std::unexpected(BodyRejection::body_too_large());
  auto record = from_body<T>(body);
  if (!record) return std::unexpected(record.error().rejection());
  return std::move(*record);
}

// These match the extern template declarations in the header. A further record type needs its
// lines in both places and a check_decoded overload.
template std::expected<ConfigDataJson, BodyDecodeError> from_body(std::string_view);
template std::expected<CalibrateBody, BodyDecodeError> from_body(std::string_view);
template std::expected<ConfigDataJson, BodyRejection> read_json_body(
    std::optional<std::string_view>, std::string_view, std::size_t);
template std::expected<CalibrateBody, BodyRejection> read_json_body(std::optional<std::string_view>,
                                                                    std::string_view, std::size_t);

}  // namespace quarvel::webui
