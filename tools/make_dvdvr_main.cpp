// make-dvdvr: makes DVD-VR recordings (VRO, VR_MANGR.IFO, VRO pieces or a
// split disc image) from ffmpeg's test sources. See tools/README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "app/version.h"
#include "platform/console_ui.h"
#include "tools/dvdvr_maker.h"

namespace {

// Turns the command line into one call of the maker and its outcome into an exit code. The
// arguments are parsed into options, the maker fills a result from them, and the report on that
// result goes to standard output, as do the help and version texts. Failures go to standard error;
// both stages leave their reason in the same string. The exit code is 0 for success, help and
// version, 64 when the arguments are refused and 1 when making fails.
constexpr const char* kUsage =
    "usage: make-dvdvr --out FOLDER [--recording SECONDS[:CHAPTERS][:key=value...]]...\n"
    "  [--size 720x480|352x480|352x240|720x576|352x576|352x288]\n"
    "  [--scan progressive|interlaced]\n"
    "  [--audio ac3|mp2|lpcm|none] [--aspect 4:3|16:9] [--video-kbps N] [--gop N]\n"
    "  [--mux dvd|vob] [--seed N] [--ffmpeg PATH] [--vro-name NAME] [--keep-vro]\n"
    "  [--ifo beside|image|both|none] [--programs N] [--table-offset N] [--entry-at-start]\n"
    "  [--damage S,S...] [--split-at S,S... | --pieces N] [--piece-name NAME]\n"
    "  [--image NAME] [--image-ifo-at N] [--image-gap N] [--image-tail N]\n"
    "  [--image-insert S:COUNT]... [--image-split-at S,S... | --image-pieces N]\n"
    "       make-dvdvr --version\n"
    "See make-dvdvr(1) (tools/README.md in the source).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Counts only as the sole argument; next to others, --version goes to the parser.
  if (args.size() == 1 && args[0] == "--version") {
    // The explicit length means the version text need not end in a zero byte.
    std::printf("make-dvdvr %.*s\n", static_cast<int>(kestrel::kProgramVersion.size()),
                kestrel::kProgramVersion.data());
    return 0;
  }
  kestrel::tools::MakerOptions options;
  std::string error;
  int parsed = kestrel::tools::ParseMakerArguments(args, options, error);
  if (parsed == 2) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed != 0) {
    // The reason can quote text from the command line, so it is escaped before it reaches the
    // terminal.
    std::fprintf(stderr, "make-dvdvr: %s\nTry 'make-dvdvr --help'.\n", kestrel::platform::TerminalText(error).c_str());
    return 64;
  }
  kestrel::tools::MakerResult result;
  if (kestrel::tools::MakeDvdvr(options, result, error) != 0) {
    std::fprintf(stderr, "make-dvdvr: %s\n", kestrel::platform::TerminalText(error).c_str());
    return 1;
  }
  std::fputs(kestrel::tools::DescribeResult(result).c_str(), stdout);
  return 0;
}
