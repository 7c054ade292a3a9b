/*
 * Gathers system figures from procfs, the clock, the interface list and a version file, and gives
 * each as a value or an error text. The methods that read a file open a fresh LineFile on every
 * read, split a line into words and convert those with parse_number. Two methods carry state
 * between calls: cpu_usage keeps the last counters as its next baseline, and firmware_version
 * keeps the text once found. Nothing here locks that state, so calls to these two on one object
 * must not overlap.
 */
#include "hardware/hardware_statistics.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

// A buffered line reader over one file (8 KiB buffer).
class LineFile {
 public:
  explicit LineFile(const std::string& path) : file_(std::fopen(path.c_str(), "re")) {
    // The buffer has to be set before the first read. On failure errno is saved at once, because
    // later library calls may overwrite it.
    if (file_)
      std::setvbuf(file_.get(), nullptr, _IOFBF, 8192);
    else
      open_error_ = errno;
  }
  bool is_open() const { return file_ != nullptr; }
  int open_error() const { return open_error_; }

  enum class Read { Line, End, Error };
  // The next line without its line feed.
  Read next(std::string& line, int& error) {
    // Cleared first, so End leaves the line empty; after Error it may hold the part read so far.
    line.clear();
    for (;;) {
      const int c = std::fgetc(file_.get());
      if (c == EOF) {
        // fgetc returns EOF both at the end and on a failure; only ferror tells them apart.
        if (std::ferror(file_.get())) {
          error = errno;
          return Read::Error;
        }
        // A last line without a line feed still counts: "a\nb" gives "a", then "b", then End. A
        // blank line in the middle returns Line below, so it is not taken for the end.
        return line.empty() ? Read::End : Read::Line;
      }
      if (c == '\n') return Read::Line;
      line += static_cast<char>(c);
    }
  }

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The deleter does not run for a null pointer, so a failed open needs no special care.
  std::unique_ptr<std::FILE, Close> file_;
  int open_error_ = 0;
};

std::string system_text(int error) { return std::strerror(error); }

// The whole text must be one number that fits T: "12kB", " 12" and an empty text all give nothing.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// The counters only make sense as differences between two readings. With a stored total of 1000
// and busy 200, a reading of 1400 and 300 gives 100 / 400 * 100 = 25 percent.
HardwareStatistics::Result<float> HardwareStatistics::cpu_usage() {
  LineFile file(platform::path("/proc/stat"));
  if (!file.is_open()) {
    return std::unexpected("Failed to open /proc/stat: " + system_text(file.open_error()));
  }
  std::string line;
  int error = 0;
  switch (file.next(line, error)) {
    case LineFile::Read::Error:
      return std::unexpected("Failed to read /proc/stat line: " + system_text(error));
    case LineFile::Read::End:
      return std::unexpected("Failed to read line from /proc/stat");
    case LineFile::Read::Line:
      break;
  }
  const auto fields = text::split_words(line);
  // The first line must be the sum over all cores; a per-core label such as "cpu0" fails the exact
  // comparison. Ten words are the label and nine counters, and further words are ignored.
  if (fields.size() < 10 || fields[0] != "cpu") {
    return std::unexpected("Unexpected format in /proc/stat");
  }
  std::uint64_t counters[9];
  for (int i = 0; i < 9; ++i) {
    const auto value = parse_number<std::uint64_t>(fields[static_cast<size_t>(i) + 1]);
    if (!value) return std::unexpected("Failed to parse CPU jiffies");
    counters[i] = *value;
  }
  std::uint64_t total = 0;
  for (const auto c : counters) total += c;
  // User, nice and system time count as busy; the other counters enter only the total.
  const std::uint64_t busy = counters[0] + counters[1] + counters[2];

  const std::uint64_t old_total = prev_total_jiffies_;
  const std::uint64_t old_busy = prev_busy_jiffies_;
  // The baseline moves before the check below, so a call that ends in an error still sets the
  // starting point of the next one.
  prev_total_jiffies_ = total;
  prev_busy_jiffies_ = busy;
  // Catches equal and falling totals, which keeps the divisor above zero and the unsigned
  // subtraction from wrapping.
  if (total <= old_total) return std::unexpected("Division by zero in CPU usage calculation");
  // A busy count that fell gives 0 instead of a huge wrapped difference.
  const float busy_delta = busy > old_busy ? static_cast<float>(busy - old_busy) : 0.0f;
  const float total_delta = static_cast<float>(total - old_total);
  return busy_delta / total_delta * 100.0f;
}

// Adds the total and subtracts the free amount as the lines turn up, so their order in the file
// does not matter. 1000 total and 400 free give 600 * 1024 = 614400 bytes.
HardwareStatistics::Result<double> HardwareStatistics::memory_usage() const {
  LineFile file(platform::path("/proc/meminfo"));
  if (!file.is_open()) {
    return std::unexpected("Failed to open /proc/meminfo: " + system_text(file.open_error()));
  }
  std::int64_t used = 0;
  bool total_seen = false;
  bool free_seen = false;
  std::string line;
  int error = 0;
  // Ends as soon as both lines are read; the rest of the file is not needed.
  while (!(total_seen && free_seen)) {
    const auto read = file.next(line, error);
    if (read == LineFile::Read::Error) {
      return std::unexpected("Failed to read /proc/meminfo line: " + system_text(error));
    }
    if (read == LineFile::Read::End) {
      return std::unexpected("Could not find MemTotal or MemFree in /proc/meminfo");
    }
    const auto fields = text::split_words(line);
    // A "MemTotal:" or "MemFree:" line without a value is skipped here, so it ends in the "Could
    // not find" error and not in a parse error.
    if (fields.size() < 2) continue;
    if (line.starts_with("MemTotal:")) {
      const auto kib = parse_number<std::int64_t>(fields[1]);
      if (!kib) return std::unexpected("Failed to parse MemTotal value");
      used += *kib;
      total_seen = true;
    } else if (line.starts_with("MemFree:")) {
      const auto kib = parse_number<std::int64_t>(fields[1]);
      if (!kib) return std::unexpected("Failed to parse MemFree value");
      used -= *kib;
      free_seen = true;
    }
  }
  return static_cast<double>(used) * 1024.0;
}

HardwareStatistics::Result<float> HardwareStatistics::uptime() const {
  LineFile file(platform::path("/proc/uptime"));
  if (!file.is_open()) {
    return std::unexpected("Failed to open /proc/uptime: " + system_text(file.open_error()));
  }
  std::string line;
  int error = 0;
  // An empty file is not handled here: End leaves the line empty and the word count below rejects
  // it.
  if (file.next(line, error) == LineFile::Read::Error) {
    return std::unexpected("Failed to read line from /proc/uptime: " + system_text(error));
  }
  const auto fields = text::split_words(text::trim(line));
  if (fields.size() < 2) return std::unexpected("Unexpected format in /proc/uptime");
  // Only the first word is used; the second just has to be present.
  const auto seconds = parse_number<float>(fields[0]);
  if (!seconds) return std::unexpected("Failed to parse uptime as float");
  return *seconds;
}

HardwareStatistics::Result<std::int64_t> HardwareStatistics::current_time() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which is reported as an error and not as a
  // negative time.
  if (since_epoch.count() < 0) {
    return std::unexpected("System time error: second time provided was later than self");
  }
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

std::expected<std::string, std::string> ipv4_of(const std::vector<InterfaceAddress>& entries,
                                                const std::string& interface) {
  for (const auto& entry : entries) {
    // Names must match in full. If the first match is an IPv6 entry, the search ends with the "no
    // IPv4" error, so the order of the entries matters.
    if (entry.interface != interface) continue;
    if (entry.ipv4) return entry.address;
    return std::unexpected("Interface " + interface + " has no IPv4 address");
  }
  return std::unexpected("Interface " + interface + " not found");
}

HardwareStatistics::Result<std::string> HardwareStatistics::interface_ipv4() const {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return std::unexpected("Failed to get interfaces: " + system_text(errno));
  }
  // The addresses are copied into strings, so the system's list can be freed before the search.
  std::vector<InterfaceAddress> entries;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (entry->ifa_addr == nullptr) continue;
    // The IPv6 text length is the larger one, so this buffer fits both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      entries.push_back({entry->ifa_name, true, text});
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      // Link-local addresses are left out; otherwise one listed first would decide the result in
      // ipv4_of.
      if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      entries.push_back({entry->ifa_name, false, text});
    }
  }
  ::freeifaddrs(list);
  return ipv4_of(entries, "vtss.vlan." + std::to_string(vlan_id));
}

HardwareStatistics::Result<std::string> HardwareStatistics::firmware_version() {
  // Only a version that was found is kept, so a missing or blank file is tried again on the next
  // call. Once kept, a later change of the file is not seen by this object.
  if (!firmware_version_.empty()) return firmware_version_;
  LineFile file(platform::path("/opt/quarvel/web/version.txt"));
  if (!file.is_open()) return std::unexpected("Failed to open /opt/quarvel/web/version.txt");
  std::string line;
  int error = 0;
  if (file.next(line, error) == LineFile::Read::Error) {
    return std::unexpected("Failed to read version line");
  }
  const std::string_view version = text::trim(line);
  if (version.empty()) return std::unexpected("Firmware version is empty");
  firmware_version_ = std::string(version);
  return firmware_version_;
}

}  // namespace quarvel::monitor
