// kestrel-cli: the program's operations from a terminal. The first word
// names the subcommand; the rest belongs to it.
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "app/version.h"
#include "cli/commands.h"
#include "platform/language.h"

namespace kestrel::cli {
namespace {

constexpr std::array kCommands{
    Command{"info", "show the input's files, VOBUs, stream kind, pictures, sound and VR_MANGR.IFO cells",
            RunInfoCommand, PrintInfoUsage},
    Command{"convert", "convert the recording into a DVD-Video volume", RunConvertCommand, PrintConvertUsage},
    Command{"plan", "show the titles, chapters and files convert would make, writing nothing", RunPlanCommand,
            PrintPlanUsage},
    Command{"frame", "decode the preview picture at a sector into a BMP file", RunFrameCommand, PrintFrameUsage},
    Command{"clip", "write the preview clip from a sector, and play it", RunClipCommand, PrintClipUsage},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: kestrel-cli COMMAND [OPTIONS] ...\n"
                    "       kestrel-cli COMMAND --help\n"
                    "       kestrel-cli --version\n\n"
                    "--lang ja|en (anywhere) chooses the language of the messages; without it\n"
                    "the locale does (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).\n\ncommands:\n");
  for (const Command& c : kCommands) {
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
}

int Main(std::span<char* const> arguments) {
  const platform::LanguageChoice choice = platform::ChooseLanguage(arguments, platform::LanguageOfEnvironment());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "kestrel-cli: %s\n", choice.error.c_str());
    return kExitUsage;
  }
  const std::span<char* const> words(choice.rest);
  if (words.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string_view name = words[0];
  if (name == kOptionHelp || name == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("kestrel-cli %.*s\n", static_cast<int>(kProgramVersion.size()), kProgramVersion.data());
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (c.name == name) return c.run(words.subspan(1), choice.language);
  }
  std::fprintf(stderr, "kestrel-cli: unknown command '%.*s'\n\n", static_cast<int>(name.size()), name.data());
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace
}  // namespace kestrel::cli

int main(int argc, char** argv) {
  return kestrel::cli::Main(std::span<char* const>(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0));
}
