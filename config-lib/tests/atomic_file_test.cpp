/*
 * Checks how files are written, recognised and logged to, each test working in its own TempRoot
 * that maps switch paths to a scratch folder. Writes go through a temporary file named after the
 * target and must replace the content in one piece, or report the stage that failed. The log test
 * relies on the same root: the verbosity file it writes there decides which lines reach the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "logging/switch_log.hpp"
#include "platform/atomic_file.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {
namespace {

TEST(AtomicFile, ReplacesWholeWithTheGivenModeWhateverTheUmask) {
  TempRoot root;
  const std::string path = root.path("/switch/state");
  // A mask of 0077 would cut a plain 0644 create down to 0600, so the mode check below passes only
  // if the writer sets the mode itself. The old mask is put back because it belongs to the whole
  // process.
  const mode_t old_mask = ::umask(0077);
  ASSERT_TRUE(atomic_file::write_atomic(path, "one", 0644));
  ASSERT_TRUE(atomic_file::write_atomic(path, "two", 0644));
  ::umask(old_mask);
  EXPECT_EQ(root.read_file("/switch/state"), "two");
  EXPECT_EQ(root.file_mode("/switch/state") & 0777, 0644u);
  EXPECT_FALSE(root.exists("/switch/state.tmp"));

  // A missing folder fails at the temporary file, naming it.
  const auto failed = atomic_file::write_atomic(root.path("/switch/none/state"), "x", 0644);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, atomic_file::AtomicWriteError::Stage::Create);
  EXPECT_EQ(failed.error().to_string(),
            root.path("/switch/none/state.tmp") + ": No such file or directory");
}

TEST(AtomicFile, WhatLiesBesideTheTargetNeitherBlocksNorIsFollowed) {
  TempRoot root;
  root.write_file("/tmp/victim", "keep");
  // The link occupies the target's name plus ".tmp". A writer that opened that name and followed
  // it would overwrite the victim.
  std::filesystem::create_symlink(root.path("/tmp/victim"), root.path("/tmp/30sec.json.tmp"));
  ASSERT_TRUE(atomic_file::write_atomic(root.path("/tmp/30sec.json"), "{}", 0644));
  EXPECT_EQ(root.read_file("/tmp/30sec.json"), "{}");
  EXPECT_EQ(root.read_file("/tmp/victim"), "keep");
  // Only the target, the victim and the planted link remain: no temporary file.
  const auto entries = std::distance(std::filesystem::directory_iterator(root.path("/tmp")),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 3);
}

TEST(AtomicFile, RequestFilesAreRegularFilesOfOurOwnUser) {
  TempRoot root;
  EXPECT_FALSE(atomic_file::request_file_present(root.path("/tmp/request")));
  root.write_file("/tmp/request", "");
  EXPECT_TRUE(atomic_file::request_file_present(root.path("/tmp/request")));
  std::filesystem::create_symlink(root.path("/tmp/request"), root.path("/tmp/link"));
  // The link's target was accepted just above, so the refusal is about the link itself.
  EXPECT_FALSE(atomic_file::request_file_present(root.path("/tmp/link")));
  std::filesystem::create_directory(root.path("/tmp/folder"));
  EXPECT_FALSE(atomic_file::request_file_present(root.path("/tmp/folder")));
}

TEST(SwitchLog, DebugOnlyLinesNeedDebugVerbosity) {
  TempRoot root;
  const std::string log = logging::log_file_path();
  // A line held back by the verbosity still counts as success, so callers see no error for it.
  ASSERT_TRUE(logging::log_debug_event(log, "T", "hidden", true));
  ASSERT_TRUE(logging::log_debug_event(log, "T", "shown", false));
  root.write_file("/switch/log_verbosity", "DEBUG\n");
  ASSERT_TRUE(logging::log_debug_event(log, "T", "debug", true));
  EXPECT_EQ(root.switch_log_entries(), (std::vector<std::string>{"T shown", "T debug"}));
}

}  // namespace
}  // namespace quarvel::testing
