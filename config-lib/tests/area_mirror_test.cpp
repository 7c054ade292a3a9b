/*
 * Tests how a mirror row becomes the commands for monitor session 1, with the destination first
 * and then a line per source port. The builder receives the new row, the previously applied row
 * and a function that names ports. The plain tests pass a stub for that function, while the
 * database tests go through apply_icli and stored rows. Comparing the new sources with the applied
 * ones decides whether the session is removed before it is set up again.
 */
#include <gtest/gtest.h>

#include <set>

#include "area_db_test.hpp"
#include "areas/mirror.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

// Ports 1 to 8 are known to the switch.
std::optional<std::string> mirror_port(int32_t port) {
  // An empty result is how the naming function reports an unknown port; the builder then skips a
  // source, or turns mirroring off for a destination.
  if (port < 1 || port > 8) return std::nullopt;
  return "int GigabitEthernet 1/" + std::to_string(port);
}

// The helper can share its name with the namespace because a name before :: is looked up without
// regard to functions.
MirrorConfig mirror(int32_t destination, std::string ports) {
  auto c = mirror::default_config();
  c.port = destination;
  c.ports = std::move(ports);
  return c;
}

const IcliLines kMirrorOff{"conf t", "no monitor session 1", "end"};

TEST(AreaMirrorTest, DefaultIsOff) {
  EXPECT_EQ(mirror::default_config(), MirrorConfig{});
  EXPECT_EQ(mirror::icli_lines(mirror::default_config(), std::nullopt, mirror_port), kMirrorOff);
}

TEST(AreaMirrorTest, SessionLines) {
  const std::string dest = "monitor session 1 destination int GigabitEthernet 1/5";
  auto source = [](int p) {
    return "monitor session 1 source int GigabitEthernet 1/" + std::to_string(p) + " both";
  };
  // An empty list or destination 0 turns the session off, but a list without a usable entry, such
  // as x, still sets the destination. In "1, 2" the second entry begins with a blank and is
  // dropped, and empty entries between commas are skipped.
  const struct {
    int32_t destination;
    const char* ports;
    IcliLines lines;
  } cases[] = {
      {5, "", kMirrorOff},
      {0, "1,2", kMirrorOff},
      {5, "1,2", {"conf t", dest, source(1), source(2), "end"}},
      {5, "1, 2", {"conf t", dest, source(1), "end"}},
      {5, "7", {"conf t", dest, source(7), "end"}},
      {5, "x", {"conf t", dest, "end"}},
      {5, "1,,3,", {"conf t", dest, source(1), source(3), "end"}},
      {5, "2,9", {"conf t", dest, source(2), "end"}},  // port 9 is unknown to the switch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mirror::icli_lines(mirror(c.destination, c.ports), std::nullopt, mirror_port),
              c.lines)
        << c.destination << " " << c.ports;
  }
}

TEST(AreaMirrorTest, RemovedSourceRebuildsTheSession) {
  const auto applied = mirror(5, "1,2,3");
  const std::string dest = "monitor session 1 destination int GigabitEthernet 1/5";
  // Same or more sources: the session is extended in place.
  for (const char* ports : {"1,2,3", "3,2,1,4"}) {
    auto lines = mirror::icli_lines(mirror(5, ports), applied, mirror_port);
    // Stops the test before lines[1] could be read past the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], dest) << ports;
  }
  // A source taken away: the session goes first, then comes back with the rest.
  EXPECT_EQ(mirror::icli_lines(mirror(5, "1,3"), applied, mirror_port),
            (IcliLines{"conf t", "no monitor session 1", dest,
                       "monitor session 1 source int GigabitEthernet 1/1 both",
                       "monitor session 1 source int GigabitEthernet 1/3 both", "end"}));
  // Nothing mirrored before: nothing to take away.
  EXPECT_EQ(mirror::icli_lines(mirror(5, "1"), mirror(0, "1,2"), mirror_port)[1], dest);
}

TEST(AreaMirrorTest, UnknownDestinationTurnsMirroringOff) {
  testing::TempRoot root;
  EXPECT_EQ(mirror::icli_lines(mirror(12, "1,2"), std::nullopt, mirror_port), kMirrorOff);
  ASSERT_EQ(root.switch_log_entries().size(), 1u);
  EXPECT_EQ(root.switch_log_entries()[0],
            "APPLY MIRROR mirroring off: destination port 12 is unknown");
}

class AreaMirrorDbTest : public testing::AreaDbTest {};

TEST_F(AreaMirrorDbTest, EveryApplyCarriesTheMirrorBlock) {
  // With no row stored, both paths still send the removal instead of an empty list.
  for (bool boot : {false, true}) EXPECT_EQ(mirror::apply_icli(db, boot), kMirrorOff);
  add_copper_ports(8);
  add(mirror(5, "1,2"), true);
  const IcliLines applied_lines{"conf t", "monitor session 1 destination " + copper(5),
                                "monitor session 1 source " + copper(1) + " both",
                                "monitor session 1 source " + copper(2) + " both", "end"};
  EXPECT_EQ(mirror::apply_icli(db, true), applied_lines);
  // Nothing is staged, so the applied row goes out again; no source is missing from it, hence no
  // removal line.
  EXPECT_EQ(mirror::apply_icli(db, false), applied_lines);  // sent again, no rebuild

  add(mirror(5, "2"), false);
  EXPECT_EQ(
      mirror::apply_icli(db, false),
      (IcliLines{"conf t", "no monitor session 1", "monitor session 1 destination " + copper(5),
                 "monitor session 1 source " + copper(2) + " both", "end"}));
  // Boot ignores the staged row and still mirrors ports 1 and 2.
  EXPECT_EQ(mirror::apply_icli(db, true), applied_lines);
}

TEST_F(AreaMirrorDbTest, PortsWithoutAnAppliedRowAreLeftOut) {
  add_copper_ports(4);
  add(port::new_config(6), false);  // staged only: the switch has no port 6 yet
  add(mirror(2, "1,6"), false);
  EXPECT_EQ(mirror::apply_icli(db, false),
            (IcliLines{"conf t", "monitor session 1 destination " + copper(2),
                       "monitor session 1 source " + copper(1) + " both", "end"}));
  add(mirror(6, "1"), false);
  EXPECT_EQ(mirror::apply_icli(db, false), kMirrorOff);
}

}  // namespace
}  // namespace quarvel
