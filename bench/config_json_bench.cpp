// Decoding and encoding the configuration document of a 26-port switch, beside a
// generic DOM parse (and write) of the same bytes by nlohmann::json. The text is the
// pretty form of a backup's "www/config.json". The backup export's goal: no slower than
// nlohmann's dump of the same document.
//   config_json_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "backup/backup.hpp"
#include "config_fixture.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace {

const quarvel::ConfigDataJson& document() {
  static const quarvel::ConfigDataJson doc = quarvel::bench::make_config_fixture();
  return doc;
}

const std::string& text() {
  static const std::string t =
      quarvel::json::to_text(document().serialize(), quarvel::json::Layout::pretty);
  return t;
}

void bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// Text to record in one pass, as a request body is read.
void BM_ConfigDecodeText(benchmark::State& state) {
  for (auto _ : state) {
    quarvel::json::Reader reader(text());
    auto doc = quarvel::ConfigDataJson::deserialize(reader);
    if (!doc) state.SkipWithError(doc.error().to_string().c_str());
    benchmark::DoNotOptimize(doc);
  }
  bytes(state);
}
BENCHMARK(BM_ConfigDecodeText);

// Text to a JSON value to record, as a backup is imported.
void BM_ConfigDecodeViaValue(benchmark::State& state) {
  for (auto _ : state) {
    auto value = quarvel::json::parse_value(text());
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    auto doc = quarvel::ConfigDataJson::deserialize(std::move(*value));
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  bytes(state);
}
BENCHMARK(BM_ConfigDecodeViaValue);

void BM_ValueParse(benchmark::State& state) {
  for (auto _ : state) {
    auto value = quarvel::json::parse_value(text());
    benchmark::DoNotOptimize(value);
  }
  bytes(state);
}
BENCHMARK(BM_ValueParse);

// Record to text straight from the description.
void BM_ConfigEncodeText(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    quarvel::json::Writer writer(out, quarvel::json::Layout::pretty);
    document().write_json(writer);
    benchmark::DoNotOptimize(out);
  }
  bytes(state);
}
BENCHMARK(BM_ConfigEncodeText);

// The whole backup export: the document's text from the record, the export's hash member
// added, the tar archive around it.
void BM_BackupExport(benchmark::State& state) {
  for (auto _ : state) {
    std::string archive = quarvel::config_import::export_backup(document());
    benchmark::DoNotOptimize(archive);
  }
  bytes(state);
}
BENCHMARK(BM_BackupExport);

// Record to a JSON value to text.
void BM_ConfigEncodeViaValue(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = quarvel::json::to_text(document().serialize(), quarvel::json::Layout::pretty);
    benchmark::DoNotOptimize(out);
  }
  bytes(state);
}
BENCHMARK(BM_ConfigEncodeViaValue);

void BM_ConfigSerialize(benchmark::State& state) {
  for (auto _ : state) {
    auto value = document().serialize();
    benchmark::DoNotOptimize(value);
  }
  bytes(state);
}
BENCHMARK(BM_ConfigSerialize);

void BM_ValueToText(benchmark::State& state) {
  const auto value = document().serialize();
  for (auto _ : state) {
    std::string out = quarvel::json::to_text(value, quarvel::json::Layout::pretty);
    benchmark::DoNotOptimize(out);
  }
  bytes(state);
}
BENCHMARK(BM_ValueToText);

void BM_NlohmannDomParse(benchmark::State& state) {
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(text());
    benchmark::DoNotOptimize(dom);
  }
  bytes(state);
}
BENCHMARK(BM_NlohmannDomParse);

void BM_NlohmannDump(benchmark::State& state) {
  const auto dom = nlohmann::json::parse(text());
  for (auto _ : state) {
    std::string out = dom.dump(2);
    benchmark::DoNotOptimize(out);
  }
  bytes(state);
}
BENCHMARK(BM_NlohmannDump);

}  // namespace

BENCHMARK_MAIN();
