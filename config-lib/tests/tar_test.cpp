/*
 * These tests check the tar writer and reader against each other and against fixed bytes. An
 * archive is a run of 512-byte blocks: a header, then the member's data filled up to a whole
 * block, with two zero blocks at the end. Archives from the writer cover round trips, layout and
 * truncation, while hand-made headers cover input the writer would not produce. The reader returns
 * either the list of members or an error text, and both are compared exactly.
 */
#include "backup/tar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::qcfg {
namespace {

std::string header_of(const std::string& archive, std::size_t at = 0) {
  return archive.substr(at, 512);
}

// A header as another writer could make it: name, size field and typeflag set, the rest
// zero, no checksum.
std::string raw_header(std::string_view name, std::string_view size_field, char type = '0') {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  block.replace(124, size_field.size(), size_field);
  block[156] = type;
  return block;
}

std::string padded(std::string data) {
  // The outer modulo keeps full blocks unchanged: 5 bytes get 507 more, but 512 or 0 bytes get
  // none, where 512 - size % 512 alone would add a whole empty block.
  data.append((512 - data.size() % 512) % 512, '\0');
  return data;
}

TEST(Tar, RoundTripKeepsMembersAndOrder) {
  // The sizes 512 and 513 lie on both sides of a block boundary. The binary data needs its
  // explicit length of 10, because it begins with a NUL. Equal names stay separate members, and a
  // 100-byte name fills its field with no room for a NUL.
  const std::vector<std::vector<TarMember>> cases = {
      {},
      {{"www/config.json", "{\n  \"a\": 1\n}"}},
      {{"empty", ""}, {"b", std::string(512, 'x')}, {"c", std::string(513, 'y')}},
      {{"bin", std::string("\0\xff\x01 binary", 10)}, {"same", "1"}, {"same", "2"}},
      {{std::string(100, 'n'), "exactly one hundred bytes of name"}},
  };
  for (const auto& members : cases) {
    const std::string archive = tar_write_members(members);
    EXPECT_EQ(archive.size() % 512, 0u);
    auto read = tar_read_members(archive);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, members);
  }
  EXPECT_EQ(tar_write_members({}), std::string(1024, '\0'));
}

TEST(Tar, WrittenLayout) {
  const std::string archive =
      tar_write_members({{"a", std::string(512, 'x')}, {"b", std::string(513, 'y')}, {"c", ""}});
  // 512 data bytes: the next header follows directly; 513: 511 fill bytes.
  ASSERT_EQ(archive.size(), 512 + 512 + 512 + 1024 + 512 + 1024u);
  EXPECT_EQ(archive[1024], 'b');
  EXPECT_EQ(archive.substr(1536 + 513, 511), std::string(511, '\0'));
  EXPECT_EQ(archive[2560], 'c');
  EXPECT_EQ(archive.substr(3072), std::string(1024, '\0'));

  const std::string h = header_of(archive);
  EXPECT_EQ(h.substr(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(h.substr(108, 8), std::string("0000000\0", 8));
  EXPECT_EQ(h.substr(116, 8), std::string("0000000\0", 8));
  // Sizes are octal: 1000 is 512, written as eleven digits and a NUL.
  EXPECT_EQ(h.substr(124, 12), std::string("00000001000\0", 12));
  // The modification time is always zero, so the same members give the same bytes whenever they
  // are written.
  EXPECT_EQ(h.substr(136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(h[156], '0');
  // The literal is split because "\000" in one piece would be read as a single octal escape and
  // lose the two version digits.
  EXPECT_EQ(h.substr(257, 8), std::string("ustar\0"
                                          "00",
                                          8));
  // The device numbers stay NUL and are not written as octal zeros like the owner fields.
  EXPECT_EQ(h.substr(329, 16), std::string(16, '\0'));
  // The checksum: six octal digits, NUL, blank; the sum with the field read as blanks.
  EXPECT_EQ(h[154], '\0');
  EXPECT_EQ(h[155], ' ');
  std::string blanked = h;
  blanked.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  // The cast keeps a byte above 127 from being added as a negative number where char is signed.
  for (char c : blanked) sum += static_cast<unsigned char>(c);
  EXPECT_EQ(std::stoul(h.substr(148, 6), nullptr, 8), sum);
}

TEST(Tar, LongNamesAreCutToTheNameField) {
  const std::string name(101, 'a');
  const std::string archive = tar_write_members({{name, "x"}, {std::string(300, 'b'), "y"}});
  EXPECT_EQ(archive.substr(0, 100), std::string(100, 'a'));
  EXPECT_EQ(archive[100], '0');  // the mode field, not a terminating NUL
  auto read = tar_read_members(archive);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  // The reader has to stop at 100 bytes by itself. Looking for a NUL would run on into the mode
  // and return the name with "0000644" attached.
  EXPECT_EQ((*read)[0].name, std::string(100, 'a'));
  EXPECT_EQ((*read)[1].name, std::string(100, 'b'));
  EXPECT_EQ((*read)[1].data, "y");
}

TEST(Tar, TruncatedArchives) {
  const std::string archive =
      tar_write_members({{"first", "one"}, {"second", std::string(700, 's')}});
  // Under a block: no members; cut inside the second header: the first member only;
  // cut inside the second member's data: that member runs past the end.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{511}}) {
    auto read = tar_read_members(archive.substr(0, n));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
  }
  // The second header takes bytes 1024 to 1535. The first length ends right before it and the
  // second lacks its last byte; both count as the end of the archive, not as an error.
  for (std::size_t n : {std::size_t{1024}, std::size_t{1024 + 511}}) {
    auto read = tar_read_members(archive.substr(0, n));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].data, "one");
  }
  // The header is complete here, so its size of 700 is known and missing data is an error, even
  // when only the last byte is absent.
  for (std::size_t n : {std::size_t{1536}, std::size_t{1536 + 699}}) {
    auto read = tar_read_members(archive.substr(0, n));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "member 'second' size 700 runs past end of archive");
  }
  // The whole second member without its fill and end blocks still reads.
  auto read = tar_read_members(archive.substr(0, 1536 + 700));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2u);
}

TEST(Tar, BrokenHeaders) {
  struct Case {
    const char* what;
    std::string archive;
    std::string error;  // empty: reads
    std::vector<TarMember> members;
  };
  const std::string data = padded("hello");
  // Sizes are read as octal after NULs and blanks are dropped: "+17" is 15, eleven sevens are
  // 8589934591 and twelve are 68719476735. The size is checked against the archive before the
  // type, so a directory claiming 512 bytes fails too. Skipped entries still take up their data
  // blocks, or the next header would be read from the wrong place. A single zero block ends the
  // reading, so member b behind it is not returned.
  const Case cases[] = {
      {"size all NUL", raw_header("f", "") + padded(""), "", {{"f", ""}}},
      {"size all blanks", raw_header("f", std::string(12, ' ')), "", {{"f", ""}}},
      {"size with plus",
       raw_header("f", "+17") + padded(std::string(15, 'z')),
       "",
       {{"f", std::string(15, 'z')}}},
      {"size blanks around", raw_header("f", " 5 ") + data, "", {{"f", "hello"}}},
      {"letter after digits",
       raw_header("f", "00000000005x"),
       "bad octal '00000000005x': invalid digit found in string",
       {}},
      {"digit 8", raw_header("f", "8"), "bad octal '8': invalid digit found in string", {}},
      {"minus", raw_header("f", "-1"), "bad octal '-1': invalid digit found in string", {}},
      {"plus alone", raw_header("f", "+"), "bad octal '+': invalid digit found in string", {}},
      {"twelve digits, no NUL",
       raw_header("f", "777777777777"),
       "member 'f' size 68719476735 runs past end of archive",
       {}},
      {"huge size",
       raw_header("big", "77777777777"),
       "member 'big' size 8589934591 runs past end of archive",
       {}},
      {"invalid UTF-8 in size",
       raw_header("f", "\xff"),
       "bad octal '\xef\xbf\xbd': invalid digit found in string",
       {}},
      {"directory runs past",
       raw_header("d/", "1000", '5'),
       "member 'd/' size 512 runs past end of archive",
       {}},
      {"directory skipped",
       raw_header("a", "5") + data + raw_header("d/", "0", '5') + raw_header("b", "5") + data,
       "",
       {{"a", "hello"}, {"b", "hello"}}},
      {"link and extension skipped",
       raw_header("l", "0", '2') + raw_header("x", "5", 'x') + data + raw_header("g", "5", 'g') +
           data,
       "",
       {}},
      {"old-style typeflag NUL", raw_header("f", "5", '\0') + data, "", {{"f", "hello"}}},
      {"blank name skipped", raw_header("   ", "5") + data, "", {}},
      {"name trimmed and repaired",
       raw_header(" \xc3 x\t", "5") + data,
       "",
       {{"\xef\xbf\xbd x", "hello"}}},
      {"after one zero block",
       raw_header("a", "5") + data + std::string(512, '\0') + raw_header("b", "5") + data,
       "",
       {{"a", "hello"}}},
      {"trailing part block",
       raw_header("a", "5") + data + std::string(100, 'q'),
       "",
       {{"a", "hello"}}},
  };
  for (const Case& c : cases) {
    auto read = tar_read_members(c.archive);
    if (c.error.empty()) {
      // A failed ASSERT leaves the whole test, so later cases do not run; the printed name tells
      // which one stopped it.
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(*read, c.members) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), c.error) << c.what;
    }
  }
}

TEST(Tar, WrongChecksumStillReads) {
  std::string archive = tar_write_members({{"a", "data"}});
  // This is the first checksum digit. A sum over 512 bytes is at most 130560, octal 377000, so a
  // leading 7 can never be right.
  archive[148] = '7';
  auto read = tar_read_members(archive);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<TarMember>{{"a", "data"}}));
}

}  // namespace
}  // namespace quarvel::qcfg
