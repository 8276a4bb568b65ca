// Decoding one 720 x 480 I picture, side by side with libmpeg2 on the same
// ffmpeg-encoded stream:
//   Decode           the preview decoder from the start of a grab (reset,
//                    buffering, headers, slices, reconstruction) up to the
//                    complete picture in the frame store, without colour
//                    conversion;
//   Libmpeg2         libmpeg2 from its reset up to the complete picture in
//                    its own YUV frame buffers;
//   Convert          the colour conversion of the decoded picture into the
//                    360 x 240 preview bitmap alone;
//   DecodeAndConvert the whole grab as the frame grabber runs it;
//   DecodeP          the preview decoder on a grab that begins at the P
//                    picture after the I picture (motion compensation
//                    from the reference frame), without colour conversion.
// Two pictures: testsrc2 at a DVD recorder's 6 Mbit/s (interlaced coding,
// zigzag scan, table B-14), and the same with noise at 8 Mbit/s with
// alternate scan, table B-15 and the non-linear quantiser scale. After the
// runs, the ratio of each decode time to libmpeg2's is printed.
#include "preview/mpeg2_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifdef KESTREL_HAVE_LIBMPEG2
extern "C" {
#include <mpeg2dec/mpeg2.h>
}
#endif

namespace {

struct BenchPicture {
  const char* name;
  const char* options;  // ffmpeg input filter and encoder options
  std::string stream;   // sequence header, the I picture, the next picture's headers
  std::string pStream;  // the P picture that follows, up to the next picture's first slice
};

BenchPicture g_pictures[] = {
    {"testsrc2_6M", "-b:v 6M -minrate 6M -maxrate 9.8M -bufsize 1835k -flags +ildct+ilme -top 1", {}, {}},
    {"noise_8M_b15",
     "-vf noise=alls=12:allf=t -b:v 8M -maxrate 9.8M -bufsize 1835k -flags +ildct+ilme -top 1 "
     "-intra_vlc 1 -non_linear_quant 1 -qmax 28 -alternate_scan 1",
     {},
     {}},
};

// Offset of the n-th (0-based) start code prefix with value `code`, or npos.
size_t FindStartCode(const std::string& s, uint8_t code, int n) {
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && static_cast<uint8_t>(s[i + 3]) == code && n-- == 0) return i;
  }
  return std::string::npos;
}

// Offset just after the first slice start code that follows the picture
// start code after the picture at `picture`, or npos: a decoder sees the
// picture end there.
size_t EndOfPicture(const std::string& s, size_t picture) {
  const size_t next = FindStartCode(s.substr(picture + 4), 0x00, 0);
  if (next == std::string::npos) return next;
  const auto* u = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = picture + 4 + next + 4; i + 3 < s.size(); ++i) {
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && u[i + 3] >= 0x01 && u[i + 3] <= 0xAF) return i + 4;
  }
  return std::string::npos;
}

// Encodes a short GOP and keeps the stream up to the first slice start code
// of the second picture, so both decoders see the first picture end there,
// and the second picture (a P picture) likewise.
bool MakeStream(BenchPicture& picture) {
  char folder[] = "/tmp/kestrel-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  const std::string path = std::string(folder) + "/i.m2v";
  const std::string command =
      std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 4 ") +
      "-c:v mpeg2video -g 15 -bf 2 " + picture.options + " -f mpeg2video " + path + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(path, std::ios::binary);
  picture.stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::remove(folder);
  if (status != 0) return false;
  const std::string whole = picture.stream;
  const size_t first = FindStartCode(whole, 0x00, 0);
  const size_t second = FindStartCode(whole, 0x00, 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const size_t firstEnd = EndOfPicture(whole, first);
  const size_t secondEnd = EndOfPicture(whole, second);
  if (firstEnd == std::string::npos || secondEnd == std::string::npos) return false;
  picture.stream = whole.substr(0, firstEnd);
  picture.pStream = whole.substr(second, secondEnd - second);
  return true;
}

// One grab of the first picture; false when it did not come out whole (or
// is not of `type`).
bool DecodeFirstPicture(kestrel::PreviewDecoderState& state, const std::string& stream,
                        int type = kestrel::kPictureTypeI) {
  kestrel::BeginDecoding(state);
  kestrel::AppendElementaryStream(state.decoder, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  state.decoder.state = kestrel::kDecoderInputExhausted;
  while (state.decoder.state != kestrel::kDecoderPictureComplete &&
         state.decoder.writePosition - state.decoder.readPosition >= 4) {
    if (kestrel::DecodeStep(state) != 0) break;
  }
  return state.decoder.state == kestrel::kDecoderPictureComplete && state.decoder.errorCode == 0 &&
         state.decoder.picture.pictureCodingType == type;
}

void SetLabel(benchmark::State& bench, const BenchPicture& picture) {
  bench.SetLabel(std::string(picture.name) + ", " + std::to_string(picture.stream.size()) + " bytes");
}

void BM_Decode(benchmark::State& bench) {
  const BenchPicture& picture = g_pictures[bench.range(0)];
  auto state = std::make_unique<kestrel::PreviewDecoderState>();
  state->frames.bitmapTarget = nullptr;  // no colour conversion
  for (auto _ : bench) {
    if (!DecodeFirstPicture(*state, picture.stream)) {
      bench.SkipWithError("picture not decoded");
      break;
    }
    benchmark::DoNotOptimize(state->frames.frames[0].data());
    benchmark::ClobberMemory();
  }
  SetLabel(bench, picture);
}

void BM_Convert(benchmark::State& bench) {
  const BenchPicture& picture = g_pictures[bench.range(0)];
  auto state = std::make_unique<kestrel::PreviewDecoderState>();
  kestrel::PreviewBitmap bitmap;
  state->frames.bitmapTarget = nullptr;
  if (!DecodeFirstPicture(*state, picture.stream)) {
    bench.SkipWithError("picture not decoded");
    return;
  }
  // The completed I picture is in the target frame as the grab leaves it
  // (the next picture's header has not been read).
  state->frames.bitmapTarget = &bitmap;
  for (auto _ : bench) {
    kestrel::ConvertPicture(state->frames, 2, kestrel::kPictureTypeI);
    benchmark::DoNotOptimize(bitmap.pixels.data());
    benchmark::ClobberMemory();
  }
  SetLabel(bench, picture);
}

void BM_DecodeAndConvert(benchmark::State& bench) {
  const BenchPicture& picture = g_pictures[bench.range(0)];
  auto state = std::make_unique<kestrel::PreviewDecoderState>();
  kestrel::PreviewBitmap bitmap;
  state->frames.bitmapTarget = &bitmap;
  for (auto _ : bench) {
    if (!DecodeFirstPicture(*state, picture.stream)) {
      bench.SkipWithError("picture not decoded");
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels.data());
    benchmark::ClobberMemory();
  }
  SetLabel(bench, picture);
}

void BM_DecodeP(benchmark::State& bench) {
  const BenchPicture& picture = g_pictures[bench.range(0)];
  auto state = std::make_unique<kestrel::PreviewDecoderState>();
  state->frames.bitmapTarget = nullptr;
  // The I picture first: the sequence header, and a reference to predict
  // from.
  if (!DecodeFirstPicture(*state, picture.stream)) {
    bench.SkipWithError("picture not decoded");
    return;
  }
  for (auto _ : bench) {
    if (!DecodeFirstPicture(*state, picture.pStream, kestrel::kPictureTypeP)) {
      bench.SkipWithError("P picture not decoded");
      break;
    }
    benchmark::DoNotOptimize(state->frames.frames[0].data());
    benchmark::ClobberMemory();
  }
  bench.SetLabel(std::string(picture.name) + " P, " + std::to_string(picture.pStream.size()) + " bytes");
}

#ifdef KESTREL_HAVE_LIBMPEG2
void BM_Libmpeg2(benchmark::State& bench) {
  BenchPicture& picture = g_pictures[bench.range(0)];
  mpeg2dec_t* decoder = mpeg2_init();
  auto* begin = reinterpret_cast<uint8_t*>(picture.stream.data());
  for (auto _ : bench) {
    mpeg2_reset(decoder, 1);
    mpeg2_buffer(decoder, begin, begin + picture.stream.size());
    // The first picture is complete when the parser reports its slices
    // done (at the next picture's start code).
    bool done = false;
    for (;;) {
      const mpeg2_state_t s = mpeg2_parse(decoder);
      if (s == STATE_SLICE) {
        done = true;
        break;
      }
      if (s == STATE_BUFFER || s == STATE_END || s == STATE_INVALID_END || s == STATE_INVALID) break;
    }
    if (!done) {
      bench.SkipWithError("libmpeg2 did not finish the picture");
      break;
    }
    benchmark::DoNotOptimize(mpeg2_info(decoder)->display_fbuf);
    benchmark::ClobberMemory();
  }
  mpeg2_close(decoder);
  SetLabel(bench, picture);
}
#endif

void PictureArgs(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(g_pictures)); ++i) b->Arg(i);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Decode)->Apply(PictureArgs);
#ifdef KESTREL_HAVE_LIBMPEG2
BENCHMARK(BM_Libmpeg2)->Apply(PictureArgs);
#endif
BENCHMARK(BM_Convert)->Apply(PictureArgs);
BENCHMARK(BM_DecodeAndConvert)->Apply(PictureArgs);
BENCHMARK(BM_DecodeP)->Apply(PictureArgs);

// The console report, plus the ratios of our times to libmpeg2's once all
// runs are done.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark, else its run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (size_t i = 0; i < std::size(g_pictures); ++i) {
      const std::string arg = "/" + std::to_string(i);
      const auto base = times_.find("BM_Libmpeg2" + arg);
      if (base == times_.end() || base->second <= 0) continue;
      for (const char* ours : {"BM_Decode", "BM_DecodeAndConvert"}) {
        const auto t = times_.find(ours + arg);
        if (t == times_.end()) continue;
        std::printf("%-12s %-20s %8.1f us vs libmpeg2 %8.1f us: %.2fx\n", g_pictures[i].name, ours, t->second,
                    base->second, t->second / base->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (BenchPicture& picture : g_pictures) {
    if (!MakeStream(picture)) {
      std::fprintf(stderr, "could not encode the benchmark stream %s with ffmpeg\n", picture.name);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
