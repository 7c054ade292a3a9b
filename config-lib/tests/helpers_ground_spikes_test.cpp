/*
 * Checks how ground-current spikes are read back from a JSON history. Tests write text under a
 * temporary root, load it through ground_spikes and compare the list, which comes out largest
 * first with at most twenty entries. A missing or malformed file has to give an empty list, not a
 * failure.
 */
#include <gtest/gtest.h>

#include <limits>

#include "status_readers/ground_spikes.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

class GroundSpikesTest : public ::testing::Test {
 protected:
  std::vector<GroundSpike> load(std::string_view content) {
    root.write_file("/switch/ground_current_spikes", content);
    return ground_spikes::load_sorted();
  }
  testing::TempRoot root;
};

TEST_F(GroundSpikesTest, KeepsTheTwentyLargest) {
  GroundSpikes file;
  // Amps rise with the index, so the loader has to reverse them: entry 0 is {25, 1025}, entry 19
  // is {6, 1006}, and 1 to 5 are cut.
  for (int a = 1; a <= 25; ++a) file.spikes.push_back({static_cast<double>(a), 1000 + a});
  const auto spikes = load(file.to_text());
  ASSERT_EQ(spikes.size(), 20u);
  for (size_t i = 0; i < spikes.size(); ++i) {
    EXPECT_EQ(spikes[i], (GroundSpike{25.0 - static_cast<double>(i), 1025 - static_cast<int>(i)}));
  }
}

TEST_F(GroundSpikesTest, DropsSmallAndBrokenValuesAndKeepsFileOrderOfEqualOnes) {
  GroundSpikes file;
  // The two 0.5 entries tie, so the sort must be stable to leave timestamp 2 before 6.
  file.spikes = {
      {0.005, 1},     {0.5, 2}, {0.01, 3},           // kept: 0.01 in single precision
      {0.0099999, 4}, {-3, 5},  {0.5, 6},  {2, -7},  // before the epoch: still a spike
  };
  EXPECT_EQ(load(file.to_text()),
            (std::vector<GroundSpike>{{2, -7}, {0.5, 2}, {0.5, 6}, {0.01, 3}}));
}

TEST_F(GroundSpikesTest, NoHistoryGivesAnEmptyList) {
  EXPECT_TRUE(ground_spikes::load_sorted().empty());  // no file
  // A fractional or missing timestamp and stray bytes after the closing brace each leave nothing
  // of the file.
  const char* bad[] = {
      "",
      "not json",
      "{\"spikes\":[]}",
      "{\"spikes\":[{\"amps\":1.5,\"timestamp\":1.5}]}",
      "{\"spikes\":[{\"amps\":1.5}]}",
      "{\"spikes\":[{\"amps\":1.5,\"timestamp\":1}]} x",
      "[]",
      "{\"spikes\":[{\"amps\":1.5,\"timestamp\":1}]}\xff",
  };
  for (const char* text : bad) EXPECT_TRUE(load(text).empty()) << text;
  EXPECT_EQ(load(" {\"spikes\":[{\"timestamp\":9,\"amps\":3}]}\n"),
            (std::vector<GroundSpike>{{3, 9}}));
}

TEST_F(GroundSpikesTest, ReadsAGivenPath) {
  root.write_file("/tmp/other", "{\"spikes\":[{\"amps\":1,\"timestamp\":2}]}");
  EXPECT_EQ(ground_spikes::load_sorted_from(root.path("/tmp/other")),
            (std::vector<GroundSpike>{{1, 2}}));
}

}  // namespace
}  // namespace quarvel
