/*
 * Sends requests to the web API with a recording switch and a temporary root behind it, and checks
 * what they did there besides what they answered. A test notes how many lines the switch has
 * received, sends the request, waits until the expected number has come in and compares the new
 * ones; requests that leave a flag file are checked in the root's /tmp instead. The wait matters
 * because a session's closing line can arrive after the HTTP answer. The script generator is also
 * called directly and its text compared in full.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "api_fixture.hpp"
#include "json/value.hpp"
#include "routes/product_script.hpp"

namespace quarvel::webui::test {
namespace {

// Copies the lines received since the count `from`. The count is capped at the size, so one beyond
// the end gives an empty list rather than an iterator past it.
std::vector<std::string> lines_from(ApiSwitch& s, std::size_t from) {
  auto all = s.sw().lines();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

TEST(PortActions, ResetCountersOfOnePortOrOfAll) {
  ApiSwitch s(kModel8);
  auto before = s.sw().lines().size();
  const Answer one = s.get("/api.php/v1/resetcounters/3");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "");
  EXPECT_EQ(one.content_type, "");
  // Dropping the session says "exit" (it may arrive after the answer).
  ASSERT_TRUE(s.sw().wait_for_lines(before + 2));
  EXPECT_EQ(lines_from(s, before), (std::vector<std::string>{"clear port counters 3", "exit"}));

  before = s.sw().lines().size();
  EXPECT_EQ(s.get("/api.php/v1/resetcounters/0").status, 200);
  std::vector<std::string> all;
  // Port 0 stands for all ports and becomes one command per port within a single session, hence
  // one closing exit. The bound is 8 although the script of this same model reports a PortCount of
  // 6, so it can't be taken from that figure.
  for (int p = 1; p <= 8; ++p) all.push_back("clear port counters " + std::to_string(p));
  all.push_back("exit");
  ASSERT_TRUE(s.sw().wait_for_lines(before + all.size()));
  EXPECT_EQ(lines_from(s, before), all);

  // A refused port must not reach the switch: the count taken here has to be unchanged after both
  // requests. 9 is a number just past the last port, abc is no number.
  before = s.sw().lines().size();
  EXPECT_EQ(s.get("/api.php/v1/resetcounters/9").status, 400);
  const Answer bad = s.get("/api.php/v1/resetcounters/abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("Invalid URL: ")) << bad.body;
  EXPECT_EQ(s.sw().lines().size(), before);
}

TEST(PortActions, OcpResetAndReboot) {
  ApiSwitch s;
  auto before = s.sw().lines().size();
  const Answer ocp = s.get("/api.php/v1/resetocp/2");
  EXPECT_EQ(ocp.status, 200);
  EXPECT_EQ(ocp.body, "");
  // Compares the first new line alone, so it makes no difference whether the closing exit is
  // already in.
  ASSERT_TRUE(s.sw().wait_for_lines(before + 1));
  EXPECT_EQ(lines_from(s, before).front(), "ocp port clear 2");
  EXPECT_EQ(s.get("/api.php/v1/resetocp/-1").status, 400);
  EXPECT_EQ(s.get("/api.php/v1/resetocp/15").status, 400);

  before = s.sw().lines().size();
  EXPECT_EQ(s.get("/api.php/v1/reboot").body, R"({"result":"OK"})");
  ASSERT_TRUE(s.sw().wait_for_lines(before + 1));
  EXPECT_EQ(lines_from(s, before).front(), "reload cold");

  // From here the switch can't be reached. resetocp has an empty body on success but still reports
  // this failure as JSON.
  s.sw().refuse_connections();
  for (const char* target : {"/api.php/v1/reboot", "/api.php/v1/resetocp/2"}) {
    const Answer failed = s.get(target);
    EXPECT_EQ(failed.status, 502) << target;
    auto v = json::parse_value(failed.body);
    ASSERT_TRUE(v) << failed.body;
    EXPECT_EQ(*v->as_object()->find("result")->as_string(), "Error");
  }
}

TEST(PortActions, BounceRequestFilesAreMadeSafely) {
  ApiSwitch s;
  EXPECT_EQ(s.get("/api.php/v1/portbounce?port=5&x=1").status, 200);
  EXPECT_EQ(s.root().read_file("/tmp/ondemand_bounce_power_5"), "1");
  EXPECT_EQ(s.root().file_mode("/tmp/ondemand_bounce_power_5") & 0777, 0600u);

  // A link planted at the name is replaced, never followed.
  s.root().write_file("/switch/target", "keep");
  std::filesystem::create_symlink(s.root().path("/switch/target"),
                                  s.root().path("/tmp/ondemand_bounce_link_5"));
  // Writing through the link would have put 1 into the target. The unchanged target and the plain
  // file at the name show together that the link itself was replaced.
  EXPECT_EQ(s.get("/api.php/v1/portbouncelink?port=5").status, 200);
  EXPECT_EQ(s.root().read_file("/switch/target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(s.root().path("/tmp/ondemand_bounce_link_5")));
  EXPECT_EQ(s.root().read_file("/tmp/ondemand_bounce_link_5"), "1");

  for (const char* target : {"/api.php/v1/portbounce?port=-2", "/api.php/v1/portbounce?port=15",
                             "/api.php/v1/portbounce", "/api.php/v1/portbounce?port=1&port=1",
                             "/api.php/v1/portbouncelink?port=x"}) {
    EXPECT_EQ(s.get(target).status, 400) << target;
  }
  EXPECT_FALSE(s.root().exists("/tmp/ondemand_bounce_power_-2"));
}

TEST(PortActions, FanTestAndGroundSpikeRequests) {
  ApiSwitch s;
  EXPECT_EQ(s.get("/api.php/v1/rerunfantest").status, 200);
  EXPECT_EQ(s.root().read_file("/tmp/rerunfantest"), "1");
  EXPECT_EQ(s.get("/api.php/v1/groundspikes/clear").status, 200);
  EXPECT_EQ(s.root().read_file("/tmp/ground_spikes_clear"), "1");

  // A name that cannot be replaced: a directory with something in it.
  s.root().remove("/tmp/rerunfantest");
  // The flag file had to go first, since directories can't be created over a plain file. The x
  // inside keeps the name from being replaced by a rename or removed as an empty directory.
  std::filesystem::create_directories(s.root().path("/tmp/rerunfantest/x"));
  EXPECT_EQ(s.get("/api.php/v1/rerunfantest").status, 500);
  EXPECT_TRUE(logged(s.root(), "WEBSERVER failed to write fan-test request: "));
}

TEST(PortActions, DcCalibrationRefusesWhatCannotCalibrate) {
  ApiSwitch ac;
  // The body is decoded before the model is looked at: a string for the voltage gets 422 even on
  // this model, while a valid number gets the answer that it is not DC.
  EXPECT_EQ(ac.post("/api.php/v1/dcdc_calibrate", R"({"input_voltage":48.5})").body,
            R"({"error":"Not a DC","result":"Error"})");
  EXPECT_EQ(ac.post("/api.php/v1/dcdc_calibrate", R"({"input_voltage":"x"})").status, 422);
  EXPECT_EQ(ac.post("/api.php/v1/dcdc_calibrate", R"({"input_voltage":48})", "text/plain").status,
            415);

  ApiSwitch dc(kModel8);
  // Zero is a well-formed number and passes decoding, so the refusal comes as status 200 with
  // result Error, not as a 4xx.
  const Answer zero = dc.post("/api.php/v1/dcdc_calibrate", R"({"input_voltage":0})");
  EXPECT_EQ(zero.status, 200);
  EXPECT_EQ(member(parse(zero.body), "result"), "Error");
  EXPECT_EQ(member(parse(zero.body), "error"), "entered input voltage must be a number above 0");
}

TEST(ProductScript, IsServedWithoutLoginForTheDetectedModel) {
  ApiSwitch s(kModel8);
  const Answer a = s.call("GET", "/Product.js", {}, {}, false);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "application/javascript;charset=utf-8");
  EXPECT_TRUE(a.body.starts_with("\nvar Product = (function () {\n")) << a.body;
  EXPECT_TRUE(a.body.ends_with("})();\n"));
  EXPECT_NE(a.body.find("    Product.PortCount = 6;\n"), std::string::npos) << a.body;
}

TEST(ProductScript, WritesEveryMemberOfTheModel) {
  // Members left out here keep their defaults, which show as false for HasDC, SmartDC, DumbDC and
  // Has2G5. A range such as {1, 12} is written as the text 1-12.
  switch_access::ModelInfo m{.has_ocp = true,
                             .port_count = 12,
                             .sfp_count = 2,
                             .fan_count = 3,
                             .serial_port_count = 1,
                             .model_name = "ZP8-14-600-AC",
                             .has_power_sensors = true,
                             .poe_24v_ports = {1, 12},
                             .poe_48v_ports = {1, 12},
                             .poe_48vh_ports = {1, 8},
                             .power_port_count = 0,
                             .has_user_relay = true,
                             .has_user_input = true,
                             .has_external_temp = true,
                             .has_sfp_plus = true};
  EXPECT_EQ(product_script(m),
            "\n"
            "var Product = (function () {\n"
            "    function Product() {\n"
            "    }\n"
            "\n"
            "    Product.HasOCP = true;\n"
            "    Product.PortCount = 12;\n"
            "    Product.SFPCount = 2;\n"
            "    Product.FanCount = 3;\n"
            "    Product.SerialPortCount = 1;\n"
            "    Product.Model = \"ZP8-14-600-AC\";\n"
            "    Product.HasPowerSensors = true;\n"
            "    Product.HasDC = false;\n"
            "    Product.SmartDC = false;\n"
            "    Product.DumbDC = false;\n"
            "\n"
            "    Product.POE_24V  = \"1-12\";\n"
            "    Product.POE_48V  = \"1-12\";\n"
            "    Product.POE_48VH = \"1-8\";\n"
            "\n"
            "    Product.PowerPortCount = 0;\n"
            "    Product.HasUserRelay = true;\n"
            "    Product.HasUserInput = true;\n"
            "    Product.HasExternalTemp = true;\n"
            "    Product.HasSFPPlus = true;\n"
            "    Product.Has2G5 = false;\n"
            "\n"
            "    return Product;\n"
            "})();\n");
}

TEST(ApiAccess, RoutesNeedALoginAndStateChangesTheirOwnOrigin) {
  ApiSwitch s;
  const Answer anonymous = s.call("GET", "/api.php/v1/status/30sec", {}, {}, false);
  EXPECT_EQ(anonymous.status, 303);
  // This GET changes state, so the origin rule has to cover GET too. The request is otherwise a
  // logged-in one: without a login the answer would be the 303 above.
  const Answer foreign =
      s.call("GET", "/api.php/v1/rerunfantest", {}, {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_FALSE(s.root().exists("/tmp/rerunfantest"));
}

}  // namespace
}  // namespace quarvel::webui::test
