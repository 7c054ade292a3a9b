// Preloadable crash reporter: a report with a backtrace on nine signals.
//
// Everything the handler does is async-signal-safe: no stdio, no allocation, no locks.
// What would need them (the environment, the time zone, the unwinder's first load)
// is done once at load time.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct SignalEntry {
  int number;
  const char* name;
  bool fatal;
};

constexpr SignalEntry kSignals[] = {
    {SIGINT, "SIGINT", true},    {SIGQUIT, "SIGQUIT", true},  {SIGILL, "SIGILL", true},
    {SIGFPE, "SIGFPE", true},    {SIGSEGV, "SIGSEGV", true},  {SIGBUS, "SIGBUS", true},
    {SIGUSR1, "SIGUSR1", false}, {SIGUSR2, "SIGUSR2", false}, {SIGPWR, "SIGPWR", false},
};

constexpr int kMaxFrames = 100;
constexpr std::size_t kPathMax = 4096;

char g_err_file[kPathMax];
char g_out_file[kPathMax];
long g_utc_offset = 0;  // seconds east of UTC, taken at load
// Big enough for the report of a stack overflow, which runs here.
alignas(16) char g_alt_stack[64 * 1024];

// Output gathered in a fixed buffer and written with write(2).
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { flush(); }
  void text(const char* s, std::size_t n) {
    while (n > 0) {
      if (len_ == sizeof buf_) flush();
      std::size_t take = sizeof buf_ - len_ < n ? sizeof buf_ - len_ : n;
      std::memcpy(buf_ + len_, s, take);
      len_ += take;
      s += take;
      n -= take;
    }
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void number(long v, int width = 0) {
    char digits[24];
    int n = 0;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    while (n < width) digits[n++] = '0';
    if (v < 0) text("-", 1);
    while (n > 0) text(&digits[--n], 1);
  }
  void flush() {
    std::size_t done = 0;
    while (done < len_) {
      ssize_t w = ::write(fd_, buf_ + done, len_ - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    len_ = 0;
  }

 private:
  int fd_;
  char buf_[512];
  std::size_t len_ = 0;
};

void copy_env(const char* name, char* to) {
  const char* v = std::getenv(name);
  if (v != nullptr && std::strlen(v) < kPathMax) std::strcpy(to, v);
}

// "%Y-%m-%d %H:%M:%S" of local time, from days since the epoch (civil calendar).
void write_local_time(Out& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long t = static_cast<long long>(now.tv_sec) + g_utc_offset;
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long long secs = t - days * 86400;
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long doe = days - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.number(static_cast<long>(year), 4);
  out.text("-");
  out.number(static_cast<long>(month), 2);
  out.text("-");
  out.number(static_cast<long>(day), 2);
  out.text(" ");
  out.number(static_cast<long>(secs / 3600), 2);
  out.text(":");
  out.number(static_cast<long>(secs / 60 % 60), 2);
  out.text(":");
  out.number(static_cast<long>(secs % 60), 2);
}

// The program path as started: "/proc/<pid>/cmdline" up to its first NUL.
void write_cmdline(Out& out, pid_t pid) {
  char path[64] = "/proc/";
  {
    char digits[24];
    int n = 0;
    long v = pid;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    std::size_t at = std::strlen(path);
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/cmdline", sizeof "/cmdline");
  }
  static char cmdline[4096];
  std::size_t len = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (len < sizeof cmdline - 1) {
      ssize_t r = ::read(fd, cmdline + len, sizeof cmdline - 1 - len);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      len += static_cast<std::size_t>(r);
    }
    ::close(fd);
  }
  cmdline[len] = '\0';
  if (len == 0 || cmdline[0] == '\0') {
    out.text("<Unknown>");
  } else {
    out.text(cmdline);
  }
}

void report(int signo) {
  const SignalEntry* entry = nullptr;
  for (const SignalEntry& e : kSignals) {
    if (e.number == signo) entry = &e;
  }
  if (entry == nullptr) return;
  int saved_errno = errno;

  const char* file = entry->fatal ? g_err_file : g_out_file;
  int fd = -1;
  if (file[0] != '\0') {
    fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  bool opened = fd >= 0;
  if (!opened) fd = entry->fatal ? STDERR_FILENO : STDOUT_FILENO;

  pid_t pid = ::getpid();
  {
    Out out(fd);
    out.text("\n");
    out.text(entry->fatal ? "Error" : "Info");
    out.text(": ");
    write_local_time(out);
    out.text(" Thread ID ");
    out.number(static_cast<long>(::syscall(SYS_gettid)));
    out.text(" of process ID ");
    out.number(pid);
    out.text(" with cmdline \"");
    write_cmdline(out, pid);
    out.text("\" received signal ");
    out.text(entry->name);
    out.text(" (");
    out.number(signo);
    out.text(")\n");
  }

  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  if (count <= 0) {
    Out out(fd);
    out.text("Error: Couldn't get symbols\n");
  } else {
    // Frame 0 is this handler.
    for (int i = 1; i < count; ++i) {
      {
        Out out(fd);
        out.text("[bt]: (");
        out.number(i);
        out.text(") ");
      }
      // Writes "module(function+offset) [address]\n" without allocating.
      ::backtrace_symbols_fd(&frames[i], 1, fd);
    }
    Out out(fd);
    out.text("\n");
  }

  if (opened) ::close(fd);
  if (entry->fatal) ::_exit(1);
  errno = saved_errno;
}

__attribute__((constructor)) void install() {
  copy_env("DAROR_ERR_FILE", g_err_file);
  copy_env("DAROR_OUT_FILE", g_out_file);

  tzset();
  time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) g_utc_offset = local.tm_gmtoff;

  // The first backtrace loads the unwinder, which allocates: not in the handler.
  void* warm[2];
  ::backtrace(warm, 2);

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);

  for (const SignalEntry& e : kSignals) {
    struct sigaction sa {};
    sa.sa_handler = report;
    sigemptyset(&sa.sa_mask);
    // As signal(2) installs it (stays installed, restarts calls), on the spare stack.
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    ::sigaction(e.number, &sa, nullptr);
  }
}

}  // namespace
