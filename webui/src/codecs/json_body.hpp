#pragma once

// Reading a JSON request body into its record: the content type, the body limit, then
// one pass of the text straight into the record. A refusal is a plain-text reply that
// names what went wrong and, for a bad member, where it stands (Ports[2].MTU) and the
// line and column at which reading stopped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/calibrate_body.hpp"
#include "codecs/reply.hpp"
#include "document/config_document.hpp"
#include "json/error.hpp"
#include "json/path.hpp"

namespace quarvel::webui {

class BodyRejection {
 public:
  enum class Kind : std::uint8_t {
    UnsupportedContentType,  // 415
    BodyTooLarge,            // 413
    BodyUnreadable,          // 400, with the transport's error text
    MalformedJson,           // 400, with the decode error text
    InvalidDocument,         // 422, with the decode error text
  };

  static BodyRejection unsupported_content_type() { return {Kind::UnsupportedContentType, {}}; }
  static BodyRejection body_too_large() { return {Kind::BodyTooLarge, {}}; }
  static BodyRejection body_unreadable(std::string error) {
    return {Kind::BodyUnreadable, std::move(error)};
  }

  Kind kind() const { return kind_; }
  unsigned status() const;
  // The answer's whole text: its fixed beginning and the detail.
  std::string text() const;
  // The answer: the status, "text/plain; charset=utf-8" and the text.
  CodecReply reply() const;

  BodyRejection(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

 private:
  Kind kind_;
  std::string detail_;
};

// A failed decode: the reader's error (with its position) and the path of the value
// that failed.
struct BodyDecodeError {
  json::DecodeError error;
  json::MemberPath path;
  // The path and ": " when it names a value, then the message and its position.
  std::string to_string() const;
  BodyRejection rejection() const;
};

// Whether a Content-Type value names JSON: type "application", subtype "json" or one
// ending in "+json", any letter case, parameters allowed.
bool is_json_content_type(std::string_view value);

// The first check, before any of the body is read: nothing when `content_type` (the
// request's first Content-Type header, if any) names JSON.
std::optional<BodyRejection> check_json_content_type(std::optional<std::string_view> content_type);

// The record at the start of a collected body; what follows it is not looked at.
// Instances: ConfigDataJson, CalibrateBody.
template <class T>
std::expected<T, BodyDecodeError> from_body(std::string_view body);

// The whole reading, for a body the transport collected under `body_limit` (a transport
// that stops at the limit answers body_too_large() itself, one that fails otherwise
// body_unreadable(its error text)). Checks the content type, the size, then decodes.
// Instances: ConfigDataJson, CalibrateBody.
template <class T>
std::expected<T, BodyRejection> read_json_body(std::optional<std::string_view> content_type,
                                               std::string_view body, std::size_t body_limit);

extern template std::expected<ConfigDataJson, BodyDecodeError> from_body(std::string_view);
extern template std::expected<CalibrateBody, BodyDecodeError> from_body(std::string_view);
extern template std::expected<ConfigDataJson, BodyRejection> read_json_body(
    std::optional<std::string_view>, std::string_view, std::size_t);
extern template std::expected<CalibrateBody, BodyRejection> read_json_body(
    std::optional<std::string_view>, std::string_view, std::size_t);

}  // namespace quarvel::webui
