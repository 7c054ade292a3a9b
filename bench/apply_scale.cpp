// How the apply grows with the VLAN table: 1, 100, 1000 and 4094 changed VLANs, every
// port changed too, on the 14-port model against the in-process simulator. Per size, the
// minimum over the runs of: staging a posted document that changes every VLAN (as the
// web server's configuration POST does), building the batch, delivering it, the commit
// with its change log, the whole apply as the web server runs it, and a bare write of
// the same bytes on a plain socket; and, under callgrind, the instructions of the post,
// the build and the commit.
//
//   apply_scale [--runs N] [--sizes 1,100,...] [--no-callgrind]
//
// The delivery, the whole apply and the bare write include the simulator's time: each
// ends when it has run the last line and closed the connection.
#include <malloc.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUARVEL_CALLGRIND 1
#endif

#include "apply_fixture.hpp"
#include "document/document_build.hpp"
#include "platform/platform.hpp"
#include "sql/transaction.hpp"
#include "staging/staging.hpp"
#include "store/apply.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"

namespace {

using namespace quarvel;
using namespace quarvel::bench;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Stages a change of every port, then posts the configuration document with VLANs 1..n,
// each changed (`round` picks the values); the post's time in milliseconds.
double stage_changes(storage::ConfigDb& db, int32_t vlans, int round) {
  {
    auto tx = sql::Transaction::begin(db);
    if (!tx) throw std::runtime_error(tx.error().to_string());
    stage_every_port(db, round);
    if (!tx->commit()) throw std::runtime_error("staging failed");
  }
  ConfigDataJson doc = bidir_data::build_config_json(db);
  if (doc.vlans.empty()) throw std::runtime_error("no VLAN in the document");
  const VlanJson first = doc.vlans.front();
  doc.vlans.resize(1);
  doc.vlans.front().name = "vlan 1 r" + std::to_string(round);
  for (int32_t vid = 2; vid <= vlans; ++vid) {
    VlanJson v = first;
    v.id = std::to_string(vid);
    v.name = "vlan " + std::to_string(vid) + " r" + std::to_string(round);
    v.ipv4_enable = false;
    v.ipv6_enable = false;
    v.ipv4_address.clear();
    v.ipv4_netmask.clear();
    v.ipv6_address.clear();
    for (size_t i = 0; i < v.port_settings.size(); ++i) {
      v.port_settings[i] = (static_cast<int>(i) + vid + round) % 3 == 0 ? 'E' : 'T';
    }
    doc.vlans.push_back(std::move(v));
  }
  const auto t = Clock::now();
  if (auto staged = bidir_data::stage_config_json(db, doc); !staged) {
    throw std::runtime_error("post refused: " + staged.error().to_string());
  }
  return ms_since(t);
}

struct Figures {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  double post_ms = 1e30, build_ms = 1e30, send_ms = 1e30, commit_ms = 1e30, apply_ms = 1e30,
         bare_ms = 1e30;
  double post_instr = 0, build_instr = 0, commit_instr = 0;
};

void keep_min(double& into, double value) { into = std::min(into, value); }

// Applies the first post, which adds the VLANs: the measured posts change them.
void add_vlans(storage::ConfigDb& db, int32_t vlans,
               const std::vector<storage::ApplyHandlerSet>& handlers) {
  stage_changes(db, vlans, 1);
  const storage::ApplyReport report =
      storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit, handlers);
  if (!report.ok() || !report.deferred_tables.empty()) throw std::runtime_error("apply failed");
}

Figures measure(Board& board, int32_t vlans, int runs) {
  storage::ConfigDb& db = *board.db;
  const auto handlers = storage::apply_handlers();
  add_vlans(db, vlans, handlers);
  board.settle(0);
  Figures f;
  for (int run = 0; run < runs; ++run) {
    // The apply in its parts.
    keep_min(f.post_ms, stage_changes(db, vlans, 2 * run));
    auto t = Clock::now();
    storage::ApplyBuild built = storage::build_apply(db, handlers);
    keep_min(f.build_ms, ms_since(t));
    f.lines = built.batch.size();
    f.bytes = built.batch.text().size();
    t = Clock::now();
    if (!icli_access::deliver(built.batch)) throw std::runtime_error("delivery failed");
    keep_min(f.send_ms, ms_since(t));
    board.settle(f.lines);
    t = Clock::now();
    storage::ApplyReport report;
    storage::commit_apply(db, handlers, built.newest_before, report);
    keep_min(f.commit_ms, ms_since(t));
    if (!report.ok() || !report.deferred_tables.empty()) throw std::runtime_error("commit failed");

    // The same bytes on a plain socket, login block first.
    const std::string text = icli_session::detail::login_block("admin") + built.batch.text();
    built = {};
    t = Clock::now();
    const int fd = icli_session::detail::connect_unix(icli_session::detail::socket_path());
    if (fd < 0 || !icli_session::detail::write_all(fd, text))
      throw std::runtime_error("bare write");
    ::close(fd);
    board.sw->wait_for([&](const fake_switch::SwitchState& s) { return s.open_connections == 0; },
                       std::chrono::minutes(5));
    keep_min(f.bare_ms, ms_since(t));
    board.settle(0);

    // The whole apply, until the simulator has run its last line.
    stage_changes(db, vlans, 2 * run + 1);
    t = Clock::now();
    report = storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit, handlers);
    keep_min(f.apply_ms, ms_since(t));
    if (!report.ok() || !report.deferred_tables.empty()) throw std::runtime_error("apply failed");
    board.settle(0);
    malloc_trim(0);
  }
  return f;
}

std::string self_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Run under callgrind with collection off: counts the post, the build and the commit of
// one apply, one dump each. Nothing is sent, the simulator stays idle.
int callgrind_child(int32_t vlans) {
#ifdef QUARVEL_CALLGRIND
  Board board;
  storage::ConfigDb& db = *board.db;
  const auto handlers = storage::apply_handlers();
  add_vlans(db, vlans, handlers);
  CALLGRIND_TOGGLE_COLLECT;
  stage_changes(db, vlans, 0);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("post");
  CALLGRIND_TOGGLE_COLLECT;
  storage::ApplyBuild built = storage::build_apply(db, handlers);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("build");
  storage::ApplyReport report;
  CALLGRIND_TOGGLE_COLLECT;
  storage::commit_apply(db, handlers, built.newest_before, report);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("commit");
  return report.ok() ? 0 : 1;
#else
  (void)vlans;
  return 1;
#endif
}

// The instructions of each dump that a callgrind child wrote, by its name.
std::map<std::string, double> read_dumps(const std::filesystem::path& dir) {
  std::map<std::string, double> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    std::string line, name;
    double total = -1;
    while (std::getline(in, line)) {
      if (line.starts_with("desc: Trigger: Client Request: ")) name = line.substr(31);
      if (line.starts_with("totals: ")) total = std::strtod(line.c_str() + 8, nullptr);
    }
    if (!name.empty() && total >= 0) found[name] = total;
  }
  return found;
}

// Runs this program under callgrind for one size; false when it could not.
bool count_instructions(int32_t vlans, Figures& f) {
  char dir_template[] = "/tmp/apply-scale-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return false;
  const std::filesystem::path dir = dir_template;
  platform::RunFailure failure{};
  auto ran = platform::run({"valgrind", "--tool=callgrind", "--collect-atstart=no",
                            "--callgrind-out-file=" + (dir / "cg.out").string(), self_path(),
                            "--callgrind-child", std::to_string(vlans)},
                           {}, &failure);
  bool ok = ran && ran->exit_status == 0;
  if (ok) {
    auto dumps = read_dumps(dir);
    ok = dumps.contains("post") && dumps.contains("build") && dumps.contains("commit");
    if (ok) {
      f.post_instr = dumps["post"];
      f.build_instr = dumps["build"];
      f.commit_instr = dumps["commit"];
    }
  }
  std::filesystem::remove_all(dir);
  return ok;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::vector<int32_t> parse_sizes(const std::string& text) {
  std::vector<int32_t> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::stoi(item));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool callgrind = true;
  std::vector<int32_t> sizes = {1, 100, 1000, 4094};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--callgrind-child" && i + 1 < argc) return callgrind_child(std::stoi(argv[i + 1]));
    if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (arg == "--sizes" && i + 1 < argc)
      sizes = parse_sizes(argv[++i]);
    else if (arg == "--no-callgrind")
      callgrind = false;
    else {
      std::fprintf(stderr, "usage: apply_scale [--runs N] [--sizes 1,100,...] [--no-callgrind]\n");
      return 2;
    }
  }
#ifndef QUARVEL_CALLGRIND
  callgrind = false;
#endif
  std::printf("load average before: %s (%ld cores online)\n", load_average().c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<std::pair<int32_t, Figures>> table;
  for (int32_t vlans : sizes) {
    Board board;
    Figures f = measure(board, vlans, runs);
    if (callgrind && !count_instructions(vlans, f)) {
      std::printf("callgrind run failed for %d VLANs; instructions left out\n", vlans);
    }
    table.emplace_back(vlans, f);
  }
  std::printf("load average after: %s\n", load_average().c_str());
  std::printf("times: minimum of %d runs, milliseconds; the post changes every VLAN\n\n", runs);
  std::printf(
      "| VLANs | ICLI lines | MB | post | build | deliver | commit and change log | "
      "whole apply | bare write | apply / bare | post instr per VLAN | build instr | "
      "commit instr | commit instr per row |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [vlans, f] : table) {
    // Every port row is staged too.
    const double rows = vlans + kPorts;
    std::printf("| %d | %zu | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1fx | ", vlans,
                f.lines, static_cast<double>(f.bytes) / 1e6, f.post_ms, f.build_ms, f.send_ms,
                f.commit_ms, f.apply_ms, f.bare_ms, f.apply_ms / f.bare_ms);
    if (f.commit_instr > 0) {
      std::printf("%.0f | %.3g | %.3g | %.0f |\n", f.post_instr / vlans, f.build_instr,
                  f.commit_instr, f.commit_instr / rows);
    } else {
      std::printf("- | - | - | - |\n");
    }
  }
  return 0;
}
