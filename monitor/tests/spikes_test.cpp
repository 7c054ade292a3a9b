/*
 * Checks the list of highest ground current readings, from a single reading to the file it is kept
 * in. The first tests add readings to a list in memory and check rounding, order and the limit of
 * twenty. The next ones save and load the file under a temporary root, including links and a
 * failing rename. The fixture tests run whole passes, which take a clear request, add a reading
 * and save, all on one list carried from pass to pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "daemon/thread_log.hpp"
#include "spikes/ground_spikes.hpp"
#include "status_readers/ground_spikes.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {
namespace {

TEST(GroundSpikes, ReadingsAreRoundedToMilliamperesAndOrdered) {
  struct Case {
    float reading;
    bool kept;
    double amps;
  };
  // Readings below 0.01 and those that are not finite are refused. 0.0625 is exact in binary, so
  // it is a true half and becomes 0.063, while 0.1235 is stored slightly lower and becomes 0.123.
  const Case cases[] = {
      {0.0095f, false, 0},
      {0.01f, true, 0.01},
      {0.12345f, true, 0.123},
      {0.0625f, true, 0.063},  // a half rounds away from zero
      {0.1235f, true, 0.123},  // the float lies just below 0.1235
      {std::numeric_limits<float>::infinity(), false, 0},
      {std::nanf(""), false, 0},
      {-1.0f, false, 0},
  };
  for (const auto& c : cases) {
    std::vector<GroundSpike> spikes;
    EXPECT_EQ(ground_spikes::add_spike(spikes, c.reading, 5), c.kept) << c.reading;
    if (c.kept) {
      EXPECT_EQ(spikes, (std::vector<GroundSpike>{{c.amps, 5}})) << c.reading;
    }
  }

  // The list runs from high to low, and equal readings stay in order of arrival: 0.5 at time 1
  // comes before 0.5 at time 3.
  std::vector<GroundSpike> spikes;
  ground_spikes::add_spike(spikes, 0.5f, 1);
  ground_spikes::add_spike(spikes, 0.7f, 2);
  ground_spikes::add_spike(spikes, 0.5f, 3);  // after the equal one taken earlier
  ground_spikes::add_spike(spikes, 0.1f, 4);
  EXPECT_EQ(spikes, (std::vector<GroundSpike>{{0.7, 2}, {0.5, 1}, {0.5, 3}, {0.1, 4}}));
}

TEST(GroundSpikes, AFullListTakesOnlyHigherReadings) {
  std::vector<GroundSpike> spikes;
  // Fills the list with 0.20 to 0.39 in steps of 0.01, so the lowest entry, the one a new reading
  // must beat, is 0.2.
  for (int i = 0; i < 20; ++i) ground_spikes::add_spike(spikes, 0.2f + 0.01f * i, i);
  ASSERT_EQ(spikes.size(), 20u);
  EXPECT_FALSE(ground_spikes::add_spike(spikes, 0.2f, 99));
  // The comparison uses the rounded value: 0.2004 becomes 0.2, which only equals the lowest entry.
  // 0.201 is higher, so it goes in and pushes 0.2 out.
  EXPECT_FALSE(ground_spikes::add_spike(spikes, 0.2004f, 99));  // recorded as 0.2
  EXPECT_TRUE(ground_spikes::add_spike(spikes, 0.201f, 99));
  EXPECT_EQ(spikes.size(), 20u);
  EXPECT_EQ(spikes.back(), (GroundSpike{0.201, 99}));
}

TEST(GroundSpikes, SavedCompactlyThroughATemporaryFile) {
  TempRoot root;
  const std::string path = root.path("/switch/ground_current_spikes");
  // The entries are written in the order given, without spaces, and the temporary file must be
  // gone afterwards.
  ASSERT_TRUE(ground_spikes::save_to({{0.25, 1700000000}, {0.063, 5}}, path));
  EXPECT_EQ(root.read_file("/switch/ground_current_spikes"),
            R"({"spikes":[{"amps":0.25,"timestamp":1700000000},{"amps":0.063,"timestamp":5}]})");
  EXPECT_EQ(root.file_mode("/switch/ground_current_spikes") & 0777, 0644u);
  EXPECT_FALSE(root.exists("/switch/ground_current_spikes.tmp"));
  // An empty list is saved as an empty array, and the file stays.
  ASSERT_TRUE(ground_spikes::save_to({}, path));
  EXPECT_EQ(root.read_file("/switch/ground_current_spikes"), R"({"spikes":[]})");

  // A symbolic link planted as the temporary file is replaced, never written through.
  root.write_file("/switch/victim", "keep");
  // The link sits where the temporary file will be created. Opening it as it is would overwrite
  // the file it points to.
  std::filesystem::create_symlink(root.path("/switch/victim"), path + ".tmp");
  ASSERT_TRUE(ground_spikes::save_to({{1, 2}}, path));
  EXPECT_EQ(root.read_file("/switch/victim"), "keep");

  // A failed rename names the target and keeps the old file.
  std::filesystem::remove(path);
  // A directory at the target path makes the rename fail after the temporary file has been
  // written, which is why that file is still there at the end.
  std::filesystem::create_directories(path + "/inside");
  const auto failed = ground_spikes::save_to({{1, 2}}, path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), path + ": Is a directory");
  EXPECT_TRUE(root.exists("/switch/ground_current_spikes.tmp"));
}

TEST(GroundSpikes, LoadedListIsTheTwentyHighestValidEntries) {
  TempRoot root;
  std::string text = R"({"spikes":[)";
  // Every fifth entry is 0.001, below the limit, which removes 5 of the 25 and leaves exactly
  // twenty. The others rise with the index, so the file is in the wrong order and the entry at
  // time 24, with 2.4, must come first.
  for (int i = 0; i < 25; ++i) {
    text += (i ? "," : "") + std::string(R"({"amps":)") +
            std::to_string(i % 5 == 0 ? 0.001 : 0.1 * i) + R"(,"timestamp":)" + std::to_string(i) +
            "}";
  }
  root.write_file("/switch/ground_current_spikes", text + "]}");
  const auto loaded = ground_spikes::load_sorted();
  EXPECT_EQ(loaded.size(), 20u);
  EXPECT_EQ(loaded.front().timestamp, 24);
  EXPECT_GE(loaded.back().amps, 0.01);
}

// The list lives in the fixture because each pass changes it and the next one goes on from there.
class SpikePassTest : public ::testing::Test {
 protected:
  TempRoot root;
  monitor::ThreadLog log{"QUARVEL-STATS", "Stats Thread"};
  std::vector<GroundSpike> spikes;
};

TEST_F(SpikePassTest, RecordsSavesAndClearsOnRequest) {
  // This pass both adds the reading and saves the file. The two after it add nothing, so the file
  // keeps its single entry.
  ground_spikes::record_pass(spikes, 0.5f, 10, log);
  ground_spikes::record_pass(spikes, -1.0f, 11, log);  // a failed query offers nothing
  ground_spikes::record_pass(spikes, 0.0f, 12, log);   // too small: nothing saved
  EXPECT_EQ(root.read_file("/switch/ground_current_spikes"),
            R"({"spikes":[{"amps":0.5,"timestamp":10}]})");

  // The clear request comes before the pass's reading, which starts the new list.
  root.write_file("/tmp/ground_spikes_clear", "");
  // Had the reading been added before the clear, 0.02 would be lost. The old 0.5 must be gone from
  // both the list and the file, and the request is removed so that it acts once.
  ground_spikes::record_pass(spikes, 0.02f, 13, log);
  EXPECT_FALSE(root.exists("/tmp/ground_spikes_clear"));
  EXPECT_EQ(spikes, (std::vector<GroundSpike>{{0.02, 13}}));
  EXPECT_EQ(root.read_file("/switch/ground_current_spikes"),
            R"({"spikes":[{"amps":0.02,"timestamp":13}]})");

  // Without a spike file the clear logs nothing.
  root.remove("/switch/ground_current_spikes");
  root.write_file("/tmp/ground_spikes_clear", "");
  // The reading is too small to be recorded, so the list shows the effect of the clear alone.
  ground_spikes::record_pass(spikes, 0.0f, 14, log);
  EXPECT_TRUE(spikes.empty());
  EXPECT_TRUE(root.switch_log().empty());
}

TEST_F(SpikePassTest, ARequestThatIsNoRegularFileIsLeftAlone) {
  ground_spikes::record_pass(spikes, 0.5f, 10, log);
  root.write_file("/switch/other", "x");
  std::filesystem::create_symlink(root.path("/switch/other"),
                                  root.path("/tmp/ground_spikes_clear"));
  // A link at the request path doesn't count as a request: the list and its file are kept, and the
  // link is not removed.
  ground_spikes::record_pass(spikes, 0.0f, 11, log);
  EXPECT_EQ(spikes.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(root.path("/tmp/ground_spikes_clear")));
  EXPECT_TRUE(root.exists("/switch/ground_current_spikes"));
}

}  // namespace
}  // namespace quarvel::testing
