// Encoding the largest JSON replies of the web server, the status document and a MAC
// table of 8192 entries: record -> JSON value -> compact body (serialize, json_reply),
// beside nlohmann::json building a tree of the same data and dumping it. The "Write"
// and "Dump" pairs time only the text, from trees built beforehand.
//   web_reply_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "codecs/json_reply.hpp"
#include "json/writer.hpp"
#include "status/side_records.hpp"
#include "status_fixture.hpp"

namespace {

using quarvel::MacTable;
using quarvel::MacTableEntry;
using quarvel::StatusDataJson;

// Lets to_nlohmann tell a list from a record: what is neither a string, a number, a bool nor a
// vector is taken as a record with json_fields().
template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

// nlohmann's tree of a record, walked from the same member description (its objects
// are std::map: keys in the same order as ours).
template <class T>
nlohmann::json to_nlohmann(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_integral_v<T>) {
    return nlohmann::json(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    const double d = v;
    return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    // Starting from array() makes an empty list come out as [], where a default json value would
    // be null.
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : v) a.push_back(to_nlohmann(e));
    return a;
  } else {
    nlohmann::json o = nlohmann::json::object();
    // json_fields() gives a tuple of member descriptions, and the fold below calls put once for
    // each, in order. An empty tuple leaves put uncalled, hence maybe_unused.
    std::apply(
        [&](const auto&... f) {
          [[maybe_unused]] const auto put = [&](const auto& field) {
            const auto& m = v.*(field.member);
            // A member with has_value() is treated as an optional: when empty, its key is left out
            // altogether, not written as null.
            if constexpr (requires { m.has_value(); }) {
              if (m) o[std::string(field.key)] = to_nlohmann(*m);
            } else {
              o[std::string(field.key)] = to_nlohmann(m);
            }
          };
          (put(f), ...);
        },
        T::json_fields());
    return o;
  }
}

const StatusDataJson& status() {
  static const StatusDataJson s = quarvel::bench::make_status_fixture();
  return s;
}

const MacTable& mac_table() {
  static const MacTable t = [] {
    MacTable table;
    const char* vendors[] = {"Ubiquiti Inc.", "Hikvision Digital Technology Co.,Ltd.",
                             "Axis Communications AB", "Cisco Systems, Inc"};
    for (unsigned i = 0; i < 8192; ++i) {
      char mac[18];
      // With i = 300, or 0x012C, the last three bytes are 00, 01 and 2C, so no two entries share
      // an address. The same entry gets port 1 + 300 % 14 = 7, VLAN 1 + 300 % 40 = 21 and the
      // first vendor. The 17 characters and the terminator fill mac exactly.
      std::snprintf(mac, sizeof mac, "02:5A:7C:%02X:%02X:%02X", i >> 16 & 0xFF, i >> 8 & 0xFF,
                    i & 0xFF);
      table.mac_table.push_back(MacTableEntry{
          .mac = mac,
          .port = "GigabitEthernet 1/" + std::to_string(1 + i % 14),
          .vlan_id = 1 + i % 40,
          .manufacturer = vendors[i % 4],
          .last_ip = "10." + std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF) + ".7",
      });
    }
    return table;
  }();
  return t;
}

// serialize() is called inside the loop, so the time covers building the tree as well as writing
// the body, unlike write().
template <class T>
void reply(benchmark::State& state, const T& record) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = quarvel::webui::json_reply(record.serialize());
    bytes = r.body.size();
    benchmark::DoNotOptimize(r);
  }
  // Every pass encodes the same record, so the last size times the pass count is the total.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

template <class T>
void nlohmann_reply(benchmark::State& state, const T& record) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The temporary tree is destroyed at the end of this statement, so freeing it is timed too.
    std::string body = to_nlohmann(record).dump();
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

template <class T>
void write(benchmark::State& state, const T& record) {
  const quarvel::webui::JsonValue tree = record.serialize();
  for (auto _ : state) {
    std::string body;
    // A fresh string starts small in each pass, so the reallocations as the body grows are part of
    // the measured time.
    body.reserve(128);
    quarvel::json::Writer writer(body);
    quarvel::json::write_value(writer, tree);
    benchmark::DoNotOptimize(body);
  }
}

template <class T>
void dump(benchmark::State& state, const T& record) {
  const nlohmann::json tree = to_nlohmann(record);
  for (auto _ : state) {
    std::string body = tree.dump();
    benchmark::DoNotOptimize(body);
  }
}

// status() is evaluated before reply() starts its loop, so building the fixture is not timed; the
// wrappers below work in the same way.
void BM_StatusReply(benchmark::State& s) { reply(s, status()); }
void BM_StatusNlohmann(benchmark::State& s) { nlohmann_reply(s, status()); }
void BM_StatusWrite(benchmark::State& s) { write(s, status()); }
void BM_StatusDump(benchmark::State& s) { dump(s, status()); }
void BM_MacTableReply(benchmark::State& s) { reply(s, mac_table()); }
void BM_MacTableNlohmann(benchmark::State& s) { nlohmann_reply(s, mac_table()); }
void BM_MacTableWrite(benchmark::State& s) { write(s, mac_table()); }
void BM_MacTableDump(benchmark::State& s) { dump(s, mac_table()); }
BENCHMARK(BM_StatusReply);
BENCHMARK(BM_StatusNlohmann);
BENCHMARK(BM_StatusWrite);
BENCHMARK(BM_StatusDump);
BENCHMARK(BM_MacTableReply);
BENCHMARK(BM_MacTableNlohmann);
BENCHMARK(BM_MacTableWrite);
BENCHMARK(BM_MacTableDump);

}  // namespace

BENCHMARK_MAIN();
