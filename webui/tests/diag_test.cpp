// Ping and traceroute through the real server, with stub tools first in PATH.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "diag/diagnostics.hpp"
#include "task_fixture.hpp"
#include "temp_root.hpp"

namespace quarvel::webui {
namespace {

using namespace std::chrono_literals;

// A payload that ends with this line belongs to a run that is over. A payload of this line alone
// means that no run stands behind the answer.
constexpr std::string_view kDone = "<script>parent.outputcomplete();</script>\n";

// Takes text that is already escaped, so the expected strings spell out the escaping by hand
// instead of borrowing it from the code under test.
std::string addoutput(std::string_view escaped) {
  return "<script>parent.addoutput('" + std::string(escaped) + "');</script>\n";
}

// A file that cannot be opened reads as an empty string. The wait for the pid file relies on this,
// as it polls before the stub has written anything.
std::string slurp(const std::string& fs_path) {
  std::ifstream in(fs_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body between the padding and "</html>".
std::string payload(const std::string& doc) {
  // The opening line takes 20 bytes and 30 padding scripts of 95 bytes follow, so the lines start
  // at byte 2870. With the 7 bytes of "</html>", a reply without lines is 2877 bytes long, the
  // size the tests compare with.
  const std::size_t head = 20 + 30 * 95;
  // The ASSERT macros need a void function, so a short document is only recorded here. If it is
  // shorter than head, substr then throws.
  EXPECT_GE(doc.size(), head + 7);
  EXPECT_TRUE(doc.ends_with("</html>"));
  return doc.substr(head, doc.size() - head - 7);
}

class Diag : public ::testing::Test {
 protected:
  // The running task of the slot (none when the slot is empty).
  std::shared_ptr<BackgroundTask> running() { return *web.task().diag_task.lock(); }
  // Joins through a copy of the pointer, which keeps the task alive and leaves it in the slot for
  // the next poll to drain. Use it only for stubs with little output: a run whose channel is full
  // waits for polls and would never be joined.
  void wait_finished() {
    auto t = running();
    ASSERT_TRUE(t);
    t->join();
  }

  // Declared before the server, so the directories and stubs exist when the server starts and are
  // still there while it shuts down.
  testing::TempRoot root;
  test::TaskServer web;
};

TEST_F(Diag, PingRunsPollsAndCompletesWithEscapedLines) {
  // The stub records one argument per line. The shell and printf reduce the four backslashes to
  // one, so the second line covers a quote, a backslash, a script end and a CR before the line
  // feed; the last line has no line feed at all.
  root.add_script_stub("ping", R"(printf '%s\n' "$@" > "$QUARVEL_STUB_DIR/ping.args"
printf 'PING host\n'
printf "it's a \\\\ back</script>\r\n"
printf 'last line without end')");
  auto first = web.get("/api/v1/ping?hostname=example.org&count=3");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"), "text/html; charset=utf-8");
  ASSERT_EQ(first.body.size(), 2877u);
  EXPECT_TRUE(first.body.starts_with("<html><body></body>\n<script>junk='\"" +
                                     std::string(68, ' ') + "\"';</script><script>junk="));
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Ping);

  wait_finished();
  // The "--" ends option parsing, so the host name after it can't be taken for an option.
  EXPECT_EQ(slurp(root.stub_dir() + "/ping.args"), "-c\n3\n--\nexample.org\n");
  // This poll finds the finished run in the slot and delivers its output; its own host and count
  // are not used. Handing over the completion line is what sets the kind back to Idle and empties
  // the slot.
  auto second = web.get("/api/v1/ping?hostname=ignored&count=1");
  EXPECT_EQ(payload(second.body), addoutput("PING host") +
                                      addoutput(R"(it\'s a \\ back\x3C/script>)") +
                                      addoutput("last line without end") + std::string(kDone));
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
  EXPECT_FALSE(running());

  // After the completion line the next poll starts a new run with its own values.
  auto again = web.get("/api/v1/ping?hostname=10.0.0.1&count=100");
  EXPECT_EQ(again.body.size(), 2877u);
  wait_finished();
  EXPECT_EQ(slurp(root.stub_dir() + "/ping.args"), "-c\n100\n--\n10.0.0.1\n");
}

TEST_F(Diag, TracerouteResolveOptionAndRefusedQueries) {
  // No line feed is printed, so the whole argument list arrives as one output line, such as
  // "-n|--|h.example|".
  root.add_script_stub("traceroute", R"(printf '%s|' "$@")");
  struct Case {
    std::string resolve;
    std::string args;
  };
  // Only "false" adds -n. The second request of each round collects the completion line, which
  // frees the slot for the next round.
  for (const Case& c : {Case{"true", "--|h.example|"}, Case{"false", "-n|--|h.example|"}}) {
    web.get("/api/v1/traceroute?hostname=h.example&resolveips=" + c.resolve);
    wait_finished();
    auto done = web.get("/api/v1/traceroute?hostname=h.example&resolveips=" + c.resolve);
    EXPECT_EQ(payload(done.body), addoutput(c.args) + std::string(kDone)) << c.resolve;
  }

  struct Refusal {
    std::string target;
    std::string text;
  };
  const std::string pre = "Failed to deserialize query string: ";
  // With both fields absent the host name is reported first. The counts 0 and 101 lie just outside
  // the range, and "True" shows that the flag is matched by exact case.
  for (const Refusal& r : {
           Refusal{"/api/v1/ping?count=3", pre + "missing field `hostname`"},
           Refusal{"/api/v1/ping?hostname=a", pre + "missing field `count`"},
           Refusal{"/api/v1/ping", pre + "missing field `hostname`"},
           Refusal{"/api/v1/ping?hostname=a&hostname=b&count=1",
                   pre + "duplicate field `hostname`"},
           Refusal{"/api/v1/ping?hostname=a&count=0",
                   pre + "count: must be a whole number from 1 to 100"},
           Refusal{"/api/v1/ping?hostname=a&count=101",
                   pre + "count: must be a whole number from 1 to 100"},
           Refusal{"/api/v1/ping?hostname=a&count=-c",
                   pre + "count: must be a whole number from 1 to 100"},
           Refusal{"/api/v1/traceroute?hostname=a", pre + "missing field `resolveips`"},
           Refusal{"/api/v1/traceroute?hostname=a&resolveips=True",
                   pre + "resolveips: provided string was not `true` or `false`"},
       }) {
    auto reply = web.get(r.target);
    EXPECT_EQ(reply.status, 400) << r.target;
    EXPECT_EQ(reply.body, r.text) << r.target;
  }
  EXPECT_FALSE(running());

  // Option-like and malformed host names start nothing.
  for (std::string host : {"-f", "a%20b", "x;reboot"}) {
    // These queries parse, so the answer is not a 400 but the usual document holding the
    // completion line alone. "a%20b" reaches the host check as "a b".
    auto reply = web.get("/api/v1/ping?hostname=" + host + "&count=1");
    EXPECT_EQ(payload(reply.body), kDone) << host;
    EXPECT_FALSE(running()) << host;
  }
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
}

TEST_F(Diag, OneSlotBackPressureAndCancel) {
  // Endless output: the run fills its channel and the pipe, then waits for the polls.
  root.add_script_stub("ping", R"(echo $$ > "$QUARVEL_STUB_DIR/ping.pid"
i=0; while :; do echo "line $i"; i=$((i+1)); done)");
  EXPECT_EQ(web.get("/api/v1/ping?hostname=h&count=5").body.size(), 2877u);
  const std::string pid_file = root.stub_dir() + "/ping.pid";
  // Waits up to 5 seconds (500 times 10 ms). An absent file and one created but not yet written
  // both read as empty.
  for (int i = 0; i < 500 && slurp(pid_file).empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(running());
  EXPECT_FALSE(running()->finished());

  // The other tool, and a firmware upgrade's hold, get the completion line at once.
  EXPECT_EQ(payload(web.get("/api/v1/traceroute?hostname=h&resolveips=true").body), kDone);
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Ping);

  // A drain hands the lines over in order.
  const std::string drained = payload(web.get("/api/v1/ping?hostname=h&count=5").body);
  EXPECT_TRUE(drained.starts_with(addoutput("line 0") + addoutput("line 1")));
  // The run is still going, so the drain must not carry the completion line, which would tell the
  // page to stop polling.
  EXPECT_EQ(drained.find(kDone), std::string::npos);

  // The traceroute cancel ends the ping too; the child ends at its next write.
  auto task = running();
  // The task pointer is taken before the cancel because the cancel empties the slot. The join then
  // shows that the reader ends although its output was never fully read.
  auto cancel = web.get("/api.php/v1/cancel/traceroute");
  EXPECT_EQ(cancel.status, 200);
  EXPECT_EQ(cancel.header("Content-Type"), "application/json");
  EXPECT_EQ(cancel.body, R"({"result":"Ok"})");
  task->join();
  EXPECT_FALSE(running());
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
  const pid_t child = std::stoi(slurp(pid_file));
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // Signal 0 delivers nothing and only tests whether the process exists. An exited child that
    // nobody has waited for still exists, so this also shows that it was reaped.
    gone = ::kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);

  *web.task().diag_kind.lock() = DiagKind::Upgrade;
  EXPECT_EQ(payload(web.get("/api/v1/ping?hostname=h&count=5").body), kDone);
  EXPECT_FALSE(running());
  // A cancel sets the kind to Idle even when the upgrade holds it and no diagnostic task is in the
  // slot.
  EXPECT_EQ(web.get("/api.php/v1/cancel/ping").body, R"({"result":"Ok"})");
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
}

TEST(DiagDocument, EscapesEveryLineEndAndScriptEnd) {
  std::string doc;
  // U+2028 and U+2029 count as line ends in JavaScript, so their three bytes each become an
  // escape, while the two bytes of "ü" pass unchanged.
  diag::append_output_line(doc, "a\rb\x01'\\<\xE2\x80\xA8\xE2\x80\xA9 ü");
  EXPECT_EQ(doc, addoutput("a\\x0Db\\x01\\'\\\\\\x3C\\u2028\\u2029 ü"));
  EXPECT_TRUE(diag::is_host("fe80::1%eth0"));
  EXPECT_FALSE(diag::is_host(""));
  EXPECT_FALSE(diag::is_host(std::string(254, 'a')));
}

}  // namespace
}  // namespace quarvel::webui
