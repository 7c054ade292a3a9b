#pragma once

// URL-encoded records: query strings and form bodies read into small records. Pairs are
// split at "&" and "=", both sides percent-decoded with "+" read as a blank; a key naming
// a member fills it, other keys are skipped; a member given twice or a required member
// missing is refused with a message that names it.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.hpp"

namespace quarvel::webui {

// Percent-decodes `text` ("+" as a blank when `plus_is_blank`). A "%" not followed by two
// hex digits stays as it is; bytes that are not UTF-8 come out as U+FFFD.
std::string percent_decode(std::string_view text, bool plus_is_blank = true);

// The decoded key/value pairs of `text`, in order; empty pieces between "&" are skipped.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text);

// One member of a URL-encoded record.
struct FormField {
  std::string_view name;
  std::optional<std::string>* value;  // filled when the key is present
  bool required = true;
};

// Reads `text` into the fields. Errors: "duplicate field `<name>`" at the second
// occurrence, else "missing field `<name>`" for the first required field (in the order
// given) that is absent.
std::expected<void, std::string> read_urlencoded(std::string_view text,
                                                 std::span<const FormField> fields);

// The query string read into the fields; a refusal is the 400 answer "Failed to
// deserialize query string: <message>".
std::expected<void, Response> read_query(const Request& request, std::span<const FormField> fields);

// The 415 answer "Form requests must have `Content-Type: application/x-www-form-urlencoded`"
// for a request of another content type (a route's head check: no body is read).
std::optional<Response> refuse_non_form(const Request& request);

// The body read as a form into the fields: 415 "Form requests must have `Content-Type:
// application/x-www-form-urlencoded`" for another content type, 413 for a body over the
// route's limit, 422 "Failed to deserialize form body: <message>" when it does not read.
std::expected<void, Response> read_form_body(const Request& request,
                                             std::span<const FormField> fields);

// The path parameter `name` as a decimal integer of the named type ("i32", "u32");
// otherwise the 400 answer "Invalid URL: Cannot parse `<value>` to a `<type>`".
std::expected<std::int32_t, Response> path_param_i32(const Request& request, std::string_view name);
std::expected<std::uint32_t, Response> path_param_u32(const Request& request,
                                                      std::string_view name);

// The body whole, for routes that take raw bytes: 413 "Failed to buffer the request body:
// length limit exceeded" when it passed the route's limit.
std::expected<std::string_view, Response> whole_body(const Request& request);

}  // namespace quarvel::webui
