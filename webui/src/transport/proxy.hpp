#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quarvel::webui {

// Forwards the request over plain HTTP to 127.0.0.1:`port` with `target` as its path and
// query, and answers what the upstream answers. Blocking (run it as a blocking task).
// The session cookie and hop-by-hop fields are not passed on. Failures: 502 "Failed to
// connect to upstream server: <e>" (after a few tries), 500 "Failed to read request
// body: <e>", 500 "Failed to read response body: <e>".
// The request's body is moved out, not copied.
Response forward_to_upstream(Request&& request, std::uint16_t port, std::string_view target);

}  // namespace quarvel::webui
