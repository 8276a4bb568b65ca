// make-dvdvr checked from outside: ffprobe reads what it writes, and the
// bytes are checked sector by sector against the program stream layout.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dvdvr/recording_info.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"
#include "tools/dvdvr_maker.h"
#include "tools/program_stream.h"

namespace kestrel::tools {
namespace {

using testing::MadeRecording;
using testing::MakeRecording;
using testing::Part;
using testing::ReadWholeFile;
using testing::RecordingPart;
using testing::RecordingRecipe;
using testing::TempFolder;
using testing::WriteWholeFile;

// Checks the maker through what it writes: some tests build recordings from a recipe with
// MakeRecording, others run the program itself and look at its exit code and output. Files are
// read whole into strings and walked by sector index, counted from 0. Expected values come from
// ffprobe, from the recipe and from the positions the maker reports. The pointer returned here
// lies inside the string, so the string must outlive it unchanged and the index must stay below
// SectorCount.
const uint8_t* Sector(const std::string& bytes, int64_t s) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + s * kSectorBytes;
}

// Rounds down, so a partial sector at the end goes unnoticed here; tests that care check the size
// modulo kSectorBytes as well.
int64_t SectorCount(const std::string& bytes) { return static_cast<int64_t>(bytes.size() / kSectorBytes); }

// ffprobe's flat output ("streams.stream.0.width=720") as a map.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& entries) {
  std::string out;
  std::map<std::string, std::string> values;
  // When ffprobe fails the map stays empty, and the caller's comparisons with expected values then
  // fail.
  if (RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "flat", path}, &out) != 0) {
    return values;
  }
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // Strings come quoted and numbers bare: "mpeg" in quotes becomes mpeg, while 720 stays as it
    // is.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, eq)] = value;
  }
  return values;
}

// The first video packet's PTS as ffprobe reports it.
std::string FirstVideoPtsByFfprobe(const std::string& path) {
  // The read interval stops ffprobe after one packet. The exit code is not looked at: without
  // output the result is an empty string, which matches no time.
  std::string out;
  RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-read_intervals", "%+#1", "-show_entries",
              "packet=pts", "-of", "csv=p=0", path},
             &out);
  return out.substr(0, out.find_first_of("\r\n"));
}

// The indices come out in ascending order, so neighbouring entries bound one VOBU.
std::vector<int64_t> VobuStarts(const std::string& bytes) {
  std::vector<int64_t> starts;
  for (int64_t s = 0; s < SectorCount(bytes); ++s) {
    if (IsVobuStartSector(Sector(bytes, s))) starts.push_back(s);
  }
  return starts;
}

// Three recordings with chapter marks in one VRO: the main job's input.
TEST(MakeDvdvrTest, JoinsRecordingsThatEachStartTheirOwnClock) {
  TempFolder folder;
  RecordingRecipe recipe;
  // The lengths and chapter counts differ, so a mix-up between recordings shows in the comparisons
  // below.
  recipe.recordings = {Part(3.0, {1.0, 2.0}), Part(2.0), Part(2.5, {0.5})};
  std::optional<MadeRecording> made = MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->vro, folder.File("VR_MOVIE.VRO"));
  EXPECT_EQ(made->ifo, folder.File("VR_MANGR.IFO"));
  ASSERT_EQ(made->recordings.size(), 3u);

  std::map<std::string, std::string> probe =
      Probe(made->vro, "format=format_name:stream=codec_type,codec_name,width,height,sample_rate,channels");
  EXPECT_EQ(probe["format.format_name"], "mpeg");
  std::map<std::string, std::string> byType;
  // Streams are found by type because their order in the probe is not fixed here. Indexing a
  // missing key adds an empty value, so an absent stream lands under the empty type and does no
  // harm.
  for (int i = 0; i < 3; ++i) {
    std::string key = "streams.stream." + std::to_string(i) + ".";
    byType[probe[key + "codec_type"]] = key;
  }
  ASSERT_TRUE(byType.count("video") && byType.count("audio"));
  EXPECT_EQ(probe[byType["video"] + "codec_name"], "mpeg2video");
  EXPECT_EQ(probe[byType["video"] + "width"], "720");
  EXPECT_EQ(probe[byType["video"] + "height"], "480");
  EXPECT_EQ(probe[byType["audio"] + "codec_name"], "ac3");
  EXPECT_EQ(probe[byType["audio"] + "sample_rate"], "48000");
  EXPECT_EQ(probe[byType["audio"] + "channels"], "2");

  std::string vro = ReadWholeFile(made->vro);
  // Has to come before the count, which would hide a partial last sector.
  ASSERT_EQ(vro.size() % kSectorBytes, 0u);
  ASSERT_EQ(SectorCount(vro), made->totalSectors);
  for (int64_t s = 0; s < SectorCount(vro); ++s) ASSERT_TRUE(IsPackSector(Sector(vro, s))) << "sector " << s;

  // Every VOBU start carries a private stream 2 packet after its system
  // header, and there is one about every half second.
  std::vector<int64_t> starts = VobuStarts(vro);
  // 7.5 seconds at about half a second per VOBU give about 15; the bound leaves room for one less.
  EXPECT_GE(starts.size(), 14u);
  for (int64_t s : starts) EXPECT_EQ(StreamAfterSystemHeader(Sector(vro, s)), pes::kPrivateStream2) << s;

  RecordingInfo info;
  std::string ifo = ReadWholeFile(made->ifo);
  ASSERT_EQ(ParseRecordingInfoBytes(info, reinterpret_cast<const uint8_t*>(ifo.data()), ifo.size()), 0);
  ASSERT_EQ(info.cellCount, 3);

  // Running end of the recordings checked so far: each must begin exactly there, and after the
  // last one it must equal the total, which rules out gaps and overlaps.
  int64_t next = 0;
  for (size_t i = 0; i < 3; ++i) {
    const testing::MadeRecordingInfo& r = made->recordings[i];
    SCOPED_TRACE("recording " + std::to_string(i));
    EXPECT_EQ(r.firstSector, next);
    next += r.sectors;
    EXPECT_TRUE(IsVobuStartSector(Sector(vro, r.firstSector)));
    // 9000 ticks of the 90 kHz clock are 0.1 s. A clock that ran on from the 3 s recording before
    // would stand near 270000 here.
    EXPECT_LT(ReadScr(Sector(vro, r.firstSector)), 9000u);
    EXPECT_EQ(ReadScr(Sector(vro, r.firstSector)), r.firstScr);
    // The clock runs on within the recording.
    EXPECT_GT(ReadScr(Sector(vro, r.firstSector + r.sectors - 1)),
              static_cast<uint64_t>(recipe.recordings[i].seconds * 90000 / 2));

    // Each recording is a stream of its own, whose first picture's time is
    // the cell's start time.
    std::string alone = folder.File("alone.mpg");
    // Cut out by byte offset and length, so that ffprobe sees this recording's first picture and
    // not that of the whole VRO. The file is overwritten on each pass.
    ASSERT_TRUE(WriteWholeFile(alone, vro.substr(r.firstSector * kSectorBytes, r.sectors * kSectorBytes)));
    EXPECT_EQ(FirstVideoPtsByFfprobe(alone), std::to_string(r.firstVideoPts));
    // The start of the cell counts as an entry point too: two chapters give three entries, with
    // the chapters from index 1 on.
    ASSERT_EQ(info.entryCount[i], static_cast<int>(recipe.recordings[i].chapters.size()) + 1);
    EXPECT_EQ(info.entryTimes[i][0], r.firstVideoPts);
    for (size_t j = 0; j < recipe.recordings[i].chapters.size(); ++j) {
      // Chapter seconds become 90 kHz ticks: a mark at 0.5 s lies 45000 after the first picture's
      // time.
      EXPECT_EQ(info.entryTimes[i][j + 1], r.firstVideoPts + recipe.recordings[i].chapters[j] * 90000);
    }
  }
  EXPECT_EQ(next, made->totalSectors);
}

// One row of the format table: size, scan, audio and mux go into the recipe, the rest is what
// ffprobe should report. The two sides use different words, such as "interlaced" and "tt", or
// "lpcm" and "pcm_dvd".
struct FormatCase {
  const char* purpose;
  const char* size;
  const char* scan;
  const char* audio;
  const char* mux;
  const char* width;
  const char* height;
  const char* fieldOrder;
  const char* audioCodec;  // "" when there is no audio stream
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.purpose; }

class MakeDvdvrFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MakeDvdvrFormatTest, WritesTheChosenPictureAndSound) {
  const FormatCase& c = GetParam();
  TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {Part(2.0)};
  recipe.size = c.size;
  recipe.scan = c.scan;
  recipe.audio = c.audio;
  recipe.mux = c.mux;
  std::optional<MadeRecording> made = MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);

  std::map<std::string, std::string> probe =
      Probe(made->vro, "format=format_name:stream=codec_type,codec_name,width,height,field_order,r_frame_rate");
  EXPECT_EQ(probe["format.format_name"], "mpeg");
  std::string video, audio;
  for (int i = 0; i < 3; ++i) {
    std::string key = "streams.stream." + std::to_string(i) + ".";
    if (probe[key + "codec_type"] == "video") video = key;
    if (probe[key + "codec_type"] == "audio") audio = key;
  }
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(probe[video + "codec_name"], "mpeg2video");
  EXPECT_EQ(probe[video + "width"], c.width);
  EXPECT_EQ(probe[video + "height"], c.height);
  EXPECT_EQ(probe[video + "field_order"], c.fieldOrder);
  // The line count alone decides the expected rate: 576 and 288 lines run at 25 pictures a second,
  // 480 and 240 at 30000/1001.
  const bool lines625 = std::string(c.height) == "576" || std::string(c.height) == "288";
  EXPECT_EQ(probe[video + "r_frame_rate"], lines625 ? "25/1" : "30000/1001");
  // With no audio stream the key is empty, so the lookup is skipped and the empty string is
  // compared; that is how the silent case proves that no audio stream exists.
  EXPECT_EQ(audio.empty() ? "" : probe[audio + "codec_name"], c.audioCodec);

  std::string vro = ReadWholeFile(made->vro);
  for (int64_t s = 0; s < SectorCount(vro); ++s) ASSERT_TRUE(IsPackSector(Sector(vro, s))) << "sector " << s;
  std::vector<int64_t> starts = VobuStarts(vro);
  // Two seconds hold about four VOBUs. The start at sector 0 checked next means that no pack
  // precedes the first one.
  ASSERT_GE(starts.size(), 3u);
  ASSERT_EQ(starts[0], 0);
  for (int64_t s : starts) {
    // This stream id tells the two layouts apart. In the "vob" layout 0xBD is private stream 1,
    // which carries AC-3 or LPCM, and 0xC0 to 0xEF span MPEG audio and video.
    uint8_t id = StreamAfterSystemHeader(Sector(vro, s));
    if (std::string(c.mux) == "dvd") {
      EXPECT_EQ(id, pes::kPrivateStream2) << s;
    } else {
      // Without navigation packs: audio or video right after the system header.
      EXPECT_TRUE(id == 0xBD || (id >= 0xC0 && id <= 0xEF)) << s << ": " << int(id);
    }
  }
}

// The lambda makes the purpose part of the test's name, so a new row needs a purpose that is
// unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Formats, MakeDvdvrFormatTest,
    ::testing::Values(
        FormatCase{"Full", "720x480", "interlaced", "ac3", "dvd", "720", "480", "tt", "ac3"},
        FormatCase{"HalfMp2", "352x480", "progressive", "mp2", "dvd", "352", "480", "progressive", "mp2"},
        FormatCase{"QuarterLpcm", "352x240", "interlaced", "lpcm", "dvd", "352", "240", "tt", "pcm_dvd"},
        FormatCase{"Silent", "352x240", "progressive", "none", "dvd", "352", "240", "progressive", ""},
        FormatCase{"NoNavigationPacks", "720x480", "progressive", "ac3", "vob", "720", "480", "progressive",
                   "ac3"},
        FormatCase{"NoNavigationPacksMp2", "352x240", "progressive", "mp2", "vob", "352", "240", "progressive",
                   "mp2"},
        FormatCase{"PalFull", "720x576", "interlaced", "ac3", "dvd", "720", "576", "tt", "ac3"},
        FormatCase{"PalHalfLpcm", "352x576", "progressive", "lpcm", "dvd", "352", "576", "progressive", "pcm_dvd"},
        FormatCase{"PalSifNoNavigationPacks", "352x288", "progressive", "mp2", "vob", "352", "288", "progressive",
                   "mp2"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.purpose); });

// Pieces, damage and determinism: the pieces join up to the VRO, damaged
// sectors are the only difference from an undamaged recording of the same
// seed, and making the same recording twice gives the same bytes.
TEST(MakeDvdvrTest, SplitsAndDamagesAtSectorBoundaries) {
  // Three folders, because the three runs write files of the same names and are compared with each
  // other.
  TempFolder clean, split, equal;
  RecordingRecipe recipe;
  recipe.size = "352x240";
  recipe.recordings = {Part(1.5), Part(1.5)};
  std::optional<MadeRecording> plain = MakeRecording(recipe, clean.path());
  ASSERT_TRUE(plain);
  std::string vro = ReadWholeFile(plain->vro);
  const int64_t total = SectorCount(vro);
  // Keeps the fixed positions below meaningful: the split at 45 must lie inside the VRO, and the
  // last sector must fall in the third piece.
  ASSERT_GT(total, 60);

  // One damaged sector in the first piece and one in the last, the very last sector included.
  recipe.damagedSectors = {3, total - 1};
  // These are the first sectors of pieces 2 and 3, so the pieces cover 0 to 19, 20 to 44 and 45 to
  // the end.
  recipe.splitAt = {20, 45};
  // Pieces otherwise replace the VRO, and the joined pieces are compared with it below.
  recipe.keepVro = true;
  std::optional<MadeRecording> pieces = MakeRecording(recipe, split.path());
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->pieces.size(), 3u);
  const char* names[] = {"VR_MOVIE.VR1", "VR_MOVIE.VR2", "VR_MOVIE.VR3"};
  const int64_t sizes[] = {20, 25, total - 45};
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces->pieces[i].path, split.File(names[i]));
    std::string piece = ReadWholeFile(split.File(names[i]));
    EXPECT_EQ(SectorCount(piece), sizes[i]);
    EXPECT_EQ(piece.size() % kSectorBytes, 0u);
    joined += piece;
  }
  EXPECT_EQ(joined, ReadWholeFile(pieces->vro));
  ASSERT_EQ(SectorCount(joined), total);
  for (int64_t s = 0; s < total; ++s) {
    bool damaged = s == 3 || s == total - 1;
    // Both directions are checked: a damaged sector is no longer a pack and differs from the plain
    // VRO, any other is a pack and equals it.
    EXPECT_EQ(IsPackSector(Sector(joined, s)), !damaged) << s;
    EXPECT_EQ(joined.compare(s * kSectorBytes, kSectorBytes, vro, s * kSectorBytes, kSectorBytes) == 0, !damaged)
        << s;
  }
  // Same VR_MANGR.IFO: the encodes were the same.
  EXPECT_EQ(ReadWholeFile(pieces->ifo), ReadWholeFile(plain->ifo));

  // Starting over drops the damage, the split points and keepVro; size and recordings stay those
  // of the first run, so the bytes must match it.
  recipe = RecordingRecipe{};
  recipe.size = "352x240";
  recipe.recordings = {Part(1.5), Part(1.5)};
  recipe.pieces = 2;
  // Names count up in the last character whatever stands before it, so the second piece is
  // VRO_PART8.
  recipe.pieceName = "VRO_PART7";
  std::optional<MadeRecording> halves = MakeRecording(recipe, equal.path());
  ASSERT_TRUE(halves);
  EXPECT_TRUE(halves->vro.empty());
  ASSERT_EQ(halves->pieces.size(), 2u);
  // The division rounds down: of 101 sectors the first piece would get 50 and the second the
  // remaining 51.
  EXPECT_EQ(halves->pieces[0].sectors, total / 2);
  EXPECT_EQ(ReadWholeFile(equal.File("VRO_PART7")) + ReadWholeFile(equal.File("VRO_PART8")), vro);
}

TEST(MakeDvdvrTest, LaysOutADiscImageAroundThePacks) {
  TempFolder folder;
  RecordingRecipe recipe;
  recipe.size = "352x240";
  recipe.recordings = {Part(1.5, {0.5}), Part(1.0)};
  // The VRO and, through "both", the management information are also written beside the image, as
  // references to compare it with.
  recipe.keepVro = true;
  recipe.ifo = "both";
  recipe.imageName = "DISC.I01";
  recipe.imageIfoAt = 20;
  recipe.imageGap = 5;
  recipe.imageTail = 3;
  // Listed out of order on purpose of the check: the run in front of VRO sector 0 comes second
  // here but first in the image.
  recipe.imageInserts = {{30, 2}, {0, 1}};
  recipe.imageSplitAt = {40, 90};
  std::optional<MadeRecording> made = MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  std::string vro = ReadWholeFile(made->vro);
  std::string ifo = ReadWholeFile(made->ifo);
  ASSERT_EQ(made->imagePieces.size(), 3u);
  EXPECT_EQ(made->imageIfoSector, 20);

  std::string image;
  const char* names[] = {"DISC.I01", "DISC.I02", "DISC.I03"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(made->imagePieces[i].path, folder.File(names[i]));
    image += ReadWholeFile(folder.File(names[i]));
  }
  EXPECT_EQ(SectorCount(ReadWholeFile(folder.File("DISC.I01"))), 40);
  EXPECT_EQ(SectorCount(ReadWholeFile(folder.File("DISC.I02"))), 50);
  // Rounds up, since the last sector is padded: 2049 bytes take two sectors of 2048.
  const int64_t ifoSectors = static_cast<int64_t>((ifo.size() + kSectorBytes - 1) / kSectorBytes);
  // In image order: 20 leading sectors, the management information, the gap of 5, the insert of 1
  // before the first pack, the VRO, whose packs are parted by the insert of 2, and the tail of 3.
  ASSERT_EQ(SectorCount(image), 20 + ifoSectors + 5 + 1 + SectorCount(vro) + 2 + 3);

  // The management information starts at its sector, padded with zeros.
  EXPECT_EQ(image.compare(20 * kSectorBytes, ifo.size(), ifo), 0);
  EXPECT_EQ(image.substr(20 * kSectorBytes + ifo.size(), ifoSectors * kSectorBytes - ifo.size()),
            std::string(ifoSectors * kSectorBytes - ifo.size(), '\0'));

  // Every other sector is either a pack of the VRO, in order, or a sector
  // that is neither a pack nor management information.
  std::string packs;
  std::vector<int64_t> nonPack;
  for (int64_t s = 0; s < SectorCount(image); ++s) {
    if (s >= 20 && s < 20 + ifoSectors) continue;
    if (IsPackSector(Sector(image, s))) {
      packs.append(image, s * kSectorBytes, kSectorBytes);
    } else {
      // 11 is the length of the identifier. Filler that began with it could be taken for a second
      // copy of the management information.
      EXPECT_NE(image.compare(s * kSectorBytes, 11, "DVD_RTR_VMG"), 0) << s;
      nonPack.push_back(s);
    }
  }
  EXPECT_EQ(packs, vro);
  // The single sector inserted before VRO sector 0 follows the gap and moves the first pack on by
  // one.
  const int64_t firstPack = 20 + ifoSectors + 5 + 1;
  std::vector<int64_t> expected;
  // Lists the leading sectors, the gap and the insert before the first pack; the management
  // information is left out, as it was in the scan above.
  for (int64_t s = 0; s < firstPack; ++s) {
    if (s < 20 || s >= 20 + ifoSectors) expected.push_back(s);
  }
  // Thirty packs, VRO sectors 0 to 29, come before the second insert, so its two sectors are the
  // 30th and 31st after the first pack, counted from 0.
  expected.push_back(firstPack + 30);
  expected.push_back(firstPack + 31);
  for (int64_t s = 0; s < 3; ++s) expected.push_back(SectorCount(image) - 3 + s);
  EXPECT_EQ(nonPack, expected);
}

// The highest video PTS in sectors [from, to).
std::optional<uint64_t> HighestVideoPts(const std::string& bytes, int64_t from, int64_t to) {
  // Stays empty when the range holds no video PTS. The highest value is needed, not the last,
  // because MPEG-2 can store pictures in another order than they are shown.
  std::optional<uint64_t> highest;
  for (int64_t s = from; s < to; ++s) {
    // FirstVideoPts searches the whole stream it gets, so it is handed one sector at a time to tie
    // the time to that sector.
    std::vector<uint8_t> one(Sector(bytes, s), Sector(bytes, s) + kSectorBytes);
    if (auto pts = FirstVideoPts(one); pts && (!highest || *pts > *highest)) highest = pts;
  }
  return highest;
}

// A multiplexer that idles steps the pack clock at a VOBU start while the
// pictures run on (one frame after the highest PTS before); a pause steps
// both. Either way the stream stays one that ffprobe reads cleanly, and its
// pictures never arrive after their presentation time.
TEST(MakeDvdvrTest, ClockStepsAtTheChosenVobu) {
  struct Case {
    const char* purpose;
    // The argument of --recording: seconds, chapters, then keys. In "4:pause=1@3" the number after
    // @ is the VOBU; without it the step lies at VOBU 1, the plan's default.
    std::string recording;
    int vobu;
    double seconds;
    bool pictures;  // whether the presentation times step too
    // Length of one frame in 90 kHz ticks: 90000 / 25 = 3600, and 90000 * 1001 / 30000 = 3003.
    uint64_t frameTicks;
  } cases[] = {
      {"PAL, idle 0.49 s at the second VOBU", "6:3:size=720x576:idle=0.49", 1, 0.49, false, 3600},
      {"NTSC, pause of 1 s at the fourth VOBU", "4:pause=1@3", 3, 1.0, true, 3003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder folder;
    std::string report;
    ASSERT_EQ(RunProgram({testing::ToolFolder() + "make-dvdvr", "--out", folder.path(), "--recording", c.recording},
                         &report),
              0);
    const std::string vro = ReadWholeFile(folder.File("VR_MOVIE.VRO"));
    const std::vector<int64_t> starts = VobuStarts(vro);
    // Asks for at least one more VOBU after the one with the step.
    ASSERT_GT(starts.size(), size_t(c.vobu + 1));
    const int64_t at = starts[size_t(c.vobu)];
    // Rounded to the nearest tick, so that a product just below a whole number does not lose one:
    // 0.49 s gives 44100.
    const uint64_t ticks = uint64_t(c.seconds * 90000 + 0.5);
    // At least, not exactly, because the clock also advances by the ordinary distance between two
    // packs. The sector before exists, as neither case steps at VOBU 0.
    EXPECT_GE(ReadScr(Sector(vro, at)) - ReadScr(Sector(vro, at - 1)), ticks);
    // Looks at the VOBU just before the step only, whose latest picture is the one the first
    // picture after it must follow.
    const auto before = HighestVideoPts(vro, starts[size_t(c.vobu - 1)], at);
    std::vector<uint8_t> rest(vro.begin() + at * int64_t(kSectorBytes), vro.end());
    const auto first = FirstVideoPts(rest);
    ASSERT_TRUE(before && first);
    // With an idle the pictures go on 3600 ticks later as if nothing had happened; with the pause
    // the distance is 90000 + 3003 = 93003.
    EXPECT_EQ(*first - *before, (c.pictures ? ticks : 0) + c.frameTicks) << "the first picture after the step";
    // Every video packet still arrives before its picture is shown.
    for (int64_t s = 0; s < SectorCount(vro); ++s) {
      std::vector<uint8_t> one(Sector(vro, s), Sector(vro, s) + kSectorBytes);
      if (auto pts = FirstVideoPts(one)) {
        ASSERT_LT(ReadScr(Sector(vro, s)), *pts) << "sector " << s;
      }
    }
    EXPECT_EQ(testing::FfprobeErrors(folder.File("VR_MOVIE.VRO")), "");
  }
}

// Names given on the command line are written to the disk as they are and
// shown escaped: a control character or a byte of no UTF-8 character never
// reaches the terminal, and a line break in a name cannot forge a line of
// the report.
TEST(MakeDvdvrTest, ShowsTheNamesItIsGivenEscaped) {
  TempFolder folder;
  // 0xFF occurs in no UTF-8 text, and 0x1B begins a terminal control sequence, here one that would
  // turn the text red.
  const std::string out = folder.File("out\xFF\x1B[31mred");
  const std::string shownOut = folder.File("out\\xFF\\x1B[31mred");
  std::string report;
  ASSERT_EQ(RunProgram({testing::ToolFolder() + "make-dvdvr", "--out", out, "--recording", "0.5", "--size",
                        "352x240", "--keep-vro", "--vro-name", "A\nvro 1 B.VRO", "--pieces", "2", "--piece-name",
                        "V\x07\xFE.VR1"},
                       &report),
            0);
  // On the disk the names keep their raw bytes, unlike in the report.
  for (const char* name : {"A\nvro 1 B.VRO", "VR_MANGR.IFO", "V\x07\xFE.VR1", "V\x07\xFE.VR2"}) {
    EXPECT_FALSE(ReadWholeFile(out + "/" + name).empty()) << name;
  }
  std::vector<std::string> kinds;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // The first word of a report line names its kind. A raw line break in the VRO's name would
    // start a line that begins with "vro" and add a kind to the list.
    kinds.push_back(line.substr(0, line.find(' ')));
    const size_t at = line.find(shownOut);
    if (kinds.back() == "vro") {
      // When the folder is not found, find gives npos; taking the smaller value makes substr
      // return an empty string, which fails the comparison, where npos itself would throw.
      EXPECT_EQ(line.substr(std::min(at, line.size())), shownOut + "/A\\x0Avro 1 B.VRO");
    } else if (kinds.back() == "piece") {
      // The 10 extra characters are the slash, the V and two escapes of four characters each. The
      // comparison stops before the extension, in which the two pieces differ.
      EXPECT_EQ(line.substr(std::min(at, line.size()), shownOut.size() + 10), shownOut + "/V\\x07\\xFE");
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"total", "vro", "ifo", "piece", "piece", "recording"}));
  for (const char c : report) {
    // Where char is signed, bytes from 0x80 on are negative: the first test must skip them and the
    // cast catches them. The line feed is the one control character allowed.
    EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7F || static_cast<unsigned char>(c) >= 0x80)
        << "a raw byte " << int(static_cast<unsigned char>(c)) << " in the report:\n" << report;
  }

  // What it refuses is named the same way on standard error.
  std::string refusal;
  // The shell sends standard error where standard output goes, so that the refusal can be
  // captured. Passing the program as $0 and the rest as $@ hands over the raw bytes without
  // quoting them. 0xC3 opens a two-byte UTF-8 character that never ends.
  EXPECT_NE(RunProgram({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", testing::ToolFolder() + "make-dvdvr", "--out",
                        folder.File("refused"), "--size", "\x1B[2J\xC3"},
                       &refusal),
            0);
  // Compares the first line only, since the hint about --help follows on the second.
  EXPECT_EQ(refusal.substr(0, refusal.find('\n')), "make-dvdvr: unknown size \"\\x1B[2J\\xC3\"");
}

TEST(MakeDvdvrTest, RefusesWhatItCannotMake) {
  struct Case {
    const char* purpose;
    // Appended to a short command that works by itself, so the refusal comes from these. Three
    // pieces from VR_MOVIE.VR8, for instance, would need a digit after 9, and sector 100000 lies
    // some 200 MB in, far past half a second of video.
    std::vector<std::string> args;
  } cases[] = {
      {"piece name without room for its pieces", {"--pieces", "3", "--piece-name", "VR_MOVIE.VR8"}},
      {"piece name ending in a letter", {"--pieces", "2", "--piece-name", "VR_MOVIE.VRO"}},
      {"split beyond the end", {"--split-at", "100000"}},
      {"damage beyond the end", {"--damage", "100000"}},
      {"management information past the first image piece", {"--image", "DISC.I01", "--image-split-at", "10"}},
      {"unknown picture size", {"--size", "640x480"}},
      {"clock step at a VOBU the recording does not have", {"--recording", "0.5:idle=0.5@40"}},
      {"idle of no time", {"--recording", "2:idle=0"}},
      {"recording without a length", {"--recording", ":1,2"}},
      {"unknown option", {"--colour", "red"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> argv = {testing::ToolFolder() + "make-dvdvr", "--out", folder.path(),
                                     "--recording", "0.5", "--size", "352x240"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string report;
    EXPECT_NE(RunProgram(argv, &report), 0) << c.purpose;
    // The report is printed only after everything has been made, so a refusal must leave standard
    // output empty.
    EXPECT_EQ(report, "") << c.purpose;
  }
}

}  // namespace
}  // namespace kestrel::tools
