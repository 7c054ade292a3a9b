#pragma once

// A streaming reader of "multipart/form-data" bodies: the body is fed piece by piece and
// each part's bytes are handed on as they arrive, so memory stays bounded by the piece
// size and the part headers, whatever the size of the parts.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::webui {

// The boundary of a "multipart/form-data" content type (quoted or not), or nothing when
// the type is another or names no usable boundary.
std::optional<std::string> form_data_boundary(std::string_view content_type);

// Receives the parts in order. A returned error stops the reading.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // A part's headers have been read (their text, without the final blank line).
  virtual std::expected<void, std::string> part_begin(std::string_view headers) = 0;
  virtual std::expected<void, std::string> part_data(std::string_view bytes) = 0;
  // The part's closing boundary has arrived: every byte of it was handed on.
  virtual std::expected<void, std::string> part_end() = 0;
};

class MultipartReader {
 public:
  // Part headers longer than this make the body malformed.
  static constexpr std::size_t kHeaderLimit = 16 * 1024;

  explicit MultipartReader(std::string_view boundary);

  struct Failure {
    bool malformed;     // the body is not multipart (else the sink refused)
    std::string error;  // why
  };
  // The next piece of the body.
  std::expected<void, Failure> feed(std::string_view piece, MultipartSink& sink);
  // The body has ended: malformed unless the closing boundary was read.
  std::expected<void, Failure> finish() const;

  // Parts whose headers were read.
  std::size_t parts() const { return parts_; }
  bool complete() const { return state_ == State::done; }

 private:
  enum class State { preamble, after_delimiter, headers, body, done };

  std::string delimiter_;  // "\r\n--" + boundary
  std::string buffer_;     // bytes not handled yet (less than a delimiter, or headers)
  State state_ = State::preamble;
  std::size_t parts_ = 0;
};

}  // namespace quarvel::webui
