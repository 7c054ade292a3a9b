/*
 * Feeds raw bytes to a KeyReader and checks which keys they become. A table covers inputs that are
 * complete before reading starts; the later tests cover what depends on time or on the descriptor:
 * a lone escape, an input with nothing to read yet, and a pseudo-terminal whose settings must be
 * the same after a read as before it.
 */
#include "terminal/key_reader.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pipe_io.hpp"

namespace quarvel::cli {
namespace {

using Kind = Key::Kind;

// Every key of the input, up to its end.
std::vector<Key> keys_of(std::string_view input) {
  Pipe in;
  in.write(input);
  // With the write end closed, the read after the last byte returns nothing, and read_key reports
  // that as an error: the normal way out of the loop below.
  in.close_write();
  KeyReader reader(in.read_fd());
  std::vector<Key> keys;
  // The bound turns a reader that never reports the end into a test failure instead of a hang.
  for (int i = 0; i < 100; ++i) {
    auto key = reader.read_key();
    if (!key) {
      // The text is compared so that another read error does not pass for the end of the input.
      EXPECT_EQ(key.error().to_string(), "stdin read returned no bytes");
      return keys;
    }
    keys.push_back(*key);
  }
  ADD_FAILURE() << "the input never ended";
  return keys;
}

Key ch(std::string text) { return Key::character(std::move(text)); }
Key k(Kind kind) { return Key::of(kind); }

struct Case {
  const char* name;
  std::string input;
  std::vector<Key> keys;
};

TEST(KeyReader, DecodesBytesEscapeSequencesAndCharacters) {
  // An unknown sequence gives one Unknown and malformed UTF-8 one Invalid for each dropped piece,
  // while a byte that cannot belong to the piece is decoded afresh. So "\xe2\x82" at the end is
  // one Invalid, "\xc0\xaf" is two because \xc0 can start no character, and the escape after \xc3
  // still begins an Up key.
  const Case cases[] = {
      {"arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {k(Kind::Up), k(Kind::Down), k(Kind::Right), k(Kind::Left)}},
      {"editing bytes",
       "\x08\x7f\t\r\n",
       {k(Kind::Backspace), k(Kind::Backspace), k(Kind::Tab), k(Kind::Enter), k(Kind::Enter)}},
      {"Delete key uses up its four bytes", "\x1b[3~x", {k(Kind::Unknown), ch("x")}},
      {"ESC O takes two bytes", "\x1bOA", {k(Kind::Unknown), ch("A")}},
      {"ESC at the end", "\x1b", {k(Kind::Unknown)}},
      {"control characters are characters", "\x03\x04", {ch("\x03"), ch("\x04")}},
      {"two-, three- and four-byte characters",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       {ch("\xc3\xa9"), ch("\xe2\x82\xac"), ch("\xf0\x9f\x98\x80")}},
      {"a lone Latin-1 byte is dropped, the next byte kept", "\xe9x", {k(Kind::Invalid), ch("x")}},
      {"a stray continuation byte", "\x80y", {k(Kind::Invalid), ch("y")}},
      {"overlong lead bytes", "\xc0\xaf", {k(Kind::Invalid), k(Kind::Invalid)}},
      {"a surrogate is one dropped sequence", "\xed\xa0\x80z", {k(Kind::Invalid), ch("z")}},
      {"a character cut off by the end", "\xe2\x82", {k(Kind::Invalid)}},
      {"an escape inside a character", "\xc3\x1b[A", {k(Kind::Invalid), k(Kind::Up)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.input), c.keys) << c.name;
  }
}

TEST(KeyReader, LoneEscapeIsUnknownOnceTheWaitIsOver) {
  Pipe in;
  in.write("\x1b");
  // The write end stays open, so only the 20 ms time-out can end the wait for the rest of a
  // sequence.
  KeyReader reader(in.read_fd(), std::chrono::milliseconds(20));
  EXPECT_EQ(reader.read_key(), k(Kind::Unknown));
  in.write("q");
  // Typed after the time-out, "q" must be a key of its own and not be taken as the second byte of
  // the escape.
  EXPECT_EQ(reader.read_key(), ch("q"));
}

TEST(KeyReader, WaitsForKeysOnANonBlockingInput) {
  Pipe in;
  ::fcntl(in.read_fd(), F_SETFL, O_NONBLOCK);
  // The delay lets the reader normally find the pipe empty first; with O_NONBLOCK that read fails
  // at once, and read_key has to wait instead of reporting an error.
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    in.write("k");
  });
  KeyReader reader(in.read_fd());
  // EXPECT and not ASSERT: an early return would skip the join, and destroying a joinable thread
  // ends the process.
  EXPECT_EQ(reader.read_key(), ch("k"));
  typist.join();
}

TEST(KeyReader, TerminalIsRawOnlyWhileAKeyIsRead) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // The slave can be opened only after unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // The terminal has to start in canonical mode, or reading one key without a line end would prove
  // nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  // A key typed without a line end is read at once (a canonical terminal would hold
  // it back: the alarm ends the test then).
  ASSERT_EQ(::write(master, "a", 1), 1);
  KeyReader reader(slave);
  ::alarm(10);
  EXPECT_EQ(reader.read_key(), ch("a"));
  ::alarm(0);

  termios after{};
  // Read while the reader still exists, so the settings must be back once read_key returns, not
  // just when the reader is destroyed.
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace quarvel::cli
