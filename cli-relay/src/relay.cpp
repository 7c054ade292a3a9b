/*
 * Listens on a Unix domain socket and joins each admitted client to its own child process, the CLI
 * started with the argument "remote". The accept loop hands every connection to a detached thread,
 * which checks the peer's credentials, starts the program and runs two copying threads, one for
 * each direction. Descriptors are held as UniqueFd, and the thread that owns one decides by ending
 * when the other side sees the close. A failed session is logged and ends alone, while a failure
 * to set up the socket or to create a thread ends the whole relay.
 */
#include "relay.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

extern char** environ;

namespace quarvel::cli_relay {
namespace {

using platform::UniqueFd;

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

struct Child {
  pid_t pid = -1;
  UniqueFd in;   // the program's standard input, written by us
  UniqueFd out;  // its standard output, read by us
};

std::expected<Child, std::string> start_cli() {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  UniqueFd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of this process (other clients' connections, whatever it inherited)
  // reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string program = platform::path(kCliPath);
  char arg0[] = "quarvel_cli";
  char arg1[] = "remote";
  char* argv[] = {arg0, arg1, nullptr};
  Child child;
  int rc = ::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(system_text(rc));
  // Only our two ends leave this function. The program's ends close on return; if this process
  // kept the write end of the output pipe, reading it would never reach end of file.
  child.in = std::move(in_write);
  child.out = std::move(out_read);
  return child;
}

// Client to program, one byte at a time so every byte meets the window on its own.
void copy_client_to_cli(UniqueFd conn, UniqueFd cli_in,
                        std::chrono::system_clock::time_point start) {
  char byte;
  for (;;) {
    ssize_t r = ::read(conn.get(), &byte, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    auto now = std::chrono::system_clock::now();
    // A byte read 3 s after start is dropped and one at 6 s is passed on. now < start means that
    // the system clock was set back; input then passes, since the window could otherwise last far
    // longer than five seconds.
    if (now - start > kInputWindow || now < start) {
      if (!platform::write_all(cli_in.get(), std::string_view(&byte, 1))) break;
    }
  }
  // Closing the program's input (both descriptors) lets it end at end of input.
}

void copy_cli_to_client(UniqueFd cli_out, UniqueFd conn) {
  char buf[4096];
  for (;;) {
    ssize_t r = ::read(cli_out.get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!platform::write_all(conn.get(), std::string_view(buf, static_cast<size_t>(r)))) break;
  }
  // Wakes the other direction's read as well.
  ::shutdown(conn.get(), SHUT_RDWR);
}

// The kill comes first, so the wait cannot hang on a program that is still running. One that has
// already exited stays a zombie until waitpid, so its pid cannot belong to another process yet.
void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Without a thread the whole relay exits with 101, which ends the other sessions too.
template <class... Args>
std::thread spawn_thread(Args&&... args) {
  try {
    return std::thread(std::forward<Args>(args)...);
  } catch (const std::system_error& e) {
    std::cerr << "failed to spawn thread: " << e.what() << "\n";
    std::exit(101);
  }
}

std::expected<void, std::string> serve(int conn) {
  auto started = start_cli();
  if (!started) return std::unexpected(started.error());
  Child child = std::move(*started);

  // Each copying thread owns a duplicate and closes it when done. Both refer to one socket, so the
  // shutdown in copy_cli_to_client also ends the read in the other thread.
  UniqueFd conn_a(::fcntl(conn, F_DUPFD_CLOEXEC, 0));
  UniqueFd conn_b(conn_a.get() < 0 ? -1 : ::fcntl(conn, F_DUPFD_CLOEXEC, 0));
  if (conn_b.get() < 0) {
    const int err = errno;
    end_child(child.pid);
    return std::unexpected(system_text(err));
  }

  (void)platform::write_all(conn, kGreeting);
  const auto start = std::chrono::system_clock::now();
  std::thread a = spawn_thread(copy_client_to_cli, std::move(conn_a), std::move(child.in), start);
  // Input is drained from the start, but the program's output waits in the pipe until the window
  // is over.
  std::this_thread::sleep_for(kInputWindow);
  std::thread b = spawn_thread(copy_cli_to_client, std::move(child.out), std::move(conn_b));
  // Either side can end the session: when the client closes, the program's input is closed, and
  // when the program's output ends, the socket is shut down, which stops the first thread. The
  // kill below covers a program that closed its output but kept running.
  a.join();
  b.join();
  end_child(child.pid);
  return {};
}

std::expected<Peer, std::string> peer_of(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(system_text(errno));
  }
  return Peer{cred.uid, cred.gid};
}

void session(int raw_conn, gid_t group) {
  UniqueFd conn(raw_conn);
  auto peer = peer_of(conn.get());
  if (!peer) {
    std::cerr << "Error handling client: " << peer.error() << "\n";
    return;
  }
  if (!peer_allowed(*peer, ::geteuid(), group)) {
    std::cerr << "Error handling client: user " << peer->uid << " may not use the relay\n";
    return;
  }
  if (auto done = serve(conn.get()); !done) {
    std::cerr << "Error handling client: " << done.error() << "\n";
  }
}

std::expected<gid_t, std::string> relay_group() {
  const char* env = std::getenv(kGroupVariable);
  // An empty variable counts as unset.
  const std::string name = env != nullptr && *env != '\0' ? env : "root";
  std::vector<char> buf(16384);
  group entry{};
  group* found = nullptr;
  int rc = ::getgrnam_r(name.c_str(), &entry, buf.data(), buf.size(), &found);
  if (found == nullptr) {
    return std::unexpected("relay group \"" + name +
                           "\": " + (rc != 0 ? system_text(rc) : std::string("no such group")));
  }
  return found->gr_gid;
}

}  // namespace

bool peer_allowed(const Peer& peer, uid_t self, gid_t group) {
  if (peer.uid == 0 || peer.uid == self || peer.gid == group) return true;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(peer.uid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When the list is too short the call fails and puts the needed number in count: for 70 groups,
  // the second try has 70 slots.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  // On success count is the number filled in. Without the cut, a user in 3 groups would leave 61
  // zero entries, and these would match group 0.
  groups.resize(static_cast<size_t>(count));
  for (gid_t g : groups) {
    if (g == group) return true;
  }
  return false;
}

int run() {
  // A vanished client is a failed write, never the end of the relay.
  ::signal(SIGPIPE, SIG_IGN);

  auto group = relay_group();
  if (!group) {
    std::cerr << "Error: " << group.error() << "\n";
    return 1;
  }

  const std::string socket_path = platform::path(kSocketPath);
  struct stat st {};
  if (::lstat(socket_path.c_str(), &st) == 0 && ::unlink(socket_path.c_str()) != 0) {
    std::cout << "Error removing old quarvel unix-domain-socket: " << system_text(errno)
              << std::endl;
  }

  // The socket is made under a side name and renamed into place once it listens and
  // has its group, so a client never finds it refusing or with the wrong group.
  const std::string fresh_path = socket_path + ".new";
  ::unlink(fresh_path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fresh_path.size() >= sizeof addr.sun_path) {
    std::cerr << "Error: socket path too long (os error " << ENAMETOOLONG << ")\n";
    return 1;
  }
  std::memcpy(addr.sun_path, fresh_path.c_str(), fresh_path.size() + 1);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) {
    int err = errno;
    std::cerr << "Error: " << system_text(err) << " (os error " << err << ")\n";
    return 1;
  }
  // Only the owner and the relay group may connect: the CLI it starts asks no login.
  mode_t old_mask = ::umask(0117);
  // The mask 0117 turns 0777 into 0660. It applies to the whole process, so it is put back at
  // once, before any session thread exists.
  int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int bind_err = errno;
  ::umask(old_mask);
  // The chain stops at the first failure, so errno still belongs to that call; bind's was saved
  // earlier because umask ran in between. The uid of -1 leaves the owner unchanged.
  if (bound != 0 || ::listen(listener.get(), SOMAXCONN) != 0 ||
      ::chown(fresh_path.c_str(), static_cast<uid_t>(-1), *group) != 0 ||
      ::rename(fresh_path.c_str(), socket_path.c_str()) != 0) {
    int err = bound != 0 ? bind_err : errno;
    ::unlink(fresh_path.c_str());
    std::cerr << "Error: " << system_text(err) << " (os error " << err << ")\n";
    return 1;
  }

  for (;;) {
    int conn = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR) continue;
      std::cerr << "Error accepting connection: " << system_text(errno) << "\n";
      continue;
    }
    // The thread owns conn from here on; being detached, it does not hold up the accept loop.
    spawn_thread(session, conn, *group).detach();
  }
}

}  // namespace quarvel::cli_relay
