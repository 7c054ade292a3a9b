/*
 * Covers the RADIUS area from single values to the finished command list. The pure functions come
 * first: the defaults, the lines built from a row, and the checks on host and secret. Stored rows
 * that fail those rules must then fall back to local logins and leave a log entry. The last test
 * runs the builder on a database, where its boolean picks the applied row (true) or the staged one
 * (false).
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/radius.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

// Expected both for a disabled row and for an unusable one. Each login kind is set to local by
// name, and there is no radius-server line.
const IcliLines kLocal{"conf t", "aaa authentication login ssh local",
                       "aaa authentication login telnet local",
                       "aaa authentication login http local", "end"};

// The port keeps its default of 1812, which the database test below expects in its server line.
RadiusConfig radius(bool enable, std::string host, std::string secret) {
  auto c = radius::default_config();
  c.enable = enable;
  c.host = std::move(host);
  c.secret = std::move(secret);
  return c;
}

TEST(AreaRadiusTest, Default) {
  RadiusConfig expected;
  expected.port = 1812;
  EXPECT_EQ(radius::default_config(), expected);
}

TEST(AreaRadiusTest, Lines) {
  EXPECT_EQ(radius::icli_lines(radius(false, "10.0.0.9", "s3cret")), kLocal);
  auto enabled = radius(true, "radius.example", "two words");
  enabled.port = 1645;
  EXPECT_EQ(
      radius::icli_lines(enabled),
      (IcliLines{"conf t", "radius-server host radius.example auth-port 1645 key two words",
                 "aaa authentication login ssh radius", "aaa authentication login telnet radius",
                 "aaa authentication login http radius", "end"}));
}

TEST(AreaRadiusTest, Checks) {
  const std::string host_text =
      "RADIUS host must be a name or address without blanks or control characters";
  for (const char* good : {"10.0.0.9", "radius.example", "fe80::1"}) {
    EXPECT_TRUE(radius::check_host(good)) << good;
  }
  // The host stands unquoted in the middle of the server line, so a blank would let the rest be
  // read as further arguments, as in the second sample.
  for (const char* bad : {"", "10.0.0.9 auth-port 1 key x", "host\n", "a\rb", "a\tb"}) {
    auto r = radius::check_host(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), host_text);
  }
  // The secret ends the line, so blanks inside or after it are accepted; an empty one passes too.
  for (const char* good : {"", "s3cret", "with blanks", "trailing  "}) {
    EXPECT_TRUE(radius::check_secret(good)) << good;
  }
  // "key  s" reads as "key s": a leading blank is lost on the switch.
  EXPECT_EQ(radius::check_secret(" s").error().to_string(),
            "RADIUS secret must not begin with a blank");
  for (const char* bad : {"x\nend", "x\r", "\x1b"}) {
    auto r = radius::check_secret(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "RADIUS secret must not hold a line break or other control character");
  }
}

// A restored backup may hold what no writer lets through: the server line is left out,
// the secret never reaches the log, and logins stay local.
TEST(AreaRadiusTest, UnusableStoredServerKeepsLocalLogins) {
  testing::TempRoot root;
  // All three rows are enabled, so only the host or secret can cause the fallback. The third has
  // an empty host. Each build logs once, hence three entries.
  for (auto config : {radius(true, "10.0.0.9\nno username admin", "k"),
                      radius(true, "10.0.0.9", "k\nno username admin"), radius(true, "", "k")}) {
    EXPECT_EQ(radius::icli_lines(config), kLocal);
  }
  const auto log = root.switch_log_entries();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& line : log) {
    EXPECT_EQ(line,
              "APPLY RADIUS server line left out and logins kept local: the stored host or "
              "secret is unusable");
  }
}

class AreaRadiusDbTest : public testing::AreaDbTest {};

TEST_F(AreaRadiusDbTest, StagedOrAppliedRow) {
  // Without a row the list is empty, while a disabled row still yields the local login lines.
  EXPECT_TRUE(radius::apply_icli(db, true).empty());
  add(radius::default_config(), true);
  EXPECT_EQ(radius::apply_icli(db, true), kLocal);
  EXPECT_TRUE(radius::apply_icli(db, false).empty());
  add(radius(true, "10.0.0.9", "k"), false);
  // Index 1 is the line right after "conf t".
  EXPECT_EQ(radius::apply_icli(db, false)[1], "radius-server host 10.0.0.9 auth-port 1812 key k");
}

}  // namespace
}  // namespace quarvel
