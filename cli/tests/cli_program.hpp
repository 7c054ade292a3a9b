#pragma once

// The quarvel_cli program on a pseudo-terminal in a temporary root, with the
// switch-application simulator serving its ICLI socket.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boot_fixture.hpp"
#include "build_paths.h"
#include "fake_switch/fake_switch.hpp"
#include "pty_process.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {

class CliProgramTest : public ::testing::Test {
 protected:
  static constexpr const char* kModel = "ZP8-14-600-AC";
  static constexpr std::string_view kPrompt = "Quarvel Switch# ";

  CliProgramTest() {
    root_.write_file("/tmp/switch_model", kModel);
    testing::stub_services(root_);
  }

  std::unique_ptr<testing::PtyProcess> start(std::vector<std::string> args = {},
                                             testing::PtyProcess::Options options = {}) {
    options.args = std::move(args);
    return std::make_unique<testing::PtyProcess>(QUARVEL_PROGRAM, std::move(options));
  }

  // Keys typed once the program reads raw keys (typed earlier, the terminal would
  // echo them itself).
  static void type(testing::PtyProcess& cli, std::string_view keys) {
    ASSERT_TRUE(cli.wait_until_raw()) << cli.output();
    cli.write(keys);
  }

  // The switch log's "BOOT" entries.
  std::vector<std::string> boot_log() const {
    std::vector<std::string> lines;
    for (auto& entry : root_.switch_log_entries()) {
      if (entry.starts_with("BOOT ")) lines.push_back(entry.substr(5));
    }
    return lines;
  }

  // Waits until the simulator has received `line` and every connection is closed.
  bool switch_received(std::string_view line) const {
    return sw_.wait_for([&](const fake_switch::SwitchState& s) {
      const auto lines = s.lines();
      return s.open_connections == 0 && std::ranges::find(lines, line) != lines.end();
    });
  }

  testing::TempRoot root_;
  fake_switch::FakeSwitch sw_{{.model_kind = 1}};
};

}  // namespace quarvel::cli
