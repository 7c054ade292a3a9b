#pragma once

// Response compression: the client's preferred encoding of gzip, deflate, br and zstd.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quarvel::webui {

enum class Encoding : std::uint8_t { identity, gzip, deflate, br, zstd };

// "gzip", "deflate", "br", "zstd" ("" for identity).
std::string_view encoding_name(Encoding e);

// The encoding with the highest q-value of those we offer (ties: the client's order).
Encoding choose_encoding(std::string_view accept_encoding);

// Whether a body of `size` bytes (nothing when unknown) and `content_type` is worth
// compressing: not below 32 bytes, not gRPC, images (except SVG) or event streams.
bool compressible(std::optional<std::uint64_t> size, std::string_view content_type);

// The encoding to answer `request` with, `response` having a body of `size` bytes:
// identity unless the client takes one we offer and the answer is worth compressing (a
// whole body, not yet encoded, compressible by its size and type).
Encoding encoding_for(const Request& request, const Response& response, std::uint64_t size);

// Marks the answer's headers as those of a body compressed with `e`.
void mark_encoded(Headers& headers, Encoding e);

// The body compressed; nothing when the codec fails.
std::optional<std::string> compress(Encoding e, std::string_view body);

}  // namespace quarvel::webui
