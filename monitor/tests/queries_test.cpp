#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "daemon/thread_log.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "platform/platform.hpp"
#include "queries/switch_queries.hpp"
#include "switch_access/board_values.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
namespace sa = switch_access;

class QueriesTest : public ::testing::Test {
 protected:
  // Moves the session out of the result, so each test owns the one it asked for.
  IcliSession session() {
    auto opened = sa::open_thread_session(log);
    EXPECT_TRUE(opened) << opened.error().to_string();
    return std::move(*opened);
  }

  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  monitor::ThreadLog log{"QUARVEL-STATS", "Stats Thread"};
};

TEST_F(QueriesTest, DeviceStatusPortsAndLacpFromTheSwitch) {
  IcliSession s = session();
  auto device = sa::query_device_status(s);
  ASSERT_TRUE(device) << device.error().to_string();
  EXPECT_FLOAT_EQ(device->board_48v, 52.0f);
  EXPECT_EQ(device->cpu_temp, 48);
  EXPECT_FALSE(device->dcdc_input_voltage.has_value());

  // The power words end up on the command line after "withpower", as the last recorded line shows.
  // The 14 is the entry count the reply must have.
  auto ports = sa::query_ports_status(s, {"OFF", "24V"}, 14);
  ASSERT_TRUE(ports) << ports.error().to_string();
  EXPECT_EQ(ports->size(), 14u);
  EXPECT_EQ(ports->front().number, "1");
  EXPECT_EQ(sw.lines().back(), "get all ports status withpower OFF 24V");

  auto lacp = sa::query_ports_lacp(s, 14);
  ASSERT_TRUE(lacp) << lacp.error().to_string();
  EXPECT_EQ(lacp->size(), 14u);
}

TEST_F(QueriesTest, QueryErrorsNameTheirCause) {
  IcliSession s = session();
  // The fake switch answers with its 14 ports whatever is asked, so expecting 12 fails the count
  // check although the reply itself decodes.
  auto short_list = sa::query_ports_lacp(s, 12);
  ASSERT_FALSE(short_list);
  EXPECT_EQ(short_list.error().to_string(),
            "Error, returned port count was 14, expected port count was 12");

  // This reply is valid JSON without board_48v, so decoding fails on that member. The error must
  // also carry the raw reply after its cause, which lets a log reader see what the switch sent.
  sw.script(fake_switch::Match::exact("get device status"), R"({"board_24v":24})");
  auto device = sa::query_device_status(s);
  ASSERT_FALSE(device);
  EXPECT_TRUE(device.error().to_string().starts_with(
      "Failed to parse device status JSON: missing field `board_48v`"))
      << device.error().to_string();
  EXPECT_TRUE(device.error().to_string().ends_with("\nResponse: {\"board_24v\":24}"));

  // A reply with no JSON in it fails before decoding, and its error has a different opening from
  // that of a member that is missing.
  sw.script(fake_switch::Match::exact("get all ports lacp"), "% Invalid command");
  auto no_json = sa::query_ports_lacp(s, 14);
  ASSERT_FALSE(no_json);
  EXPECT_TRUE(no_json.error().to_string().starts_with(
      "ICLI command failed: Could not find JSON start in response:\n"));

  // The prefix match covers the command whatever arguments follow it. One entry is sent and one
  // expected, so the count cannot be what fails here.
  sw.script(fake_switch::Match::prefix("get all ports status"), R"([{"Number":"1"}])");
  auto bad_port = sa::query_ports_status(s, {}, 1);
  ASSERT_FALSE(bad_port);
  EXPECT_TRUE(bad_port.error().to_string().starts_with("Failed to parse JSON: missing field"));
}

TEST_F(QueriesTest, SpanningTreeStatusAndTheDefaultPortEntry) {
  IcliSession s = session();
  auto stp = sa::query_stp_status(s, {});
  ASSERT_TRUE(stp) << stp.error().to_string();
  EXPECT_EQ(stp->bridge_id, "32768.00-11-22-33-44-55");
  EXPECT_EQ(sa::port_status(*stp, 1).state, "Forwarding");

  // With no port list, the lookup for port 9 gives a default entry under the number asked for, in
  // the state "Discarding", rather than an error.
  const auto fallback = sa::make_stp_status("b", "r", 5, 20);
  EXPECT_TRUE(fallback.ports.empty());
  EXPECT_EQ(sa::port_status(fallback, 9),
            (sa::StpPortStatus{
                .port = 9, .role = "", .state = "Discarding", .priority = 128, .path_cost = 0}));
}

class BoardValuesTest : public ::testing::Test {
 protected:
  // Holds a line without "=", a value ending in a carriage return, one with spaces around it, and
  // XMAC, whose name ends in a real key. ADC_CALS and both firmware keys are left out on purpose,
  // so the cache can't be completed.
  static constexpr std::string_view kSome =
      "junk\nMODEL=ZP8-14-600-DC\nMAC=02:5A:7C:00:00:01\r\nBOARDREV= B \nDC_MULTIPLIER=0\n"
      "XMAC=bad\n";
  // Each of the seven accepted keys has a line here, so one read can fill the whole cache. The
  // multiplier test needs that, because it then changes the model and multiplier by writing cache
  // files.
  static constexpr std::string_view kAll =
      "MODEL=ZP8-14-600-DC\nMAC=m\nBOARDREV=B\nDC_MULTIPLIER=0\nADC_CALS=1\nFIRMWARE0=a\n"
      "FIRMWARE1=b\n";
  void SetUp() override {
    root.add_stub("strings", kAll);
    root.write_file("/dev/mmcblk0p8", std::string(512, '\0'));
  }
  TempRoot root;
};

TEST_F(BoardValuesTest, CachesEveryKeyFoundAndReadsTrimmedValues) {
  root.add_stub("strings", kSome);
  // Keys match in any letter case. The XMAC line must not be taken for MAC, and the carriage
  // return must be gone from the value.
  EXPECT_EQ(sa::read_board_value("mac"), "02:5A:7C:00:00:01");
  EXPECT_EQ(sa::read_board_value("BoardRev"), "B");
  EXPECT_EQ(root.file_mode("/tmp/switch_mac") & 0777, 0644u);
  // Keys without a line get no cache, so every read runs "strings" again.
  EXPECT_EQ(root.stub_calls("strings").size(), 2u);
  // An accepted key with no line gives the same kind of error as an unknown one, listing the
  // accepted keys, after one more run of "strings".
  auto missing = sa::read_board_value("firmware0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "firmware0 not found, must be one of: model, mac, boardrev, dc_multiplier, adc_cals, "
            "firmware0, firmware1");
  EXPECT_EQ(root.stub_calls("strings").size(), 3u);
}

TEST_F(BoardValuesTest, UnknownKeysNeverBecomePaths) {
  root.add_stub("strings", kSome);
  root.write_file("/etc/secret", "s");
  // A key becomes part of a cache file name, so it has to be checked against the accepted list
  // first. "xmac" does have a line in the output, yet it is refused and gets no cache file.
  for (const std::string_view key : {"../../etc/secret", "xmac", ""}) {
    auto value = sa::read_board_value(key);
    ASSERT_FALSE(value) << key;
    EXPECT_TRUE(value.error().to_string().starts_with(std::string(key) + " not found"));
  }
  EXPECT_FALSE(root.exists("/tmp/switch_xmac"));
}

TEST_F(BoardValuesTest, ACacheBehindASymbolicLinkIsNotFollowed) {
  root.add_stub("strings", kSome);
  root.write_file("/etc/secret", "s");
  // Reading through the link would return "s", and writing through it would overwrite the linked
  // file. The checks below rule out both.
  std::filesystem::create_symlink(root.path("/etc/secret"), root.path("/tmp/switch_mac"));
  EXPECT_EQ(sa::read_board_value("mac"), "02:5A:7C:00:00:01");  // replaced, not read through
  EXPECT_EQ(root.read_file("/etc/secret"), "s");
  EXPECT_FALSE(std::filesystem::is_symlink(root.path("/tmp/switch_mac")));
}

TEST_F(BoardValuesTest, MultiplierDefaultOnlyOnDcModels) {
  // "0" on the 14-port DC model is replaced.
  ASSERT_TRUE(sa::ensure_dc_multiplier_default());
  EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), "1.000");
  EXPECT_NE(root.read_file("/dev/mmcblk0p8").find("DC_MULTIPLIER=1.000\n"), std::string::npos);

  // The same stored value on an AC model stays.
  for (const std::string_view value : {"0", "nan"}) {
    // Each round starts from a blank partition and hand-written caches. Neither "0" nor "nan" is a
    // positive number, so only the model decides: the AC model keeps the value and the DC model
    // gets "1.000".
    root.write_file("/dev/mmcblk0p8", std::string(512, '\0'));
    root.write_file("/tmp/switch_dc_multiplier", value);
    root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
    ASSERT_TRUE(sa::ensure_dc_multiplier_default());
    EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), value);
    root.write_file("/tmp/switch_model", "ZP8-8-200-DC");
    ASSERT_TRUE(sa::ensure_dc_multiplier_default());
    EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), "1.000") << value;
  }
  // A positive multiplier is kept.
  root.write_file("/tmp/switch_dc_multiplier", "0.982");
  // The partition is blanked so that a write would show: after the call it must still be all zero
  // bytes.
  root.write_file("/dev/mmcblk0p8", std::string(512, '\0'));
  ASSERT_TRUE(sa::ensure_dc_multiplier_default());
  EXPECT_EQ(root.read_file("/dev/mmcblk0p8"), std::string(512, '\0'));
}

// Gives the same instant on each call, so the expected offsets don't depend on the day the test
// runs.
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
  std::chrono::system_clock::time_point now() const override { return at_; }

 private:
  std::chrono::system_clock::time_point at_;
};

TEST(TimeOffset, AppliedZoneElseNewYork) {
  MonitorRoot m;
  // 2024-01-15 and 2024-07-15, noon UTC.
  const FixedClock winter(std::chrono::sys_days{std::chrono::year{2024} / 1 / 15} + 12h);
  const FixedClock summer(std::chrono::sys_days{std::chrono::year{2024} / 7 / 15} + 12h);
  // With no zone applied, New York counts: five hours behind UTC in January (-18000 s) and four in
  // July (-14400 s), so daylight saving is taken from the clock's date.
  EXPECT_EQ(ntp::current_utc_offset(*m.db, winter), -18000s);
  EXPECT_EQ(ntp::current_utc_offset(*m.db, summer), -14400s);

  NtpConfig row;
  row.zone = "Europe/Berlin";
  m.add_applied(row);
  EXPECT_EQ(ntp::current_utc_offset(*m.db, summer), 7200s);
  // An unknown zone name falls back to New York as well, rather than to UTC or the previous zone.
  row.zone = "Nowhere/Atlantis";
  m.add_applied(row);
  EXPECT_EQ(ntp::current_utc_offset(*m.db, winter), -18000s);
}

}  // namespace
}  // namespace quarvel::testing
