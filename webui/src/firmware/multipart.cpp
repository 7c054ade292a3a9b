/*
 * Splits a multipart body into parts while it arrives. form_data_boundary takes the boundary from
 * the content type, and MultipartReader searches for it in a buffer that carries unfinished bytes
 * from one feed to the next. The states run from preamble to after_delimiter, then through headers
 * and body back to after_delimiter for each part, until a closing boundary leads to done. The sink
 * hears part_begin, any number of part_data calls and part_end, in that order. finish() has to be
 * called after the last piece, because feed cannot tell a cut-off body from one that is still
 * arriving.
 */
#include "firmware/multipart.hpp"

#include "text/text.hpp"

namespace quarvel::webui {

std::optional<std::string> form_data_boundary(std::string_view content_type) {
  // Without a semicolon `semi` is npos and substr takes the whole value as the type; the parameter
  // loop is then skipped.
  auto semi = content_type.find(';');
  if (!text::iequals(text::trim(content_type.substr(0, semi)), "multipart/form-data")) {
    return std::nullopt;
  }
  while (semi != std::string_view::npos) {
    content_type.remove_prefix(semi + 1);
    semi = content_type.find(';');
    std::string_view param = text::trim(content_type.substr(0, semi));
    const auto eq = param.find('=');
    // Other parameters, such as a charset, are passed over.
    if (eq == std::string_view::npos ||
        !text::iequals(text::trim(param.substr(0, eq)), "boundary")) {
      continue;
    }
    std::string_view value = text::trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // At most 70 characters, and none that could not stand in a header line.
    if (value.empty() || value.size() > 70) return std::nullopt;
    for (char c : value) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    return std::string(value);
  }
  return std::nullopt;
}

// The body is read as if it began with "\r\n", so the first boundary is found by the
// same delimiter as every later one.
MultipartReader::MultipartReader(std::string_view boundary)
    : delimiter_("\r\n--" + std::string(boundary)), buffer_("\r\n") {}

// Pieces may be cut anywhere, even inside a boundary. The loop goes on through as many states as
// the buffered bytes allow and returns when the current state needs more.
std::expected<void, MultipartReader::Failure> MultipartReader::feed(std::string_view piece,
                                                                    MultipartSink& sink) {
  auto malformed = [](std::string why) {
    return std::unexpected(Failure{.malformed = true, .error = std::move(why)});
  };
  auto refused = [](std::string why) {
    return std::unexpected(Failure{.malformed = false, .error = std::move(why)});
  };
  if (state_ == State::done) return {};  // the epilogue is ignored
  buffer_.append(piece);
  // With the boundary "abc" the delimiter has 7 bytes, so up to 6 bytes at the end of the buffer
  // could be the start of one.
  const std::size_t keep = delimiter_.size() - 1;  // a delimiter may start in these
  while (true) {
    switch (state_) {
      case State::preamble: {
        const auto at = buffer_.find(delimiter_);
        if (at == std::string::npos) {
          // Text before the first boundary is dropped, apart from a tail that may begin the
          // delimiter.
          if (buffer_.size() > keep) buffer_.erase(0, buffer_.size() - keep);
          return {};
        }
        buffer_.erase(0, at + delimiter_.size());
        state_ = State::after_delimiter;
        break;
      }
      case State::after_delimiter: {
        // Blanks may pad the boundary line.
        const auto first = buffer_.find_first_not_of(" \t");
        buffer_.erase(0, first == std::string::npos ? buffer_.size() : first);
        // Two bytes are needed to tell the closing "--" from the line end that leads to another
        // part.
        if (buffer_.size() < 2) return {};
        if (buffer_.starts_with("--")) {
          state_ = State::done;
          buffer_.clear();
          return {};
        }
        if (!buffer_.starts_with("\r\n")) return malformed("a boundary line holds more text");
        buffer_.erase(0, 2);
        state_ = State::headers;
        break;
      }
      case State::headers: {
        std::size_t end = 0;
        std::size_t skip = 0;
        if (buffer_.starts_with("\r\n")) {
          skip = 2;  // a part without headers
        } else if (end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
          skip = end + 4;
        } else {
          if (buffer_.size() > kHeaderLimit) return malformed("part headers too long");
          return {};
        }
        ++parts_;
        // The view points into buffer_ and is valid during the call alone, since the headers are
        // erased right after it. A part the sink refuses here has already been counted.
        if (auto r = sink.part_begin(std::string_view(buffer_).substr(0, end)); !r) {
          return refused(r.error());
        }
        buffer_.erase(0, skip);
        state_ = State::body;
        break;
      }
      case State::body: {
        const auto at = buffer_.find(delimiter_);
        if (at == std::string::npos) {
          if (buffer_.size() > keep) {
            // With a 7-byte delimiter and 100 bytes buffered, 94 are handed on and 6 are held back
            // until the next piece shows what they are.
            const std::size_t n = buffer_.size() - keep;
            if (auto r = sink.part_data(std::string_view(buffer_).substr(0, n)); !r) {
              return refused(r.error());
            }
            buffer_.erase(0, n);
          }
          return {};
        }
        // An empty part gets no part_data call, just part_begin and part_end.
        if (at > 0) {
          if (auto r = sink.part_data(std::string_view(buffer_).substr(0, at)); !r) {
            return refused(r.error());
          }
        }
        if (auto r = sink.part_end(); !r) return refused(r.error());
        // The line break before the boundary belongs to the delimiter, so it is removed here and
        // is not part of the data.
        buffer_.erase(0, at + delimiter_.size());
        state_ = State::after_delimiter;
        break;
      }
      case State::done:
        return {};
    }
  }
}

std::expected<void, MultipartReader::Failure> MultipartReader::finish() const {
  if (state_ == State::done) return {};
  return std::unexpected(
      Failure{.malformed = true, .error = "the body ended before its closing boundary"});
}

}  // namespace quarvel::webui
