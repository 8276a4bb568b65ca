#include "testing/recordings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "testing/temp_folder.h"

namespace kestrel::testing {

namespace {

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

template <typename T>
std::string List(const std::vector<T>& values) {
  std::string text;
  for (const T& v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

std::string PartArgument(const RecordingPart& part) {
  std::string text = Number(part.seconds);
  if (!part.chapters.empty()) {
    text += ":";
    for (size_t i = 0; i < part.chapters.size(); ++i) text += (i ? "," : "") + Number(part.chapters[i]);
  }
  if (!part.size.empty()) text += ":size=" + part.size;
  if (!part.scan.empty()) text += ":scan=" + part.scan;
  if (!part.audio.empty()) text += ":audio=" + part.audio;
  const std::string at = "@" + std::to_string(part.stepAtVobu);
  if (part.idleSeconds > 0) text += ":idle=" + Number(part.idleSeconds) + at;
  if (part.pauseSeconds > 0) text += ":pause=" + Number(part.pauseSeconds) + at;
  if (!part.name.empty()) text += ":name=" + part.name;
  if (!part.date.empty()) text += ":date=" + part.date;
  return text;
}

// A path of the report as it is on the disk: the tool shows a control
// character or a byte of no UTF-8 character as "\xNN" (the tests give no
// name with a backslash of its own).
std::string ReportedPath(const std::string& shown) {
  std::string path;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto hex = [&shown](size_t at) { return std::isxdigit(static_cast<unsigned char>(shown[at])) != 0; };
    if (shown.compare(i, 2, "\\x") == 0 && i + 4 <= shown.size() && hex(i + 2) && hex(i + 3)) {
      path += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      path += shown[i];
    }
  }
  return path;
}

// Reads the tool's report: "kind number path" lines for files, and
// "recording index first sectors scr pts entries" lines.
bool ParseReport(const std::string& report, MadeRecording& made) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "recording") {
      MadeRecordingInfo r;
      int index = 0;
      std::string entries;
      if (!(in >> index >> r.firstSector >> r.sectors >> r.firstScr >> r.firstVideoPts)) return false;
      if (in >> entries) {
        std::istringstream list(entries);
        std::string t;
        while (std::getline(list, t, ',')) r.entryPointTimes.push_back(static_cast<uint32_t>(std::stoul(t)));
      }
      made.recordings.push_back(r);
      continue;
    }
    int64_t number = 0;
    if (!(in >> number)) return false;
    std::string path;
    std::getline(in >> std::ws, path);
    path = ReportedPath(path);
    if (kind == "total") {
      made.totalSectors = number;
    } else if (kind == "vro") {
      made.vro = path;
    } else if (kind == "ifo") {
      made.ifo = path;
    } else if (kind == "piece") {
      made.pieces.push_back({path, number});
    } else if (kind == "image") {
      made.imagePieces.push_back({path, number});
    } else if (kind == "image-ifo") {
      made.imageIfoSector = number;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> MakeDvdvrArguments(const RecordingRecipe& recipe, const std::string& folder) {
  std::vector<std::string> a = {"--out", folder};
  for (const RecordingPart& part : recipe.recordings) a.insert(a.end(), {"--recording", PartArgument(part)});
  a.insert(a.end(), {"--size", recipe.size, "--scan", recipe.scan, "--audio", recipe.audio, "--aspect", recipe.aspect,
                     "--mux", recipe.mux, "--video-kbps", std::to_string(recipe.videoKbps), "--gop",
                     std::to_string(recipe.gopFrames), "--seed", std::to_string(recipe.seed), "--vro-name",
                     recipe.vroName, "--programs", std::to_string(recipe.programCount), "--table-offset",
                     std::to_string(recipe.tableOffset)});
  if (recipe.keepVro) a.push_back("--keep-vro");
  if (!recipe.ifo.empty()) a.insert(a.end(), {"--ifo", recipe.ifo});
  if (recipe.entryPointAtStart) a.push_back("--entry-at-start");
  if (!recipe.damagedSectors.empty()) a.insert(a.end(), {"--damage", List(recipe.damagedSectors)});
  if (!recipe.splitAt.empty()) a.insert(a.end(), {"--split-at", List(recipe.splitAt)});
  if (recipe.pieces > 0) a.insert(a.end(), {"--pieces", std::to_string(recipe.pieces)});
  if (!recipe.splitAt.empty() || recipe.pieces > 0) a.insert(a.end(), {"--piece-name", recipe.pieceName});
  if (!recipe.imageName.empty()) {
    a.insert(a.end(), {"--image", recipe.imageName, "--image-ifo-at", std::to_string(recipe.imageIfoAt),
                       "--image-gap", std::to_string(recipe.imageGap), "--image-tail",
                       std::to_string(recipe.imageTail)});
    for (const auto& [at, count] : recipe.imageInserts) {
      a.insert(a.end(), {"--image-insert", std::to_string(at) + ":" + std::to_string(count)});
    }
    if (!recipe.imageSplitAt.empty()) a.insert(a.end(), {"--image-split-at", List(recipe.imageSplitAt)});
    if (recipe.imagePieces > 0) a.insert(a.end(), {"--image-pieces", std::to_string(recipe.imagePieces)});
  }
  return a;
}

std::optional<MadeRecording> MakeRecording(const RecordingRecipe& recipe, const std::string& folder) {
  std::vector<std::string> argv = {ToolFolder() + "make-dvdvr"};
  for (std::string& a : MakeDvdvrArguments(recipe, folder)) argv.push_back(std::move(a));
  std::string report;
  if (RunProgram(argv, &report) != 0) return std::nullopt;
  MadeRecording made;
  if (!ParseReport(report, made)) return std::nullopt;
  return made;
}

int64_t ScramblePacks(const std::string& path, int64_t fromSector) {
  constexpr size_t kSector = 2048;
  std::string bytes = ReadWholeFile(path);
  if (bytes.empty()) return -1;
  int64_t changed = 0;
  for (size_t at = size_t(fromSector) * kSector; at + kSector <= bytes.size(); at += kSector) {
    auto* s = reinterpret_cast<uint8_t*>(bytes.data() + at);
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA) continue;
    bool any = false;
    // Packets after the pack header and its stuffing, by their lengths.
    for (size_t p = 14 + (s[13] & 7); p + 9 <= kSector; p += 6 + (size_t(s[p + 4]) << 8 | s[p + 5])) {
      if (s[p] != 0 || s[p + 1] != 0 || s[p + 2] != 1) break;
      const uint8_t id = s[p + 3];
      const bool media = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
      if (media && (s[p + 6] & 0xC0) == 0x80) {
        s[p + 6] = static_cast<uint8_t>((s[p + 6] & 0xCF) | 0x10);
        any = true;
      }
    }
    changed += any ? 1 : 0;
  }
  return WriteWholeFile(path, bytes) ? changed : -1;
}

int PicturesInSectors(const std::string& stream, int64_t from, int64_t to, const std::string& scratchPath) {
  constexpr size_t kSector = 2048;
  const size_t begin = std::min(stream.size(), static_cast<size_t>(from) * kSector);
  const size_t end = std::min(stream.size(), static_cast<size_t>(to) * kSector);
  {
    std::ofstream part(scratchPath, std::ios::binary | std::ios::trunc);
    part.write(stream.data() + begin, static_cast<std::streamsize>(end > begin ? end - begin : 0));
    if (!part) return -1;
  }
  std::string out;
  if (RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", scratchPath},
                 &out) != 0) {
    return -1;
  }
  return std::atoi(out.c_str());
}

}  // namespace kestrel::testing
