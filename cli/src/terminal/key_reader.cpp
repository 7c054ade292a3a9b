/*
 * Decodes terminal bytes into keys. read_key takes a first byte without a time limit and settles
 * the one-byte keys itself; escape_sequence and rest_of_character fetch the bytes after it through
 * the timed next_byte. A byte that turns out to belong to the next key waits in pending_, which
 * next_byte empties before it reads the descriptor again.
 */
#include "terminal/key_reader.hpp"

#include <poll.h>
#include <termios.h>

#include <cerrno>

#include "terminal/byte_input.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// Raw mode for the length of one key read, then the saved settings again. Input that
// is no terminal is left alone.
class RawModeGuard {
 public:
  explicit RawModeGuard(int fd) : fd_(fd) {
    // For input that is no terminal, active_ stays false and the destructor restores nothing.
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    // With ISIG and ICANON off, Ctrl-C arrives as byte 3 and keys come without waiting for Enter.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns as soon as one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawModeGuard() {
    if (active_) (void)::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// How many bytes follow a UTF-8 lead byte; -1 for a byte that starts no sequence.
int continuation_count(unsigned char lead) {
  // 0xC0 and 0xC1 could start overlong forms alone, so they count as invalid; 0xC3, the lead of
  // "\xc3\xa9", gives 1.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

KeyReader::Next KeyReader::next_byte(unsigned char& byte, bool timed) {
  if (pending_) {
    byte = *pending_;
    pending_.reset();
    return Next::Byte;
  }
  if (timed) {
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, static_cast<int>(wait_.count()));
    } while (ready < 0 && errno == EINTR);
    // A poll error other than EINTR goes on to read_byte, which reports the outcome.
    if (ready == 0) return Next::Nothing;
  }
  return read_byte(fd_, byte) ? Next::Byte : Next::Ended;
}

Key KeyReader::escape_sequence() {
  unsigned char byte = 0;
  // A lone Escape key ends here as Unknown once the wait runs out.
  if (next_byte(byte, true) != Next::Byte || byte != '[') return Key::of(Key::Kind::Unknown);
  if (next_byte(byte, true) != Next::Byte) return Key::of(Key::Kind::Unknown);
  switch (byte) {
    case 'A':
      return Key::of(Key::Kind::Up);
    case 'B':
      return Key::of(Key::Kind::Down);
    case 'C':
      return Key::of(Key::Kind::Right);
    case 'D':
      return Key::of(Key::Kind::Left);
    default:
      break;
  }
  // Parameter bytes run until a final byte (64 to 126), as in ESC "[3~".
  while (byte < 64 || byte > 126) {
    // "[3~" has '3' (51) as a parameter and stops at '~' (126), so no part of it is typed as text.
    if (next_byte(byte, true) != Next::Byte) break;
  }
  return Key::of(Key::Kind::Unknown);
}

Key KeyReader::rest_of_character(unsigned char lead) {
  const int count = continuation_count(lead);
  if (count < 0) return Key::of(Key::Kind::Invalid);
  std::string utf8(1, static_cast<char>(lead));
  for (int i = 0; i < count; ++i) {
    unsigned char byte = 0;
    if (next_byte(byte, true) != Next::Byte) return Key::of(Key::Kind::Invalid);
    if ((byte & 0xC0) != 0x80) {
      // For 0xC3 followed by 'a', the 'a' is kept and becomes the next key.
      pending_ = byte;
      return Key::of(Key::Kind::Invalid);
    }
    utf8 += static_cast<char>(byte);
  }
  // Overlong forms and surrogates are no characters either.
  if (!text::is_valid_utf8(utf8)) return Key::of(Key::Kind::Invalid);
  return Key::character(std::move(utf8));
}

std::expected<Key, InputEnded> KeyReader::read_key() {
  RawModeGuard raw(fd_);
  unsigned char byte = 0;
  if (next_byte(byte, false) != Next::Byte) return std::unexpected(InputEnded{});
  switch (byte) {
    case 8:
    case 127:
      return Key::of(Key::Kind::Backspace);
    case 9:
      return Key::of(Key::Kind::Tab);
    case 10:
    case 13:
      return Key::of(Key::Kind::Enter);
    case 27:
      return escape_sequence();
    default:
      break;
  }
  if (byte < 0x80) return Key::character(std::string(1, static_cast<char>(byte)));
  return rest_of_character(byte);
}

}  // namespace quarvel::cli
