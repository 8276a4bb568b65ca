// The VOB stream builder on program streams made here pack by pack, where
// every clock value and packet sits exactly where a case needs it: the
// discontinuity threshold, reference end addresses, inherited entry points,
// the time map, cell times, the cell limit, and what a failed run leaves
// open.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/nav_pack_layout.h"
#include "authoring/small_file_system.h"
#include "authoring/vob_builder.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/program_stream.h"
#include "dvdvr/recording_info.h"
#include "platform/files.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

using platform::MessageAnswer;
using testing::BigEndian16;
using testing::BigEndian32;
using testing::ScriptedUserInterface;
using testing::TempFolder;
namespace fs = std::filesystem;

constexpr uint32_t kTenth = 9000;         // 0.1 s in 90 kHz ticks
constexpr uint32_t kHalfSecond = 45000;   // 0.5 s
constexpr uint32_t kStreamStart = 900000; // SCR of the first pack (10 s)

// A program stream of 2048-byte packs, built one pack at a time.
class Stream {
 public:
  // VOBU start as a recorder writes it: pack header, system header, and the
  // recorder's data packet (private stream 2) filling the sector.
  size_t VobuStart(uint32_t scr, uint32_t extension = 0) {
    uint8_t* p = NewPack(scr, extension);
    static constexpr uint8_t kSystemHeader[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4,
                                                0xE1, 0x04, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xB8,
                                                0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::memcpy(p + 14, kSystemHeader, sizeof kSystemHeader);
    Packet(p + 14 + sizeof kSystemHeader, pes_packet::kPrivateStream2);
    std::memset(p + 44, 0x5C, kSectorBytes - 44);  // real-time data the builder replaces
    return Last();
  }
  // A video packet of stream `id`, with a PTS when asked (0.25 s after the
  // SCR unless `ptsValue` says otherwise); the first video packet of the
  // stream begins with a 720 x 480 sequence header (25 fps 720 x 576 with
  // `pal`).
  size_t Video(uint32_t scr, bool pts, uint8_t id = pes_packet::kFirstVideoStream,
               std::optional<uint32_t> ptsValue = std::nullopt) {
    uint8_t* p = NewPack(scr, 0);
    uint8_t* pes = p + pack_header::kBytes;
    Packet(pes, id);
    pes[pes_packet::kFlags] = 0x81;
    if (pts) {
      pes[pes_packet::kPtsDtsFlags] = 0x80;
      pes[pes_packet::kHeaderDataLength] = 5;
      const uint32_t v = ptsValue.value_or(scr + 22500);
      uint8_t* t = pes + pes_packet::kFixedHeaderBytes;
      t[0] = static_cast<uint8_t>(0x21 | ((v >> 29) & 0x06));
      t[1] = static_cast<uint8_t>(v >> 22);
      t[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
      t[3] = static_cast<uint8_t>(v >> 7);
      t[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
    }
    uint8_t* payload = pes + pes_packet::kFixedHeaderBytes + pes[pes_packet::kHeaderDataLength];
    if (autoSequenceHeader && !sequenceHeaderWritten_ && id == pes_packet::kFirstVideoStream) {
      static constexpr uint8_t kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24};
      static constexpr uint8_t kPalSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23};
      std::memcpy(payload, pal ? kPalSequenceHeader : kSequenceHeader, sizeof kSequenceHeader);
      sequenceHeaderWritten_ = true;
    }
    return Last();
  }
  // A video packet of stream 0xE0 whose sequence header (start code and
  // picture size) begins at byte `at` of the sector.
  size_t SequenceHeader(uint32_t scr, size_t at, int width, int height) {
    uint8_t* p = NewPack(scr, 0);
    Packet(p + pack_header::kBytes, pes_packet::kFirstVideoStream);
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4), uint8_t((width << 4) | (height >> 8)),
                              uint8_t(height)};
    std::memcpy(p + at, header, sizeof header);
    return Last();
  }
  size_t Audio(uint32_t scr) {
    Packet(NewPack(scr, 0) + pack_header::kBytes, pes_packet::kFirstAudioStream);
    return Last();
  }
  size_t Damaged() {
    bytes_.resize(bytes_.size() + kSectorBytes, 0x47);
    return Last();
  }
  // A VOBU of `packs` sectors: its start at `scr`, then audio and video
  // packets (without PTS) one tenth of a second apart. Returns the SCR of
  // its last pack.
  uint32_t PlainVobu(uint32_t scr, int packs = 5) {
    VobuStart(scr);
    for (int i = 1; i < packs; ++i) {
      scr += kTenth;
      if (i % 2) Video(scr, i == 1); else Audio(scr);
    }
    return scr;
  }

  bool autoSequenceHeader = true;  // the first video packet carries 720 x 480
  bool pal = false;                // ... or 720 x 576 at 25 fps

  size_t sectors() const { return bytes_.size() / kSectorBytes; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint8_t* NewPack(uint32_t scr, uint32_t extension) {
    bytes_.resize(bytes_.size() + kSectorBytes, 0);
    uint8_t* p = bytes_.data() + bytes_.size() - kSectorBytes;
    std::memcpy(p, kPackStartCode, 4);
    WritePackScr(p, scr, extension);
    p[10] = 0x01;
    p[11] = 0x89;
    p[12] = 0xC3;
    p[13] = 0xF8;  // no stuffing
    return p;
  }
  // A PES packet header filling the sector from `pes` on.
  static void Packet(uint8_t* pes, uint8_t id) {
    pes[0] = 0x00;
    pes[1] = 0x00;
    pes[2] = 0x01;
    pes[pes_packet::kStreamId] = id;
    PutBE16(pes + pes_packet::kPacketLength, static_cast<uint16_t>(kSectorBytes - 6 - 14));
  }
  size_t Last() const { return sectors() - 1; }

  std::vector<uint8_t> bytes_;
  bool sequenceHeaderWritten_ = false;
};

// Open file descriptors of this process.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A conversion of one synthetic stream, set up as the driver sets it up.
struct StreamRun : testing::BuilderJobSetup {
  std::string input = folder.File("VR_MOVIE.VRO");
  int descriptorsBefore = 0;

  StreamRun() { fs::create_directories(out); }

  ConversionResult Convert(const Stream& stream) {
    EXPECT_TRUE(testing::WriteWholeFile(input, stream.bytes().data(), stream.bytes().size()));
    EXPECT_TRUE(SetPath(settings.inputPath, input));
    EXPECT_TRUE(SetPath(settings.outputFolder, out));
    conversion.progress = ConversionProgress{};
    conversion.progress.sectorsToConvert = static_cast<int32_t>(stream.sectors());
    descriptorsBefore = OpenDescriptors();
    const ConversionResult result = RunBuilder(platform::Rect{10, 10, 210, 30});
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "files left open by result " << int(result);
    return result;
  }

  TitleTables& tables() { return *conversion.tables; }
  TitleLayout& title(int t = 0) { return conversion.tables->titles[static_cast<size_t>(t)]; }
  std::vector<uint8_t> TitleBytes(int t = 0) const { return testing::TitleSectors(out, t + 1); }
};

const uint8_t* SectorOf(const std::vector<uint8_t>& bytes, size_t sector) {
  return bytes.data() + sector * kSectorBytes;
}

// The first sector of `output` that differs from the input at `input`
// (navigation packs keep only the input's pack header), or -1.
long FirstDifferentSector(const uint8_t* input, const std::vector<uint8_t>& output) {
  for (size_t o = 0; o < output.size(); o += kSectorBytes) {
    const size_t compared = testing::StartsVobu(&output[o]) ? pack_header::kBytes : kSectorBytes;
    if (!std::equal(&output[o], &output[o] + compared, input + o)) return long(o / kSectorBytes);
  }
  return -1;
}

// ---------------------------------------------------------------------------

// A step of up to 150 ms (13,589 ticks) from the last pack to a VOBU start
// continues the cell; 13,590 ticks or any step backward start a new VOB id,
// unless the step is forward and the video after it runs on: its first PTS
// at most 13,589 ticks after (or before) the highest one before it (the
// multiplexer idled).
TEST(StreamDiscontinuityTest, StepsAboveOneHundredFiftyMillisecondsOrBackward) {
  struct Case {
    uint32_t step;
    bool discontinuity;
    std::optional<int32_t> ptsGap{};  // none: the PTS moves with the SCR
  };
  for (const Case c : {Case{13500, false}, Case{13589, false}, Case{13590, true}, Case{0xFFFFFFFFu, true},
                       Case{0xFFFF0000u, true}, Case{44000, false, 3600}, Case{44000, false, 13589},
                       Case{44000, true, 13590}, Case{44000, false, -3600}, Case{44000, false, -13589},
                       Case{44000, true, -13590}, Case{0xFFFF0000u, true, 3600}}) {
    SCOPED_TRACE("step " + std::to_string(c.step) + ", PTS gap " +
                 (c.ptsGap ? std::to_string(*c.ptsGap) : std::string("as the SCR")));
    Stream stream;
    const uint32_t last = stream.PlainVobu(kStreamStart);
    const uint32_t second = last + c.step;
    const size_t secondNav = stream.sectors();
    stream.VobuStart(second);
    // PlainVobu's one PTS is that of its first video packet, 0.1 s in.
    const uint32_t highestPts = kStreamStart + kTenth + 22500;
    stream.Video(second + kTenth, true, pes_packet::kFirstVideoStream,
                 c.ptsGap ? std::optional<uint32_t>(highestPts + uint32_t(*c.ptsGap)) : std::nullopt);
    StreamRun run;
    ASSERT_EQ(run.Convert(stream), ResultOk);

    const std::vector<uint8_t> bytes = run.TitleBytes();
    ASSERT_EQ(bytes.size(), stream.bytes().size());
    const uint8_t* first = SectorOf(bytes, 0);
    const uint8_t* nav = SectorOf(bytes, secondNav);
    EXPECT_EQ(run.title().cellTotal, c.discontinuity ? 2 : 1);
    EXPECT_EQ(nav[nav_pack::kDiscontinuityMarker] == 0x5A && nav[nav_pack::kDiscontinuityMarker + 1] == 0xA5,
              c.discontinuity);
    EXPECT_EQ(BigEndian16(nav + nav_pack::kVobuVobIdn), c.discontinuity ? 2 : 1);
    EXPECT_EQ(BigEndian16(nav + nav_pack::kVobuCIdn), 1);
    // Without pictures to go by, a VOBU lasts as long as its packs: to the
    // next VOBU, or before a discontinuity to its own last pack.
    const uint32_t endPtm = (c.discontinuity ? last : second) + 22500;
    EXPECT_EQ(BigEndian32(first + nav_pack::kVobuEPtm), endPtm);
    // VOB_V_E_PTM: the end of the VOB, which runs on to the second VOBU's
    // last pack unless the second VOBU begins a VOB of its own.
    EXPECT_EQ(BigEndian32(first + nav_pack::kVobVEPtm), c.discontinuity ? endPtm : second + kTenth + 22500);
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobVSPtm), (c.discontinuity ? second : kStreamStart) + 22500);
    if (c.discontinuity) {
      EXPECT_EQ(run.title().cells[1].startKind, CellStart::kDiscontinuity);
      EXPECT_EQ(run.title().cells[1].firstSector, int32_t(secondNav));
      EXPECT_EQ(run.title().cells[0].lastSector, int32_t(secondNav) - 1);
    }
  }
}

// The first, second and third reference end addresses are the 2nd, 5th and
// 8th packet of video stream 0xE0 carrying a PTS, counted from the VOBU's
// navigation pack; packets without PTS and of other streams do not count.
TEST(StreamReferenceEndTest, SecondFifthAndEighthPtsVideoPacket) {
  struct Vobu {
    int ptsPackets;
    size_t nav = 0;
    std::vector<uint32_t> ptsAt;  // sectors after the navigation pack
  };
  std::vector<Vobu> vobus;
  for (int count : {0, 1, 2, 4, 5, 7, 8, 9}) vobus.push_back(Vobu{count, 0, {}});
  Stream stream;
  uint32_t scr = kStreamStart;
  for (Vobu& v : vobus) {
    v.nav = stream.VobuStart(scr);
    for (int i = 0; i < v.ptsPackets; ++i) {
      scr += 300;
      stream.Video(scr, false);  // no PTS: not counted
      scr += 300;
      stream.Video(scr, true, 0xE1);  // another video stream: not counted
      scr += 300;
      stream.Audio(scr);
      scr += 300;
      v.ptsAt.push_back(static_cast<uint32_t>(stream.Video(scr, true) - v.nav));
    }
    scr += 300;
    stream.Damaged();
    stream.Audio(scr);
    scr += 300;
  }
  StreamRun run;
  run.ui.answers.push_back(MessageAnswer::Yes);  // the damaged sectors stay in their VOBUs
  ASSERT_EQ(run.Convert(stream), ResultOk);
  EXPECT_EQ(run.conversion.progress.damagedPackCount, int32_t(vobus.size()));
  ASSERT_EQ(run.tables().vobuTotal, int32_t(vobus.size()));
  const std::vector<uint8_t> bytes = run.TitleBytes();
  for (const Vobu& v : vobus) {
    SCOPED_TRACE(std::to_string(v.ptsPackets) + " PTS video packets");
    const uint8_t* nav = SectorOf(bytes, v.nav);
    auto want = [&](size_t packet) { return packet < v.ptsAt.size() ? v.ptsAt[packet] : 0u; };
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu1stRefEa), want(1));
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu2ndRefEa), want(4));
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu3rdRefEa), want(7));
  }
}

// Inherited entry points: a VOBU takes an entry point that lies at or before
// it, or less than 0.25 s after it; one VOBU takes at most one.
TEST(StreamEntryPointTest, VobuTakesEntryPointsUpToAQuarterSecondAhead) {
  struct Case {
    const char* name;
    std::vector<double> entries;  // seconds after the recording's start
    std::vector<int> chapterVobus;
  };
  const Case cases[] = {
      {"0.2 s after a VOBU start", {1.7}, {0, 3}},
      {"0.25 s after", {1.75}, {0, 4}},
      {"0.3 s after", {1.8}, {0, 4}},
      {"at the VOBU start", {1.5}, {0, 3}},
      {"two in one VOBU", {1.6, 1.7}, {0, 3, 4}},
      {"beyond the last VOBU", {9.5}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream;
    std::vector<size_t> navs;
    uint32_t scr = kStreamStart;
    for (int v = 0; v < 8; ++v, scr += kHalfSecond) {
      navs.push_back(stream.sectors());
      stream.PlainVobu(scr);
    }
    StreamRun run;
    run.settings.chapterMode = 0;
    RecordingInfo& info = *run.recording;
    info.programCount = 1;
    info.cellCount = 1;
    const uint32_t recordingStart = 123456;  // the recorder's own time base
    info.entryTimes[0][0] = recordingStart;
    for (double e : c.entries) {
      info.entryTimes[0][static_cast<size_t>(++info.entryCount[0])] = recordingStart + uint32_t(e * 90000 + 0.5);
    }
    info.entryCount[0] += 1;
    ASSERT_EQ(run.Convert(stream), ResultOk);

    std::vector<int> chapters;
    for (int32_t cell = 0; cell < run.title().cellTotal; ++cell) {
      const CellEntry& entry = run.title().cells[static_cast<size_t>(cell)];
      EXPECT_EQ(entry.chapterStart, 1);
      for (size_t v = 0; v < navs.size(); ++v) {
        if (navs[v] == size_t(entry.firstSector)) chapters.push_back(int(v));
      }
    }
    EXPECT_EQ(chapters, c.chapterVobus);
    EXPECT_EQ(run.title().chapterTotal, int32_t(c.chapterVobus.size()));
  }
}

// VOBUs without pictures last as long as their packs. A time map entry
// every 3 s of the title names the VOBU shown then; bit 31 marks an entry in
// another cell than the entry before (never the first). A cell of 4.96 s
// plays 00:00:04 and 29 frames, the nearest thirtieth.
TEST(StreamTimeMapTest, EveryThreeSecondsWithCellMarksAndCellTimes) {
  Stream stream;
  std::vector<size_t> navs;
  uint32_t scr = kStreamStart;
  uint32_t last = 0;
  for (int v = 0; v < 22; ++v) {
    if (v == 10) scr = last + 90000;  // a jump of one second starts cell 2
    navs.push_back(stream.sectors());
    last = stream.PlainVobu(scr);
    if (v == 9) {
      last = kStreamStart + 446400;  // cell 1 ends 4.96 s after its start
      stream.Audio(last);
    }
    scr += kHalfSecond;
  }
  StreamRun run;
  ASSERT_EQ(run.Convert(stream), ResultOk);
  ASSERT_EQ(run.title().cellTotal, 2);
  const std::vector<uint32_t> timeMap(run.tables().timeMap.begin(),
                                      run.tables().timeMap.begin() + run.tables().timeMapTotal);
  // VOBU 6 is shown from 3.0 s; cell 2 from 4.96 s, so that 6 s and 9 s
  // fall into VOBUs 12 and 18. The jump into cell 2 is not counted.
  EXPECT_EQ(timeMap, (std::vector<uint32_t>{uint32_t(navs[6]), 0x80000000u | uint32_t(navs[12]),
                                            uint32_t(navs[18])}));

  const CellEntry& first = run.title().cells[0];
  EXPECT_EQ(first.presentationTicks, 446400u);
  EXPECT_EQ(first.cellPlaybackTime, (TimeCode{0x00, 0x00, 0x04, 0xE9}));
  // Cell 2: 5.9 s, ending at 10.86 s of the title (10 s and 26 frames).
  EXPECT_EQ(run.title().cells[1].cellPlaybackTime, (TimeCode{0x00, 0x00, 0x05, 0xE7}));
  EXPECT_EQ(run.title().titlePlaybackTime, (TimeCode{0x00, 0x00, 0x10, 0xE6}));
}

// Time codes count frames at the rate of the television system that the
// first sequence header names, with its frame-rate code: C_ELTM and E_ELTM
// of the navigation packs, the cell and title playback times; the title set
// and the volume declare the system in their video attributes.
TEST(StreamTimeCodeTest, FramesAtTheRateOfTheTelevisionSystem) {
  struct Case {
    const char* name;
    bool pal;
    TimeCode fifthVobuEltm;  // 2.5 s in
    TimeCode cellTime;       // 3.9 s of packs
    uint8_t videoAttribute;
  };
  const Case cases[] = {
      {"525/60", false, {0x00, 0x00, 0x02, 0xD5}, {0x00, 0x00, 0x03, 0xE7}, 0x43},  // 15 frames; 27 frames
      {"625/50", true, {0x00, 0x00, 0x02, 0x53}, {0x00, 0x00, 0x03, 0x63}, 0x53},   // 12.5 frames; 22.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream;
    stream.pal = c.pal;
    std::vector<size_t> navs;
    for (int v = 0; v < 8; ++v) {
      navs.push_back(stream.sectors());
      stream.PlainVobu(kStreamStart + uint32_t(v) * kHalfSecond);
    }
    StreamRun run;
    ASSERT_EQ(run.Convert(stream), ResultOk);
    EXPECT_EQ(run.title().videoStandard, c.pal ? VideoStandard::k625_50 : VideoStandard::k525_60);
    const std::vector<uint8_t> bytes = run.TitleBytes();
    const uint8_t* nav = SectorOf(bytes, navs[5]);
    EXPECT_EQ(TimeCode(std::to_array({nav[nav_pack::kCEltm], nav[nav_pack::kCEltm + 1], nav[nav_pack::kCEltm + 2],
                                      nav[nav_pack::kCEltm + 3]})),
              c.fifthVobuEltm);
    EXPECT_EQ(0, std::memcmp(nav + nav_pack::kEEltm, nav + nav_pack::kCEltm, 4));
    ASSERT_EQ(run.title().cellTotal, 1);
    EXPECT_EQ(run.title().cells[0].cellPlaybackTime, c.cellTime);
    EXPECT_EQ(run.title().titlePlaybackTime, c.cellTime);

    const std::vector<uint8_t> vts = testing::FileContents(run.out + "VTS_01_0.IFO");
    const std::vector<uint8_t> vmg = testing::FileContents(run.out + "VIDEO_TS.IFO");
    ASSERT_GE(vts.size(), 3 * kSectorBytes);
    ASSERT_GE(vmg.size(), 3 * kSectorBytes);
    EXPECT_EQ(vts[0x100], c.videoAttribute) << "VTSM_V_ATR";
    EXPECT_EQ(vts[0x200], c.videoAttribute) << "VTS_V_ATR";
    const size_t pgc = BigEndian32(&vts[0xCC]) * kSectorBytes + 16;
    EXPECT_EQ(0, std::memcmp(&vts[pgc + 4], c.cellTime.data(), 4)) << "PGC_PB_TM";
    const size_t cellPlayback = pgc + BigEndian16(&vts[pgc + 0xE8]);
    EXPECT_EQ(0, std::memcmp(&vts[cellPlayback + 4], c.cellTime.data(), 4)) << "C_PBTM";
    EXPECT_EQ(vmg[0x100], c.videoAttribute) << "VMGM_V_ATR";
    const size_t menuChain = BigEndian32(&vmg[0xC8]) * kSectorBytes + 32;
    EXPECT_EQ(vmg[menuChain + 7], c.pal ? 0x40 : 0xC0) << "menu PGC_PB_TM frame-rate code";
  }
}

// Two recordings of three VOBUs each, the second starting after a jump of
// one second; a damaged sector in the second VOBU when asked.
Stream TwoRecordings(bool damaged = false) {
  Stream stream;
  uint32_t scr = kStreamStart;
  for (int v = 0; v < 6; ++v) {
    if (v == 3) scr += 90000;
    stream.PlainVobu(scr);
    if (v == 1 && damaged) stream.Damaged();
    scr += kHalfSecond;
  }
  return stream;
}

// Every failure returns its result with the input and the VOB file closed
// (StreamRun checks the process's open files after each run) and leaves
// behind what it should.
TEST(StreamFailureTest, EachFailureClosesItsFiles) {
  struct Case {
    const char* name;
    bool multipleTitles;
    ConversionResult result;
    std::function<void(StreamRun&)> setUp;
    bool damaged = false;
  };
  auto blockWith = [](const char* name) {
    return [name](StreamRun& run) { fs::create_directories(run.out + name); };
  };
  const Case cases[] = {
      {"output folder gone", false, ResultCreateFailed, [](StreamRun& run) { fs::remove_all(run.out); }},
      {"second title's VOB file", true, ResultCreateFailed, blockWith("VTS_02_1.VOB")},
      {"damaged pack answered No", false, ResultDamagedStream, [](StreamRun&) {}, true},
      {"progress window closed", true, ResultAborted,
       [](StreamRun& run) {
         run.ui.onDispatch = [&run](int) {
           if (run.ui.closeProgressWindow) run.ui.closeProgressWindow();
         };
       }},
      {"title set information at the split", true, ResultVtsInfoFailed, blockWith("VTS_01_0.IFO")},
      {"title set information at the end", false, ResultVtsInfoFailed, blockWith("VTS_01_0.IFO")},
      {"work file", true, ResultWorkWriteFailed,
       [](StreamRun& run) { run.paths.workFolder = run.folder.File("missing/"); }},
      {"volume information", false, ResultVmgInfoFailed, blockWith("VIDEO_TS.IFO")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRun run;
    run.settings.multipleTitles = c.multipleTitles ? 1 : 0;
    c.setUp(run);
    EXPECT_EQ(run.Convert(TwoRecordings(c.damaged)), c.result);
    if (c.result == ResultCreateFailed && c.multipleTitles) {
      EXPECT_TRUE(fs::exists(run.out + "VTS_01_0.IFO")) << "the first title was finished";
    }
  }
}

// Writes that fail for real on a full file system: a VOB file at the end of
// the input or at a split, and the pointer pass of a title that is split off
// (the rest of the stream then stays in the work file).
class StreamFullDiskTest : public testing::SmallFileSystem {};

TEST_F(StreamFullDiskTest, ShortWritesCloseTheirFiles) {
  struct Case {
    const char* name;
    bool multipleTitles;
    int firstRecordingVobus;
    ConversionResult result;
    bool fillDuringPointerPass = false;
  };
  const Case cases[] = {
      {"VOB file at the end", false, 40, ResultVobWriteFailed},
      {"VOB file at the split", true, 40, ResultVobWriteFailed},
      {"pointer pass at the split", true, 3, ResultPointerUpdateFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(mountPoint_)) fs::remove_all(entry.path());
    Stream stream;
    uint32_t scr = kStreamStart;
    for (int v = 0; v < c.firstRecordingVobus + 3; ++v) {
      if (v == c.firstRecordingVobus) scr += 90000;
      stream.PlainVobu(scr);
      scr += kHalfSecond;
    }
    StreamRun run;
    run.out = mountPoint_;
    if (c.fillDuringPointerPass) {
      run.ui.onDispatch = [&](int) {
        const std::vector<std::string>& captions = run.ui.progressCaptions;
        if (captions.empty() || captions.back() != kCaptionUpdatingPointers || fs::exists(mountPoint_ + "fill")) return;
        fs::resize_file(run.out + "VTS_01_1.VOB", 0);
        FillUp();
      };
    }
    run.settings.multipleTitles = c.multipleTitles ? 1 : 0;
    EXPECT_EQ(run.Convert(stream), c.result);
    // The work file goes with the run, however the run ended.
    EXPECT_TRUE(platform::ListFolder(run.paths.workFolder.c_str(), kWorkFilePattern).empty());
  }
}

// A title takes 255 cells; the 256th returns 100 (here every VOBU starts
// after a jump, so each begins a cell of its own).
TEST(StreamCellLimitTest, TwoHundredFiftySixthCellStops) {
  for (const int vobus : {255, 256}) {
    SCOPED_TRACE(std::to_string(vobus) + " VOBUs");
    Stream stream;
    uint32_t scr = kStreamStart;
    for (int v = 0; v < vobus; ++v) scr = stream.PlainVobu(scr, 2) + 20000;
    StreamRun run;
    const ConversionResult result = run.Convert(stream);
    if (vobus == 255) {
      ASSERT_EQ(result, ResultOk);
      EXPECT_EQ(run.title().cellTotal, 255);
      EXPECT_EQ(run.title().cells[254].startKind, CellStart::kDiscontinuity);
      EXPECT_EQ(BigEndian16(SectorOf(run.TitleBytes(), 2 * 254) + nav_pack::kVobuVobIdn), 255);
    } else {
      EXPECT_EQ(result, ResultTooManyCells);
      EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
    }
  }
}

// A title's picture size comes from the first sequence header that starts
// at byte 18 to 511 of a packet of stream 0xE0, found from a VOBU start on to
// the end of the stretch: here in the second 16 MiB stretch of title 1, and
// in title 2 after one that starts too late in its packet.
TEST(StreamPictureSizeTest, FirstSequenceHeaderOfEachTitle) {
  Stream stream;
  stream.autoSequenceHeader = false;
  uint32_t scr = kStreamStart;
  for (int v = 0; v < 1700; ++v, scr += kHalfSecond) {
    const uint32_t last = stream.PlainVobu(scr);
    if (v == 1690) stream.SequenceHeader(last + 1000, 511, 352, 240);  // sector 8,455
    if (v == 1695) stream.SequenceHeader(last + 1000, 40, 704, 480);
  }
  scr += 90000;
  for (int v = 0; v < 4; ++v, scr += kHalfSecond) {
    const uint32_t last = stream.PlainVobu(scr);
    if (v == 1) stream.SequenceHeader(last + 1000, 512, 352, 480);  // too late in the packet
    if (v == 2) stream.SequenceHeader(last + 1000, 18, 720, 576);
  }
  StreamRun run;
  run.settings.multipleTitles = 1;
  ASSERT_EQ(run.Convert(stream), ResultOk);
  EXPECT_EQ(run.tables().titleTotal, 2);
  EXPECT_EQ(run.title(0).pictureWidth, 352);
  EXPECT_EQ(run.title(0).pictureHeight, 240);
  EXPECT_EQ(run.title(1).pictureWidth, 720);
  EXPECT_EQ(run.title(1).pictureHeight, 576);
}

// Sectors in front of the first VOBU start belong to no title: they are
// counted as done but neither numbered nor written. An input without any
// VOBU start has nothing to author and ends with 3, writing nothing.
TEST(StreamLeadingSectorsTest, DroppedBeforeTheFirstVobuStart) {
  {
    Stream stream;
    stream.Audio(kStreamStart - 3 * kTenth);
    stream.Damaged();
    stream.Video(kStreamStart - kTenth, true);
    const size_t first = stream.sectors();
    uint32_t scr = kStreamStart;
    for (int v = 0; v < 3; ++v, scr += kHalfSecond) stream.PlainVobu(scr);
    StreamRun run;
    run.ui.answers.push_back(MessageAnswer::Yes);
    ASSERT_EQ(run.Convert(stream), ResultOk);
    EXPECT_EQ(run.conversion.progress.damagedPackCount, 1);
    EXPECT_EQ(run.conversion.progress.sectorsDone, int32_t(stream.sectors()));
    const std::vector<uint8_t> bytes = run.TitleBytes();
    ASSERT_EQ(bytes.size(), (stream.sectors() - first) * kSectorBytes);
    EXPECT_EQ(FirstDifferentSector(stream.bytes().data() + first * kSectorBytes, bytes), -1);
    EXPECT_EQ(BigEndian32(SectorOf(bytes, 0) + nav_pack::kDsiNvPckLbn), 0u);
    EXPECT_EQ(run.title().cells[1].firstSector, 15);
    EXPECT_EQ(run.tables().vobus[0].navSector, 0);
  }
  {
    Stream stream;
    for (int i = 0; i < 20; ++i) stream.Audio(kStreamStart + uint32_t(i) * kTenth);
    StreamRun run;
    EXPECT_EQ(run.Convert(stream), ResultDamagedStream);
    EXPECT_TRUE(fs::is_empty(run.out));
  }
}

std::array<int32_t, 4> Edges(const platform::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The bar is drawn at every navigation pack: a black frame, the share of
// sectors done in blue (rounded to the pixel) and the rest in white.
TEST(StreamProgressBarTest, DrawnAtEveryNavigationPack) {
  Stream stream;
  std::vector<size_t> navs;
  uint32_t scr = kStreamStart;
  for (int v = 0; v < 7; ++v, scr += kHalfSecond) {
    navs.push_back(stream.sectors());
    stream.PlainVobu(scr, 3 + v % 3);
  }
  StreamRun run;
  ASSERT_EQ(run.Convert(stream), ResultOk);
  constexpr platform::Rgb kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
  std::vector<testing::RecordedFill> builderFills;
  for (const testing::RecordedFill& fill : run.ui.fills) {
    if (fill.pen == kBlue || fill.pen == kWhite || fill.pen == kBlack) builderFills.push_back(fill);
  }
  ASSERT_GE(builderFills.size(), 3 * navs.size());
  const double total = double(stream.sectors());
  for (size_t v = 0; v < navs.size(); ++v) {
    SCOPED_TRACE("navigation pack " + std::to_string(v));
    const int32_t x = 11 + int32_t(198 * double(navs[v]) / total + 0.5);
    const testing::RecordedFill* f = &builderFills[3 * v];
    EXPECT_EQ(Edges(f[0].rect), (std::array<int32_t, 4>{10, 10, 210, 30}));
    EXPECT_TRUE(f[0].pen == kBlack);
    EXPECT_EQ(Edges(f[1].rect), (std::array<int32_t, 4>{11, 11, x, 29}));
    EXPECT_TRUE(f[1].brush == kBlue);
    EXPECT_EQ(Edges(f[2].rect), (std::array<int32_t, 4>{x, 11, 209, 29}));
    EXPECT_TRUE(f[2].brush == kWhite);
  }
}

// Three recordings as three titles: each title's VOB file holds its own
// stretch of the stream from its first navigation pack, titleTotal is 3, and
// the VOBU list holds the last title's VOBUs only.
TEST(StreamTitlesTest, ThreeRecordingsThreeTitles) {
  Stream stream;
  std::vector<std::vector<size_t>> navs(3);
  uint32_t scr = kStreamStart;
  const int vobus[3] = {4, 2, 3};
  for (int t = 0; t < 3; ++t) {
    for (int v = 0; v < vobus[t]; ++v, scr += kHalfSecond) {
      navs[size_t(t)].push_back(stream.sectors());
      stream.PlainVobu(scr);
    }
    scr -= 2 * 90000;  // the next recording starts with an earlier clock
  }
  StreamRun run;
  run.settings.multipleTitles = 1;
  ASSERT_EQ(run.Convert(stream), ResultOk);
  EXPECT_EQ(run.tables().titleTotal, 3);
  std::vector<uint8_t> joined;
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    const std::vector<uint8_t> bytes = run.TitleBytes(t);
    EXPECT_EQ(bytes.size(), size_t(vobus[t]) * 5 * kSectorBytes);
    EXPECT_EQ(run.title(t).cellTotal, 1);
    EXPECT_EQ(run.title(t).cells[1].firstSector, vobus[t] * 5);
    EXPECT_EQ(run.title(t).pictureWidth, t == 0 ? 720 : 0) << "only the first title has a sequence header";
    EXPECT_EQ(BigEndian32(SectorOf(bytes, 0) + nav_pack::kDsiNvPckLbn), 0u);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  ASSERT_EQ(joined.size(), stream.bytes().size());
  EXPECT_EQ(FirstDifferentSector(stream.bytes().data(), joined), -1);
  ASSERT_EQ(run.tables().vobuTotal, 3);
  for (int32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(run.tables().vobus[size_t(v)].navSector, int32_t(navs[2][size_t(v)] - navs[2][0]));
    EXPECT_EQ(run.tables().vobus[size_t(v)].cellNumber, 1);
    EXPECT_EQ(run.tables().vobus[size_t(v)].vobFile, 1);
  }
  EXPECT_TRUE(platform::ListFolder(run.paths.workFolder.c_str(), kWorkFilePattern).empty());
}

// Title sets run from 01 to 99: a hundredth recording stays in title 99 as
// a cell with a VOB id of its own.
TEST(StreamTitlesTest, NinetyNineTitleSetsAtMost) {
  Stream stream;
  uint32_t scr = kStreamStart;
  for (int r = 0; r < 100; ++r) scr = stream.PlainVobu(scr, 2) + 90000;
  StreamRun run;
  run.settings.multipleTitles = 1;
  ASSERT_EQ(run.Convert(stream), ResultOk);
  EXPECT_EQ(run.tables().titleTotal, 99);
  EXPECT_EQ(run.title(97).cellTotal, 1);
  ASSERT_EQ(run.title(98).cellTotal, 2);
  EXPECT_EQ(run.title(98).cells[1].startKind, CellStart::kDiscontinuity);
  const std::vector<uint8_t> last = run.TitleBytes(98);
  ASSERT_EQ(last.size(), 4 * kSectorBytes);
  EXPECT_EQ(BigEndian16(SectorOf(last, 2) + nav_pack::kVobuVobIdn), 2);
  EXPECT_TRUE(fs::exists(run.out + "VTS_99_0.IFO"));
  EXPECT_FALSE(fs::exists(run.out + "VTS_100_1.VOB"));
}

// A title holds 131,072 VOBUs; the 131,073rd returns 101 with every file
// closed. The VOBUs here are single navigation packs a tenth of a second
// apart (268 MB of stream).
TEST(StreamVobuLimitTest, HundredThirtyOneThousandSeventyThirdVobuStops) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "writes 2 x 268 MB; runs in the normal build";
  Stream stream;
  uint32_t scr = kStreamStart;
  for (int v = 0; v < kVobuRoom + 1; ++v, scr += kTenth) stream.VobuStart(scr);
  StreamRun run;
  EXPECT_EQ(run.Convert(stream), ResultTooManyVobus);
  EXPECT_EQ(run.tables().vobuTotal, kVobuRoom) << "the first 131,072 were recorded";
  EXPECT_EQ(run.tables().vobus[kVobuRoom - 1].navSector, kVobuRoom - 1);
}

}  // namespace
}  // namespace kestrel
