// Decoding a full "/tmp/30sec.json" into StatusDataJson, beside a generic DOM parse of
// the same bytes by nlohmann::json and by simdjson.
//   json_bench [--write-fixture=PATH] [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "status_fixture.hpp"

namespace {

// The text is built on the first call and kept until the program ends, so the reference stays
// valid. The benchmarks call this before their loops, which leaves the building out of the timing.
const std::string& fixture() {
  static const std::string text = quarvel::bench::status_fixture_text();
  return text;
}

void BM_QuarvelStatusDecode(benchmark::State& state) {
  const std::string& text = fixture();
  for (auto _ : state) {
    quarvel::json::Reader reader(text);
    auto status = quarvel::StatusDataJson::deserialize(reader);
    if (!status) state.SkipWithError(status.error().to_string().c_str());
    benchmark::DoNotOptimize(status);
  }
  // The library expects the total over the whole run, not the size of one pass: 1000 iterations of
  // a 50,000-byte text report 50,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuarvelStatusDecode);

// As the status reader does it: from the file through the 8192-byte buffer.
void BM_QuarvelStatusDecodeFile(benchmark::State& state) {
  const std::string& text = fixture();
  // mkstemp replaces the X's in place, so this has to be a writable array; afterwards it holds the
  // real name for open and unlink.
  char path[] = "/dev/shm/json_bench_XXXXXX";
  const int out = ::mkstemp(path);
  if (out < 0 || ::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the fixture file");
    return;
  }
  ::close(out);
  for (auto _ : state) {
    // A descriptor keeps its read position, so each iteration opens the file anew to start at byte
    // 0. The open and close are therefore part of the measured time.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    quarvel::json::Reader reader(fd);
    auto status = quarvel::StatusDataJson::deserialize(reader);
    ::close(fd);
    if (!status) state.SkipWithError(status.error().to_string().c_str());
    benchmark::DoNotOptimize(status);
  }
  ::unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuarvelStatusDecodeFile);

void BM_NlohmannDomParse(benchmark::State& state) {
  const std::string& text = fixture();
  for (auto _ : state) {
    // No error check is needed here, as parse throws on malformed text by default.
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannDomParse);

void BM_SimdjsonDomParse(benchmark::State& state) {
  // simdjson may read beyond the end of its input, so the text is copied once, before the timing,
  // into a buffer with spare bytes.
  const simdjson::padded_string padded(fixture());
  // One parser serves the whole run and reuses its buffers; a parsed document is valid only until
  // the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(padded);
    if (doc.error()) state.SkipWithError(simdjson::error_message(doc.error()));
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_SimdjsonDomParse);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFlag = "--write-fixture=";
    if (std::string_view(argv[i]).starts_with(kFlag)) {
      // The path is what follows the flag's 16 characters: "--write-fixture=/tmp/a.json" gives
      // "/tmp/a.json".
      std::FILE* f = std::fopen(argv[i] + kFlag.size(), "wb");
      if (f == nullptr) return 1;
      const bool ok = std::fwrite(fixture().data(), 1, fixture().size(), f) == fixture().size();
      // fclose comes first in the condition so that the file is closed even after a short write;
      // it also reports errors from flushing buffered data.
      return (std::fclose(f) == 0 && ok) ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
