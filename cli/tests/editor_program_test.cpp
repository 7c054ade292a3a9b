// The line editor of the running program, key by key on its terminal.

#include "cli_program.hpp"
#include "store/boot.hpp"

namespace quarvel::cli {
namespace {

constexpr std::string_view kEraseOne = "\x1b[1D\x1b[0K";

class EditorProgramTest : public CliProgramTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::setup_config_db());
    cli_ = start({"remote"});
    ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  }

  std::unique_ptr<testing::PtyProcess> cli_;
};

TEST_F(EditorProgramTest, EditsCharactersAsTyped) {
  // A two-byte character and Ctrl-C are echoed as they are; Backspace takes whole
  // characters; arrows without history change nothing.
  type(*cli_, "\xc3\xa9\x03\x7f\x7f\x1b[A\x1b[D\x1b[3~ex\x7fxit");
  EXPECT_EQ(cli_->read_until("xit"), "\xc3\xa9\x03" + std::string(kEraseOne) +
                                         std::string(kEraseOne) + "ex" + std::string(kEraseOne) +
                                         "xit")
      << ::testing::PrintToString(cli_->output());
  // Had a byte of the character stayed behind, the line would not be "exit".
  type(*cli_, "\r");
  EXPECT_EQ(cli_->wait_exit(), 1);
}

TEST_F(EditorProgramTest, ALoneLatin1ByteRingsTheBell) {
  type(*cli_,
       "\xe9"
       "exit");
  EXPECT_EQ(cli_->read_until("exit"),
            "\x07"
            "exit");
  type(*cli_, "\r");
  EXPECT_EQ(cli_->wait_exit(), 1);
}

TEST_F(EditorProgramTest, UpRecallsTheLastExecutedLine) {
  type(*cli_, "clear\r");
  ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  type(*cli_, "\x1b[A");
  EXPECT_EQ(cli_->read_until("clear"), "clear");
  type(*cli_, "\x1b[B");
  EXPECT_EQ(cli_->read_until("\x1b[0K"), "\x1b[5D\x1b[0K");
  type(*cli_, "exit\r");
  EXPECT_EQ(cli_->wait_exit(), 1);
}

TEST_F(EditorProgramTest, CarriageReturnAndLineFeedAreTwoEnters) {
  type(*cli_, "\r\n");
  EXPECT_EQ(cli_->read_until(std::string(kPrompt) + "\r\n" + std::string(kPrompt)),
            "\r\n" + std::string(kPrompt) + "\r\n" + std::string(kPrompt));
  type(*cli_, "exit\r");
  EXPECT_EQ(cli_->wait_exit(), 1);
}

TEST_F(EditorProgramTest, CtrlDOnAnEmptyLineEndsTheSession) {
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
}

}  // namespace
}  // namespace quarvel::cli
