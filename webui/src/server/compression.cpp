/*
 * Chooses a content coding for a response and applies it. encoding_for rules out responses that
 * must stay as they are, then weighs the client's Accept-Encoding through choose_encoding and the
 * content type through compressible. The caller then runs compress and, only if that gives a
 * result, mark_encoded, because compress can fail and the headers must describe the bytes really
 * sent. Nothing here keeps state between calls.
 */
#include "server/compression.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <charconv>
#include <vector>

#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// q-value in thousandths; -1 when unreadable.
int q_value(std::string_view params) {
  // Parameters other than q are skipped, and the first q decides. "q=0.8" gives 800; without any q
  // the full weight of 1000 applies.
  while (!params.empty()) {
    const auto semi = params.find(';');
    std::string_view p = text::trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (!(p.starts_with("q=") || p.starts_with("Q="))) continue;
    p.remove_prefix(2);
    double q = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), q);
    if (ec != std::errc() || end != p.data() + p.size() || q < 0 || q > 1) return -1;
    return static_cast<int>(q * 1000 + 0.5);
  }
  return 1000;
}

std::optional<std::string> zlib_compress(std::string_view body, bool gzip) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer; plain 15 gives the zlib
  // wrapper, which is what HTTP calls deflate.
  if (deflateInit2(&z, 6, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound is the worst case for this stream, so the single Z_FINISH call below has room to
  // complete.
  std::string out(deflateBound(&z, body.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Any other code means that the stream is incomplete, and a truncated body must not be sent.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::string_view encoding_name(Encoding e) {
  switch (e) {
    case Encoding::gzip:
      return "gzip";
    case Encoding::deflate:
      return "deflate";
    case Encoding::br:
      return "br";
    case Encoding::zstd:
      return "zstd";
    case Encoding::identity:
      break;
  }
  return "";
}

// Takes the coding with the highest weight: "gzip;q=0.5, br;q=0.8" gives br. Names not known here,
// "*" among them, are passed over, and an empty header gives identity.
Encoding choose_encoding(std::string_view accept_encoding) {
  Encoding best = Encoding::identity;
  int best_q = 0;
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view item = text::trim(accept_encoding.substr(0, comma));
    accept_encoding =
        comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const auto semi = item.find(';');
    const std::string name = text::ascii_lower(text::trim(item.substr(0, semi)));
    const int q = semi == std::string_view::npos ? 1000 : q_value(item.substr(semi + 1));
    Encoding e = Encoding::identity;
    if (name == "gzip" || name == "x-gzip") {
      e = Encoding::gzip;
    } else if (name == "deflate") {
      e = Encoding::deflate;
    } else if (name == "br") {
      e = Encoding::br;
    } else if (name == "zstd") {
      e = Encoding::zstd;
    } else {
      continue;
    }
    // The strict comparison lets the first of equals win, so "gzip, br" gives gzip. As best_q
    // starts at 0, a coding with q=0 or an unreadable weight is never chosen.
    if (q > best_q) {
      best = e;
      best_q = q;
    }
  }
  return best;
}

// An unknown size passes the length test. Below 32 bytes the coding's own overhead would eat the
// gain.
bool compressible(std::optional<std::uint64_t> size, std::string_view content_type) {
  if (size && *size < 32) return false;
  const std::string type = text::ascii_lower(content_type);
  if (type.starts_with("application/grpc") || type.starts_with("text/event-stream")) return false;
  // Common image formats are compressed already; SVG is text and shrinks well.
  if (type.starts_with("image/") && !type.starts_with("image/svg+xml")) return false;
  return true;
}

Encoding encoding_for(const Request& request, const Response& response, std::uint64_t size) {
  // A 206 carries a byte range of the plain content and a 304 has no body. A response that already
  // names a coding must not be encoded twice.
  if (response.status == 206 || response.status == 304 || response.status < 200 ||
      response.headers.contains("Content-Encoding")) {
    return Encoding::identity;
  }
  const auto accept = request.headers.get("Accept-Encoding");
  if (!accept) return Encoding::identity;
  const Encoding e = choose_encoding(*accept);
  if (e == Encoding::identity) return e;
  if (!compressible(size, response.headers.get("Content-Type").value_or(""))) {
    return Encoding::identity;
  }
  return e;
}

void mark_encoded(Headers& headers, Encoding e) {
  headers.set("Content-Encoding", std::string(encoding_name(e)));
  // Tells caches to keep separate copies for clients that accept different codings.
  headers.add("Vary", "accept-encoding");
  // Both headers describe the uncompressed bytes: range offsets and the old length no longer fit
  // the packed body.
  headers.remove("Accept-Ranges");
  headers.remove("Content-Length");
}

std::optional<std::string> compress(Encoding e, std::string_view body) {
  switch (e) {
    case Encoding::gzip:
      return zlib_compress(body, true);
    case Encoding::deflate:
      return zlib_compress(body, false);
    case Encoding::br: {
      // Brotli reports 0 when it cannot state a bound; the fallback then allows 1024 bytes beyond
      // the input. The call below takes size as the room available and overwrites it with the
      // length written, hence the resize.
      std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
      if (size == 0) size = body.size() + 1024;
      std::string out(size, '\0');
      if (!BrotliEncoderCompress(4, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                 reinterpret_cast<const uint8_t*>(body.data()), &size,
                                 reinterpret_cast<uint8_t*>(out.data()))) {
        return std::nullopt;
      }
      out.resize(size);
      return out;
    }
    case Encoding::zstd: {
      std::string out(ZSTD_compressBound(body.size()), '\0');
      const std::size_t n = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 3);
      // zstd returns lengths and error codes through the same value, so it must be tested before
      // it is used as a size.
      if (ZSTD_isError(n)) return std::nullopt;
      out.resize(n);
      return out;
    }
    case Encoding::identity:
      break;
  }
  // Identity gives back an unchanged copy, so an empty result always means failure.
  return std::string(body);
}

}  // namespace quarvel::webui
