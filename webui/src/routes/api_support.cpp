/*
 * Gives JSON routes their common way in and out: request bodies and the port query become typed
 * values, and JSON values become responses. Codec replies, answers and refusals alike, pass
 * through from_codec. Each reader returns either its value or a complete Response, so a handler
 * can pass a refusal on unchanged. A port is handled in two steps: read_port_query only proves it
 * is a 32-bit integer, and check_port then holds it against the switch model.
 */
#include "routes/api_support.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "codecs/json_body.hpp"
#include "codecs/json_reply.hpp"
#include "http/form.hpp"
#include "switch_access/board_info.hpp"

namespace quarvel::webui {

namespace {

// The codecs' answer as the server's response.
Response from_codec(const CodecReply& reply, int status) {
  // The caller's status replaces only a 200. A codec reply of 415 stays 415 whatever was asked
  // for, which is why the refusals in this file can simply pass 200.
  return Response::bytes(reply.content_type, reply.body,
                         reply.status == 200 ? status : static_cast<int>(reply.status));
}

template <class T>
std::expected<T, Response> read_body(const Request& request) {
  const auto content_type = request.headers.get("Content-Type");
  if (request.body_state == BodyState::too_large) {
    // The transport stopped at the limit: the content type is still checked first.
    auto refused = check_json_content_type(content_type);
    // The body is empty in this state, so parsing it would report bad JSON rather than the
    // exceeded limit.
    return std::unexpected(
        from_codec(refused ? refused->reply() : BodyRejection::body_too_large().reply(), 200));
  }
  // The transport holds the route's body limit (body_state above).
  auto record =
      read_json_body<T>(content_type, request.body, std::numeric_limits<std::size_t>::max());
  if (!record) return std::unexpected(from_codec(record.error().reply(), 200));
  return std::move(*record);
}

}  // namespace

std::optional<Response> refuse_non_json(const Request& request) {
  auto refused = check_json_content_type(request.headers.get("Content-Type"));
  if (!refused) return std::nullopt;
  return from_codec(refused->reply(), 200);
}

Response json_answer(const json::Value& value, int status) {
  return from_codec(json_reply(value), status);
}

std::expected<ConfigDataJson, Response> read_config_body(const Request& request) {
  return read_body<ConfigDataJson>(request);
}

std::expected<CalibrateBody, Response> read_calibrate_body(const Request& request) {
  return read_body<CalibrateBody>(request);
}

Response result_answer(std::string_view result) {
  json::Object o;
  o.insert_or_assign("result", json::Value(result));
  return json_answer(json::Value(std::move(o)));
}

// With the default status a failure still travels as HTTP 200, and the page tells it by "result".
// That member is written last, so a `member` named "result" would lose its text.
Response error_answer(std::string_view member, std::string text, int status) {
  json::Object o;
  o.insert_or_assign(std::string(member), json::Value(std::move(text)));
  o.insert_or_assign("result", json::Value("Error"));
  return json_answer(json::Value(std::move(o)), status);
}

// One leading sign is accepted, "+" included, so "+7" reads as 7. A sign alone leaves no digits
// and is refused as an invalid digit, as are blanks and a second sign.
std::expected<std::int32_t, std::string> parse_decimal_i32(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  std::string_view digits = (negative || text.front() == '+') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected("invalid digit found in string");
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping here keeps the 64-bit value from overflowing on long input: before each step it is
    // at most 4294967296, so ten times that plus 9 still fits. The characters were all checked
    // above, so leaving early cannot hide a bad one.
    if (value > std::int64_t{1} << 32) break;  // already out of range either way
  }
  // The sign is applied before the range tests because the two limits differ: 2147483648 is too
  // large, while -2147483648 is the smallest value accepted.
  if (negative) value = -value;
  if (value > INT32_MAX) return std::unexpected("number too large to fit in target type");
  if (value < INT32_MIN) return std::unexpected("number too small to fit in target type");
  return static_cast<std::int32_t>(value);
}

std::expected<std::int32_t, Response> read_port_query(const Request& request) {
  std::optional<std::string> port;
  const std::array fields{FormField{.name = "port", .value = &port}};
  if (auto read = read_query(request, fields); !read) return std::unexpected(read.error());
  // `port` can be dereferenced because the field is required by default: a successful read_query
  // means it was filled. It may still be empty, as for "?port=", which the integer reader refuses.
  auto value = parse_decimal_i32(*port);
  if (!value) {
    return std::unexpected(
        Response::text(400, "Failed to deserialize query string: " + value.error()));
  }
  return *value;
}

// The 64-bit parameter takes signed and unsigned 32-bit ports without wrapping, so a negative one
// reaches the range test as it was sent.
std::expected<void, Response> check_port(std::int64_t port) {
  const auto count = switch_access::port_count(true);
  if (!count) {
    return std::unexpected(
        error_answer("error", "cannot read the switch model: " + count.error().to_string(), 500));
  }
  // Ports count from 1 and the upper bound is included: with a total of 14, port 14 passes while 0
  // and 15 are refused.
  if (port < 1 || port > static_cast<std::int64_t>(count->second)) {
    return std::unexpected(error_answer(
        "error", fmt::format("port {} is not a port of this switch (1 to {})", port, count->second),
        400));
  }
  return {};
}

}  // namespace quarvel::webui
