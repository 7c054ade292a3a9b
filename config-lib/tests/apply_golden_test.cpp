// The boot apply of a new database, end to end against the simulator, compared line by
// line with the transcript each board model must receive (data/boot/<model>.txt).
//
// The files hold the lines as the switch application receives them. One token stands
// for what depends on the day: {new_york_hours}, the whole-hour UTC offset of the
// default time zone at the time of the apply.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "boot_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "storage/boot.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

struct BoardModel {
  const char* name;
  int kind;
};

void PrintTo(const BoardModel& model, std::ostream* out) { *out << model.name; }

const BoardModel kBoardModels[] = {
    {"ZP6-14-600-AC", 0},  {"ZP8-14-600-AC", 1}, {"ZP8-14-600-DC", 2},
    {"ZP8-14-400-IDC", 3}, {"ZP8-8-200-DC", 4},  {"ZP8-6-MINI", 5},
};

// New York's offset by the US rule, worked out here rather than by the code under test:
// daylight time from the second Sunday of March, 07:00 UTC, to the first Sunday of
// November, 06:00 UTC.
int new_york_hours(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const year y = year_month_day(floor<days>(at)).year();
  const sys_time<hours> summer_from = sys_days(y / March / Sunday[2]) + hours(7);
  const sys_time<hours> summer_until = sys_days(y / November / Sunday[1]) + hours(6);
  return (at >= summer_from && at < summer_until) ? -4 : -5;
}

std::vector<std::string> golden_lines(const std::string& model, int hours) {
  std::ifstream in(std::string(QUARVEL_TEST_DATA) + "/boot/" + model + ".txt");
  if (!in) throw std::runtime_error("no golden transcript for " + model);
  const std::string token = "{new_york_hours}";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (auto at = line.find(token); at != std::string::npos) {
      line.replace(at, token.size(), std::to_string(hours));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Empty when equal; otherwise where and how the transcripts first part.
std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& received) {
  const std::size_t common = std::min(expected.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != received[i]) {
      return "line " + std::to_string(i + 1) + ": expected \"" + expected[i] + "\", received \"" +
             received[i] + "\"";
    }
  }
  if (expected.size() == received.size()) return {};
  return "line " + std::to_string(common + 1) + ": expected " +
         (common < expected.size() ? "\"" + expected[common] + "\"" : "the end") + ", received " +
         (common < received.size() ? "\"" + received[common] + "\"" : "the end") + " (" +
         std::to_string(expected.size()) + " lines expected, " + std::to_string(received.size()) +
         " received)";
}

class BootTranscript : public ::testing::TestWithParam<BoardModel> {};

TEST_P(BootTranscript, NewDatabaseSendsTheGoldenTranscript) {
  const BoardModel& model = GetParam();
  testing::TempRoot root;
  root.write_file("/tmp/switch_model", model.name);
  testing::stub_services(root);
  // The switch application runs before the CLI starts: the set-up's credentials commit
  // takes the administrator's encrypted form from it.
  fake_switch::FakeSwitch sw({.model_kind = model.kind});
  auto db = storage::setup_config_db();
  ASSERT_TRUE(db) << db.error();

  const auto before = sw.snapshot();
  const auto started = std::chrono::system_clock::now();
  storage::apply_at_boot(*db);
  const auto finished = std::chrono::system_clock::now();
  // The batch is written before the switch has run it: wait until its connection is done.
  ASSERT_TRUE(sw.wait_for([&](const fake_switch::SwitchState& s) {
    return s.accepted_connections > before.accepted_connections && s.open_connections == 0;
  }));
  EXPECT_TRUE(root.exists("/tmp/boot-applied"));

  const auto after = sw.snapshot();
  std::vector<std::string> received;
  for (auto i = before.transcript.size(); i < after.transcript.size(); ++i) {
    received.push_back(after.transcript[i].line);
  }
  const int hours = new_york_hours(started);
  ASSERT_EQ(hours, new_york_hours(finished)) << "the apply ran across a change of daylight time";
  const auto expected = golden_lines(model.name, hours);
  const std::string difference = first_difference(expected, received);
  if (!difference.empty()) ADD_FAILURE() << model.name << ", first difference at " << difference;
  // Every line reached the switch in a mode that takes it.
  EXPECT_EQ(after.unrecognised, before.unrecognised);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, BootTranscript, ::testing::ValuesIn(kBoardModels),
                         [](const ::testing::TestParamInfo<BoardModel>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quarvel
