/*
 * Covers the small files that programs on the switch use to signal each other: plain writes, flags
 * that exist or don't, and the warm boot marker. Writes must end in a fresh regular file with a
 * known mode, whatever stood at the path before. Flags can be set or removed repeatedly without
 * error. Asking for a warm boot is not a pure query: it moves the marker from "/switch" to "/tmp"
 * and logs what fails. TempRoot maps these paths into a temporary tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "switch_access/switch_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;

class FlagsTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

TEST_F(FlagsTest, WriteFileReplacesTheFileWithMode0644Or0600) {
  const std::string path = root.path("/tmp/switch_model");
  // With the mask at 0 the modes seen below are those write_file asks for. The mask belongs to the
  // whole process, so it is restored before the first ASSERT, which could leave the test early.
  const mode_t old = ::umask(0);
  auto first = sa::write_file(path, "a much longer first text");
  auto request = sa::write_file(root.path("/tmp/request"), "data", sa::FileAccess::Private);
  ::umask(old);
  ASSERT_TRUE(first);
  ASSERT_TRUE(request);
  EXPECT_EQ(root.file_mode("/tmp/switch_model"), 0644u);
  EXPECT_EQ(root.file_mode("/tmp/request"), 0600u);
  // Shorter than the first text, so leftover bytes from it would show.
  ASSERT_TRUE(sa::write_file(path, "short"));
  EXPECT_EQ(root.read_file("/tmp/switch_model"), "short");
  ASSERT_TRUE(sa::write_file(path, ""));
  EXPECT_EQ(root.read_file("/tmp/switch_model"), "");
}

TEST_F(FlagsTest, WriteFileReportsThePath) {
  // The parent directory is absent too, and write_file does not create it.
  const std::string missing = root.path("/nope/file");
  auto error = sa::write_file(missing, "x");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().to_string(),
            "Failed to create " + missing + ": No such file or directory");
}

TEST_F(FlagsTest, CreateAndRemoveFlags) {
  ASSERT_TRUE(sa::create_flag(sa::Flag::ApplyingUpdates));
  EXPECT_EQ(root.read_file("/tmp/applying-updates"), "flag");
  // Setting a flag again replaces its content; existence alone is not taken as done.
  root.write_file("/tmp/applying-updates", "something else entirely");
  ASSERT_TRUE(sa::create_flag(sa::Flag::ApplyingUpdates));
  EXPECT_EQ(root.read_file("/tmp/applying-updates"), "flag");

  ASSERT_TRUE(sa::remove_flag(sa::Flag::ApplyingUpdates));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  EXPECT_TRUE(sa::remove_flag(sa::Flag::ApplyingUpdates));  // not set: no error
}

// A local user may plant a link under "/tmp" before a root program makes its file there.
TEST_F(FlagsTest, PlantedLinksNeverRedirectAWrite) {
  root.write_file("/switch/victim", "precious", 0600);
  const std::string victim = root.path("/switch/victim");
  const struct {
    const char* name;
    std::function<sa::Result<void>()> write;
    const char* content;
  } cases[] = {
      {"/tmp/applying-updates", [] { return sa::create_flag(sa::Flag::ApplyingUpdates); }, "flag"},
      {"/tmp/switch_mac", [&] { return sa::write_file(root.path("/tmp/switch_mac"), "aa"); }, "aa"},
  };
  for (const auto& c : cases) {
    // A symbolic link would lead a plain open to the victim, and a hard link shares its data, so
    // truncating in place would destroy it either way. The planted name is unlinked after each
    // pass, since link and symlink fail on an existing name.
    for (bool hard : {false, true}) {
      const std::string planted = root.path(c.name);
      ASSERT_EQ(hard ? ::link(victim.c_str(), planted.c_str())
                     : ::symlink(victim.c_str(), planted.c_str()),
                0)
          << c.name;
      ASSERT_TRUE(c.write()) << c.name;
      EXPECT_EQ(root.read_file("/switch/victim"), "precious") << c.name;
      EXPECT_EQ(root.read_file(c.name), c.content);
      struct stat st {};
      // lstat looks at the name itself; stat would follow a remaining symbolic link and report the
      // victim, also a regular file.
      ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
      // A file still shared with the victim would count 2 links.
      EXPECT_EQ(st.st_nlink, 1u) << c.name;
      ::unlink(planted.c_str());
    }
  }
}

TEST_F(FlagsTest, FlagErrorsCarryTheSystemText) {
  // A directory that is not empty blocks both calls. The removal text shows a plain unlink on
  // Linux; removing it as a directory would report that it is not empty.
  std::filesystem::create_directories(root.path("/tmp/rerunfantest/inner"));
  auto created = sa::create_flag(sa::Flag::RerunFanTest);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().to_string(), "Failed to create file: Is a directory");
  auto removed = sa::remove_flag(sa::Flag::RerunFanTest);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().to_string(), "Failed to remove file: Is a directory");
}

TEST_F(FlagsTest, WarmBootMarkerMovesToTmp) {
  EXPECT_FALSE(sa::is_warm_boot());
  EXPECT_FALSE(root.exists("/tmp/warmboot"));

  root.write_file("/switch/warmboot", "anything");
  EXPECT_TRUE(sa::is_warm_boot());
  EXPECT_FALSE(root.exists("/switch/warmboot"));
  ASSERT_TRUE(root.exists("/tmp/warmboot"));
  // The old text "anything" is gone: the marker is created anew, not renamed.
  EXPECT_EQ(root.read_file("/tmp/warmboot"), "");
  EXPECT_TRUE(sa::is_warm_boot());  // same boot, answered from /tmp
  EXPECT_TRUE(root.switch_log_entries().empty());
}

TEST_F(FlagsTest, WarmBootStillAnswersYesWhenTheMarkerStays) {
  // A marker that cannot be removed (a directory here; read-only media on a board).
  std::filesystem::create_directories(root.path("/switch/warmboot/x"));
  // Both places are blocked, so creating and removing fail in turn. Neither failure ends the call
  // early or changes the answer, and the log order shows that the new marker is attempted before
  // the old one is removed.
  std::filesystem::create_directories(root.path("/tmp/warmboot/x"));
  EXPECT_TRUE(sa::is_warm_boot());
  EXPECT_TRUE(root.exists("/switch/warmboot"));
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{"BOOT failed to create tmp warmboot flag: Is a directory",
                                      "BOOT failed to remove warmboot flag: Is a directory"}));
}

}  // namespace
}  // namespace quarvel
