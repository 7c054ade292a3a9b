// The real program in a temp root on free loopback ports: start-up, listeners and the
// certificate, the pages, the login session and the access rule of its routes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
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

// The login route takes this content type; the same fields sent as JSON are refused with 415
// below.
const std::vector<std::pair<std::string, std::string>> kForm = {
    {"Content-Type", "application/x-www-form-urlencoded"}};

// Posts the body as given, so the caller has to encode special characters in it. The redirect is
// not followed: the tests read its Location and cookie from the reply.
test::HttpReply login(std::uint16_t port, const std::string& body, bool tls = false) {
  return http(port,
              {.method = "POST", .target = "/login", .headers = kForm, .body = body, .tls = tls});
}

// Gives an empty string when the reply sets no cookie, so after a failed login the following page
// request is the one that fails.
std::string session_of(const test::HttpReply& r) {
  auto set = r.header("Set-Cookie");
  return set ? test::cookie_pair(*set) : std::string();
}

// Reads the log afresh at each call and matches part of an entry, which lets a test leave out
// variable text such as the reason in front of "); HTTPS not started".
bool log_has(const testing::TempRoot& root, std::string_view text) {
  for (const auto& line : root.switch_log_entries()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Each test gets a root of its own, and the servers started one after another in a test share its
// files. The server object belongs to the test body, so it is gone before the root is.
class WebProgram : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_board(root); }
  // Starts the program with `settings` on ports of its own; its HTTP port goes to `port`.
  std::unique_ptr<ServerProcess> start(test::WebSettings settings = {}) {
    auto server = std::make_unique<ServerProcess>(root, std::move(settings));
    port = server->http_port();
    return server;
  }
  testing::TempRoot root;
  // Outlives the server object, so that a test can start a second server on the port of the first.
  std::uint16_t port = 0;
};

TEST_F(WebProgram, WaitsForTheBootApplyAndClearsLeftoverFlags) {
  root.remove("/tmp/boot-applied");
  root.write_file("/tmp/upgrade-in-progress", "flag");
  root.write_file("/tmp/applying-updates", "flag");
  // Without wait = false the start would wait for a listener that can't appear until
  // /tmp/boot-applied exists.
  const auto server = start({.wait = false});
  // Gives the program up to 500 times 20 ms, ten seconds, to log that it waits. Running out is not
  // reported here; the count of the entry at the end of the test catches it.
  for (int i = 0; i < 500 && !log_has(root, "waiting for boot config"); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(test::accepts("127.0.0.1", port));
  root.write_file("/tmp/boot-applied", "");
  server->wait_listening();
  port = server->http_port();
  EXPECT_EQ(get(port, "/").status, 200);
  EXPECT_FALSE(root.exists("/tmp/upgrade-in-progress"));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  const auto log = root.switch_log_entries();
  // Exactly one entry: the program must say once that it waits, not at each turn of its waiting.
  EXPECT_EQ(
      std::ranges::count(log, "WEBSERVER waiting for boot config to apply before starting server"),
      1);
}

TEST_F(WebProgram, LoginPageAndTheAccessRuleOfEachRoute) {
  const auto server = start();
  // Both %20 and + stand for a space in a query and must give the same page.
  for (const char* q : {"/?error=Authentication%20Failed", "/?error=Authentication+Failed"}) {
    const auto page = get(port, q);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(">Authentication Failed</p>"), std::string::npos) << page.body;
  }
  EXPECT_EQ(get(port, "/").body.find("login-error"), std::string::npos);
  // The query decodes to <b>x, which has to reach the page as text and not as markup.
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
  // The redirects to the login page are the routes that need a session. /login knows POST but not
  // GET, hence 405, and the firmware route gives 404 as long as there is no image file.
  for (const auto& c : cases) {
    const auto reply = http(port, {.method = c.method, .target = c.path});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    if (c.status == 303) {
      EXPECT_EQ(reply.header("Location"), "/") << c.path;
    }
  }
  // With the file in place the route that has just answered 404 serves it, still without a login.
  root.write_file("/tmp/upgrade.mfi", "IMAGE");
  const auto image = get(port, "/api/v2/icli_firmware");
  EXPECT_EQ(image.body, "IMAGE");
  EXPECT_EQ(image.header("Content-Type"), "application/octet-stream");
}

TEST_F(WebProgram, LoginLogoutRevocationAndThrottling) {
  const auto server = start();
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

  // The user name is matched without regard to letter case; the login below with admin in small
  // letters opens a second session of the same user.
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
  // Changes one character, the sixth from the end. Choosing B when it is already A makes sure that
  // the cookie really differs.
  std::string altered = a;
  altered[altered.size() - 6] = altered[altered.size() - 6] == 'A' ? 'B' : 'A';
  EXPECT_EQ(get(port, "/main", {{"Cookie", altered}}).status, 303);

  // Logging out ends every session.
  const auto out = get(port, "/logout", {{"Cookie", a}});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.header("Location"), "/");
  // The cookie is deleted in the browser by an empty value with Max-Age=0. A logout without a
  // session, further down, sends no such header.
  const auto removal = out.header("Set-Cookie").value_or("");
  EXPECT_TRUE(removal.starts_with("vylynnk_yxdgnz=;")) << removal;
  EXPECT_NE(removal.find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(get(port, "/main", {{"Cookie", a}}).status, 303);
  EXPECT_EQ(get(port, "/main", {{"Cookie", b}}).status, 303);
  EXPECT_TRUE(get(port, "/logout").headers_named("Set-Cookie").empty());
  // Logging out ends the sessions that exist, not the ability to log in: a new one works at once.
  const auto again = login(port, "username=admin&password=admin");
  EXPECT_EQ(get(port, "/main", {{"Cookie", session_of(again)}}).status, 200);

  // Five attempts, then even the right password is refused for a while.
  for (int i = 0; i < 5; ++i) login(port, "username=admin&password=nope");
  // The answer is the same as for a wrong password, so the client can't tell from it that this one
  // was right.
  const auto throttled = login(port, "username=admin&password=admin");
  EXPECT_EQ(throttled.header("Location"), "/?error=Authentication Failed");
  EXPECT_TRUE(throttled.headers_named("Set-Cookie").empty());
}

// What the tests compare of a certificate. The fields stay empty when the file can't be opened or
// parsed, so a comparison fails instead of the test crashing.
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
  // Zeroed and passed with its size, so a subject without a common name gives an empty string and
  // a long one is cut to 255 characters.
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  info.common_name = cn;
  // The decoded list is a copy that the caller frees. It is null when the certificate has no
  // alternative names; the loop tests for that, and GENERAL_NAMES_free accepts null.
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_DNS) {
      info.alt_names.push_back(
          "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName))));
    } else if (g->type == GEN_IPADD) {
      // An address is stored as raw bytes in network order: 127, 0, 0, 1 becomes IP:127.0.0.1.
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
    // The data pointer leads into the BIO and the text has no terminator, so it is copied by
    // length before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    std::string s(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return s;
  };
  // Both times belong to the certificate and have to be turned into text before X509_free.
  info.not_before = time_text(X509_get0_notBefore(cert));
  info.not_after = time_text(X509_get0_notAfter(cert));
  X509_free(cert);
  return info;
}

// The TLS 1.2 suites the server agrees to, each offered alone by a client that speaks
// nothing newer.
std::set<std::string> tls12_suites_accepted(std::uint16_t port) {
  std::set<std::string> accepted;
  SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
  // Level 0 keeps the client library from dropping weak suites itself. Otherwise they would not be
  // offered, and their absence from the result would say nothing about the server.
  SSL_CTX_set_security_level(probe, 0);
  SSL_CTX_set_cipher_list(probe, "ALL:COMPLEMENTOFALL:@SECLEVEL=0");
  SSL* listing = SSL_new(probe);
  std::vector<std::string> names;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_get1_supported_ciphers(listing);
  for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(ciphers, i);
    // TLS 1.3 suites are left out because SSL_CTX_set_cipher_list, used below to offer a single
    // suite, has no effect on them.
    if (std::string_view(SSL_CIPHER_get_version(c)) != "TLSv1.3") {
      names.emplace_back(SSL_CIPHER_get_name(c));
    }
  }
  sk_SSL_CIPHER_free(ciphers);
  SSL_free(listing);
  SSL_CTX_free(probe);
  for (const auto& name : names) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0);
    // Without this cap client and server could agree on TLS 1.3, the handshake would succeed
    // whatever suite is offered, and each name would count as accepted.
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, (name + ":@SECLEVEL=0").c_str());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* ssl = SSL_new(ctx);
    // A failed connect leaves the suite out just as a refused handshake does. SSL_set_fd does not
    // hand over the descriptor, so it is closed separately after SSL_free.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      SSL_set_fd(ssl, fd);
      if (SSL_connect(ssl) == 1) accepted.insert(name);
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
  }
  return accepted;
}

TEST_F(WebProgram, HttpsWithANewCertificateAndPlainHttpOnLoopbackOnly) {
  root.write_file("/etc/hostname", "sw-1\n");
  std::string cert_bytes;
  std::uint16_t https = 0;
  {
    // The server lives in this block, so that it has stopped and given up both ports before the
    // second start. Plain HTTP goes on with allow_http=0, but on loopback alone.
    const auto server = start({.extra = "https_enable=1\nallow_http=0\n", .https = true});
    https = server->https_port();
    EXPECT_EQ(root.file_mode("/switch/webserver.key") & 0777, 0600u);
    const auto info = read_cert(root.path("/switch/webserver.crt"));
    EXPECT_EQ(info.common_name, "sw-1");
    EXPECT_EQ(info.alt_names, (std::vector<std::string>{"DNS:sw-1", "IP:127.0.0.1"}));
    // The validity dates are fixed and do not follow the clock, so the test can compare them as
    // text.
    EXPECT_EQ(info.not_before, "Jan  1 00:00:00 1975 GMT");
    EXPECT_EQ(info.not_after, "Jan  1 00:00:00 4096 GMT");
    EXPECT_TRUE(log_has(root, "Generated self-signed TLS cert at /switch/webserver.crt (CN=sw-1)"));
    cert_bytes = root.read_file("/switch/webserver.crt");

    EXPECT_EQ(http(https, {.target = "/", .tls = true}).status, 200);
    // The same login over plain HTTP ends with SameSite=Strict; over TLS the Secure attribute is
    // added.
    const auto secure = login(https, "username=admin&password=admin", true);
    EXPECT_TRUE(secure.header("Set-Cookie").value_or("").ends_with("; Secure"));
    EXPECT_TRUE(test::accepts("127.0.0.1", port));
    EXPECT_FALSE(test::accepts("127.0.0.2", port));  // not on the other addresses
    EXPECT_TRUE(test::accepts("127.0.0.2", https));
    EXPECT_EQ(
        tls12_suites_accepted(https),
        (std::set<std::string>{"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
                               "ECDHE-ECDSA-CHACHA20-POLY1305"}));
  }
  // The pair is kept at the next start; a key others may read is made private again.
  ::chmod(root.path("/switch/webserver.key").c_str(), 0644);
  // No settings are passed: the program starts from what the first run left in the root, and HTTPS
  // answers on its old port again.
  ServerProcess again(root, port);
  EXPECT_EQ(root.read_file("/switch/webserver.crt"), cert_bytes);
  // The mask 07777 also takes in the set-id and sticky bits, which must be clear as well.
  EXPECT_EQ(root.file_mode("/switch/webserver.key") & 07777, 0600u);
  EXPECT_TRUE(log_has(root, "The TLS key /switch/webserver.key had mode 0644; set to 0600"));
  EXPECT_EQ(http(https, {.target = "/", .tls = true}).status, 200);
}

TEST_F(WebProgram, CertificateStepsAndTheirFallbacks) {
  // Both starts that fail to bring up HTTPS use the same settings, with HTTP not allowed, yet end
  // differently: an unreadable pair keeps HTTP on loopback, a failed generation opens it on every
  // address.
  const test::WebSettings settings{.extra = "https_enable=1\nallow_http=false\n", .https = true};
  {
    // Only the key: both are made again, for the default host name.
    root.write_file("/switch/webserver.key", "old key", 0644);
    const auto server = start(settings);
    EXPECT_NE(root.read_file("/switch/webserver.key"), "old key");
    EXPECT_EQ(root.file_mode("/switch/webserver.key") & 0777, 0600u);
    EXPECT_EQ(read_cert(root.path("/switch/webserver.crt")).common_name, "quarvel-switch");
  }
  {
    // Files that hold no certificate: kept, HTTPS not started, HTTP stays on loopback.
    root.write_file("/switch/webserver.crt", "junk");
    root.write_file("/switch/webserver.key", "junk", 0600);
    const auto server = start(settings);
    const std::uint16_t https = server->https_port();
    EXPECT_EQ(root.read_file("/switch/webserver.crt"), "junk");
    EXPECT_TRUE(log_has(root, "); HTTPS not started"));
    EXPECT_FALSE(test::accepts("127.0.0.1", https));
    EXPECT_FALSE(test::accepts("127.0.0.2", port));
  }
  {
    // A host name the generator refuses: HTTP only, on every address.
    root.remove("/switch/webserver.crt");
    // With the certificate removed a new one has to be made, and this name, with its space and
    // exclamation mark, makes that fail.
    root.write_file("/etc/hostname", "bad host!");
    const auto server = start(settings);
    EXPECT_TRUE(log_has(root, "HTTPS requested but cert-gen failed ("));
    EXPECT_TRUE(log_has(root, "); falling back to HTTP only"));
    EXPECT_TRUE(test::accepts("127.0.0.2", port));
  }
}

TEST_F(WebProgram, HttpsPortTakenLeavesPlainHttpRunning) {
  std::uint16_t https = 0;
  // Fills in `https` with the port it has taken. The socket must stay open until start() has
  // returned, or the server could bind the port after all.
  const int taken = test::listen_loopback(https, 1);
  const auto server =
      start({.extra = "https_port=" + std::to_string(https) + "\nhttps_enable=1\n"});
  ::close(taken);
  EXPECT_TRUE(log_has(root, "HTTPS serve loop exited: "));
  EXPECT_TRUE(test::accepts("127.0.0.2", port));
  EXPECT_EQ(get(port, "/").status, 200);
}

TEST_F(WebProgram, PlainHttpByDefaultOnEveryAddress) {
  const auto server = start();
  EXPECT_TRUE(test::accepts("127.0.0.2", port));
  // Having no certificate file shows that one is made on demand, when HTTPS is enabled.
  EXPECT_FALSE(root.exists("/switch/webserver.crt"));
}

// Waits until `done` holds or `limit` has passed; its last value.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  // The steady clock is not moved by changes of the system time. The condition is tested before
  // the deadline, so it runs at least once and once more after the last sleep.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Opening the directory with an error code gives an empty set for a process that has gone, where
// the plain form would throw. An empty set doesn't match the expected three, so the wait goes on.
std::set<std::string> descriptors_of(pid_t pid) {
  std::set<std::string> fds;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    fds.insert(e.path().filename().string());
  }
  return fds;
}

// A ping the server started runs on after the server was stopped (as the web-settings
// apply stops it): the next start still binds its port, since the child holds none of
// the server's descriptors.
TEST_F(WebProgram, ARestartBindsItsPortWhileAChildItStartedLives) {
  // $$ is the shell's process id and exec keeps it, so the file names the process that goes on as
  // sleep.
  root.add_script_stub("ping", "echo $$ > \"$QUARVEL_ROOT/tmp/ping.pid\"\nexec sleep 600");
  auto server = start();
  const std::string cookie = test::login_cookie(port);
  EXPECT_EQ(get(port, "/api/v1/ping?hostname=127.0.0.1&count=30", {{"Cookie", cookie}}).status,
            200);
  pid_t child = 0;
  // The file alone is not enough, as it is written before the exec. The name in /proc turns to
  // sleep once the exec has happened, and a file still empty gives the id 0 and another turn.
  ASSERT_TRUE(wait_for([&] {
    if (!root.exists("/tmp/ping.pid")) return false;
    child = std::atoi(root.read_file("/tmp/ping.pid").c_str());
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    return child > 0 && std::getline(comm, name) && name == "sleep";
  }));
  // Ends the child however the test leaves. It is set up after the assertion above, so the id is
  // greater than 0; kill with 0 would signal the test's own process group.
  struct EndChild {
    pid_t pid;
    ~EndChild() { ::kill(pid, SIGKILL); }
  } end_child{child};
  // (The loader may still hold a library open for a moment after the exec.)
  EXPECT_TRUE(wait_for(
      [&] {
        return descriptors_of(child) == std::set<std::string>{"0", "1", "2"};
      },
      10s));

  server.reset();
  ServerProcess again(root, port);
  EXPECT_EQ(get(port, "/").status, 200);
  // With WNOHANG, waitpid gives 0 while the process runs and its id once it has exited. This tells
  // that the new server itself is still up, not merely that something answered.
  EXPECT_EQ(::waitpid(again.pid(), nullptr, WNOHANG), 0) << again.output();
}

// Raw connections for the tests of the limits.
void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    // send may take part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // connection closed by the server into an error instead of a SIGPIPE that would end the test
    // program.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What arrives on `fd` until the peer closes or `limit` passes.
std::string read_all(int fd, std::chrono::milliseconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (true) {
    // The time left is worked out anew on each turn, so the limit covers the whole read and not
    // each piece. The break below also keeps a negative value from poll, which would then wait
    // without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// One address that opens more connections than the server has descriptors, each with a
// head it never finishes, locks nobody else out.
TEST_F(WebProgram, SlowConnectionsFromOneAddressLeaveRoomForOthers) {
  // More than the 1024 descriptors the server is given below. The test itself needs 1100 + 256 =
  // 1356 and skips where the hard limit is lower.
  constexpr int kSlow = 1100;
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < kSlow + 256) {
    GTEST_SKIP() << "the test needs " << kSlow + 256 << " descriptors";
  }
  const rlimit saved = own;
  own.rlim_cur = std::min<rlim_t>(own.rlim_max, kSlow + 256);
  ::setrlimit(RLIMIT_NOFILE, &own);
  // Puts back the test program's own limit on any way out, including a failed assertion, so later
  // tests run under the former one.
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  const auto server = start({.descriptor_limit = 1024});
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    const int fd = test::connect_loopback(port);
    ASSERT_GE(fd, 0) << i;
    send_text(fd, "GET / HTTP/1.1\r\nHo");
    slow.push_back(fd);
  }
  // The server closes what one address opens beyond its share at once.
  std::size_t closed = 0;
  // The count restarts on each turn. poll with a zero timeout reports a connection once the server
  // has closed it; at least 1100 - 64 = 1036 must be, so one address keeps 64 at most.
  EXPECT_TRUE(wait_for([&] {
    closed = 0;
    for (int fd : slow) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) ++closed;
    }
    return closed >= kSlow - 64;
  })) << closed
      << " closed";

  const int other = test::connect_loopback(port, "127.0.0.2");
  ASSERT_GE(other, 0);
  const auto start = std::chrono::steady_clock::now();
  // Connection: close ends the read as soon as the answer is complete. Otherwise read_all could
  // run to its ten seconds and spoil the time measured.
  send_text(other, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto reply = test::parse_reply(read_all(other, 10s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.status, 200);
  EXPECT_LT(took, 1s);
  ::close(other);
  for (int fd : slow) ::close(fd);
}

// Reads the highest resident size so far, in kB; the 6 skips the label VmHWM: and atol the blanks
// after it. The figure doesn't fall when memory is given back, so a short peak shows later too.
// Gives -1 when the line can't be read.
long peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Six 90 MB restores at once: two are taken in, the others are answered 503 before their
// body is sent, and the memory peak stays within the idle figure plus two bodies.
TEST_F(WebProgram, LargeBodiesInFlightAreBounded) {
  constexpr std::size_t kBody = 90'000'000;
  // 200,000,000 / 1024 gives 195312 kB. The budget uses the limit of 100 MB per body, above the 90
  // MB that are sent.
  constexpr long kBudgetKb = 2 * 100'000'000 / 1024;  // two bodies of the API's limit
  const auto server = start();
  const std::string cookie = test::login_cookie(port);
  // Serves one ordinary request before the idle figure is taken, so that the memory it needs is
  // not charged to the restores.
  EXPECT_EQ(get(port, "/api.php/v1/config", {{"Cookie", cookie}}).status, 200);
  const long idle = peak_rss_kb(server->pid());
  ASSERT_GT(idle, 0);

  const std::string head =
      "POST /api.php/v1/restore HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kBody) +
      "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
  std::vector<int> fds;
  // All six heads go out before any answer is read, so the requests are pending together. Expect:
  // 100-continue lets the server decide on the head alone.
  for (int i = 0; i < 6; ++i) {
    fds.push_back(test::connect_loopback(port));
    ASSERT_GE(fds.back(), 0);
    send_text(fds.back(), head);
  }
  std::vector<int> admitted;
  int refused = 0;
  for (int fd : fds) {
    std::string first;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reads in slices of 200 ms until a blank line ends the first head. An admitted connection
    // stays open after its 100, so a single long read would sit out its whole limit.
    while (first.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      first += read_all(fd, 200ms);
    }
    if (first.starts_with("HTTP/1.1 100")) {
      admitted.push_back(fd);
    } else {
      const std::string rest = first + read_all(fd, 5s);
      const auto reply = test::parse_reply(rest);
      EXPECT_EQ(reply.status, 503) << rest;
      EXPECT_NE(reply.body.find(R"("result":"Error")"), std::string::npos) << reply.body;
      ++refused;
    }
  }
  EXPECT_EQ(admitted.size(), 2u);
  EXPECT_EQ(refused, 4);
  const std::string body(kBody, 'x');
  std::vector<std::thread> senders;
  // Sized before the threads start. Each thread writes its own element, so the vector needs no
  // lock and must not grow meanwhile.
  std::vector<int> statuses(admitted.size());
  for (std::size_t i = 0; i < admitted.size(); ++i) {
    senders.emplace_back([&, i] {
      send_text(admitted[i], body);
      statuses[i] = test::parse_reply(read_all(admitted[i], 60s)).status;
    });
  }
  for (auto& t : senders) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  for (int fd : fds) ::close(fd);
  long budget = kBudgetKb;
#if defined(__SANITIZE_ADDRESS__)
  // Allows an eighth more, 195312 + 24414 = 219726 kB.
  budget += budget / 8;  // the sanitizer's shadow of the bodies
#endif
  const long over_idle = peak_rss_kb(server->pid()) - idle;
  RecordProperty("rss_peak_over_idle_kb", std::to_string(over_idle));
  EXPECT_LE(over_idle, budget);
}

}  // namespace
}  // namespace quarvel::webui
