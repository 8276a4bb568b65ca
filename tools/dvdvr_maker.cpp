/*
 * Makes synthetic DVD recordings for tests: ffmpeg encodes a test picture and a tone for each
 * recording, and the streams are joined in memory into one VRO. MakeDvdvr drives this.
 * EncodeRecording supplies the bytes and first clock values that become cells of the management
 * information (IFO), and damage is applied to the joined bytes. The same VRO is then written
 * whole, cut into numbered pieces, laid into a disc image, or several of these. Nearly all
 * positions are counted in sectors of kSectorBytes, so each stream must be whole packs before it
 * is joined. DescribeResult turns the filled-in result into a line-based report.
 */
#include "tools/dvdvr_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/byte_order.h"
#include "dvdvr/recording_info.h"
#include "platform/console_ui.h"
#include "tools/program_stream.h"
#include "tools/run_program.h"

namespace kestrel::tools {

namespace {

// Both PTS values and the pack clock's base count at 90 kHz. It is a double so that fractions of a
// second survive until the product is rounded.
constexpr double kTicksPerSecond = 90000.0;
// Frame rates of 525/60 and 625/50 recordings.
constexpr const char* kFrameRate525 = "30000/1001";
constexpr const char* kFrameRate625 = "25";
// DVD's multiplex rate; without it ffmpeg picks one from the stream rates
// that is too low for its MPEG audio buffer.
constexpr const char* kMuxRate = "10080000";
// A fixed slice count keeps the encoding the same on machines with any
// number of cores.
constexpr const char* kEncoderThreads = "4";

// Fixed notation with six decimals, so 1.5 becomes "1.500000" and no exponent reaches ffmpeg's
// filter arguments.
std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

bool WriteBytes(const std::string& path, const uint8_t* bytes, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  // fclose flushes what is still buffered, so a full disk may show only here. It stands before
  // `ok` so that the file is closed after a short write as well.
  return std::fclose(f) == 0 && ok;
}

// The path operator adds a separator only where one is needed. An absolute `name` replaces
// `folder` altogether.
std::string Join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Pieces are numbered by raising the last character, which must stay within '1' to '9'. A name
// ending in '8' has room for two pieces (7 + 2 = 9) but not for three.
bool EndsInPieceDigit(const std::string& name, int count) {
  if (name.empty() || count < 1) return false;
  char c = name.back();
  return c >= '1' && c <= '9' && c - '1' + count <= 9;
}

// One recording's whole packs, with the clock values read from them after any clock steps were
// applied.
struct Encoded {
  std::vector<uint8_t> bytes;
  uint64_t firstScr = 0;
  uint64_t firstVideoPts = 0;
};

// Writes a 33-bit PTS or DTS back between its marker bits, keeping the
// 4-bit prefix of its first byte.
void WritePesTimeStamp(uint8_t* p, uint64_t v) {
  // The 33 bits are spread as 3, 8, 7, 8 and 7, with a marker bit ending the first, third and
  // fifth byte. With prefix 2, the value 90000 (0x15F90) is written as 21 00 05 BF 21.
  p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((v >> 29) & 0x0E) | 0x01);
  p[1] = static_cast<uint8_t>(v >> 22);
  p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 0x01);
  p[3] = static_cast<uint8_t>(v >> 7);
  p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 0x01);
}

// The sector of the `index`th VOBU start (from 0), or -1.
int64_t VobuStartSector(const std::vector<uint8_t>& stream, int index) {
  for (size_t at = 0; at + kSectorBytes <= stream.size(); at += kSectorBytes) {
    // The short circuit lowers `index` only at VOBU starts, so it counts VOBUs and not sectors.
    if (IsVobuStartSector(stream.data() + at) && index-- == 0) return static_cast<int64_t>(at / kSectorBytes);
  }
  return -1;
}

// Captures ffmpeg's standard output as the stream, checks its pack structure, applies the plan's
// clock steps and reads the first times. Returns 0, or 1 with `error` set; `out` may then be
// partly filled.
int EncodeRecording(const MakerOptions& options, const RecordingPlan& plan, int index, Encoded& out,
                    std::string& error) {
  std::string text;
  int status = RunProgram(FfmpegArguments(options, plan, index), &text);
  if (status != 0) {
    error = "ffmpeg failed for recording " + std::to_string(index + 1) + " (status " +
            std::to_string(status) + ")";
    return 1;
  }
  out.bytes.assign(text.begin(), text.end());
  if (out.bytes.empty() || out.bytes.size() % kSectorBytes != 0) {
    error = "ffmpeg wrote " + std::to_string(out.bytes.size()) + " bytes, not whole 2048-byte packs";
    return 1;
  }
  // StepClocks passes over sectors that are not packs, and ReadScr below reads the first sector
  // unchecked, so a stray sector has to be refused here.
  for (size_t at = 0; at < out.bytes.size(); at += kSectorBytes) {
    if (!IsPackSector(out.bytes.data() + at)) {
      error = "ffmpeg wrote a sector that is not a pack at byte " + std::to_string(at);
      return 1;
    }
  }
  if (plan.idleSeconds > 0 || plan.pauseSeconds > 0) {
    const int64_t at = VobuStartSector(out.bytes, plan.stepAtVobu);
    // Sector 0 is refused along with "not found": a step there would move the whole recording and
    // leave no jump inside it.
    if (at <= 0) {
      error = "recording " + std::to_string(index + 1) + " has no VOBU " + std::to_string(plan.stepAtVobu) +
              " to step its clock at";
      return 1;
    }
    const auto ticks = [](double seconds) { return static_cast<uint64_t>(std::llround(seconds * kTicksPerSecond)); };
    // With 0.5 idle seconds, every PTS and DTS rises by 45000 from sector 0 on, but the pack clock
    // only from `at` on. The pack clock therefore jumps there while the presentation times run on
    // evenly.
    if (plan.idleSeconds > 0) {
      // The pictures lead the pack clock by that much more until the
      // multiplexer waits and the clock catches up.
      StepClocks(out.bytes, 0, ticks(plan.idleSeconds), false, true);
      StepClocks(out.bytes, static_cast<size_t>(at), ticks(plan.idleSeconds), true, false);
    }
    // Here both clocks jump by the same amount at `at`, so the pictures keep their lead over the
    // pack clock and the presentation times get a gap.
    if (plan.pauseSeconds > 0) StepClocks(out.bytes, static_cast<size_t>(at), ticks(plan.pauseSeconds), true, true);
  }
  // Read after the steps, because the cell times built from these values must match the stream as
  // written: an idle step raises the first PTS but not the first SCR.
  out.firstScr = ReadScr(out.bytes.data());
  std::optional<uint64_t> pts = FirstVideoPts(out.bytes);
  if (!pts) {
    error = "no video presentation time in recording " + std::to_string(index + 1);
    return 1;
  }
  out.firstVideoPts = *pts;
  return 0;
}

// Writes one file for each neighbouring pair in `bounds`, so n + 1 bounds give n files. The caller
// must have checked that they rise and end within `bytes`, since the differences become unsigned
// sizes. After a failure, `made` lists the pieces completed before it, and those stay on disk.
int WritePieces(const std::vector<uint8_t>& bytes, const std::vector<int64_t>& bounds,
                const std::string& folder, const std::string& firstName, std::vector<MadeFile>& made,
                std::string& error) {
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    MadeFile file{Join(folder, PieceName(firstName, static_cast<int>(i))), bounds[i + 1] - bounds[i]};
    if (!WriteBytes(file.path, bytes.data() + bounds[i] * kSectorBytes,
                    static_cast<size_t>(file.sectors) * kSectorBytes)) {
      error = "cannot write " + file.path;
      return 1;
    }
    made.push_back(file);
  }
  return 0;
}

// Each sector's content follows from the seed and its own position in `image`, so the same layout
// gives the same bytes again. `image` must hold whole sectors on entry; a count of 0 adds nothing.
void AppendGarbage(std::vector<uint8_t>& image, uint32_t seed, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    std::vector<uint8_t> sector = GarbageSector(seed, static_cast<int64_t>(image.size() / kSectorBytes));
    image.insert(image.end(), sector.begin(), sector.end());
  }
}

}  // namespace

// Decides by the line count at the end: "720x576" gives "25", and whatever does not end in x576 or
// x288 gives "30000/1001". The length test also keeps the start position of compare from wrapping
// on short strings.
std::string FrameRateOfSize(const std::string& size) {
  const bool lines625 = size.size() > 4 && (size.compare(size.size() - 4, 4, "x576") == 0 ||
                                            size.compare(size.size() - 4, 4, "x288") == 0);
  return lines625 ? kFrameRate625 : kFrameRate525;
}

// Adds `ticks` in place to the chosen clocks of each pack from `fromSector` to the end.
// EncodeRecording combines calls with different flags to build idle times and pauses.
void StepClocks(std::vector<uint8_t>& stream, size_t fromSector, uint64_t ticks, bool packClock,
                bool presentation) {
  constexpr size_t kLengthEnd = pes::kPacketLength + 2;  // start code, stream id, length
  for (size_t at = fromSector * kSectorBytes; at + kSectorBytes <= stream.size(); at += kSectorBytes) {
    uint8_t* s = stream.data() + at;
    if (!IsPackSector(s)) continue;
    // The extension is written back as it was read, so only the 90 kHz part of the clock moves.
    if (packClock) WritePackScr(s, static_cast<uint32_t>(ReadScr(s) + ticks), ReadPackScrExtension(s));
    if (!presentation) continue;
    // The first PES packet follows the fixed pack header and its stuffing, whose length is in the
    // low three bits.
    size_t p = pack_header::kBytes + (s[pack_header::kStuffingLength] & 0x07);
    // Walks the packets until no start code follows or the length field would lie outside the
    // sector. `length` counts the header bytes too, so even a packet length of 0 moves `p` on and
    // the loop ends.
    while (p + kLengthEnd <= kSectorBytes && s[p] == 0x00 && s[p + 1] == 0x00 && s[p + 2] == 0x01) {
      const uint8_t id = s[p + pes::kStreamId];
      const size_t length = kLengthEnd + GetBE16(s + p + pes::kPacketLength);
      // MPEG-2 PES headers of sound and pictures: PTS, and DTS after it.
      if (IsMediaStreamId(id) && p + pes::kFixedHeaderBytes + 10 <= kSectorBytes &&
          (s[p + pes::kFlags] & 0xC0) == 0x80) {
        const uint8_t flags = s[p + pes::kPtsDtsFlags] >> 6;
        uint8_t* stamp = s + p + pes::kFixedHeaderBytes;
        // The two flag bits are 2 for a PTS alone and 3 for a PTS with a DTS five bytes behind it,
        // so the test of the upper bit covers both. The mask wraps the sum at 33 bits, the width
        // of the field.
        if (flags & 0x02) WritePesTimeStamp(stamp, (ReadPesTimeStamp(stamp) + ticks) & 0x1FFFFFFFFull);
        if (flags == 0x03) WritePesTimeStamp(stamp + 5, (ReadPesTimeStamp(stamp + 5) + ticks) & 0x1FFFFFFFFull);
      }
      p += length;
    }
  }
}

// Values set in the plan win over the general options; an empty one falls back. Order matters to
// ffmpeg: the inputs come first, then the maps and encoder settings, and the output last.
std::vector<std::string> FfmpegArguments(const MakerOptions& options, const RecordingPlan& plan, int index) {
  const std::string size = plan.size.empty() ? options.size : plan.size;
  const std::string scan = plan.scan.empty() ? options.scan : plan.scan;
  const std::string audio = plan.audio.empty() ? options.audio : plan.audio;
  const std::string duration = FormatSeconds(plan.seconds);
  // Each recording gets its own tone, so that joined recordings differ.
  const int tone = 300 + 100 * static_cast<int>((options.seed + static_cast<uint32_t>(index)) % 8);

  std::vector<std::string> a = {options.ffmpeg, "-nostdin", "-hide_banner", "-v", "error",
                                "-f", "lavfi", "-i",
                                "testsrc2=size=" + size + ":rate=" + FrameRateOfSize(size) +
                                    ":duration=" + duration};
  // With "none" there is no second input and no -map, so the stream carries pictures only.
  if (audio != "none") {
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "sine=frequency=" + std::to_string(tone) + ":sample_rate=48000:duration=" + duration,
                       "-map", "0:v", "-map", "1:a"});
  }
  const std::string kbps = std::to_string(options.videoKbps) + "k";
  const std::string maxKbps = std::to_string(options.videoKbps * 2) + "k";
  a.insert(a.end(), {"-c:v", "mpeg2video", "-threads", kEncoderThreads, "-b:v", kbps, "-maxrate", maxKbps,
                     "-bufsize", "1000k", "-g", std::to_string(options.gopFrames), "-bf", "2",
                     // Closed GOPs, as recorders write them; scene detection would
                     // conflict with them.
                     "-sc_threshold", "1000000000", "-aspect", options.aspect, "-fflags", "+bitexact"});
  if (scan == "interlaced") {
    a.insert(a.end(), {"-flags", "+bitexact+cgop+ilme+ildct", "-top", "1"});
  } else {
    a.insert(a.end(), {"-flags", "+bitexact+cgop"});
  }
  if (audio == "ac3") {
    a.insert(a.end(), {"-c:a", "ac3", "-b:a", "192k", "-ac", "2", "-ar", "48000"});
  } else if (audio == "mp2") {
    a.insert(a.end(), {"-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-ar", "48000"});
  } else if (audio == "lpcm") {
    a.insert(a.end(), {"-c:a", "pcm_dvd", "-ac", "2", "-ar", "48000"});
  }
  // "pipe:1" sends the stream to standard output, where EncodeRecording picks it up through
  // RunProgram.
  a.insert(a.end(), {"-muxrate", kMuxRate, "-f", options.mux, "pipe:1"});
  return a;
}

// Raises only the last character: "disc1" with index 2 gives "disc3". Callers check the range with
// EndsInPieceDigit first.
std::string PieceName(const std::string& first, int index) {
  std::string name = first;
  if (!name.empty()) name.back() = static_cast<char>(name.back() + index);
  return name;
}

// Returns the cut positions with 0 and the total at the ends; explicit positions win over a piece
// count. Ten sectors in 3 pieces give 0, 3, 6, 10. Nothing is checked here: 2 sectors in 3 pieces
// give 0, 0, 1, 2, which MakeDvdvr refuses because the bounds do not rise.
std::vector<int64_t> PieceBounds(int64_t totalSectors, const std::vector<int64_t>& splitAt, int pieces) {
  std::vector<int64_t> bounds = {0};
  if (!splitAt.empty()) {
    for (int64_t s : splitAt) bounds.push_back(s);
  } else {
    for (int i = 1; i < pieces; ++i) bounds.push_back(totalSectors * i / pieces);
  }
  bounds.push_back(totalSectors);
  return bounds;
}

std::vector<uint8_t> GarbageSector(uint32_t seed, int64_t index) {
  std::vector<uint8_t> sector(kSectorBytes);
  // xorshift32, started from the seed and the sector's index.
  uint32_t x = seed * 0x9E3779B9u ^ static_cast<uint32_t>(index) * 0x85EBCA6Bu;
  // Xorshift never leaves 0, which would fill the sector with zeros. Seed 0 with index 0 gets
  // here.
  if (x == 0) x = 1;
  for (uint8_t& b : sector) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  // Neither 00 00 01 BA nor "DVD_RTR_VMG" can begin with this byte.
  sector[0] = 0xFF;
  return sector;
}

// Returns 0, or 1 with `error` set. Files are written as the steps go, so a later failure leaves
// earlier ones on disk and listed in `result`.
int MakeDvdvr(const MakerOptions& options, MakerResult& result, std::string& error) {
  result = MakerResult{};
  std::error_code ec;
  std::filesystem::create_directories(options.outFolder, ec);
  // The folder itself is tested instead of `ec`, so one that already exists is accepted.
  if (!std::filesystem::is_directory(options.outFolder)) {
    error = "cannot create " + options.outFolder;
    return 1;
  }

  // Encode every recording and join them; each one starts its own clock.
  std::vector<uint8_t> vro;
  std::vector<VrMangrCellRecipe> cells;
  for (size_t i = 0; i < options.recordings.size(); ++i) {
    Encoded encoded;
    if (EncodeRecording(options, options.recordings[i], static_cast<int>(i), encoded, error) != 0) return 1;
    MadeRecordingPart part;
    // Taken before this recording is appended, so the VRO's length so far is its first sector.
    part.firstSector = static_cast<int64_t>(vro.size() / kSectorBytes);
    part.sectors = static_cast<int64_t>(encoded.bytes.size() / kSectorBytes);
    part.firstScr = encoded.firstScr;
    part.firstVideoPts = encoded.firstVideoPts;
    VrMangrCellRecipe cell;
    cell.startTime = static_cast<uint32_t>(encoded.firstVideoPts);
    if (options.entryPointAtStart) cell.entryPointTimes.push_back(cell.startTime);
    // Chapters are seconds after the first picture on the stream's clock: 1.5 lies 135000 ticks
    // after the first PTS. A pause step before a chapter counts towards that distance.
    for (double chapter : options.recordings[i].chapters) {
      cell.entryPointTimes.push_back(
          static_cast<uint32_t>(encoded.firstVideoPts + std::llround(chapter * kTicksPerSecond)));
    }
    part.entryPointTimes = cell.entryPointTimes;
    cells.push_back(cell);
    result.recordings.push_back(part);
    vro.insert(vro.end(), encoded.bytes.begin(), encoded.bytes.end());
  }
  const int64_t total = static_cast<int64_t>(vro.size() / kSectorBytes);
  result.vroSectors = total;

  // Done after the cell times were taken and before anything is written, so the IFO describes the
  // undamaged recordings while the VRO, its pieces and the image share the same damage. The
  // changed seed gives other bytes than the image's filler has at the same index.
  for (int64_t s : options.damagedSectors) {
    if (s < 0 || s >= total) {
      error = "damaged sector " + std::to_string(s) + " lies outside the VRO (" + std::to_string(total) +
              " sectors)";
      return 1;
    }
    std::vector<uint8_t> garbage = GarbageSector(options.seed ^ 0xDA3A6Eu, s);
    std::copy(garbage.begin(), garbage.end(), vro.begin() + s * kSectorBytes);
  }

  const bool image = !options.imageName.empty();
  IfoPlace ifoPlace = options.ifo;
  if (ifoPlace == IfoPlace::kDefault) ifoPlace = image ? IfoPlace::kImage : IfoPlace::kBeside;
  std::vector<VrMangrCellLabel> labels;
  // One label for each recording, in the same order as `cells`.
  for (const RecordingPlan& plan : options.recordings) labels.push_back({plan.name, plan.recorded});
  std::vector<uint8_t> ifo = BuildVrMangrIfo(cells, options.programCount, options.tableOffset, labels);

  if (ifoPlace == IfoPlace::kBeside || ifoPlace == IfoPlace::kBoth) {
    // The sector count is rounded up, but the file keeps its exact size: 5000 bytes are reported
    // as 3 sectors.
    MadeFile file{Join(options.outFolder, "VR_MANGR.IFO"),
                  static_cast<int64_t>((ifo.size() + kSectorBytes - 1) / kSectorBytes)};
    if (!WriteBytes(file.path, ifo.data(), ifo.size())) {
      error = "cannot write " + file.path;
      return 1;
    }
    result.ifo = file;
  }

  const bool split = !options.splitAt.empty() || options.pieces > 0;
  // The whole VRO is written on request, or when neither pieces nor an image would hold it
  // otherwise.
  if (options.keepVro || (!split && !image)) {
    MadeFile file{Join(options.outFolder, options.vroName), total};
    if (!WriteBytes(file.path, vro.data(), vro.size())) {
      error = "cannot write " + file.path;
      return 1;
    }
    result.vro = file;
  }

  if (split) {
    std::vector<int64_t> bounds = PieceBounds(total, options.splitAt, options.pieces);
    // Checked before the first piece is written; it also rules out empty pieces and cuts at or
    // beyond the end.
    for (size_t i = 1; i < bounds.size(); ++i) {
      if (bounds[i] <= bounds[i - 1]) {
        error = "piece boundaries must rise within the VRO's " + std::to_string(total) + " sectors";
        return 1;
      }
    }
    if (!EndsInPieceDigit(options.pieceName, static_cast<int>(bounds.size()) - 1)) {
      error = "piece name " + options.pieceName + " must end in a digit that leaves room for every piece";
      return 1;
    }
    if (WritePieces(vro, bounds, options.outFolder, options.pieceName, result.pieces, error) != 0) return 1;
  }

  // The image is laid out as filler, the IFO if it belongs here, a gap, the VRO with its inserted
  // runs, and a tail.
  if (image) {
    std::vector<uint8_t> disc;
    AppendGarbage(disc, options.seed, options.imageIfoAt);
    const bool ifoInImage = ifoPlace == IfoPlace::kImage || ifoPlace == IfoPlace::kBoth;
    if (ifoInImage) {
      result.imageIfoSector = static_cast<int64_t>(disc.size() / kSectorBytes);
      disc.insert(disc.end(), ifo.begin(), ifo.end());
      // Zeros fill the IFO's last sector, since the filler and the VRO behind it must begin on a
      // sector boundary.
      disc.resize((disc.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes, 0);
    }
    AppendGarbage(disc, options.seed, options.imageGap);
    std::vector<std::pair<int64_t, int64_t>> inserts = options.imageInserts;
    // The loop below looks only at the next run, so they must be in order of place. Runs at the
    // same place go by length, the shorter first.
    std::stable_sort(inserts.begin(), inserts.end());
    size_t next = 0;
    // Goes one step past the last sector so that a run placed at `total` lands right behind the
    // VRO.
    for (int64_t s = 0; s <= total; ++s) {
      while (next < inserts.size() && inserts[next].first == s) AppendGarbage(disc, options.seed, inserts[next++].second);
      if (s < total) disc.insert(disc.end(), vro.begin() + s * kSectorBytes, vro.begin() + (s + 1) * kSectorBytes);
    }
    // A run whose place is never reached holds up the list. That includes a place below 0, which
    // stops all the runs after it too.
    if (next < inserts.size()) {
      error = "a non-pack run is placed beyond the VRO's " + std::to_string(total) + " sectors";
      return 1;
    }
    AppendGarbage(disc, options.seed, options.imageTail);

    const int64_t imageTotal = static_cast<int64_t>(disc.size() / kSectorBytes);
    std::vector<int64_t> bounds = PieceBounds(imageTotal, options.imageSplitAt, options.imagePieces);
    for (size_t i = 1; i < bounds.size(); ++i) {
      if (bounds[i] <= bounds[i - 1]) {
        error = "image piece boundaries must rise within the image's " + std::to_string(imageTotal) + " sectors";
        return 1;
      }
    }
    // Keeps the IFO whole within one file. 5000 bytes at sector 16 give 16 + 2 = 18, the last
    // sector used, so the first piece must hold at least 19 sectors.
    if (ifoInImage && result.imageIfoSector + static_cast<int64_t>(ifo.size() / kSectorBytes) >= bounds[1]) {
      error = "the management information does not fit in the first image piece";
      return 1;
    }
    if (!EndsInPieceDigit(options.imageName, static_cast<int>(bounds.size()) - 1)) {
      error = "image name " + options.imageName + " must end in a digit that leaves room for every piece";
      return 1;
    }
    if (WritePieces(disc, bounds, options.outFolder, options.imageName, result.imagePieces, error) != 0) return 1;
  }
  return 0;
}

std::string DescribeResult(const MakerResult& result) {
  std::ostringstream out;
  out << "total " << result.vroSectors << "\n";
  // The names are the caller's (--out, --vro-name, --piece-name, --image):
  // shown as the programs show paths, so that none can move the cursor,
  // change the terminal or forge a line of the report.
  const auto file = [&out](const char* kind, const MadeFile& f) {
    out << kind << " " << f.sectors << " " << platform::TerminalText(f.path) << "\n";
  };
  if (result.vro) file("vro", *result.vro);
  if (result.ifo) file("ifo", *result.ifo);
  for (const MadeFile& f : result.pieces) file("piece", f);
  for (const MadeFile& f : result.imagePieces) file("image", f);
  // A negative sector stands for an image without an IFO, or no image.
  if (result.imageIfoSector >= 0) out << "image-ifo " << result.imageIfoSector << "\n";
  for (size_t i = 0; i < result.recordings.size(); ++i) {
    const MadeRecordingPart& r = result.recordings[i];
    out << "recording " << i << " " << r.firstSector << " " << r.sectors << " " << r.firstScr << " "
        << r.firstVideoPts;
    // The entry points form one comma-separated field, as in "recording 0 0 1200 0 45000
    // 45000,180000". Without any, the line ends after the first PTS.
    for (size_t j = 0; j < r.entryPointTimes.size(); ++j) out << (j ? "," : " ") << r.entryPointTimes[j];
    out << "\n";
  }
  return out.str();
}

}  // namespace kestrel::tools
