// Test helpers for written DVD-Video volumes and the recordings they came
// from: whole files as bytes, a title's VOB files joined in title sector
// order, pack fields read straight from the bytes (independently of the
// program's own readers), and ffprobe as an outside reader of every VOB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/run_program.h"

namespace kestrel::testing {

inline constexpr size_t kTestSector = 2048;
inline constexpr int64_t kVobFileLimit = 524287;  // sectors in every VOB file but a title's last

// Whether this build runs under AddressSanitizer: tests that write hundreds
// of megabytes or more run in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline std::vector<uint8_t> FileContents(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return bytes;
  bytes.resize(size);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  } else {
    bytes.clear();
  }
  return bytes;
}

inline std::string VobName(int titleNumber, int vobNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", titleNumber, vobNumber);
  return name;
}

// The VOB files VTS_tt_1.VOB, VTS_tt_2.VOB, ... that exist in `folder`.
inline std::vector<std::string> TitleVobFiles(const std::string& folder, int titleNumber) {
  std::vector<std::string> files;
  for (int v = 1; v <= 9; ++v) {
    const std::string path = folder + VobName(titleNumber, v);
    if (!std::filesystem::exists(path)) break;
    files.push_back(path);
  }
  return files;
}

// A title's sectors, from the first sector of VTS_tt_1.VOB on.
inline std::vector<uint8_t> TitleSectors(const std::string& folder, int titleNumber) {
  std::vector<uint8_t> all;
  for (const std::string& path : TitleVobFiles(folder, titleNumber)) {
    const std::vector<uint8_t> part = FileContents(path);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Files concatenated (the pieces of a split input).
inline std::vector<uint8_t> JoinedFiles(const std::vector<std::string>& paths) {
  std::vector<uint8_t> all;
  for (const std::string& path : paths) {
    const std::vector<uint8_t> part = FileContents(path);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Pack fields, read as ISO/IEC 13818-1 lays them out.
inline bool IsPack(const uint8_t* s) { return s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA; }
inline bool StartsVobu(const uint8_t* s) {
  return IsPack(s) && s[14] == 0 && s[15] == 0 && s[16] == 1 && s[17] == 0xBB;
}
inline uint32_t PackScr(const uint8_t* s) {
  const uint64_t base = (uint64_t(s[4] & 0x38) << 27) | (uint64_t(s[4] & 0x03) << 28) | (uint64_t(s[5]) << 20) |
                        (uint64_t(s[6] & 0xF8) << 12) | (uint64_t(s[6] & 0x03) << 13) | (uint64_t(s[7]) << 5) |
                        (uint64_t(s[8]) >> 3);
  return static_cast<uint32_t>(base);
}
inline uint32_t PackScrExtension(const uint8_t* s) { return (uint32_t(s[8] & 0x03) << 7) | (s[9] >> 1); }
// A pack whose first PES packet is video stream 0xE0 with a PTS.
inline bool IsVideoWithPts(const uint8_t* s) {
  return IsPack(s) && s[14] == 0 && s[15] == 0 && s[16] == 1 && s[17] == 0xE0 && (s[21] & 0x80) != 0;
}
inline uint32_t VideoPts(const uint8_t* s) {
  const uint8_t* p = s + 23;
  const uint64_t pts = (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
                       (uint64_t(p[3]) << 7) | (p[4] >> 1);
  return static_cast<uint32_t>(pts);
}
inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Sector numbers of the VOBU starts in `bytes`.
inline std::vector<int64_t> VobuStarts(const std::vector<uint8_t>& bytes) {
  std::vector<int64_t> starts;
  for (size_t o = 0; o + kTestSector <= bytes.size(); o += kTestSector) {
    if (StartsVobu(bytes.data() + o)) starts.push_back(static_cast<int64_t>(o / kTestSector));
  }
  return starts;
}

// Runs ffprobe over every packet of `path`; returns what it reports as
// errors (empty for a file it reads cleanly).
inline std::string FfprobeErrors(const std::string& path) {
  std::string errors;
  const int status = tools::RunProgram(
      {"sh", "-c", "ffprobe -v error -show_packets -of compact \"$1\" 2>&1 >/dev/null", "sh", path}, &errors);
  if (status != 0) errors += "\nffprobe exit status " + std::to_string(status);
  return errors;
}

// Every VOB file of the volume in `folder` reads without a complaint.
inline void ExpectVobsReadCleanly(const std::string& folder) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".VOB") continue;
    ++seen;
    EXPECT_EQ(FfprobeErrors(entry.path().string()), "") << entry.path();
  }
  EXPECT_GT(seen, 0) << "no VOB file in " << folder;
}

// Decodes every picture and sound of title `titleNumber` of the volume in
// `folder` (its VOB files joined) with ffmpeg; returns what it reports as
// errors (empty for a title it decodes cleanly). The null muxer's own notes
// on repeated audio time stamps are left out: ffmpeg's demuxer reports those
// for the recordings its muxer wrote as well.
inline std::string FfmpegDecodeErrors(const std::string& folder, int titleNumber) {
  std::string joined = "concat:";
  for (const std::string& path : TitleVobFiles(folder, titleNumber)) {
    joined += (joined.size() > 7 ? "|" : "") + path;
  }
  std::string errors;
  const int status = tools::RunProgram(
      {"sh", "-c",
       "out=$(ffmpeg -nostdin -v error -i \"$1\" -f null - 2>&1 >/dev/null); s=$?; "
       "printf '%s' \"$out\" | grep -v '^\\[null @ '; [ $s -eq 0 ] || echo \"ffmpeg exit status $s\"",
       "sh", joined},
      &errors);
  if (status != 0 && errors.empty()) errors = "sh exit status " + std::to_string(status);
  return errors;
}

// When the pictures of one VOBU are shown, as ffprobe decodes them: from the
// earliest picture's PTS to the end of the latest (90 kHz ticks, the 33-bit
// clock unwrapped from the title's first picture on).
struct ShownSpan {
  int64_t start = 0;
  int64_t end = 0;
  int pictures = 0;
};

// ffprobe's view of the video of title `titleNumber` of the volume in
// `folder`: for every VOBU of `title` (its joined sectors) the span its
// pictures are shown, each picture counted in the VOBU that holds its first
// packet. A picture lasts one frame at `frameTicks`, half a frame more for
// each repeated field. VOBUs without pictures have 0 pictures. Where ffmpeg's
// parser loses a picture's time (no PTS, as for a picture without one at
// the end of a VOBU), the picture follows the one shown before it; without
// a position of its own it counts in that one's VOBU.
inline std::vector<ShownSpan> VobuShownSpans(const std::string& folder, int titleNumber,
                                             const std::vector<uint8_t>& title, int64_t frameTicks) {
  const std::vector<int64_t> starts = VobuStarts(title);
  std::vector<ShownSpan> spans(starts.size());
  std::string joined = "concat:";
  for (const std::string& path : TitleVobFiles(folder, titleNumber)) joined += (joined.size() > 7 ? "|" : "") + path;
  std::string text;
  if (tools::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "frame=pts,pkt_pos,repeat_pict", "-of", "compact=p=0", joined},
                        &text) != 0) {
    ADD_FAILURE() << "ffprobe failed on title " << titleNumber;
    return spans;
  }
  std::istringstream lines(text);
  bool haveFirst = false;
  int64_t first = 0;
  size_t previousVobu = 0;
  int64_t previousEnd = -1;
  for (std::string line; std::getline(lines, line);) {
    int64_t pts = -1, pos = -1, repeat = 0;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (value.empty() || value == "N/A") continue;
      if (key == "pts") pts = std::stoll(value);
      if (key == "pkt_pos") pos = std::stoll(value);
      if (key == "repeat_pict") repeat = std::stoll(value);
    }
    if (line.find("pts=") == std::string::npos) continue;  // not a frame line
    if (pts < 0) pts = previousEnd;
    if (pts < 0) continue;
    if (!haveFirst) first = pts;
    haveFirst = true;
    // Unwrap the 33-bit clock around the title's first picture.
    constexpr int64_t kWrap = int64_t{1} << 33;
    while (pts - first > kWrap / 2) pts -= kWrap;
    while (first - pts > kWrap / 2) pts += kWrap;
    size_t vobu = previousVobu;
    if (pos >= 0) {
      const auto at = std::upper_bound(starts.begin(), starts.end(), pos / int64_t(kTestSector));
      if (at == starts.begin()) continue;
      vobu = size_t(at - starts.begin() - 1);
    }
    if (vobu >= spans.size()) continue;
    previousVobu = vobu;
    ShownSpan& span = spans[vobu];
    const int64_t end = pts + frameTicks * (2 + repeat) / 2;
    previousEnd = end;
    if (span.pictures == 0 || pts < span.start) span.start = pts;
    if (span.pictures == 0 || end > span.end) span.end = end;
    span.pictures += 1;
  }
  return spans;
}

// Every title of the volume in `folder` decodes without a complaint.
inline void ExpectTitlesDecodeCleanly(const std::string& folder) {
  int titles = 0;
  for (int t = 1; t <= 99 && std::filesystem::exists(folder + VobName(t, 1)); ++t) {
    ++titles;
    EXPECT_EQ(FfmpegDecodeErrors(folder, t), "") << "title " << t;
  }
  EXPECT_GT(titles, 0) << "no title in " << folder;
}

}  // namespace kestrel::testing
