/*
 * Connects to a telnet server over TCP, turns the bytes it sends into a list of events and checks
 * text as UTF-8 across chunk borders. libtelnet sits between socket and caller: Client::read
 * passes raw bytes to telnet_recv, which calls State::on_event before it returns, and the callback
 * queues what read then hands out. Outgoing bytes take the same callback, which writes them to the
 * socket. State lives on the heap because libtelnet keeps its address, which must stay the same
 * when a Client is moved.
 */
#include "switch_access/telnet_client.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "switch_access/icli_session.hpp"
#include "text/text.hpp"

namespace quarvel::telnet {

namespace {

constexpr std::size_t kReadBuffer = 256;

// Tries the resolved addresses in the resolver's order and keeps the first that connects. A socket
// that failed is closed as `s` leaves its loop pass; a negative descriptor tells the caller that
// none worked.
platform::UniqueFd connect_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return {};
  platform::UniqueFd sock;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    platform::UniqueFd s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (s.get() < 0) continue;
    int rc;
    do {
      rc = ::connect(s.get(), a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      sock = std::move(s);
      break;
    }
  }
  ::freeaddrinfo(list);
  return sock;
}

// Length of a trailing UTF-8 sequence that the next chunk may still complete.
std::size_t incomplete_utf8_tail(std::string_view s) {
  // Three bytes back is enough, as a UTF-8 sequence has at most four. For a tail E2 82, the lead
  // byte E2 is found at back = 2 and needs 3, so 2 bytes are held; with E2 82 AC it is found at
  // back = 3 and nothing is held. A byte that cannot lead a sequence counts as need 1 and is left
  // to the validity check.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

struct Client::State {
  platform::UniqueFd sock;
  telnet_t* telnet = nullptr;
  std::vector<Event> events;
  Echo echo = Echo::Ignore;
  bool server_echoes = false;
  int read_error = 0;

  // Answers only a change of the server's echo, so that an offer repeated by the server
  // gets no second answer and the two sides cannot loop.
  void negotiate_echo(bool will) {
    // server_echoes starts false, so a WONT ECHO that comes before any WILL gets no answer.
    if (echo != Echo::Negotiate || will == server_echoes) return;
    server_echoes = will;
    telnet_negotiate(telnet, will ? TELNET_DO : TELNET_DONT, TELNET_TELOPT_ECHO);
  }

  // telnet is still null when connect gives up before or at telnet_init.
  ~State() {
    if (telnet != nullptr) telnet_free(telnet);
  }

  static void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* s = static_cast<State*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA:
        // The buffer is lent only for this call, so its bytes are copied.
        s->events.emplace_back(std::string(ev->data.buffer, ev->data.size));
        break;
      // Bytes ready for the wire: the text of send_line as well as the echo answers.
      case TELNET_EV_SEND:
        (void)icli_session::detail::write_all(s->sock.get(),
                                              std::string_view(ev->data.buffer, ev->data.size));
        break;
      case TELNET_EV_WILL:
      case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) s->negotiate_echo(ev->type == TELNET_EV_WILL);
        s->events.emplace_back(std::nullopt);
        break;
      case TELNET_EV_IAC:
      case TELNET_EV_DO:
      case TELNET_EV_DONT:
      case TELNET_EV_SUBNEGOTIATION:
        s->events.emplace_back(std::nullopt);
        break;
      // Other events, libtelnet's warnings and errors among them, are dropped without an entry.
      default:
        break;
    }
  }
};

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::optional<Client> Client::connect(const std::string& host, std::uint16_t port, Echo echo) {
  auto state = std::make_unique<State>();
  state->echo = echo;
  state->sock = connect_tcp(host, port);
  if (state->sock.get() < 0) return std::nullopt;
  // The -1 entry ends the table. It is static because libtelnet keeps the pointer, not a copy.
  static const telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};
  // Proxy mode: every negotiation is reported and none is answered but the echo above.
  state->telnet = telnet_init(kNoOptions, &State::on_event, TELNET_FLAG_PROXY, state.get());
  if (state->telnet == nullptr) return std::nullopt;
  return Client(std::move(state));
}

int Client::fd() const { return state_->sock.get(); }

std::optional<std::vector<Event>> Client::read() {
  char buf[kReadBuffer];
  ssize_t n;
  do {
    n = ::recv(state_->sock.get(), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    state_->read_error = n < 0 ? errno : 0;
    return std::nullopt;
  }
  // The last read moved the vector out, which leaves its content unspecified until it is cleared.
  state_->events.clear();
  telnet_recv(state_->telnet, buf, static_cast<std::size_t>(n));
  return std::move(state_->events);
}

int Client::read_error() const { return state_->read_error; }

bool Client::server_echoes() const { return state_->server_echoes; }

void Client::send_line(std::string_view line) {
  // telnet_send escapes the byte 255 but leaves line ends alone, so the CR LF is added here.
  std::string out(line);
  out += "\r\n";
  telnet_send(state_->telnet, out.data(), out.size());
}

// For "caf" and C3, then A9, the first call gives "caf" and keeps C3, and the second gives the
// finished "é".
std::optional<std::string> Utf8Chunks::feed(std::string_view data) {
  std::string text = std::move(carry_);
  text.append(data);
  carry_ = text.substr(text.size() - incomplete_utf8_tail(text));
  text.resize(text.size() - carry_.size());
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace quarvel::telnet
