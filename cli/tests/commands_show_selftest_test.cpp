// The engineering mode's self-test against the switch-application simulator, and its
// status queries.

#include "commands/commands.hpp"
#include "commands/selftest.hpp"
#include "commands_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "status_file.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "switch_access/board_info.hpp"

namespace quarvel::cli {
namespace {

using fake_switch::FakeSwitch;

class SelftestTest : public CommandTest {
 protected:
  explicit SelftestTest(std::string_view model = "ZP8-14-600-AC") : CommandTest(model) {}

  StatusDataJson status() {
    status::DbStatusInputs inputs(db);
    StatusDataJson s = StatusDataJson::with_defaults(inputs);
    s.model = "ZP8-14-600-AC";
    s.board_48v = "53.9";
    s.board_24v = "24.1";
    s.board_3v = "3.3";
    s.board_temp = "41";
    s.cpu_temp = "55.25";
    // Three spellings of a temperature that is not there: empty, -1, and -1 with spaces around it.
    // The report leaves such a sensor out instead of failing it, so HealthyBoardPasses expects
    // just the board and CPU lines.
    s.phy1_temp = "";
    s.phy2_temp = "-1";
    s.phy3_temp = " -1 ";
    s.board_temp_2 = "-1";
    // The fraction is dropped for display, so 4100.7 appears as 4100.
    s.fan_speeds = {"4100.7", "4200"};
    return s;
  }

  void write_status(const StatusDataJson& s) { write_status_file(root, s); }

  // The cable lines of a board whose cables are all good.
  static std::string good_cables() {
    std::string lines;
    // The port count comes from the board, so the expected lines follow the model. One-digit
    // numbers get a trailing space to keep the columns aligned.
    const auto ports = switch_access::port_count(false).value().second;
    for (std::uint32_t port = 1; port <= ports; ++port) {
      lines += "  Port " +
               std::string(port < 10 ? std::to_string(port) + " " : std::to_string(port)) +
               "  OK / OK / OK / OK  PASS\n";
    }
    return lines;
  }
};

TEST_F(SelftestTest, HealthyBoardPasses) {
  // Must live while the command runs; without it the cable section cannot open its session, as a
  // later test shows.
  FakeSwitch sw;
  write_status(status());
  EXPECT_EQ(run(engineering_selftest, arg::NoArg{}),
            "\n===== ZP8 SELF-TEST =====\nModel: ZP8-14-600-AC\n\n"
            "Voltages:\n"
            "  Board 48V          53.90V  PASS\n"
            "  Board 24V          24.10V  PASS\n"
            "  Board 3V            3.30V  PASS\n"
            "\nFans:\n"
            "  Fan 1             4100 RPM  PASS\n"
            "  Fan 2             4200 RPM  PASS\n"
            "\nTemperatures:\n"
            "  Board Temp         41.00C  PASS\n"
            "  CPU Temp           55.25C  PASS\n"
            "\nCable / PHY diagnostics:\n" +
                good_cables() + "\nSELF-TEST PASSED\n");
  EXPECT_EQ(run(engineering_selftest, arg::Word{"x"}), "");
}

TEST_F(SelftestTest, EveryProblemIsAFailLineAndCounted) {
  FakeSwitch sw;
  // Ports are indexed from 0 here, so index 2 is port 3. Two shorted pairs on that port make a
  // single DEAD SHORT line and count as one failure.
  sw.update([](fake_switch::SwitchState& s) {
    s.ports[2].cable.status[0] = "Short";
    s.ports[2].cable.status[1] = "Short";
  });
  StatusDataJson s = status();
  // The model is trimmed for display and matched without regard to case: the lower-case dc still
  // selects the 47-54 range, under which 56 V fails.
  s.model = " zp8-14-600-dc ";
  s.board_48v = "56";
  s.dcdc_output_voltage = "-1";
  s.dcdc_input_voltage = "60";
  s.phy2_temp = "101.5";
  // The limit is exclusive and is tested before truncation: 1000 fails, while 1000.5 passes
  // although it also prints as 1000.
  s.fan_speeds = {"1000", "1000.5", "n/a"};
  s.i2c_error = true;
  write_status(s);
  const std::string report = run(engineering_selftest, arg::NoArg{});
  for (const char* line : {
           "Model: zp8-14-600-dc\n",
           "  Board 48V          56.00V  FAIL (expected 47-54)\n",
           "  DCDC Input         60.00V  FAIL (expected 10.5-53.5)\n",
           "  Fan 1             1000 RPM  FAIL (expected >1000)\n",
           "  Fan 2             1000 RPM  PASS\n",
           "  Fan 3              n/a RPM  FAIL (unreadable)\n",
           "  PHY2 Temp         101.50C  FAIL (expected 0-95)\n",
           "\nI2C bus:          ERROR    FAIL\n",
           "  Port 3   ERROR: FAIL - DEAD SHORT  FAIL\n",
           "  Port 4   OK / OK / OK / OK  PASS\n",
       }) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  // An output voltage of -1 is left out and not counted. The seven failures are the 48V, DCDC
  // input, fan 1, fan 3, PHY2, I2C and port 3 lines.
  EXPECT_EQ(report.find("DCDC Output"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\nSELF-TEST FAILED (7 failures)\n")) << report;

  // The same 56 V passes on an AC board; one failure is "failure".
  std::int32_t failures = 0;
  StringOutput out;
  engineering::check_reading(out, "Board 48V", " 56 ", "V", failures, 47, 58);
  // The lower limit is inclusive: a value equal to it passes. A label over 16 characters is kept
  // whole and pushes the value to the right.
  engineering::check_reading(out, "A label longer than 16", "3.1449", "V", failures, 3.1449, 3.465);
  EXPECT_EQ(out.take(),
            "  Board 48V          56.00V  PASS\n"
            "  A label longer than 16    3.14V  PASS\n");
  EXPECT_EQ(failures, 0);
}

TEST_F(SelftestTest, WithoutTheSwitchApplicationTheReportStillEnds) {
  // No status file either: the default document's empty readings fail.
  root.remove("/tmp/30sec.json");
  const std::string report = run(engineering_selftest, arg::NoArg{});
  EXPECT_NE(report.find("\nCable / PHY diagnostics:\n  could not open ICLI session: "),
            std::string::npos)
      << report;
  // An empty voltage is a failure, unlike the empty PHY1 temperature of the healthy document,
  // which is skipped.
  EXPECT_NE(report.find("  Board 48V               V  FAIL (unreadable)\n"), std::string::npos)
      << report;
  EXPECT_TRUE(report.ends_with("  FAIL\n\nSELF-TEST FAILED (8 failures)\n")) << report;

  StatusDataJson s = status();
  // One failure for the fan at the limit and one for the cable session that cannot open give the
  // count of 2.
  s.fan_speeds = {"1000"};
  write_status(s);
  EXPECT_TRUE(
      run(engineering_selftest, arg::NoArg{}).ends_with("\nSELF-TEST FAILED (2 failures)\n"));
}

TEST_F(SelftestTest, StatusQueries) {
  EXPECT_EQ(run(engineering_get_switch_model, arg::NoArg{}), "\n ZP8-14-600-AC\n");
  EXPECT_TRUE(run(engineering_get_stp_status, arg::NoArg{})
                  .starts_with("failed to get stp status, error: "));
  const std::string no_port = run(engineering_get_port_status, arg::Number{2});
  EXPECT_TRUE(no_port.starts_with("\n") && no_port.ends_with("\n")) << no_port;

  // Created halfway, so that the port and spanning tree queries are seen first without and then
  // with a switch to answer them.
  FakeSwitch sw;
  const std::string port = run(engineering_get_port_status, arg::Number{2});
  EXPECT_TRUE(port.starts_with("\nPortDataJson { Number: \"2\", Link: ")) << port;
  EXPECT_NE(port.find(", Counters: [0, 0, 0, 0] }\n"), std::string::npos) << port;
  const std::string stp = run(engineering_get_stp_status, arg::NoArg{});
  EXPECT_TRUE(stp.starts_with("StpStatus { BridgeId: \"32768.00-11-22-33-44-55\", RootId: "))
      << stp;
  EXPECT_NE(stp.find("ports: [StpPortStatus { Port: 1, Role: \"Designated\", State: "
                     "\"Forwarding\", Priority: 128, PathCost: 20000 }, "),
            std::string::npos)
      << stp;
}

}  // namespace
}  // namespace quarvel::cli
