// Volumes with a title menu, played by libdvdnav as a player would: the
// disc starts on the menu, every button lands in its title, the page
// buttons move between pages, and with the return-to-menu method a title's
// end comes back to its page with its button selected. NTSC and PAL; the
// menu pictures are decoded by ffmpeg and kept for a look.
// Before libdvdnav's headers, whose SRI_END_OF_CELL macro (same value) would
// otherwise rewrite the constant's declaration.
#include "authoring/nav_pack_layout.h"

#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/ifo_layout.h"
#include "authoring/ifo_test_support.h"
#include "menu/sub_picture.h"
#include "menu/title_menu.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"
#include "tools/run_program.h"

namespace kestrel::menu {
namespace {

struct MenuVolume {
  testing::BuilderJobSetup run;
  std::string root;  // the folder that holds VIDEO_TS
};

// Converts `count` recordings of `seconds` each into one title each, and
// makes the menu.
void MakeVolume(MenuVolume& v, int count, const std::string& size, int playbackMode, double seconds = 2,
                std::vector<std::pair<std::string, std::string>> labels = {}, const std::string& aspect = "4:3") {
  testing::RecordingRecipe recipe;
  recipe.aspect = aspect;
  recipe.recordings.assign(static_cast<size_t>(count), testing::Part(seconds));
  for (size_t i = 0; i < labels.size() && i < recipe.recordings.size(); ++i) {
    recipe.recordings[i].name = labels[i].first;
    recipe.recordings[i].date = labels[i].second;
  }
  if (!labels.empty()) recipe.programCount = count;
  recipe.size = size;
  const auto made = testing::MakeRecording(recipe, v.run.folder.path());
  ASSERT_TRUE(made);
  v.root = v.run.folder.File("disc/");
  v.run.out = v.root + "VIDEO_TS/";
  std::filesystem::create_directories(v.run.out);
  ASSERT_TRUE(SetPath(v.run.settings.inputPath, made->vro));
  ASSERT_TRUE(SetPath(v.run.settings.outputFolder, v.run.out));
  v.run.settings.multipleTitles = 1;
  v.run.settings.wideAspect = aspect == "16:9" ? 1 : 0;
  v.run.settings.playbackMode = playbackMode;
  v.run.conversion.progress.sectorsToConvert = int32_t(made->totalSectors);
  ASSERT_EQ(v.run.RunBuilder(platform::Rect{0, 0, 100, 10}), ResultOk);
  ASSERT_EQ(v.run.conversion.tables->titleTotal, count);
  ASSERT_EQ(MakeTitleMenu(*v.run.conversion.tables, v.run.settings, v.run.out, TitleMenuRequest{}), 0);
}

// A navigator on the volume, driven block by block.
class Player {
 public:
  explicit Player(const std::string& root) {
    static const dvdnav_logger_cb quiet = {[](void*, dvdnav_logger_level_t, const char*, va_list) {}};
    if (dvdnav_open2(&nav_, nullptr, &quiet, root.c_str()) != DVDNAV_STATUS_OK) nav_ = nullptr;
    if (nav_) dvdnav_set_readahead_flag(nav_, 0);
  }
  ~Player() {
    if (nav_) dvdnav_close(nav_);
  }
  bool ok() const { return nav_ != nullptr; }

  // Plays on until a still menu page is shown; its highlight information.
  std::optional<pci_t> UntilMenu() {
    for (int steps = 0; steps < 200000; ++steps) {
      int32_t event = 0;
      if (!Next(event)) return std::nullopt;
      if (event == DVDNAV_STOP) return std::nullopt;
      if (event == DVDNAV_SPU_STREAM_CHANGE) {
        std::memcpy(&spuStreams, block_, sizeof spuStreams);
      }
      if (event == DVDNAV_STILL_FRAME) {
        if (dvdnav_is_domain_vmgm(nav_)) return *dvdnav_get_current_nav_pci(nav_);
        dvdnav_still_skip(nav_);
      }
    }
    return std::nullopt;
  }
  // Plays on until a title plays; its number (0 when none did).
  int UntilTitle() {
    for (int steps = 0; steps < 200000; ++steps) {
      int32_t event = 0;
      if (!Next(event) || event == DVDNAV_STOP) return 0;
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav_);
      if (event == DVDNAV_CELL_CHANGE && dvdnav_is_domain_vts(nav_)) {
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(nav_, &title, &part);
        return title;
      }
    }
    return 0;
  }
  bool Activate(pci_t& pci, int button) {
    return dvdnav_button_select_and_activate(nav_, &pci, button) == DVDNAV_STATUS_OK;
  }
  bool Right(pci_t& pci) { return dvdnav_right_button_select(nav_, &pci) == DVDNAV_STATUS_OK; }
  bool CallTitleMenu() { return dvdnav_menu_call(nav_, DVD_MENU_Title) == DVDNAV_STATUS_OK; }
  int Highlighted() {
    int32_t button = 0;
    dvdnav_get_current_highlight(nav_, &button);
    return button;
  }
  dvdnav_spu_stream_change_event_t spuStreams{};  // the last change of sub-picture streams

 private:
  bool Next(int32_t& event) {
    int32_t length = 0;
    if (dvdnav_get_next_block(nav_, block_, &event, &length) != DVDNAV_STATUS_OK) {
      ADD_FAILURE() << "dvdnav: " << dvdnav_err_to_string(nav_);
      return false;
    }
    if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav_);
    return true;
  }
  dvdnav_t* nav_ = nullptr;
  uint8_t block_[DVD_VIDEO_LB_LEN];
};

// The title that button `b` (from 1) of a page jumps to, or 0 for a page button.
int TitleOfButton(const pci_t& pci, int b) {
  const uint8_t* c = pci.hli.btnit[b - 1].cmd.bytes;
  return c[0] == 0x30 && c[1] == 0x02 ? c[5] : 0;
}

// Starts the disc, pages on to the page that holds `title` with the page
// buttons, activates its button; the title that then plays.
int PlayFromMenu(const std::string& root, int title) {
  Player player(root);
  EXPECT_TRUE(player.ok());
  if (!player.ok()) return 0;
  std::optional<pci_t> pci = player.UntilMenu();
  for (int pages = 0; pci && pages < 20; ++pages) {
    const int buttons = pci->hli.hl_gi.btn_ns;
    for (int b = 1; b <= buttons; ++b) {
      if (TitleOfButton(*pci, b) == title) {
        if (!player.Activate(*pci, b)) return 0;
        return player.UntilTitle();
      }
    }
    // The last button of a page that has further pages is "next".
    if (TitleOfButton(*pci, buttons) != 0 || !player.Activate(*pci, buttons)) return 0;
    pci = player.UntilMenu();
  }
  return 0;
}

void ExpectEveryButtonPlaysItsTitle(const std::string& root, int titles) {
  for (int t = 1; t <= titles; ++t) EXPECT_EQ(PlayFromMenu(root, t), t) << "title " << t;
}

// Decodes the pictures of VIDEO_TS.VOB (one a page) into PNG files named
// after `name` in the build's screenshot folder; the number decoded.
int DecodeMenuPictures(const std::string& root, const std::string& name) {
  const std::string folder = "screenshots/";
  std::filesystem::create_directories(folder);
  std::string errors;
  const int status = tools::RunProgram({"sh", "-c", "ffmpeg -nostdin -v error -i \"$1\" -y \"$2\" 2>&1", "sh",
                                        root + "VIDEO_TS/VIDEO_TS.VOB", folder + name + "-%d.png"},
                                       &errors);
  EXPECT_EQ(status, 0) << errors;
  int pictures = 0;
  while (std::filesystem::exists(folder + name + "-" + std::to_string(pictures + 1) + ".png")) ++pictures;
  return pictures;
}

// The luma of the first menu picture of VIDEO_TS.VOB as ffmpeg decodes it
// and scales it with `filter` to `width` x `height`, one byte a pixel; with
// a name, also kept as a PNG file in the screenshot folder.
std::string MenuLuma(const std::string& root, const std::string& filter, int width, int height,
                     const std::string& name = "") {
  const std::string vob = root + "VIDEO_TS/VIDEO_TS.VOB";
  if (!name.empty()) {
    std::filesystem::create_directories("screenshots");
    tools::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", vob, "-frames:v", "1", "-vf", filter, "-y",
                       "screenshots/" + name + ".png"});
  }
  std::string luma;
  tools::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", vob, "-frames:v", "1", "-vf", filter + ",format=gray",
                     "-f", "rawvideo", "-"},
                    &luma);
  EXPECT_EQ(luma.size(), size_t(width) * size_t(height)) << filter;
  luma.resize(size_t(width) * size_t(height));
  return luma;
}

struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// The bounding box of the pixels brighter than text's half-way in rows
// [y0, y1) and columns [x0, x1).
Extent BrightExtent(const std::string& luma, int width, int x0, int x1, int y0, int y1) {
  Extent e;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (uint8_t(luma[size_t(y) * size_t(width) + size_t(x)]) < 140) continue;
      if (e.left < 0 || x < e.left) e.left = x;
      if (x > e.right) e.right = x;
      if (e.top < 0) e.top = y;
      e.bottom = y;
    }
  }
  return e;
}

// The ink of `words` as the text renderer draws them at `pixelSize` with
// square pixels.
Extent InkOf(TextRenderer& text, const std::string& words, int pixelSize) {
  Canvas canvas = MakeCanvas(1200, 3 * pixelSize, {0, 0, 0});
  text.Draw(canvas, words, 10, 2 * pixelSize, pixelSize, {255, 255, 255}, 1100);
  std::string luma(canvas.rgb.size() / 3, '\0');
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = char(canvas.rgb[3 * i]);
  return BrightExtent(luma, canvas.width, 0, canvas.width, 0, canvas.height);
}

TEST(TitleMenu, ThreeTitlesOnOnePageNtsc) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 3, "720x480", kPlaybackNextTitle));
  Player player(v.root);
  ASSERT_TRUE(player.ok());
  std::optional<pci_t> pci = player.UntilMenu();
  ASSERT_TRUE(pci) << "the disc does not start on a menu";
  EXPECT_EQ(pci->hli.hl_gi.btn_ns, 3);  // three titles, no page buttons
  // A selected button's frame (pattern pixels) shows in palette entry 1
  // (yellow), an activated one in entry 2, both opaque; nothing else shows.
  for (const auto& [mode, colours] : {std::pair{0, 0x001000F0u}, std::pair{1, 0x002000F0u}}) {
    dvdnav_highlight_area_t area{};
    ASSERT_EQ(dvdnav_get_highlight_area(&*pci, 1, mode, &area), DVDNAV_STATUS_OK);
    EXPECT_EQ(area.palette, colours) << "mode " << mode;
    EXPECT_EQ(area.sx, pci->hli.btnit[0].x_start);
    EXPECT_EQ(area.ey, pci->hli.btnit[0].y_end);
  }
  // The title menu key during a title comes back to the menu.
  ASSERT_TRUE(player.Activate(*pci, 2));
  ASSERT_EQ(player.UntilTitle(), 2);
  ASSERT_TRUE(player.CallTitleMenu());
  pci = player.UntilMenu();
  ASSERT_TRUE(pci) << "the title menu key does not show the menu";
  EXPECT_EQ(TitleOfButton(*pci, 1), 1);
  ExpectEveryButtonPlaysItsTitle(v.root, 3);
  EXPECT_EQ(DecodeMenuPictures(v.root, "menu-3-titles-ntsc"), 1);
  testing::ExpectVobsReadCleanly(v.run.out);
}

TEST(TitleMenu, FourteenTitlesOnThreePagesPal) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 14, "720x576", kPlaybackNextTitle));
  ExpectEveryButtonPlaysItsTitle(v.root, 14);
  EXPECT_EQ(DecodeMenuPictures(v.root, "menu-14-titles-pal"), 3);
  std::string probe;
  tools::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height",
                     "-of", "csv=p=0", v.root + "VIDEO_TS/VIDEO_TS.VOB"},
                    &probe);
  EXPECT_EQ(probe.substr(0, 7), "720,576");
}

// With the return-to-menu method a title's end shows the menu page of that
// title with its button selected: title 8 is the second button of page 2.
TEST(TitleMenu, ATitleEndReturnsToItsButton) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 8, "720x480", kPlaybackReturnToMenu, 1));
  ASSERT_EQ(PlayFromMenu(v.root, 8), 8);
  Player player(v.root);
  std::optional<pci_t> pci = player.UntilMenu();
  ASSERT_TRUE(pci);
  ASSERT_TRUE(player.Activate(*pci, pci->hli.hl_gi.btn_ns));  // next page
  pci = player.UntilMenu();
  ASSERT_TRUE(pci);
  // The last page has fewer buttons than the "next" that led to it: its
  // first button is selected, so the arrow keys have one to start from.
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 3);
  EXPECT_EQ(player.Highlighted(), 1);
  EXPECT_TRUE(player.Right(*pci));
  EXPECT_EQ(player.Highlighted(), 2);
  ASSERT_TRUE(player.Activate(*pci, 2));
  ASSERT_EQ(player.UntilTitle(), 8);
  pci = player.UntilMenu();
  ASSERT_TRUE(pci) << "the title's end did not come back to the menu";
  EXPECT_EQ(TitleOfButton(*pci, 1), 7);
  EXPECT_EQ(player.Highlighted(), 2);
}

// The buttons show the names and recording times of VR_MANGR.IFO, whether
// the conversion read it for its chapters or not; without it, or with a cut
// range whose start is not in the input, the titles keep their numbers.
TEST(TitleMenu, NamesAndTimesComeFromTheRecording) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 3, "720x480", kPlaybackNextTitle, 2,
                                     {{"ニュース７", "2026-05-01T2100"}, {"Morning Show", ""}, {"", "2026-12-31T2359"}}));
  const TitleTables& tables = *v.run.conversion.tables;
  const TitleMenuRequest own = ReadMenuTexts(v.run.settings, *v.run.recording, v.run.inputFiles, v.run.conversion);
  EXPECT_EQ(own.names, (std::vector<std::string>{"ニュース７", "Morning Show", ""}));
  EXPECT_EQ(own.recorded, (std::vector<std::string>{"2026/05/01 21:00", "", "2026/12/31 23:59"}));

  ConversionSettings inherited = v.run.settings;
  inherited.chapterMode = 0;
  ASSERT_EQ(ParseRecordingInfo(*v.run.recording, inherited, v.run.conversion.chunk, v.run.ui), 0);
  const TitleMenuRequest parsed = ReadMenuTexts(inherited, *v.run.recording, v.run.inputFiles, v.run.conversion);
  EXPECT_EQ(parsed.names, own.names);
  // Two recordings read of three programs' cells: no title can be told its program.
  EXPECT_EQ(MenuTextsFromRecording(*v.run.recording, TitleSources{2, true, 2}).names, std::vector<std::string>{});

  const std::vector<MenuEntry> entries = CollectMenuEntries(tables, v.run.out, own);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "ニュース７");
  EXPECT_EQ(entries[0].details, "2026/05/01 21:00  " + LengthText(tables.titles[0].titlePlaybackTime));
  EXPECT_EQ(entries[2].name, "タイトル 3");
  for (const MenuEntry& e : entries) EXPECT_TRUE(e.hasPicture);

  ConversionSettings cut = v.run.settings;
  cut.trimEnabled = 1;
  cut.trimStartSector = cut.trimEndSector = v.run.inputFiles.totalSectors;  // past the input's end
  EXPECT_TRUE(ReadMenuTexts(cut, *v.run.recording, v.run.inputFiles, v.run.conversion).names.empty());
  std::filesystem::remove(v.run.folder.File("VR_MANGR.IFO"));
  EXPECT_TRUE(ReadMenuTexts(v.run.settings, *v.run.recording, v.run.inputFiles, v.run.conversion).names.empty());
  EXPECT_TRUE(v.run.ui.messages.empty());

  ASSERT_EQ(MakeTitleMenu(tables, v.run.settings, v.run.out, own), 0);
  EXPECT_EQ(DecodeMenuPictures(v.root, "menu-named-titles-ntsc"), 1);

  // A menu VOB that cannot be written fails the menu and leaves the volume
  // information as it was.
  const std::string before = testing::ReadWholeFile(v.run.out + "VIDEO_TS.IFO");
  std::filesystem::remove(v.run.out + "VIDEO_TS.VOB");
  std::filesystem::create_directory(v.run.out + "VIDEO_TS.VOB");
  EXPECT_EQ(MakeTitleMenu(tables, v.run.settings, v.run.out, TitleMenuRequest{}), 1);
  EXPECT_EQ(testing::ReadWholeFile(v.run.out + "VIDEO_TS.IFO"), before);
}

// In English the menu's own words are English: its heading, the names of
// the titles that the recording leaves unnamed (a recording's name stays as
// it is) and the language unit that libdvdread finds; Japanese otherwise.
TEST(TitleMenu, TheMenusOwnWordsAreInTheProgramsLanguage) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 2, "720x480", kPlaybackNextTitle, 2, {{"ニュース７", ""}, {"", ""}}));
  const TitleTables& tables = *v.run.conversion.tables;
  TextRenderer text;
  struct Case {
    platform::Language language;
    const char* unnamed;
    const char* heading;
    uint16_t unit;
  };
  const Case cases[] = {{platform::Language::English, "Title 2", "Title menu", 'e' << 8 | 'n'},
                        {platform::Language::Japanese, "タイトル 2", "タイトルメニュー", 'j' << 8 | 'a'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    TitleMenuRequest request = ReadMenuTexts(v.run.settings, *v.run.recording, v.run.inputFiles, v.run.conversion);
    request.language = c.language;
    const std::vector<MenuEntry> entries = CollectMenuEntries(tables, v.run.out, request);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "ニュース７");
    EXPECT_EQ(entries[1].name, c.unnamed);
    ASSERT_EQ(MakeTitleMenu(tables, v.run.settings, v.run.out, request), 0);

    // The heading shown (on a 4:3 display) has the ink of its words.
    const bool english = c.language == platform::Language::English;
    const std::string luma = MenuLuma(v.root, "scale=640:480", 640, 480, english ? "menu-english-ntsc" : "");
    EXPECT_NEAR(BrightExtent(luma, 640, 0, 640, 0, 84).Width(), InkOf(text, c.heading, 30).Width(), 3);

    testing::DvdReader reader(v.root);
    testing::IfoHandle vmg(reader.dvd, 0);
    ASSERT_NE(vmg.ifo, nullptr);
    ASSERT_NE(vmg.ifo->pgci_ut, nullptr);
    EXPECT_EQ(vmg.ifo->pgci_ut->lu[0].lang_code, c.unit);
    EXPECT_TRUE(reader.warnings.empty());
  }
}

// The sub-picture unit of sub-stream `substream` in the first VOBU of a
// menu VOB (the one page of a one-page menu).
std::vector<uint8_t> SubPictureUnitOf(const std::string& vob, uint8_t substream) {
  std::vector<uint8_t> unit;
  for (size_t at = 0; at + kSectorBytes <= vob.size(); at += kSectorBytes) {
    const auto* pack = reinterpret_cast<const uint8_t*>(vob.data() + at);
    const uint8_t* pes = pack + 14;
    if (pes[3] != 0xBD) continue;
    const size_t end = 6 + (size_t{pes[4]} << 8 | pes[5]);
    const size_t payload = 9 + size_t{pes[8]};
    if (pes[payload] != substream) continue;
    unit.insert(unit.end(), pes + payload + 1, pes + end);
  }
  return unit;
}

// A 16:9 volume's menu is a 16:9 picture that a player shows wide on a 16:9
// display and letterboxed on a 4:3 one: button group 1 and sub-picture
// stream 0 frame the buttons on the whole picture, group 2 and stream 1 on
// its letterboxed lines (the middle three quarters).
TEST(TitleMenu, WideVolumeHasAWideMenu) {
  for (const auto& [size, height] : {std::pair{"720x480", 480}, std::pair{"720x576", 576}}) {
    SCOPED_TRACE(size);
    MenuVolume v;
    ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 3, size, kPlaybackNextTitle, 2, {}, "16:9"));
    const std::string info = testing::ReadWholeFile(v.run.out + "VIDEO_TS.IFO");
    // MPEG-2, 16:9, letterbox only; the television system of the volume.
    EXPECT_EQ(uint8_t(info[ifo::vmgi_mat::kVmgmVAtr]), height == 576 ? 0x5E : 0x4E);
    std::string probe;
    tools::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                       "stream=width,height,display_aspect_ratio", "-of", "csv=p=0",
                       v.run.out + "VIDEO_TS.VOB"},
                      &probe);
    EXPECT_EQ(probe.substr(0, 12), std::string(size).replace(3, 1, ",") + ",16:9");

    Player player(v.root);
    ASSERT_TRUE(player.ok());
    std::optional<pci_t> pci = player.UntilMenu();
    ASSERT_TRUE(pci) << "the disc does not start on a menu";
    const hl_gi_t& gi = pci->hli.hl_gi;
    EXPECT_EQ(gi.btngr_ns, 2);
    EXPECT_EQ(gi.btngr1_dsp_ty, 1);  // wide
    EXPECT_EQ(gi.btngr2_dsp_ty, 2);  // letterbox
    EXPECT_EQ(gi.btn_ns, 3);
    EXPECT_EQ(player.spuStreams.physical_wide, 0);
    EXPECT_EQ(player.spuStreams.physical_letterbox, 1);

    const std::string vob = testing::ReadWholeFile(v.run.out + "VIDEO_TS.VOB");
    SubPictureBitmap wide, letterbox;
    ASSERT_TRUE(DecodeSubPictureUnit(SubPictureUnitOf(vob, 0x20), wide));
    ASSERT_TRUE(DecodeSubPictureUnit(SubPictureUnitOf(vob, 0x21), letterbox));
    for (int b = 0; b < gi.btn_ns; ++b) {
      const btni_t& w = pci->hli.btnit[b];
      const btni_t& l = pci->hli.btnit[18 + b];
      EXPECT_EQ(TitleOfButton(*pci, 19 + b), b + 1);
      EXPECT_EQ(l.x_start, w.x_start);
      EXPECT_EQ(l.y_start, height / 8 + w.y_start * 3 / 4);
      EXPECT_EQ(l.y_end, height / 8 + w.y_end * 3 / 4);
      // The highlight area the player draws is the frame drawn on each stream.
      dvdnav_highlight_area_t area{};
      ASSERT_EQ(dvdnav_get_highlight_area(&*pci, b + 1, 0, &area), DVDNAV_STATUS_OK);
      EXPECT_EQ(area.sx, w.x_start);
      EXPECT_EQ(area.sy, w.y_start);
      EXPECT_EQ(area.ey, w.y_end);
      for (const auto& [bitmap, y0, y1] : {std::tuple{&wide, w.y_start, w.y_end}, std::tuple{&letterbox, l.y_start, l.y_end}}) {
        EXPECT_EQ(bitmap->pixels[size_t(y0) * 720 + w.x_start], 1);
        EXPECT_EQ(bitmap->pixels[size_t(y1) * 720 + w.x_end], 1);
        EXPECT_EQ(bitmap->pixels[size_t(y0 + 10) * 720 + w.x_start + 10], 0);
        EXPECT_EQ(bitmap->pixels[size_t(y0 - 2) * 720 + w.x_start], 0);
      }
    }
    // Each group's rectangles lie on the buttons' panels as the picture is
    // shown: whole for group 1, letterboxed (scaled to three quarters of the
    // lines, centred) for group 2; just outside them is the background.
    const std::string whole = MenuLuma(v.root, "null", 720, height);
    const std::string boxed = MenuLuma(
        v.root, "scale=720:" + std::to_string(height * 3 / 4) + ",pad=720:" + std::to_string(height) + ":0:" +
                    std::to_string(height / 8),
        720, height, std::string("menu-16x9-letterboxed-") + size);
    for (const auto& view : {std::pair{&whole, 0}, std::pair{&boxed, 18}}) {
      const std::string& luma = *view.first;
      const int group = view.second;
      for (int b = 0; b < gi.btn_ns; ++b) {
        const btni_t& r = pci->hli.btnit[group + b];
        const int midY = (r.y_start + r.y_end) / 2, midX = (r.x_start + r.x_end) / 2;
        auto at = [&](int x, int y) { return int(uint8_t(luma[size_t(y) * 720 + size_t(x)])); };
        SCOPED_TRACE("group " + std::to_string(group ? 2 : 1) + " button " + std::to_string(b + 1));
        EXPECT_GT(at(r.x_start + 2, midY), at(r.x_start - 3, midY) + 8);
        EXPECT_GT(at(r.x_end - 2, midY), at(r.x_end + 3, midY) + 8);
        EXPECT_GT(at(midX, r.y_end - 2), at(midX, r.y_end + 3) + 8);
      }
    }
    ExpectEveryButtonPlaysItsTitle(v.root, 3);
    EXPECT_EQ(DecodeMenuPictures(v.root, std::string("menu-16x9-") + size), 1);
    testing::ExpectVobsReadCleanly(v.run.out);
  }
}

// The lines between `open` and `close` after each `open` in `text`, trimmed,
// one string a section.
std::vector<std::string> Sections(const std::string& text, const std::string& open, const std::string& close) {
  std::vector<std::string> found;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t from = text.find('>', at) + 1, to = text.find(close, from);
    if (to == std::string::npos) break;
    std::string body = text.substr(from, to - from);
    body.erase(0, body.find_first_not_of(" \n"));
    body.erase(body.find_last_not_of(" \n") + 1);
    found.push_back(body);
  }
  return found;
}

// dvdunauthor, a parser of the information files and nav packs of its own,
// finds the menu as written: a title menu entry on page 1,
// wide and letterbox sub-picture streams, every button's command, the page
// chains' selected-button check, and each title's return to the menu.
TEST(TitleMenu, AnIndependentReaderFindsTheMenu) {
  MenuVolume v;
  ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 8, "720x480", kPlaybackReturnToMenu, 1, {}, "16:9"));
  const std::string folder = v.run.folder.File("unauthored/");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(tools::RunProgram({"sh", "-c", "cd \"$1\" && dvdunauthor \"$2\" >/dev/null 2>&1", "sh", folder, v.root}), 0);
  const std::string xml = testing::ReadWholeFile(folder + "dvdauthor.xml");
  const std::vector<std::string> menus = Sections(xml, "<menus", "</menus>");
  ASSERT_EQ(menus.size(), 1u) << xml;
  const std::string& m = menus[0];
  EXPECT_NE(m.find("<video widescreen=\"nopanscan\"/>"), std::string::npos);
  const std::vector<std::string> pages = Sections(m, "<pgc", "</pgc>");
  ASSERT_EQ(pages.size(), 3u);  // the chain the titles call, two pages
  EXPECT_NE(m.find("<pgc entry=\"title\">"), std::string::npos);
  const std::vector<std::vector<std::string>> commands = {
      {"jump title 1;", "jump title 2;", "jump title 3;", "jump title 4;", "jump title 5;", "jump title 6;",
       "jump pgc 3;"},
      {"jump title 7;", "jump title 8;", "jump pgc 2;"}};
  const char* checks[] = {"if (g2 le 7168)", "if (g2 le 3072)"};  // 7 and 3 buttons
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::string& page = pages[p + 1];
    EXPECT_EQ(Sections(page, "<button ", "</button>"), commands[p]);
    EXPECT_NE(page.find("<stream mode=\"widescreen\" id=\"0\"/>"), std::string::npos);
    EXPECT_NE(page.find("<stream mode=\"letterbox\" id=\"1\"/>"), std::string::npos);
    EXPECT_NE(page.find(checks[p]), std::string::npos) << page;
    EXPECT_NE(page.find("pause=\"inf\""), std::string::npos);
  }
  const std::vector<std::string> posts = Sections(xml, "<post", "</post>");
  EXPECT_EQ(posts, std::vector<std::string>(8, "call vmgm menu 1 resume 1;"));
}

// Shown on the display it is made for (decoded and scaled to square pixels
// by ffmpeg), a menu's heading has the shape of the text renderer's ink:
// its text is drawn for the samples of the picture, a third wider for 16:9
// than for 4:3, and wider for 625/50 than for 525/60, not stretched by them.
TEST(TitleMenu, MenuTextKeepsItsShapeOnItsDisplay) {
  struct Case {
    const char* size;
    const char* aspect;
    int displayWidth;
  };
  const Case cases[] = {{"720x480", "4:3", 640}, {"720x480", "16:9", 854},
                        {"720x576", "4:3", 768}, {"720x576", "16:9", 1024}};
  TextRenderer text;
  ASSERT_TRUE(text.HasFace());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.aspect);
    MenuVolume v;
    ASSERT_NO_FATAL_FAILURE(MakeVolume(v, 3, c.size, kPlaybackNextTitle, 2, {}, c.aspect));
    const int height = std::string(c.size) == "720x576" ? 576 : 480;
    const std::string name = std::string("menu-display-") + (height == 576 ? "pal-" : "ntsc-") +
                             (std::string(c.aspect) == "4:3" ? "4x3" : "16x9");
    const std::string luma = MenuLuma(v.root, "scale=" + std::to_string(c.displayWidth) + ":" + std::to_string(height),
                                      c.displayWidth, height, name);
    // The heading "タイトルメニュー" is the only text above the buttons'
    // panels (laid out at line 88 of 480).
    const Extent heading = BrightExtent(luma, c.displayWidth, 0, c.displayWidth, 0, height * 84 / 480);
    const Extent ink = InkOf(text, "タイトルメニュー", 30 * height / 480);
    ASSERT_GT(ink.Width(), 100);
    EXPECT_NEAR(heading.Width(), ink.Width(), 3);
    EXPECT_NEAR(heading.Height(), ink.Height(), 2);
  }
}

// A button's details line holds the recording time and the whole length,
// the longest there is: buttons 1 and 4 (one above the other) differ only
// in the last digit of their lengths, which would both be cut to an
// ellipsis if the line did not fit.
TEST(TitleMenu, TheDetailsLineShowsTheWholeLength) {
  std::vector<MenuEntry> entries(4);
  for (MenuEntry& e : entries) {
    e.name = "ニュース";
    e.details = "2026/12/31 23:59  12:34:56";
  }
  entries[3].details.back() = '7';
  TextRenderer text;
  ASSERT_TRUE(text.HasFace());
  for (const PageFormat format : {PageFormat{480, false}, PageFormat{480, true}, PageFormat{576, false},
                                  PageFormat{576, true}}) {
    SCOPED_TRACE(std::to_string(format.height) + (format.wide ? " 16:9" : " 4:3"));
    const DrawnPage page = DrawMenuPage(entries, 0, format, text);
    ASSERT_GE(page.buttons.size(), 4u);
    const HighlightButton& upper = page.buttons[0];
    const HighlightButton& lower = page.buttons[3];
    ASSERT_EQ(upper.xStart, lower.xStart);
    ASSERT_EQ(upper.yEnd - upper.yStart, lower.yEnd - lower.yStart);
    // Inside the panels, away from their edges, where the background's
    // gradient is resampled in.
    constexpr int kInset = 4;
    int differing = 0;
    for (int y = kInset; y <= upper.yEnd - upper.yStart - kInset; ++y) {
      for (int x = upper.xStart + kInset; x <= upper.xEnd - kInset; ++x) {
        const size_t a = (size_t(upper.yStart + y) * 720 + size_t(x)) * 3;
        const size_t b = (size_t(lower.yStart + y) * 720 + size_t(x)) * 3;
        differing += page.canvas.rgb[a] != page.canvas.rgb[b];
      }
    }
    EXPECT_GT(differing, 0);
  }
}

// The highlight sub-picture decodes back to the button frames it was drawn
// with, and every button's rectangle lies on the picture.
TEST(TitleMenu, HighlightFramesTheButtons) {
  std::vector<MenuEntry> entries(8);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "タイトル " + std::to_string(i + 1);
  TextRenderer text;
  EXPECT_TRUE(text.HasFace()) << "no IPA Gothic face (fonts-ipafont-gothic)";
  for (const int height : {480, 576}) {
    const DrawnPage page = DrawMenuPage(entries, 0, PageFormat{height}, text);
    ASSERT_EQ(page.buttons.size(), 7u);  // six titles and "next"
    SubPictureColours colours;
    SubPictureBitmap decoded;
    ASSERT_TRUE(DecodeSubPictureUnit(EncodeSubPictureUnit(page.highlight, colours), decoded));
    EXPECT_EQ(decoded.pixels, page.highlight.pixels);
    for (const HighlightButton& b : page.buttons) {
      EXPECT_LT(b.xEnd, 720);
      EXPECT_LT(b.yEnd, height);
      EXPECT_EQ(decoded.pixels[size_t(b.yStart) * 720 + b.xStart], 1);
      EXPECT_EQ(decoded.pixels[size_t(b.yStart + 10) * 720 + b.xStart + 10], 0);
    }
    // Right from the third button wraps to the first; down from the first
    // row goes to the second; down from the second to "next".
    EXPECT_EQ(page.buttons[2].right, 1);
    EXPECT_EQ(page.buttons[0].down, 4);
    EXPECT_EQ(page.buttons[4].down, 7);
  }
}

}  // namespace
}  // namespace kestrel::menu
