/*
 * Exercises the key=value text kept in the first 512 bytes of the config partition, through
 * sa::write_board_value and the model readers. A write reads the block, replaces or appends one
 * line, puts the block back and then refreshes the key's cache file under /tmp if it has one. The
 * tests compare the partition text and the cache files after each outcome, and finally let several
 * threads write at once to show that the whole read-modify-write is one exclusive step.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "switch_access/switch_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;

// Pads the text with zero bytes to one block; text longer than 512 bytes would be cut off.
std::string image(std::string_view text) {
  std::string block(text);
  block.resize(512, '\0');
  return block;
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { root.write_file("/dev/mmcblk0p8", image(kBoard)); }
  // The text part of the partition (up to the first zero byte).
  std::string board_text() const {
    // Only the first block counts, as a test may put other data behind it.
    const std::string block = root.read_file("/dev/mmcblk0p8").substr(0, 512);
    return block.substr(0, block.find('\0'));
  }

  // No cache files are set up beside it, so one found under /tmp comes from the call under test.
  static constexpr const char* kBoard = "MODEL=ZP8-14-600-DC\nMAC=00:11:22:33:44:55\n";
  testing::TempRoot root;
};

TEST_F(BoardTest, ReplacesOrAppendsTheKeyAndRefreshesItsCache) {
  // An existing key keeps its place among the lines; a new one, as DC_MULTIPLIER below, goes to
  // the end.
  ASSERT_TRUE(sa::write_board_value("MAC", "aa:bb"));
  EXPECT_EQ(board_text(), "MODEL=ZP8-14-600-DC\nMAC=aa:bb\n");
  EXPECT_EQ(root.read_file("/tmp/switch_mac"), "aa:bb");

  ASSERT_TRUE(sa::write_board_value("DC_MULTIPLIER", "1.023"));
  EXPECT_EQ(board_text(), "MODEL=ZP8-14-600-DC\nMAC=aa:bb\nDC_MULTIPLIER=1.023\n");
  EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), "1.023");

  ASSERT_TRUE(sa::write_board_value("MODEL", "ZP8-6-MINI"));  // takes effect at once
  EXPECT_EQ(sa::read_model(), "ZP8-6-MINI");
  // An empty value is legal and keeps its line; it does not delete the key.
  ASSERT_TRUE(sa::write_board_value("FIRMWARE0", ""));
  EXPECT_EQ(board_text(), "MODEL=ZP8-6-MINI\nMAC=aa:bb\nDC_MULTIPLIER=1.023\nFIRMWARE0=\n");
}

TEST_F(BoardTest, RewriteNormalisesTheOldText) {
  root.write_file("/dev/mmcblk0p8",
                  image("MAC=1\r\n\n  \nMODELX=2  \nMAC=3\nBOARDREV=\xff\t\nMAC\n") + "trailing");
  ASSERT_TRUE(sa::write_board_value("MAC", "9"));
  // Both MAC lines get the new value, while MODELX and the MAC without '=' are no match and stay.
  // Blank lines, the carriage return and trailing blanks go, and the byte FF, which is not UTF-8,
  // becomes U+FFFD (EF BF BD).
  EXPECT_EQ(board_text(), "MAC=9\nMODELX=2\nMAC=9\nBOARDREV=\xEF\xBF\xBD\nMAC\n");
  // Written in place: what lies past the block stays.
  EXPECT_TRUE(root.read_file("/dev/mmcblk0p8").ends_with(std::string(12, '\0') + "trailing"));
}

TEST_F(BoardTest, TextLimitIs512Bytes) {
  const std::string base = "MODEL=X\n";  // 8 bytes; "V=" + value + "\n" fills the rest
  root.write_file("/dev/mmcblk0p8", image(base));
  // "V=" and the newline take 3 bytes, so the value gets 512 - 8 - 3 = 501 and the text fills the
  // block exactly.
  const std::string fits(512 - base.size() - 3, 'v');
  ASSERT_TRUE(sa::write_board_value("V", fits));
  const std::string block = root.read_file("/dev/mmcblk0p8");
  EXPECT_EQ(block, base + "V=" + fits + "\n");  // no zero byte remains
  EXPECT_EQ(sa::read_model(), "X");             // a block without a zero byte reads whole

  // One byte more makes 513. The limit is checked before writing, so the old block survives whole.
  auto refused = sa::write_board_value("V", fits + "v");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "config would exceed 512 bytes");
  EXPECT_EQ(root.read_file("/dev/mmcblk0p8"), block);
  EXPECT_FALSE(root.exists("/tmp/switch_v"));  // only the known keys have a cache file
}

TEST_F(BoardTest, RefusesKeysAndValuesThatCouldForgeLinesOrPaths) {
  struct Case {
    std::string key, value, error;
  };
  // A newline in a value would start a line of its own, here a second MODEL, and a zero byte would
  // end the text early. That case passes its length, since a plain literal would stop at "a". The
  // refused key with a newline is quoted in escaped form, which keeps the message on one line.
  const Case cases[] = {
      {"MAC", "x\nMODEL=ZP6", "invalid value for MAC: control characters and '=' are not allowed"},
      {"MAC", "a=b", "invalid value for MAC: control characters and '=' are not allowed"},
      {"MAC", std::string("a\0b", 3),
       "invalid value for MAC: control characters and '=' are not allowed"},
      {"MAC", "a\rb", "invalid value for MAC: control characters and '=' are not allowed"},
      // The next read would turn it into U+FFFD, and any later write would store that.
      {"MAC", "aa:\xff", "invalid value for MAC: not valid UTF-8"},
      {"BOARDREV", "\xc3", "invalid value for BOARDREV: not valid UTF-8"},
      {"../../switch/x", "1", "invalid board key '../../switch/x': use A-Z, 0-9 and _"},
      {"mac", "1", "invalid board key 'mac': use A-Z, 0-9 and _"},
      {"MAC\nMODEL", "1", "invalid board key 'MAC\\nMODEL': use A-Z, 0-9 and _"},
      {"", "1", "invalid board key '': use A-Z, 0-9 and _"},
  };
  for (const auto& c : cases) {
    auto refused = sa::write_board_value(c.key, c.value);
    ASSERT_FALSE(refused) << c.key;
    EXPECT_EQ(refused.error().to_string(), c.error);
  }
  EXPECT_EQ(board_text(), kBoard);
  // No entry under /tmp means no cache file was touched. The iterator throws if the directory is
  // missing, so TempRoot has to provide it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path("/tmp")), {}), 0);
}

TEST_F(BoardTest, PartitionFailures) {
  // A whole block is read, so these 11 bytes end too soon.
  root.write_file("/dev/mmcblk0p8", "MODEL=short");
  EXPECT_EQ(sa::write_board_value("MAC", "1").error().to_string(),
            "read config partition: unexpected end of file");
  root.remove("/dev/mmcblk0p8");
  EXPECT_EQ(sa::write_board_value("MAC", "1").error().to_string(),
            "open config partition: No such file or directory");
  EXPECT_FALSE(root.exists("/dev/mmcblk0p8"));  // never created
  EXPECT_FALSE(root.exists("/tmp/switch_mac"));
}

TEST_F(BoardTest, CacheFailureAfterThePartitionWasWritten) {
  // A directory in the cache file's place makes its creation fail, even for root, whom permission
  // bits would not stop.
  std::filesystem::create_directories(root.path("/tmp/switch_mac/x"));
  auto result = sa::write_board_value("MAC", "1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(),
            "Failed to create " + root.path("/tmp/switch_mac") + ": Is a directory");
  // The partition is written first and not rolled back, so after this error the new value is
  // already stored.
  EXPECT_EQ(board_text(), "MODEL=ZP8-14-600-DC\nMAC=1\n");
}

TEST_F(BoardTest, ReadsARealPartitionImage) {
  // The system's own strings tool on a 512-byte block.
  root.write_file("/dev/mmcblk0p8", image("MAC=00:11:22:33:44:55\nMODEL=ZP8-14-400-IDC\n"));
  // Without /tmp/switch_model the model has to come from the partition.
  EXPECT_EQ(sa::read_model(), "ZP8-14-400-IDC");
  EXPECT_EQ(sa::model_fan_count(), 2u);
}

TEST_F(BoardTest, ConcurrentWritersLoseNoKey) {
  root.write_file("/dev/mmcblk0p8", image(""));
  // Every write adds a key, so any interleaved read-modify-write loses one.
  constexpr int kWriters = 4;
  // All 48 lines have to fit the block: "W0_0=1" with its newline takes 7 bytes and a two-digit k
  // one more, 4 * (10 * 7 + 2 * 8) = 344 in total.
  constexpr int kKeys = 12;
  auto key = [](int w, int k) { return fmt::format("W{}_{}", w, k); };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is copied because the loop goes on changing it; key outlives the threads, which are joined
    // below.
    writers.emplace_back([w, &key] {
      for (int k = 0; k < kKeys; ++k) EXPECT_TRUE(sa::write_board_value(key(w, k), "1"));
    });
  }
  for (auto& t : writers) t.join();
  const std::string text = board_text();
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      // The "=1" and newline are part of the search, or W0_1 would also be found in W0_10.
      EXPECT_NE(text.find(key(w, k) + "=1\n"), std::string::npos) << key(w, k);
    }
  }
}

}  // namespace
}  // namespace quarvel
