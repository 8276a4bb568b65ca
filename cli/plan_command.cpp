// kestrel-cli plan: the titles and chapters that `convert` would make, with
// the VOB files and their sizes, worked out by the conversion's own builder
// run without writing anything.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/process_state.h"
#include "cli/commands.h"
#include "cli/conversion_options.h"
#include "cli/json_text.h"
#include "cli/program_list.h"
#include "conversion/conversion_driver.h"
#include "core/settings.h"
#include "menu/title_menu.h"
#include "platform/console_ui.h"

namespace kestrel::cli {
namespace {

// Seconds of a playback time code, at the frame rate its code names (25 or 30).
double TimeCodeSeconds(const TimeCode& t) {
  auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
  const int frames = ((t[3] >> 4) & 0x03) * 10 + (t[3] & 0x0F);
  const double rate = (t[3] >> 6) == 1 ? 25.0 : 30.0;
  return bcd(t[0]) * 3600.0 + bcd(t[1]) * 60.0 + bcd(t[2]) + frames / rate;
}

std::string Clock(double seconds) {
  const int64_t ms = static_cast<int64_t>(seconds * 1000 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

struct PlannedFile {
  std::string name;
  uint64_t bytes = 0;
};

struct PlannedChapter {
  double start = 0;
  double length = 0;
  int cells = 0;
};

struct PlannedTitle {
  double start = 0;  // within the recording: the length of the titles before it
  double length = 0;
  int32_t width = 0, height = 0;
  VideoStandard standard = VideoStandard::k525_60;
  std::vector<PlannedChapter> chapters;
  std::vector<PlannedFile> files;  // in the order they lie on a disc
};

// The title set's files as the conversion leaves them: the information file,
// the VOB files filled to 524,287 sectors each (an empty last one is not
// kept), and the backup of the information file.
std::vector<PlannedFile> TitleFiles(int titleNumber, const TitleLayout& title) {
  const uint64_t infoBytes = uint64_t(title.infoSectors) * kSectorBytes;
  std::vector<PlannedFile> files = {{VtsIfoName(titleNumber), infoBytes}};
  int64_t left = title.cells[static_cast<size_t>(title.cellTotal)].firstSector;
  for (int vob = 1; left > 0; ++vob) {
    const int64_t sectors = std::min<int64_t>(left, kVobFileSectors);
    files.push_back({VobFileName(titleNumber, vob), uint64_t(sectors) * kSectorBytes});
    left -= sectors;
  }
  files.push_back({VtsBupName(titleNumber), infoBytes});
  return files;
}

std::vector<PlannedTitle> PlanFromTables(const TitleTables& tables) {
  std::vector<PlannedTitle> plan;
  double start = 0;
  for (int t = 0; t < tables.titleTotal; ++t) {
    const TitleLayout& layout = tables.titles[static_cast<size_t>(t)];
    PlannedTitle title;
    title.start = start;
    title.width = layout.pictureWidth;
    title.height = layout.pictureHeight;
    title.standard = layout.videoStandard;
    double at = 0;
    for (int32_t c = 0; c < layout.cellTotal; ++c) {
      const CellEntry& cell = layout.cells[static_cast<size_t>(c)];
      const double seconds = TimeCodeSeconds(cell.cellPlaybackTime);
      if (cell.chapterStart == 1 || title.chapters.empty()) title.chapters.push_back({at, 0, 0});
      title.chapters.back().length += seconds;
      title.chapters.back().cells += 1;
      at += seconds;
    }
    title.length = TimeCodeSeconds(layout.titlePlaybackTime);
    title.files = TitleFiles(t + 1, layout);
    start += title.length;
    plan.push_back(std::move(title));
  }
  return plan;
}

// The regions whose players the volume plays in, as numbers ("1,2,4"), or "all".
std::string PermittedRegions(uint8_t prohibited, const char* separator) {
  if (prohibited == 0) return "all";
  std::string list;
  for (int r = 1; r <= kRegionCount; ++r) {
    if ((prohibited & (1u << (r - 1))) == 0) list += (list.empty() ? "" : separator) + std::to_string(r);
  }
  return list.empty() ? "none" : list;
}

constexpr const char* kAspectNames[] = {"4:3", "16:9"};

const char* StandardName(VideoStandard standard) {
  return standard == VideoStandard::k625_50 ? "625/50" : "525/60";
}
constexpr const char* kAudioNames[] = {"AC-3", "LPCM", "MPEG-1 audio"};

// The title menu that convert --menu would make: its pages, each with its
// buttons (its titles' first, then "previous" and "next"), and the name and
// details every title's button shows.
struct PlannedMenu {
  std::vector<menu::MenuPageButtons> pages;
  std::vector<menu::MenuEntry> titles;
};

PlannedMenu PlanMenu(const TitleTables& tables, const menu::TitleMenuRequest& texts) {
  PlannedMenu planned;
  planned.titles = menu::MenuEntryTexts(tables, texts);
  const int pages = menu::MenuPageCount(tables.titleTotal);
  for (int p = 0; p < pages; ++p) planned.pages.push_back(menu::ButtonsOfMenuPage(tables.titleTotal, p));
  return planned;
}

int ButtonCount(const menu::MenuPageButtons& page) {
  return page.titleCount + (page.previous ? 1 : 0) + (page.next ? 1 : 0);
}

void PrintMenu(const PlannedMenu& planned) {
  std::printf("menu: %zu page%s\n", planned.pages.size(), planned.pages.size() == 1 ? "" : "s");
  for (size_t p = 0; p < planned.pages.size(); ++p) {
    const menu::MenuPageButtons& page = planned.pages[p];
    const int buttons = ButtonCount(page);
    std::string titles = page.titleCount == 1 ? "title " + std::to_string(page.firstTitle + 1)
                                              : "titles " + std::to_string(page.firstTitle + 1) + " to " +
                                                    std::to_string(page.firstTitle + page.titleCount);
    std::printf("  page %zu: %d button%s: %s%s%s\n", p + 1, buttons, buttons == 1 ? "" : "s", titles.c_str(),
                page.previous ? ", previous page" : "", page.next ? ", next page" : "");
    for (int t = page.firstTitle; t < page.firstTitle + page.titleCount; ++t) {
      const menu::MenuEntry& entry = planned.titles[static_cast<size_t>(t)];
      std::printf("    title %d: \"%s\" %s\n", t + 1, platform::TerminalText(entry.name).c_str(),
                  platform::TerminalText(entry.details).c_str());
    }
  }
}

std::string MenuJson(const std::optional<PlannedMenu>& planned) {
  if (!planned) return "null";
  std::string json = "{\"pages\": [";
  for (size_t p = 0; p < planned->pages.size(); ++p) {
    const menu::MenuPageButtons& page = planned->pages[p];
    json += (p ? ",\n   " : "\n   ") + std::string("{\"number\": ") + std::to_string(p + 1) +
            ", \"buttons\": " + std::to_string(ButtonCount(page)) + ", \"titles\": [";
    for (int t = page.firstTitle; t < page.firstTitle + page.titleCount; ++t) {
      const menu::MenuEntry& entry = planned->titles[static_cast<size_t>(t)];
      json += (t > page.firstTitle ? ", " : "") + std::string("{\"number\": ") + std::to_string(t + 1) +
              ", \"name\": " + JsonString(entry.name) + ", \"details\": " + JsonString(entry.details) + "}";
    }
    json += std::string("], \"previous\": ") + (page.previous ? "true" : "false") +
            ", \"next\": " + (page.next ? "true" : "false") + "}";
  }
  return json + "]}";
}

void PrintPlan(const std::vector<PlannedTitle>& plan, const ConversionSettings& s,
               const std::vector<RecorderProgram>& programs, const std::optional<PlannedMenu>& planned) {
  if (!programs.empty()) PrintPrograms(programs);
  const char* aspect = kAspectNames[s.wideAspect != 0];
  const char* audio = kAudioNames[std::clamp(s.audioFormat, 0, 2)];
  uint64_t vobBytes = 0;
  size_t chapters = 0;
  for (size_t t = 0; t < plan.size(); ++t) {
    const PlannedTitle& title = plan[t];
    std::printf("title %zu: start %s, length %s, %zu chapter%s, %" PRId32 "x%" PRId32 " %s, %s, %s\n", t + 1,
                Clock(title.start).c_str(), Clock(title.length).c_str(), title.chapters.size(),
                title.chapters.size() == 1 ? "" : "s", title.width, title.height, StandardName(title.standard),
                aspect, audio);
    for (size_t k = 0; k < title.chapters.size(); ++k) {
      std::printf("  chapter %zu: start %s, length %s\n", k + 1, Clock(title.chapters[k].start).c_str(),
                  Clock(title.chapters[k].length).c_str());
    }
    for (const PlannedFile& f : title.files) {
      std::printf("  %s  %" PRIu64 " bytes\n", platform::TerminalText(f.name).c_str(), f.bytes);
      if (f.name.ends_with(".VOB")) vobBytes += f.bytes;
    }
    chapters += title.chapters.size();
  }
  if (planned) PrintMenu(*planned);
  std::printf("volume: %zu title%s, %zu chapter%s, %" PRIu64 " bytes of VOB files, regions %s\n", plan.size(),
              plan.size() == 1 ? "" : "s", chapters, chapters == 1 ? "" : "s", vobBytes,
              PermittedRegions(s.prohibitedRegions, ",").c_str());
}

void PrintPlanJson(const std::vector<PlannedTitle>& plan, const ConversionSettings& s,
                   const std::vector<RecorderProgram>& programs, const std::optional<PlannedMenu>& planned) {
  std::printf("{%s, \"protected\": false, \"aspect\": \"%s\", \"audio\": \"%s\", \"titles\": [",
              JsonNameMembers("input", PathText(s.inputPath)).c_str(), kAspectNames[s.wideAspect != 0],
              kAudioNames[std::clamp(s.audioFormat, 0, 2)]);
  for (size_t t = 0; t < plan.size(); ++t) {
    const PlannedTitle& title = plan[t];
    std::printf("%s\n  {\"number\": %zu, \"start\": %.3f, \"length\": %.3f, \"width\": %" PRId32
                ", \"height\": %" PRId32 ", \"standard\": \"%s\", \"chapters\": [",
                t ? "," : "", t + 1, title.start, title.length, title.width, title.height,
                StandardName(title.standard));
    for (size_t k = 0; k < title.chapters.size(); ++k) {
      std::printf("%s{\"number\": %zu, \"start\": %.3f, \"length\": %.3f, \"cells\": %d}", k ? ", " : "", k + 1,
                  title.chapters[k].start, title.chapters[k].length, title.chapters[k].cells);
    }
    std::printf("],\n   \"files\": [");
    for (size_t f = 0; f < title.files.size(); ++f) {
      std::printf("%s{\"name\": %s, \"bytes\": %" PRIu64 "}", f ? ", " : "",
                  JsonString(title.files[f].name).c_str(), title.files[f].bytes);
    }
    std::printf("]}");
  }
  const std::string regions = PermittedRegions(s.prohibitedRegions, ", ");
  std::printf("\n], \"regions\": %s, \"programs\": %s, \"menu\": %s}\n",
              regions == "all" ? "\"all\"" : ("[" + regions + "]").c_str(), ProgramsJson(programs).c_str(),
              MenuJson(planned).c_str());
}

}  // namespace

void PrintPlanUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrel-cli plan [OPTIONS] [--json] INPUT [OUTPUT_FOLDER]\n"
               "\n"
               "Prints the titles and chapters that `kestrel-cli convert` with the same\n"
               "options would make (number, start time, length), and each title's files with\n"
               "their sizes, and the recorder's programs when VR_MANGR.IFO is read for its\n"
               "chapters, without writing anything: the conversion itself runs, with its\n"
               "checks and questions, and only the writing is left out. OUTPUT_FOLDER may be\n"
               "given as for convert; nothing is made there, but a folder convert could not\n"
               "write in or make is said, with the status convert would end with.\n"
               "\n"
               "options (as for convert):\n"
               "%s"
               "  --menu                    also the title menu that convert --menu makes\n"
               "                            (as --playback menu does): its pages, their\n"
               "                            buttons, and each title's name and details\n"
               "  --json                    the plan as JSON, for scripts\n"
               "\n"
               "exit status: 0 with the plan, 64 for a command line that was not understood,\n"
               "65 when a check or a No answer stopped it, otherwise the status the conversion\n"
               "would end with (see kestrel-cli convert --help).\n",
               kConversionOptionsHelp);
}

int RunPlanCommand(std::span<char* const> args, platform::Language language) {
  ConvertOptions o;
  if (!ParseConvertArguments(ConversionCommand::Plan, args, o)) {
    PointToHelp("plan");
    return kExitUsage;
  }
  if (o.help) {
    PrintPlanUsage(stdout);
    return kExitOk;
  }
  platform::ConsoleUserInterface console(platform::ConsoleOptionsIn(language));
  platform::ConsoleUserInterface::InstallInterruptHandler();
  console.answerPolicy = AnswersOf(o);
  console.unansweredNote = UnansweredNoteOf("plan");
  ConvertUserInterface ui(console);
  ProcessState state(ui, DiscoverProgramPaths());
  ui.Watch(state.conversion.progress);
  if (const std::optional<int> stop = PrepareSettings("plan", o, state)) return *stop;

  menu::TitleMenuRequest menuTexts;
  const int result = PlanConversion(state.settings, state.conversion, state.inputFiles, *state.recording,
                                    state.paths, state.ui, o.menu ? &menuTexts : nullptr);
  if (result == kStoppedBeforeConversion) return kExitStoppedBeforeConversion;
  if (result == ResultProtected) {
    if (o.json) {
      std::printf("{%s, \"protected\": true, \"titles\": []}\n",
                  JsonNameMembers("input", PathText(state.settings.inputPath)).c_str());
    } else {
      std::printf("protected: the recording's packs are scrambled (CPRM); nothing can be converted\n");
    }
    return result;
  }
  if (result != ResultOk) return result;
  // The plan makes nothing, so it leaves an old volume in OUTPUT_FOLDER alone;
  // convert would first ask to delete it.
  if (!o.output.empty()) {
    if (const int old = CountOldOutputFiles(state.conversion.outputDir); old > 0) {
      std::fprintf(stderr, "kestrel-cli plan: %s already holds %d old *.VOB, *.IFO and *.BUP file%s: %s\n",
                   platform::TerminalText(state.conversion.outputDir).c_str(), old, old == 1 ? "" : "s",
                   o.deleteOld || o.yes ? "convert deletes them first"
                                        : "convert asks before it deletes them (--delete-old answers Yes)");
    }
  }
  const std::vector<PlannedTitle> plan = PlanFromTables(*state.conversion.tables);
  std::optional<PlannedMenu> planned;
  menuTexts.language = language;  // the menu's own words, as convert draws them
  if (o.menu) planned = PlanMenu(*state.conversion.tables, menuTexts);
  if (o.json) {
    PrintPlanJson(plan, state.settings, state.recording->programs, planned);
  } else {
    PrintPlan(plan, state.settings, state.recording->programs, planned);
  }
  return kExitOk;
}

}  // namespace kestrel::cli
