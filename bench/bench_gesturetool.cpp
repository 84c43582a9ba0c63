// gesturetool convert and render on generated inputs of a realistic size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>

#include "convert.h"
#include "datafile.h"
#include "render.h"
#include "run_program.h"

namespace {

// A UJI file of `samples` two-stroke samples of 20 points each, by 60 writers.
std::string uji_text(int samples) {
  // The fixed seed makes the text the same in every run with the same standard library, so timings
  // stay comparable.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 300);
  std::string s;
  for (int i = 0; i < samples; ++i) {
    // Letters cycle with period 26 and writers with period 60, and the number after the dash
    // counts the rounds through the writers: sample 61 is letter j, writer W1, round 1.
    s += "WORD " + std::string(1, static_cast<char>('a' + i % 26)) + " trn_UJI_W" + std::to_string(i % 60) + "-" +
         std::to_string(i / 60) + "\nNUMSTROKES 2\n";
    for (int k = 0; k < 2; ++k) {
      s += "POINTS 20 #";
      for (int p = 0; p < 20; ++p) s += " " + std::to_string(coord(rng)) + " " + std::to_string(coord(rng));
      s += "\n";
    }
  }
  return s;
}

void BM_ConvertUjiWithWriterSplit(benchmark::State& state) {
  TempDir dir;
  const int samples = static_cast<int>(state.range(0));
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the conversion opens it.
  std::ofstream(dir.file("in.txt")) << uji_text(samples);
  // The file names here only satisfy the parser; the paths in the scratch directory replace them
  // below, while the format and the split by writer stay as parsed.
  const std::vector<std::string_view> args = {"--from", "uji",       "in.txt", "--split", "writer",
                                              "-o",     "train.dat", "-o",     "test.dat"};
  gesture::ConvertOptions o;
  if (!gesture::parse_convert_args(args, o).empty()) state.SkipWithError("bad arguments");
  o.inputs = {dir.file("in.txt")};
  o.outputs = {dir.file("train.dat"), dir.file("test.dat")};
  for (auto _ : state) {
    // Fresh streams in each iteration keep messages from piling up over the run.
    std::ostringstream out, err;
    if (gesture::convert(o, out, err) != 0) state.SkipWithError("convert failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * samples);
}
BENCHMARK(BM_ConvertUjiWithWriterSplit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RenderSheet(benchmark::State& state) {
  TempDir dir;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> step(-6, 6);
  std::vector<gesture::Record> records;
  for (int code = 'a'; code < 'a' + 10; ++code) {
    // The references r, in and st stay valid because each vector grows again only once its last
    // element is finished.
    gesture::Record& r = records.emplace_back(gesture::Record{code, {}});
    for (int i = 0; i < 100; ++i) {
      gesture::Instance& in = r.instances.emplace_back();
      for (int k = 0; k < 2; ++k) {
        gesture::Stroke& st = in.emplace_back();
        gesture::Point p{200, 200};
        // Both coordinates are computed from the old p before it is assigned, which gives a random
        // walk. Forty steps of at most 6 from 200 keep it within -40 to 440.
        for (int n = 0; n < 40; ++n) st.push_back(p = {p.x + step(rng), p.y + step(rng)});
      }
    }
  }
  const auto bytes = gesture::encode(gesture::Header{}, records);
  gesture::write_file(dir.file("in.dat"), bytes);
  gesture::RenderOptions o;
  o.input = dir.file("in.dat");
  o.output = dir.file("out.svg");
  for (auto _ : state) {
    std::ostringstream out, err;
    if (gesture::render(o, out, err) != 0) state.SkipWithError("render failed");
  }
  // 10 codes times 100 instances give the 1000 items; change it along with the loops above.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_RenderSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
