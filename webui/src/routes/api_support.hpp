#pragma once

// What the configuration, status, table and port-action routes share: their JSON
// answers, the port query and the check of a port against the switch's ports.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "codecs/calibrate_body.hpp"
#include "document/config_document.hpp"
#include "http/message.hpp"
#include "json/value.hpp"

namespace quarvel::webui {

// 200, "application/json", the compact text of `value` (members in name order).
Response json_answer(const json::Value& value, int status = 200);

// The body read as one configuration document, or as the calibration body; a refusal is
// the JSON body reader's answer. (These files never see the codecs' own reply type.)
std::expected<ConfigDataJson, Response> read_config_body(const Request& request);
std::expected<CalibrateBody, Response> read_calibrate_body(const Request& request);

// The JSON body reader's 415 answer for a request whose content type does not name JSON
// (a route's head check: no body is read).
std::optional<Response> refuse_non_json(const Request& request);

// {"result":"<result>"}.
Response result_answer(std::string_view result);

// {"<member>":"<text>","result":"Error"} with `status`.
Response error_answer(std::string_view member, std::string text, int status = 200);

// The query record of the port routes: one required member "port", a signed 32-bit
// decimal integer. A refusal is the 400 answer "Failed to deserialize query string: <m>".
std::expected<std::int32_t, Response> read_port_query(const Request& request);

// A decimal signed 32-bit integer, or the integer reader's message ("cannot parse integer
// from empty string", "invalid digit found in string", "number too large to fit in target
// type", "number too small to fit in target type").
std::expected<std::int32_t, std::string> parse_decimal_i32(std::string_view text);

// Nothing when `port` is one of the switch's ports (SFP ports included); otherwise the
// answer that refuses it: 400 for a port outside the model's range, 500 when the model
// cannot be read. Checked before any request file or ICLI line is made for the port.
std::expected<void, Response> check_port(std::int64_t port);

// The backup's file name part: ASCII letters, digits, "." and "_" stay, every other
// character (a multi-byte one counted once) becomes "-".
std::string sanitize_file_name(std::string_view name);

}  // namespace quarvel::webui
