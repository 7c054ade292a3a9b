// The boot apply of a new database, end to end against the simulator, compared line by
// line with the transcript each board model must receive (data/boot/<model>.txt).
//
// The files hold the lines as the switch application receives them. One token stands
// for what depends on the day: {new_york_hours}, the whole-hour UTC offset of the
// default time zone at the time of the apply.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "boot_fixture.hpp"
#include "build_paths.h"
#include "fake_switch/fake_switch.hpp"
#include "store/boot.hpp"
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
  // The set-up's own connection may still be recording lines: the transcript of the
  // apply starts once it has closed.
  ASSERT_TRUE(
      sw.wait_for([](const fake_switch::SwitchState& s) { return s.open_connections == 0; }));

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
  const int hours = testing::new_york_hours(started);
  ASSERT_EQ(hours, testing::new_york_hours(finished))
      << "the apply ran across a change of daylight time";
  const auto expected =
      testing::golden_boot_lines(std::string(QUARVEL_TEST_DATA) + "/boot", model.name, hours);
  const std::string difference = testing::first_difference(expected, received);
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
