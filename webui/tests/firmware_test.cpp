// Firmware upload, upgrade and swap: the multipart reader and the status line filter on
// their own, then the routes through the real server against the simulator.

#include <openssl/sha.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_switch/fake_switch.hpp"
#include "firmware/multipart.hpp"
#include "firmware/upgrade_lines.hpp"
#include "task_fixture.hpp"
#include "temp_root.hpp"

namespace quarvel::webui {
namespace {

namespace fs = std::filesystem;

// Collects the parts; "!" in a part's data makes it refuse.
struct Collect : MultipartSink {
  // The two lists and ended grow together, one entry per part, so the same index means the same
  // part in all three.
  std::vector<std::string> headers, data;
  std::vector<bool> ended;
  std::expected<void, std::string> part_begin(std::string_view h) override {
    headers.emplace_back(h);
    data.emplace_back();
    ended.push_back(false);
    return {};
  }
  // One part may arrive in many calls, hence the append to the newest entry. The check comes
  // first, so a refused piece leaves no bytes behind.
  std::expected<void, std::string> part_data(std::string_view b) override {
    if (b.find('!') != std::string_view::npos) return std::unexpected(std::string("refused"));
    data.back().append(b);
    return {};
  }
  // An entry of ended stays false for a part that was cut off or refused, which is what the
  // malformed cases look at.
  std::expected<void, std::string> part_end() override {
    ended.back() = true;
    return {};
  }
};

TEST(Multipart, ReadsPartsWhateverThePieceSize) {
  // The "--b" inside the preamble line is no boundary, blanks after a boundary are allowed, and
  // "-b" on its own line is data. The CRLF before a boundary belongs to the boundary, so
  // "two\r\n\r\n--b--" yields "two\r\n". The second part has no headers, and the "--b" in the
  // epilogue opens nothing.
  const std::string body =
      "preamble --b\r\n--b  \r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n"
      "one\r\n-b\r\n--b\r\n\r\ntwo\r\n\r\n--b--\r\nepilogue \r\n--b\r\n";
  // Pieces of 1, 3 and 7 bytes cut through line ends and boundaries, so the reader has to carry a
  // partial match from one feed to the next. With 1000 the whole body comes in one piece.
  for (std::size_t piece : {1u, 3u, 7u, 1000u}) {
    MultipartReader reader("b");
    Collect sink;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      ASSERT_TRUE(reader.feed(std::string_view(body).substr(at, piece), sink)) << piece;
    }
    EXPECT_TRUE(reader.finish()) << piece;
    EXPECT_EQ(reader.parts(), 2u);
    EXPECT_EQ(sink.headers,
              (std::vector<std::string>{"Content-Disposition: form-data; name=\"f\"", ""}));
    EXPECT_EQ(sink.data, (std::vector<std::string>{"one\r\n-b", "two\r\n"})) << piece;
    EXPECT_EQ(sink.ended, (std::vector<bool>{true, true}));
  }

  struct Bad {
    std::string body;
    bool malformed;
  };
  // The flag tells a broken body from a sink that refused: only "no!" is well formed but turned
  // down by Collect. The 20000 header bytes without an end must fail rather than be gathered
  // without limit.
  for (const Bad& b : {Bad{"--b\r\n\r\ncut short", true}, Bad{"--b junk\r\n\r\nx\r\n--b--", true},
                       Bad{"--b\r\n" + std::string(20000, 'h'), true},
                       Bad{"--b\r\n\r\nno!\r\n--b--", false}, Bad{"no boundary at all", true}}) {
    MultipartReader reader("b");
    Collect sink;
    // A body that merely stops can't be told from one with more to come until finish is called, so
    // both results count.
    auto fed = reader.feed(b.body, sink);
    if (fed) fed = reader.finish();
    ASSERT_FALSE(fed) << b.body;
    EXPECT_EQ(fed.error().malformed, b.malformed) << b.body;
    // part_end must not come for a broken part, so a sink can take that call as the sign that the
    // part is whole.
    for (bool e : sink.ended) EXPECT_FALSE(e) << b.body;
  }

  // The media type and the parameter name match in any case and quotes are taken off the value. An
  // empty boundary counts as none.
  EXPECT_EQ(form_data_boundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(form_data_boundary("Multipart/Form-Data;charset=x; BOUNDARY=\"a b\""), "a b");
  EXPECT_EQ(form_data_boundary("multipart/form-data"), std::nullopt);
  EXPECT_EQ(form_data_boundary("multipart/mixed; boundary=abc"), std::nullopt);
  EXPECT_EQ(form_data_boundary("multipart/form-data; boundary="), std::nullopt);
}

TEST(UpgradeLines, ShowsTheSwitchApplicationsProgress) {
  struct Case {
    std::string line;
    std::optional<std::string> shown;
  };
  // Terminal sequences and control characters vanish, U+0085 among them, and an invalid byte
  // becomes U+FFFD. Prompts and echoed commands give nullopt, in any case of letters, but
  // "firmware upgrad" is one letter short of the command and is shown. The escape and the "7"
  // stand in two literals because "\x1b7" would be read as a single hex number.
  for (const Case& c : {
           Case{"Downloading image (42 bytes)\n", "Installing image (42 bytes)"},
           Case{"\x1b[1;32mWriting flash\x1b[0m\r\n", "Writing flash"},
           Case{"\x1b"
                "7Verifying\x7f image\xc2\x85\n",
                "7Verifying image"},
           Case{"# firmware upgrade http://127.0.0.1:3000/api/v2/icli_firmware\n", std::nullopt},
           Case{"# exit\n", std::nullopt},
           Case{"EXIT\n", std::nullopt},
           Case{"  #  \n", std::nullopt},
           Case{"###\n", std::nullopt},
           Case{"# \n", std::nullopt},
           Case{"Firmware Upgrade\n", std::nullopt},
           Case{"firmware upgrad\n", "firmware upgrad"},
           Case{"#  % Download failed: HTTP 404 \n", "% Download failed: HTTP 404"},
           Case{"bad \xff byte\n", "bad \xef\xbf\xbd byte"},
       }) {
    EXPECT_EQ(upgrade_status_text(c.line), c.shown) << c.line;
  }
}

// Two lower-case digits per byte, 64 in all, the form in which the simulator reports the hash of
// what it fetched.
std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

// Brings its own opening boundary and final CRLF, so parts can be strung together and the caller
// adds only the closing "--XyZ--". That CRLF is not part of the file, which holds exactly the
// given bytes.
std::string part(std::string_view bytes, std::string_view name = "firmware") {
  return fmt::format(
      "--XyZ\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}.mfi\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n{}\r\n",
      name, name, bytes);
}

class Firmware : public ::testing::Test {
 protected:
  // The default type names the boundary that part() writes. The two must stay equal, or
  // well-formed bodies would be refused.
  test::HttpReply upload(std::string body, std::string type = "multipart/form-data; boundary=XyZ") {
    return web.call({.method = "POST",
                     .target = "/api.php/v1/uploadfirmware",
                     .headers = {{"Content-Type", type}},
                     .body = std::move(body)});
  }
  // A GET with effects: with an image stored and the slot free it starts the upgrade, later it
  // relays lines, and after the session's end it cleans up. The number of calls in a test
  // therefore matters.
  std::string poll() {
    auto r = web.get("/api/v1/upgradefirmware");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    return r.body;
  }
  // Files in /tmp other than the image and the flag (left-over part files).
  std::vector<std::string> strays() const {
    // The dot at the end of the prefix keeps out the image itself, "upgrade.mfi", and the flag
    // file.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root.path("/tmp"))) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("upgrade.mfi.")) out.push_back(name);
    }
    return out;
  }

  // Comes before the server so that the directories outlive it.
  testing::TempRoot root;
  test::TaskServer web;
};

TEST_F(Firmware, UploadUpgradePollSequenceAgainstTheSimulator) {
  fake_switch::FakeSwitch sw;
  // Binary bytes over several read pieces, with near-boundaries inside.
  std::string image;
  // Each round adds a line that differs from the boundary in its last letter, so the reader must
  // hold back bytes and then release them as data. Round 0 adds 10 bytes: 7 for the near-boundary,
  // one digit and two binary bytes.
  for (int i = 0; image.size() < 300000; ++i) {
    image += "\r\n--XyY" + std::to_string(i);
    // The length is given because the leading zero byte would otherwise end the text at once.
    image += std::string_view("\0\xff", 2);
  }
  EXPECT_EQ(web.get("/api/v2/icli_firmware").status, 404);

  // Of two parts the later one wins: the stored image is the second, with nothing left of the
  // first.
  auto up = upload(part("first image") + part(image, "second") + "--XyZ--\r\n");
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, "");
  EXPECT_EQ(root.read_file("/tmp/upgrade.mfi"), image);
  EXPECT_EQ(root.file_mode("/tmp/upgrade.mfi") & 0777, 0600u);
  EXPECT_TRUE(strays().empty());
  auto served = test::get(web.port, "/api/v2/icli_firmware");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.header("Content-Type"), "application/octet-stream");
  // Compared as a bool, so a mismatch doesn't print 300,000 binary bytes.
  EXPECT_EQ(served.body == image, true);

  EXPECT_EQ(poll(), R"({"data":""})");
  EXPECT_EQ(root.read_file("/tmp/upgrade-in-progress"), "flag");
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Upgrade);
  const std::string url =
      fmt::format("http://127.0.0.1:{}/api/v2/icli_firmware", web.task().http_port);
  // The switch fetches the image on its own time after the poll has answered. Without this wait,
  // at(0) could throw on an empty list.
  ASSERT_TRUE(sw.wait_for([](const fake_switch::SwitchState& s) { return !s.fetches.empty(); }));
  auto fetched = sw.snapshot().fetches.at(0);
  EXPECT_EQ(fetched.url, url);
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.size, image.size());
  EXPECT_EQ(fetched.sha256, sha256_hex(image));

  // The session ends after "exit": the next poll carries the newest line and cleans up.
  auto reader = *web.task().upgrade_task.lock();
  ASSERT_TRUE(reader);
  // After the join no more lines can come in, so the next poll's answer doesn't depend on timing.
  reader->join();
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"firmware upgrade " + url, "exit"}));
  EXPECT_EQ(poll(), R"({"data":"Upgrade complete"})");
  EXPECT_FALSE(root.exists("/tmp/upgrade.mfi"));
  EXPECT_FALSE(root.exists("/tmp/upgrade-in-progress"));
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
  // The image is gone and the slot is idle, so this poll starts nothing: the simulator still has
  // seen just two lines.
  EXPECT_EQ(poll(), R"({"data":""})");
  EXPECT_EQ(sw.lines().size(), 2u);
}

TEST_F(Firmware, RefusedUploadsLeaveTheImageAlone) {
  root.write_file("/tmp/upgrade.mfi", "kept");
  struct Case {
    std::string type, body;
    int status;
    std::string answer;
  };
  const std::string bad = "Invalid `boundary` for `multipart/form-data` request";
  // The first two types give no usable boundary. "--XyZ--" alone is a complete body without parts
  // and gets its own text, while the empty body and the half part both end before the closing
  // boundary.
  for (const Case& c : {
           Case{"application/octet-stream", "x", 400, bad},
           Case{"multipart/form-data", part("x"), 400, bad},
           Case{"multipart/form-data; boundary=XyZ", "--XyZ--\r\n", 400,
                "The upload holds no file"},
           Case{"multipart/form-data; boundary=XyZ", "", 400,
                "Malformed multipart body: the body ended before its closing boundary"},
           Case{"multipart/form-data; boundary=XyZ", "--XyZ\r\n\r\nhalf a part", 400,
                "Malformed multipart body: the body ended before its closing boundary"},
       }) {
    auto r = upload(c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
  }
  // The old image survives even the upload that broke off inside a part, and no part file stays
  // behind.
  EXPECT_EQ(root.read_file("/tmp/upgrade.mfi"), "kept");
  EXPECT_TRUE(strays().empty());
}

TEST_F(Firmware, UploadRefusedWhileAnUpgradeRunsEvenAfterACancel) {
  fake_switch::FakeSwitch sw;
  // The session stays open while its lines wait.
  sw.update([](fake_switch::SwitchState& s) { s.execute_delay = fake_switch::Millis(60000); });
  ASSERT_EQ(upload(part("v1") + "--XyZ--\r\n").status, 200);

  // The slot taken by a diagnostic run: the poll starts nothing.
  *web.task().diag_kind.lock() = DiagKind::Ping;
  EXPECT_EQ(poll(), R"({"data":""})");
  // An image is stored, so the Ping kind alone is what kept this poll from starting the upgrade.
  EXPECT_FALSE(*web.task().upgrade_task.lock());
  *web.task().diag_kind.lock() = DiagKind::Idle;

  EXPECT_EQ(poll(), R"({"data":""})");
  ASSERT_TRUE(*web.task().upgrade_task.lock());
  // The cancel sets the kind to Idle but leaves upgrade_task in place. The second round thus shows
  // that the 409 hangs on the task and not on the kind; otherwise a cancel would let an upload
  // replace an image still in use.
  for (bool after_cancel : {false, true}) {
    if (after_cancel) {
      EXPECT_EQ(web.get("/api.php/v1/cancel/ping").body, R"({"result":"Ok"})");
      EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
    }
    auto r = upload(part("v2") + "--XyZ--\r\n");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, "A firmware upgrade is in progress");
    EXPECT_EQ(root.read_file("/tmp/upgrade.mfi"), "v1");
  }
  // Still the upgrade's: polls relay (nothing yet) and keep it.
  EXPECT_EQ(poll(), R"({"data":""})");
  EXPECT_TRUE(*web.task().upgrade_task.lock());
}

TEST_F(Firmware, StartFailureLeavesTheSlotFree) {
  // No switch application listens.
  ASSERT_EQ(upload(part("v1") + "--XyZ--\r\n").status, 200);
  // The failure is reported as ordinary poll data with status 200, which poll() checks. Only the
  // start of the text is compared, as its end depends on the cause.
  const std::string answer = poll();
  EXPECT_TRUE(answer.starts_with(R"({"data":"Failed to start the firmware upgrade: )")) << answer;
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Idle);
  EXPECT_FALSE(*web.task().upgrade_task.lock());
  EXPECT_FALSE(root.exists("/tmp/upgrade-in-progress"));
  // A ping that starts is the real proof of a free slot: 2877 bytes is the padding without a
  // completion line.
  root.add_script_stub("ping", "echo pong");
  EXPECT_EQ(web.get("/api/v1/ping?hostname=h&count=1").body.size(), 2877u);
  EXPECT_EQ(*web.task().diag_kind.lock(), DiagKind::Ping);
}

TEST_F(Firmware, ListReadsTheBoardAndSwapReportsFailure) {
  const std::pair<const char*, const char*> cache[] = {
      {"model", "ZP8-14-600-AC"}, {"mac", "00:11:22:33:44:55"},
      {"boardrev", "3"},          {"dc_multiplier", "1.000"},
      {"adc_cals", "0"},          {"firmware0", "2.4.1\n"},
      {"firmware1", "2.3.9"}};
  // Each value goes to its own file, such as /tmp/switch_model. The line feed after "2.4.1" must
  // be gone in the list's answer.
  for (const auto& [key, value] : cache) root.write_file(std::string("/tmp/switch_") + key, value);
  auto list = web.get("/api.php/v1/firmwares");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, R"({"active":"0","firmware0":"2.4.1","firmware1":"2.3.9"})");

  // No simulator exists yet, so the swap can't reach a switch. The error comes in the JSON body
  // with status 200.
  auto failed = web.call({.method = "POST", .target = "/api.php/v1/firmwares"});
  EXPECT_EQ(failed.status, 200);
  EXPECT_TRUE(failed.body.starts_with(R"({"error":")")) << failed.body;
  EXPECT_TRUE(failed.body.ends_with(R"(","result":"Error"})")) << failed.body;

  fake_switch::FakeSwitch sw;
  auto swapped = web.call({.method = "POST", .target = "/api.php/v1/firmwares"});
  EXPECT_EQ(swapped.body, R"({"result":"Ok"})");
  EXPECT_TRUE(sw.wait_for([](const fake_switch::SwitchState& s) { return s.active_image == 1; }));
  // "exit" may arrive after the image has changed, so both lines are awaited before they are
  // compared.
  EXPECT_TRUE(sw.wait_for_lines(2));
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"firmware swap", "exit"}));
}

}  // namespace
}  // namespace quarvel::webui
