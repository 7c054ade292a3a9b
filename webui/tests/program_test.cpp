// The real program in a temp root on free loopback ports: start-up, listeners and the
// certificate, the pages, the login session and the access rule of its routes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "temp_root.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui {
namespace {

using test::get;
using test::http;
using test::HttpCall;
using test::ServerProcess;
using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> kForm = {
    {"Content-Type", "application/x-www-form-urlencoded"}};

test::HttpReply login(std::uint16_t port, const std::string& body, bool tls = false) {
  return http(port,
              {.method = "POST", .target = "/login", .headers = kForm, .body = body, .tls = tls});
}

std::string session_of(const test::HttpReply& r) {
  auto set = r.header("Set-Cookie");
  return set ? test::cookie_pair(*set) : std::string();
}

bool log_has(const testing::TempRoot& root, std::string_view text) {
  for (const auto& line : root.switch_log_entries()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class WebProgram : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_board(root); }
  void settings(const std::string& extra = {}) {
    root.write_file("/tmp/quarvel-webui-config",
                    "http_port=" + std::to_string(port) + "\n" + extra);
  }
  testing::TempRoot root;
  std::uint16_t port = test::free_port();
};

TEST_F(WebProgram, WaitsForTheBootApplyAndClearsLeftoverFlags) {
  root.remove("/tmp/boot-applied");
  root.write_file("/tmp/upgrade-in-progress", "flag");
  root.write_file("/tmp/applying-updates", "flag");
  settings();
  ServerProcess server(root, 0);
  for (int i = 0; i < 500 && !log_has(root, "waiting for boot config"); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(test::accepts("127.0.0.1", port));
  root.write_file("/tmp/boot-applied", "");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!test::accepts("127.0.0.1", port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(get(port, "/").status, 200);
  EXPECT_FALSE(root.exists("/tmp/upgrade-in-progress"));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  const auto log = root.switch_log_entries();
  EXPECT_EQ(
      std::ranges::count(log, "WEBSERVER waiting for boot config to apply before starting server"),
      1);
}

TEST_F(WebProgram, LoginPageAndTheAccessRuleOfEachRoute) {
  settings();
  ServerProcess server(root, port);
  for (const char* q : {"/?error=Authentication%20Failed", "/?error=Authentication+Failed"}) {
    const auto page = get(port, q);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(">Authentication Failed</p>"), std::string::npos) << page.body;
  }
  EXPECT_EQ(get(port, "/").body.find("login-error"), std::string::npos);
  EXPECT_NE(get(port, "/?error=%3Cb%3Ex").body.find("&lt;b&gt;x"), std::string::npos);
  const auto twice = get(port, "/?error=a&error=b");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `error`");

  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/main", 303},
      {"GET", "/logout", 303},
      {"GET", "/shell/x", 303},
      {"POST", "/shell", 303},
      {"GET", "/Frontend.js", 200},
      {"GET", "/Content/style.css", 200},
      {"GET", "/images/none.png", 404},
      {"GET", "/api/v2/icli_firmware", 404},
      {"GET", "/login", 405},
      {"GET", "/api.php/v1/config/", 404},
      {"GET", "/no/such/page", 404},
  };
  for (const auto& c : cases) {
    const auto reply = http(port, {.method = c.method, .target = c.path});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    if (c.status == 303) {
      EXPECT_EQ(reply.header("Location"), "/") << c.path;
    }
  }
  root.write_file("/tmp/upgrade.mfi", "IMAGE");
  const auto image = get(port, "/api/v2/icli_firmware");
  EXPECT_EQ(image.body, "IMAGE");
  EXPECT_EQ(image.header("Content-Type"), "application/octet-stream");
}

TEST_F(WebProgram, LoginLogoutRevocationAndThrottling) {
  settings();
  ServerProcess server(root, port);
  const auto wrong = login(port, "username=admin&password=wrong");
  EXPECT_EQ(wrong.status, 303);
  EXPECT_EQ(wrong.header("Location"), "/?error=Authentication Failed");
  EXPECT_TRUE(wrong.headers_named("Set-Cookie").empty());
  const auto json = http(port, {.method = "POST",
                                .target = "/login",
                                .headers = {{"Content-Type", "application/json"}},
                                .body = R"({"username":"admin","password":"admin"})"});
  EXPECT_EQ(json.status, 415);
  const auto missing = login(port, "username=admin");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Failed to deserialize form body: missing field `password`");

  const auto first = login(port, "username=ADMIN&password=admin");
  ASSERT_EQ(first.status, 303) << first.body;
  EXPECT_EQ(first.header("Location"), "/main");
  const auto set = first.header("Set-Cookie").value_or("");
  EXPECT_TRUE(set.ends_with("; Path=/; HttpOnly; SameSite=Strict")) << set;
  const auto second = login(port, "username=admin&password=admin");
  const std::string a = session_of(first), b = session_of(second);
  EXPECT_NE(a, b);
  for (const auto& cookie : {a, b}) {
    const auto main = get(port, "/main", {{"Cookie", cookie}});
    EXPECT_EQ(main.status, 200);
    EXPECT_NE(main.body.find("id=\"ports\""), std::string::npos);
  }
  std::string altered = a;
  altered[altered.size() - 6] = altered[altered.size() - 6] == 'A' ? 'B' : 'A';
  EXPECT_EQ(get(port, "/main", {{"Cookie", altered}}).status, 303);

  // Logging out ends every session.
  const auto out = get(port, "/logout", {{"Cookie", a}});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.header("Location"), "/");
  const auto removal = out.header("Set-Cookie").value_or("");
  EXPECT_TRUE(removal.starts_with("vylynnk_yxdgnz=;")) << removal;
  EXPECT_NE(removal.find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(get(port, "/main", {{"Cookie", a}}).status, 303);
  EXPECT_EQ(get(port, "/main", {{"Cookie", b}}).status, 303);
  EXPECT_TRUE(get(port, "/logout").headers_named("Set-Cookie").empty());
  const auto again = login(port, "username=admin&password=admin");
  EXPECT_EQ(get(port, "/main", {{"Cookie", session_of(again)}}).status, 200);

  // Five attempts, then even the right password is refused for a while.
  for (int i = 0; i < 5; ++i) login(port, "username=admin&password=nope");
  const auto throttled = login(port, "username=admin&password=admin");
  EXPECT_EQ(throttled.header("Location"), "/?error=Authentication Failed");
  EXPECT_TRUE(throttled.headers_named("Set-Cookie").empty());
}

struct CertInfo {
  std::string common_name;
  std::vector<std::string> alt_names;
  std::string not_before, not_after;
};

CertInfo read_cert(const std::string& path) {
  CertInfo info;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return info;
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return info;
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  info.common_name = cn;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_DNS) {
      info.alt_names.push_back(
          "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName))));
    } else if (g->type == GEN_IPADD) {
      const auto* ip = ASN1_STRING_get0_data(g->d.iPAddress);
      info.alt_names.push_back("IP:" + std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." +
                               std::to_string(ip[2]) + "." + std::to_string(ip[3]));
    }
  }
  GENERAL_NAMES_free(names);
  auto time_text = [](const ASN1_TIME* t) {
    BIO* bio = BIO_new(BIO_s_mem());
    ASN1_TIME_print(bio, t);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string s(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return s;
  };
  info.not_before = time_text(X509_get0_notBefore(cert));
  info.not_after = time_text(X509_get0_notAfter(cert));
  X509_free(cert);
  return info;
}

TEST_F(WebProgram, HttpsWithANewCertificateAndPlainHttpOnLoopbackOnly) {
  const std::uint16_t https = test::free_port();
  root.write_file("/etc/hostname", "sw-1\n");
  settings("https_port=" + std::to_string(https) + "\nhttps_enable=1\nallow_http=0\n");
  std::string cert_bytes;
  {
    ServerProcess server(root, port);
    EXPECT_EQ(root.file_mode("/switch/webserver.key") & 0777, 0600u);
    const auto info = read_cert(root.path("/switch/webserver.crt"));
    EXPECT_EQ(info.common_name, "sw-1");
    EXPECT_EQ(info.alt_names, (std::vector<std::string>{"DNS:sw-1", "IP:127.0.0.1"}));
    EXPECT_EQ(info.not_before, "Jan  1 00:00:00 1975 GMT");
    EXPECT_EQ(info.not_after, "Jan  1 00:00:00 4096 GMT");
    EXPECT_TRUE(log_has(root, "Generated self-signed TLS cert at /switch/webserver.crt (CN=sw-1)"));
    cert_bytes = root.read_file("/switch/webserver.crt");

    EXPECT_EQ(http(https, {.target = "/", .tls = true}).status, 200);
    const auto secure = login(https, "username=admin&password=admin", true);
    EXPECT_TRUE(secure.header("Set-Cookie").value_or("").ends_with("; Secure"));
    EXPECT_TRUE(test::accepts("127.0.0.1", port));
    EXPECT_FALSE(test::accepts("127.0.0.2", port));  // not on the other addresses
    EXPECT_TRUE(test::accepts("127.0.0.2", https));
  }
  // The pair is kept at the next start.
  ServerProcess again(root, port);
  EXPECT_EQ(root.read_file("/switch/webserver.crt"), cert_bytes);
}

TEST_F(WebProgram, CertificateStepsAndTheirFallbacks) {
  const std::uint16_t https = test::free_port();
  settings("https_port=" + std::to_string(https) + "\nhttps_enable=1\nallow_http=false\n");
  {
    // Only the key: both are made again, for the default host name.
    root.write_file("/switch/webserver.key", "old key", 0644);
    ServerProcess server(root, port);
    EXPECT_NE(root.read_file("/switch/webserver.key"), "old key");
    EXPECT_EQ(root.file_mode("/switch/webserver.key") & 0777, 0600u);
    EXPECT_EQ(read_cert(root.path("/switch/webserver.crt")).common_name, "quarvel-switch");
  }
  {
    // Files that hold no certificate: kept, HTTPS not started, HTTP stays on loopback.
    root.write_file("/switch/webserver.crt", "junk");
    root.write_file("/switch/webserver.key", "junk", 0600);
    ServerProcess server(root, port);
    EXPECT_EQ(root.read_file("/switch/webserver.crt"), "junk");
    EXPECT_TRUE(log_has(root, "); HTTPS not started"));
    EXPECT_FALSE(test::accepts("127.0.0.1", https));
    EXPECT_FALSE(test::accepts("127.0.0.2", port));
  }
  {
    // A host name the generator refuses: HTTP only, on every address.
    root.remove("/switch/webserver.crt");
    root.write_file("/etc/hostname", "bad host!");
    ServerProcess server(root, port);
    EXPECT_TRUE(log_has(root, "HTTPS requested but cert-gen failed ("));
    EXPECT_TRUE(log_has(root, "); falling back to HTTP only"));
    EXPECT_TRUE(test::accepts("127.0.0.2", port));
  }
}

TEST_F(WebProgram, HttpsPortTakenLeavesPlainHttpRunning) {
  const std::uint16_t https = test::free_port();
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(https);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  settings("https_port=" + std::to_string(https) + "\nhttps_enable=1\n");
  ServerProcess server(root, port);
  ::close(taken);
  EXPECT_TRUE(log_has(root, "HTTPS serve loop exited: "));
  EXPECT_TRUE(test::accepts("127.0.0.2", port));
  EXPECT_EQ(get(port, "/").status, 200);
}

TEST_F(WebProgram, PlainHttpByDefaultOnEveryAddress) {
  settings();
  ServerProcess server(root, port);
  EXPECT_TRUE(test::accepts("127.0.0.2", port));
  EXPECT_FALSE(root.exists("/switch/webserver.crt"));
}

}  // namespace
}  // namespace quarvel::webui
