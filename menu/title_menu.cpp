// The title menu: pictures, pages, VIDEO_TS.VOB and the menu domain.

#include "menu/title_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "authoring/ifo_commands.h"
#include "authoring/menu_vob.h"
#include "authoring/volume_info.h"
#include "core/time_code.h"
#include "dvdvr/input_file_set.h"
#include "platform/catalogue.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "preview/frame_grabber.h"
#include "preview/input_timeline.h"
#include "preview/mpeg2_decoder.h"

namespace kestrel::menu {

namespace {

constexpr int kWidth = 720;
// Drawing and arrow-key links both work out rows and columns from this number. Three cells of 200
// with gaps of 20 and margins of 40 fill the 720 samples exactly.
constexpr int kColumns = 3;
constexpr int kFrameThickness = 4;

// Colours of the pages and palette entries of the highlight.
constexpr Rgb kBackgroundTop{24, 36, 84};
constexpr Rgb kBackgroundBottom{6, 10, 32};
constexpr Rgb kPanel{38, 54, 108};
constexpr Rgb kNoPicture{60, 60, 70};
constexpr Rgb kText{244, 244, 244};
constexpr Rgb kDetails{186, 198, 224};
constexpr Rgb kSelected{255, 214, 0};
constexpr Rgb kActivated{255, 96, 48};
// These entries tie three places together: the palette that MakeTitleMenu fills, the sub-picture
// colours and the colour words in EncodePage. Entry 0 stays black.
constexpr uint8_t kPaletteSelected = 1;
constexpr uint8_t kPaletteActivated = 2;
// Colour words: the pattern pixels (value 1) in the palette entry, opaque.
constexpr uint32_t ColourWord(uint8_t paletteEntry) { return uint32_t{paletteEntry} << 20 | 0x00F0u; }

constexpr const char* kMenuHeading = "タイトルメニュー";
constexpr const char* kPreviousPage = "◀ 前のページ";
constexpr const char* kNextPage = "次のページ ▶";
constexpr const char* kUnnamedTitle = "タイトル %d";

// A picture counts as black (a fade, the gap before a programme) when its
// mean brightness is this low or it is nearly flat.
constexpr double kBlackMean = 24;
constexpr double kFlatDeviation = 6;

// The positions of a page, for a picture `height` lines high. A page is
// laid out as its display shows it, in square pixels: 640 x 480 for 4:3
// and 853 x 480 for 16:9, spread over 576 lines (and 768 or 1024 columns)
// for 625/50; the canvas of that many columns is then resampled into the
// picture's 720 samples, so that text and panels keep their shapes.
struct Layout {
  Layout(int height, bool wide)
      : scale(height / 480.0),
        width(X(wide ? 2560.0 / 3 : 640)),
        left(X(wide ? 47 : 35)),
        cellWidth(X(wide ? 237 : 178)),
        cellGap(wide ? 24 : 18),
        thumbWidth(X(wide ? 192 : 144)),
        navWidth(X(wide ? 202 : 152)),
        textInset(X(wide ? 12 : 9)) {}
  double scale;
  int width;       // columns the page is laid out on
  int left;        // margin left and right
  int cellWidth;   // a title button
  int cellGap;     // between title buttons, at 480 lines
  // A thumbnail that looks like its title's picture: 4:3 or 16:9 of the
  // display, 108 of 480 lines (130 of 576) high.
  int thumbWidth;
  int navWidth;    // a page button
  int textInset;   // of a button's text from its sides
  int X(double x480) const { return static_cast<int>(std::lround(x480 * scale)); }
  int Y(double y480) const { return static_cast<int>(std::lround(y480 * scale)); }
  // A column of the layout as a sample of the picture's 720.
  int PictureX(int column) const { return static_cast<int>(std::lround(column * double(kWidth) / width)); }
  int CellX(int column) const { return left + column * cellWidth + X(column * cellGap); }
  int CellY(int row) const { return Y(88 + row * 178); }
  int CellHeight() const { return Y(172); }
  int ThumbHeight() const { return Y(108); }
  int NavY() const { return Y(442); }
  int NavHeight() const { return Y(30); }
};

// Quiet: the menu makes no message boxes of the preview's failures; a title
// whose picture cannot be had shows none.
class QuietUserInterface : public platform::UserInterface {
 public:
  platform::MessageAnswer ShowMessage(std::string_view, std::string_view, platform::MessageIcon,
                                      platform::MessageButtons) override {
    // Answers at once, so the callers here judge success by return values, the file set's counts
    // and the decoder's state.
    return platform::MessageAnswer::Ok;
  }
  void DispatchWaitingMessages() override {}
  void SetCursor(platform::CursorShape) override {}
  std::unique_ptr<platform::ProgressWindow> OpenProgressWindow(std::string_view, std::function<void()>) override {
    return nullptr;
  }
};

// Takes mean and deviation in one pass, the variance being the mean of the squares less the square
// of the mean. A plain bright picture also counts as black, because its deviation is close to 0.
bool LooksBlack(const PreviewBitmap& bitmap) {
  double sum = 0, squares = 0;
  const size_t n = bitmap.pixels.size();
  for (size_t i = 0; i < n; ++i) {
    sum += bitmap.pixels[i];
    squares += double(bitmap.pixels[i]) * bitmap.pixels[i];
  }
  const double mean = sum / double(n);
  // Rounding can push the variance of a flat picture slightly below zero, and the square root
  // would then not be a number.
  const double deviation = std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
  return mean < kBlackMean || deviation < kFlatDeviation;
}

// The first picture that is not black among VOBUs a few seconds into the
// title, then further in.
bool GrabTitlePicture(const std::string& vobPath, const TitleLayout& title, PreviewDecoderState& preview,
                      VobuLocatorState& locator, PreviewBitmap& picture) {
  // Default settings are used to open the title's file, not those of the conversion. A set without
  // files or sectors ends the search before anything is decoded.
  InputFileSet set;
  ConversionSettings single;
  OpenInputFileSet(set, vobPath.c_str(), single);
  if (set.fileCount == 0 || set.totalSectors == 0) return false;
  // At least one frame is assumed, so a title with a zero playback time does not lead to a
  // division by zero below.
  const double seconds = std::max(1, TimeCodeToFrames(title.titlePlaybackTime, TimeCodeRateOf(title.videoStandard))) /
                         double(TimeCodeRateOf(title.videoStandard).framesPerSecond);
  QuietUserInterface quiet;
  FrameGrabberState grabber;
  bool found = false;
  for (const double at : {5.0, 15.0, 30.0, 60.0, 120.0, seconds * 0.3, seconds * 0.5}) {
    // Turns time into a share of the sectors, as if the data rate were even. In a title of 100
    // seconds, 5 seconds is 5% of the sectors; 120 seconds would lie past the end and is held at
    // 95%.
    const double share = std::min(at / seconds, 0.95);
    const auto sector = static_cast<int32_t>(share * set.totalSectors);
    FilePosition continuation;
    if (LocateVobuAtOrAfter(set, locator, sector, LocateStart, continuation) != 0) continue;
    PreviewBitmap candidate;
    // The decoder writes into a local of this pass, so the pointer is cleared right after the grab
    // and before `candidate` goes out of scope.
    preview.frames.bitmapTarget = &candidate;
    const int grabbed = GrabFrame(quiet, set, locator, preview, grabber, continuation);
    preview.frames.bitmapTarget = nullptr;
    if (grabbed != kGrabFinished || preview.decoder.state != kDecoderPictureComplete) continue;
    // Kept even when it looks black: if nothing better turns up, the last decoded picture is used
    // and the function still returns true.
    picture = candidate;
    found = true;
    if (!LooksBlack(candidate)) return true;
    // From here on the fixed times would all be held at 95% again. A 10-second title tries 50% and
    // 95%, then stops if both decoded pictures were black.
    if (at >= seconds) break;
  }
  return found;
}

struct NavButtons {
  int previous = 0;  // button numbers, 0 when the page has none
  int next = 0;
};

// Arrow keys: left and right along a row (round), up and down between the
// rows and the page buttons.
void LinkNeighbours(std::vector<HighlightButton>& buttons, int titleButtons, NavButtons nav) {
  const int n = titleButtons;
  const int firstNav = nav.previous ? nav.previous : nav.next;
  for (int i = 0; i < n; ++i) {
    HighlightButton& b = buttons[static_cast<size_t>(i)];
    const int row = i / kColumns, column = i % kColumns;
    // The last row can be short. With five titles, the row that starts at index 3 ends at index 4,
    // so left and right switch between buttons 4 and 5.
    const int rowEnd = std::min(row * kColumns + kColumns, n) - 1;
    b.left = static_cast<uint8_t>(1 + (column > 0 ? i - 1 : rowEnd));
    b.right = static_cast<uint8_t>(1 + (i < rowEnd ? i + 1 : row * kColumns));
    const bool rowBelow = (row + 1) * kColumns < n;
    // A column missing from the row below leads to the last title: with five titles, down from
    // button 3 goes to button 5. From the bottom row the way leads to a page button, or without
    // one to the top row.
    b.down = static_cast<uint8_t>(rowBelow ? 1 + std::min(i + kColumns, n - 1) : (firstNav ? firstNav : 1 + column));
    // Up from the top row goes to a page button, or without one to the same column of the bottom
    // row, held at the last title: with five titles, button 3 goes to 5.
    b.up = static_cast<uint8_t>(row > 0 ? 1 + i - kColumns : (firstNav ? firstNav : 1 + std::min(i + kColumns * ((n - 1) / kColumns), n - 1)));
  }
  const int lastTitle = n;  // the last title button is on the bottom row
  for (const int self : {nav.previous, nav.next}) {
    if (!self) continue;
    HighlightButton& b = buttons[static_cast<size_t>(self - 1)];
    // With both page buttons present, left and right switch between them; a single one leads to
    // itself.
    const int other = self == nav.previous ? nav.next : nav.previous;
    b.left = b.right = static_cast<uint8_t>(other ? other : self);
    b.up = static_cast<uint8_t>(lastTitle);
    b.down = 1;
  }
}

// Where line y of a 16:9 picture is shown in letterbox: the picture takes
// the middle three quarters of the lines of a 4:3 display.
int LetterboxLine(int y, int height) { return height / 8 + y * 3 / 4; }

// The highlight of a 16:9 page as a 4:3 display shows it letterboxed; the
// lines that fall on one keep the strongest pixel of them, so no frame line
// is lost.
SubPictureBitmap LetterboxHighlight(const SubPictureBitmap& wide) {
  SubPictureBitmap box = MakeSubPictureBitmap(wide.width, wide.height);
  for (int y = 0; y < wide.height; ++y) {
    const size_t from = static_cast<size_t>(y) * static_cast<size_t>(wide.width);
    const size_t to = static_cast<size_t>(LetterboxLine(y, wide.height)) * static_cast<size_t>(wide.width);
    for (size_t x = 0; x < static_cast<size_t>(wide.width); ++x) {
      // Several source lines can reach the same target line, so a plain copy would let a
      // background line wipe out a frame line drawn just before it.
      box.pixels[to + x] = std::max(box.pixels[to + x], wide.pixels[from + x]);
    }
  }
  return box;
}

// Works on its own copy and moves only the lines; columns, commands and links stay the same. The
// mapping is the one used for the highlight, so buttons and frames stay together.
std::vector<HighlightButton> LetterboxButtons(std::vector<HighlightButton> buttons, int height) {
  for (HighlightButton& b : buttons) {
    b.yStart = static_cast<uint16_t>(LetterboxLine(b.yStart, height));
    b.yEnd = static_cast<uint16_t>(LetterboxLine(b.yEnd, height));
  }
  return buttons;
}

// One page as a VOBU of the menu VOBs.
MenuPageStream EncodePage(const DrawnPage& drawn, int page, VideoStandard standard, bool wide) {
  MenuPageStream stream;
  IntraPictureFormat format;
  format.standard = standard;
  format.wide = wide;
  // The still picture and everything ahead of it fit the decoder's buffer.
  stream.video = EncodeIntraPictureWithin(ToYuv(drawn.canvas), format, 200 * 1024);
  // The contrasts stay 0 here. The colour words set below make the pattern pixels of a selected or
  // activated button visible.
  SubPictureColours colours;  // every pixel transparent until a button is highlighted
  colours.colour = {0, kPaletteSelected, 0, 0};
  stream.subPicture = EncodeSubPictureUnit(drawn.highlight, colours);
  stream.buttons = drawn.buttons;
  // A 16:9 page carries a second highlight and button set, because a letterboxed picture places
  // the same buttons on other lines.
  if (wide) {
    stream.letterboxSubPicture = EncodeSubPictureUnit(LetterboxHighlight(drawn.highlight), colours);
    stream.letterboxButtons = LetterboxButtons(drawn.buttons, drawn.highlight.height);
  }
  stream.selectionColours = ColourWord(kPaletteSelected);
  stream.actionColours = ColourWord(kPaletteActivated);
  // MakeTitleMenu records the same pair, page number from 1 and cell 1, in the page table; the two
  // have to agree.
  stream.ids = CellIds{static_cast<uint16_t>(page + 1), 1};
  return stream;
}

// A volume whose every title set is 16:9 gets a 16:9 menu.
bool VolumeIsWide(const std::string& outputDir, int titleTotal) {
  std::vector<TitleSetAttributes> attributes;
  // When the attributes cannot be read, the menu falls back to 4:3 and is still made.
  if (ReadTitleSetAttributes(outputDir, titleTotal, attributes) != 0) return false;
  // The attributes were copied from kAttributesStart on, so the field's offset in the whole table
  // is rebased to that start.
  constexpr size_t kVideoAttributes = ifo::vtsi_mat::kVtsVAtr - ifo::vtsi_mat::kAttributesStart;
  return std::all_of(attributes.begin(), attributes.end(), [](const TitleSetAttributes& a) {
    return (a[kVideoAttributes] & ifo::v_atr::kAspectMask) == ifo::v_atr::kAspect16x9;
  });
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const platform::FileHandle file = platform::RawOpen(path.c_str(), "wb");
  if (file == platform::kInvalidHandle) return false;
  // A short write counts as failure, but the file is closed either way, so the caller can delete
  // what was left.
  const bool written = platform::RawWrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  platform::RawClose(file);
  return written;
}

}  // namespace

// Rounds up, so one title too many for a page opens another. No titles still give one page.
int MenuPageCount(int titles) { return std::max(1, (titles + kTitlesPerPage - 1) / kTitlesPerPage); }

MenuPageButtons ButtonsOfMenuPage(int titles, int page) {
  const int first = page * kTitlesPerPage;
  return {first, std::clamp(titles - first, 0, kTitlesPerPage), page > 0, page + 1 < MenuPageCount(titles)};
}

std::string LengthText(const TimeCode& playbackTime) {
  // Each byte holds two decimal digits: 0x59 is 5 * 10 + 9 = 59.
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0xF); };
  const int hours = bcd(playbackTime[0]), minutes = bcd(playbackTime[1]), seconds = bcd(playbackTime[2]);
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, seconds);
  } else {
    // Without hours the minutes have no leading zero, as in 5:07; with hours they do, as in
    // 1:05:07.
    std::snprintf(text, sizeof text, "%d:%02d", minutes, seconds);
  }
  return text;
}

DrawnPage DrawMenuPage(const std::vector<MenuEntry>& entries, int page, const PageFormat& format,
                       TextRenderer& text) {
  const int height = format.height;
  const Layout layout(height, format.wide);
  auto words = [&](const char* japanese) { return platform::TranslateText(japanese, format.language); };
  const int total = static_cast<int>(entries.size());
  const int pages = MenuPageCount(total);
  Canvas canvas = MakeCanvas(layout.width, height, kBackgroundTop);
  FillGradient(canvas, kBackgroundTop, kBackgroundBottom);
  text.Draw(canvas, words(kMenuHeading), layout.left, layout.Y(66), layout.Y(30), kText, layout.width - 2 * layout.left);
  if (pages > 1) {
    const std::string number = std::to_string(page + 1) + " / " + std::to_string(pages);
    const int w = text.Measure(number, layout.Y(22));
    text.Draw(canvas, number, layout.width - layout.left - w, layout.Y(66), layout.Y(22), kDetails, w + 1);
  }

  // Buttons in the picture's samples: [x, x + width) of the layout.
  std::vector<HighlightButton> buttons;
  auto addButton = [&](int x, int y, int width, int buttonHeight, const ifo::NavCommand& command) {
    HighlightButton button;
    button.xStart = static_cast<uint16_t>(layout.PictureX(x));
    button.xEnd = static_cast<uint16_t>(layout.PictureX(x + width) - 1);
    button.yStart = static_cast<uint16_t>(y);
    button.yEnd = static_cast<uint16_t>(y + buttonHeight - 1);
    button.command = command;
    buttons.push_back(button);
  };

  const MenuPageButtons shown = ButtonsOfMenuPage(total, page);
  const int first = shown.firstTitle;
  const int count = shown.titleCount;
  struct Thumbnail {
    const MenuEntry* entry;
    int x, y;  // in the layout's columns and lines
  };
  std::vector<Thumbnail> thumbnails;
  for (int i = 0; i < count; ++i) {
    const MenuEntry& entry = entries[static_cast<size_t>(first + i)];
    const int x = layout.CellX(i % kColumns), y = layout.CellY(i / kColumns);
    FillRect(canvas, x, y, layout.cellWidth, layout.CellHeight(), kPanel);
    const int thumbX = x + (layout.cellWidth - layout.thumbWidth) / 2, thumbY = y + layout.Y(6);
    thumbnails.push_back({&entry, thumbX, thumbY});
    // The name on up to two lines, then the recording time and length.
    const int textX = x + layout.textInset, textWidth = layout.cellWidth - 2 * layout.textInset;
    const int textY = thumbY + layout.ThumbHeight();
    const int nameSize = layout.Y(16);
    const size_t firstLine = text.FittingPrefix(entry.name, nameSize, textWidth);
    text.Draw(canvas, std::string_view(entry.name).substr(0, firstLine), textX, textY + layout.Y(18), nameSize, kText,
              textWidth);
    text.Draw(canvas, std::string_view(entry.name).substr(firstLine), textX, textY + layout.Y(36), nameSize, kText,
              textWidth);
    // The recording time and the length on one line, in a smaller size
    // where the usual one would cut the length off.
    int detailsSize = layout.Y(14);
    while (detailsSize > layout.Y(10) && text.Measure(entry.details, detailsSize) > textWidth) --detailsSize;
    text.Draw(canvas, entry.details, textX, textY + layout.Y(53), detailsSize, kDetails, textWidth);
    addButton(x, y, layout.cellWidth, layout.CellHeight(), ifo::CmdJumpTt(static_cast<uint8_t>(first + i + 1)));
  }

  NavButtons nav;
  auto addNav = [&](const std::string& label, int x, int targetPage) {
    const int y = layout.NavY();
    FillRect(canvas, x, y, layout.navWidth, layout.NavHeight(), kPanel);
    const int w = std::min(text.Measure(label, layout.Y(17)), layout.navWidth - 8);
    text.Draw(canvas, label, x + (layout.navWidth - w) / 2, y + layout.Y(21), layout.Y(17), kText,
              layout.navWidth - 8);
    addButton(x, y, layout.navWidth, layout.NavHeight(), ifo::CmdLinkPgcn(MenuPagePgcn(targetPage)));
    return static_cast<int>(buttons.size());
  };
  if (shown.previous) nav.previous = addNav(words(kPreviousPage), layout.left, page - 1);
  if (shown.next) nav.next = addNav(words(kNextPage), layout.width - layout.left - layout.navWidth, page + 1);
  LinkNeighbours(buttons, count, nav);

  DrawnPage drawn{ResampleColumns(canvas, kWidth),
                  MakeSubPictureBitmap(kWidth, height), std::move(buttons)};
  // The thumbnails go straight onto the picture's samples: the title's own
  // picture has the pixels of the menu's aspect already.
  for (const Thumbnail& t : thumbnails) {
    const int x = layout.PictureX(t.x), width = layout.PictureX(t.x + layout.thumbWidth) - x;
    if (t.entry->hasPicture) {
      DrawPreview(drawn.canvas, t.entry->picture, x, t.y, width, layout.ThumbHeight());
    } else {
      FillRect(drawn.canvas, x, t.y, width, layout.ThumbHeight(), kNoPicture);
    }
  }
  for (const HighlightButton& b : drawn.buttons) {
    DrawFrame(drawn.highlight, b.xStart, b.yStart, b.xEnd, b.yEnd, kFrameThickness, 1);
  }
  return drawn;
}

// A name as a button shows it: a last character that a recorder cut at the
// field's end (shown as \xNN bytes) is left out.
std::string ButtonName(std::string name) {
  while (name.size() >= 4 && name.compare(name.size() - 4, 2, "\\x") == 0) name.resize(name.size() - 4);
  // A name made of nothing but such escapes ends up empty, and CollectMenuEntries then gives the
  // title its numbered name.
  return name;
}

std::string RecordedText(const std::optional<RecordingTime>& time) {
  // An unknown time becomes an empty text, which leaves only the length in the details line.
  if (!time) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", time->year, time->month, time->day, time->hour,
                time->minute);
  return text;
}

namespace {

// The program that cell `cell` belongs to, or nothing.
const RecorderProgram* ProgramOfCell(const std::vector<RecorderProgram>& programs, int cell) {
  const auto program = std::find_if(programs.begin(), programs.end(), [cell](const RecorderProgram& p) {
    return cell >= p.firstCell && cell < p.firstCell + p.cellCount;
  });
  return program == programs.end() ? nullptr : &*program;
}

// The recording (from 0) that a cut range's first VOBU lies in: of the
// recordings the input's timeline finds, those that begin at or before that
// VOBU, less one. The range's first VOBU is found as the conversion finds
// it. Nothing when it cannot be found or the input cannot be read up to it.
std::optional<int> RecordingOfCutStart(const ConversionSettings& settings, const InputFileSet& input,
                                       ChunkBuffer& chunk) {
  ConversionProgress progress;
  PathBuffer name{};
  FilePosition opened;
  const platform::FileHandle file = OpenConversionRange(input, settings, progress, chunk, name, &opened);
  if (file == platform::kInvalidHandle) return std::nullopt;
  platform::RawClose(file);
  const int32_t first = AbsoluteSector(input, opened);
  const std::unique_ptr<InputTimeline> timeline = BeginInputTimeline(input);
  while (timeline->lastVobuSector < first && ExtendInputTimeline(*timeline)) {
  }
  if (timeline->lastVobuSector < first) return std::nullopt;
  const auto begun = std::count_if(timeline->recordings.begin(), timeline->recordings.end(),
                                   [first](const TimelineRecording& r) { return r.firstSector <= first; });
  return std::max(static_cast<int>(begun) - 1, 0);
}

}  // namespace

TitleMenuRequest MenuTextsFromRecording(const RecordingInfo& recording, const TitleSources& sources) {
  TitleMenuRequest texts;
  const std::vector<RecorderProgram>& programs = recording.programs;
  const int titles = sources.titleTotal;
  if (titles < 1 || programs.empty()) return texts;
  const int read = sources.recordingsRead;
  const bool matched = read >= titles && (sources.titlePerRecording || titles == 1) && sources.firstCell >= 0 &&
                       sources.firstCell + read <= recording.cellCount &&
                       (!sources.wholeRecording || (sources.firstCell == 0 && read == recording.cellCount));
  if (!matched && programs.size() != 1) return texts;
  std::vector<const RecorderProgram*> shown;  // programs whose recording time a title shows already
  for (int t = 0; t < titles; ++t) {
    const RecorderProgram* program = &programs[0];
    if (matched) {
      // The title's recordings, as cells of the management file.
      const int first = sources.firstCell + (sources.titlePerRecording ? t : 0);
      const int end = sources.firstCell + (sources.titlePerRecording && t + 1 < titles ? t + 1 : read);
      program = ProgramOfCell(programs, first);
      for (int c = first + 1; c < end && program != nullptr; ++c) {
        if (ProgramOfCell(programs, c) != program) program = nullptr;
      }
    }
    const bool firstOfProgram = program != nullptr && std::find(shown.begin(), shown.end(), program) == shown.end();
    if (firstOfProgram) shown.push_back(program);
    texts.names.push_back(program == nullptr ? "" : ButtonName(program->name));
    texts.recorded.push_back(firstOfProgram ? RecordedText(program->recorded) : "");
  }
  return texts;
}

TitleMenuRequest ReadMenuTexts(const ConversionSettings& settings, const RecordingInfo& recording,
                               const InputFileSet& input, ConversionState& conversion) {
  TitleSources sources;
  sources.titleTotal = conversion.tables->titleTotal;
  sources.titlePerRecording = settings.multipleTitles == 1;
  sources.recordingsRead = static_cast<int>(conversion.recordingStartVobus.size());
  if (settings.trimEnabled != 0) {
    const std::optional<int> cell = RecordingOfCutStart(settings, input, conversion.chunk);
    if (!cell) return {};
    sources.firstCell = *cell;
    sources.wholeRecording = false;
  }
  // The recording the conversion read holds the chosen programs' cells alone.
  if (ChaptersInherited(settings) || !settings.programs.empty()) return MenuTextsFromRecording(recording, sources);
  auto own = std::make_unique<RecordingInfo>();
  QuietUserInterface quiet;
  if (ParseRecordingInfo(*own, settings, conversion.chunk, quiet) != 0) return {};
  return MenuTextsFromRecording(*own, sources);
}

std::vector<MenuEntry> MenuEntryTexts(const TitleTables& tables, const TitleMenuRequest& texts) {
  const std::vector<std::string>& names = texts.names;
  std::vector<MenuEntry> entries(static_cast<size_t>(std::max(tables.titleTotal, 0)));
  for (int t = 0; t < tables.titleTotal; ++t) {
    MenuEntry& entry = entries[static_cast<size_t>(t)];
    const bool named = static_cast<size_t>(t) < names.size() && !names[static_cast<size_t>(t)].empty();
    if (named) {
      entry.name = names[static_cast<size_t>(t)];
    } else {
      char name[64];
      std::snprintf(name, sizeof name, kUnnamedTitle, t + 1);
      entry.name = platform::TranslateText(name, texts.language);
    }
    entry.details = LengthText(tables.titles[t].titlePlaybackTime);
    if (static_cast<size_t>(t) < texts.recorded.size() && !texts.recorded[static_cast<size_t>(t)].empty()) {
      entry.details = texts.recorded[static_cast<size_t>(t)] + "  " + entry.details;
    }
  }
  return entries;
}

std::vector<MenuEntry> CollectMenuEntries(const TitleTables& tables, const std::string& outputDir,
                                          const TitleMenuRequest& texts) {
  std::vector<MenuEntry> entries = MenuEntryTexts(tables, texts);
  auto preview = std::make_unique<PreviewDecoderState>();
  VobuLocatorState locator;
  for (int t = 0; t < tables.titleTotal; ++t) {
    MenuEntry& entry = entries[static_cast<size_t>(t)];
    entry.hasPicture =
        GrabTitlePicture(outputDir + VobFileName(t + 1, 1), tables.titles[t], *preview, locator, entry.picture);
  }
  return entries;
}

int MakeTitleMenu(const TitleTables& tables, const ConversionSettings& settings, const std::string& outputDir,
                  const TitleMenuRequest& texts) {
  if (tables.titleTotal < 1) return 1;
  const VideoStandard standard = tables.titles[0].videoStandard;
  const int height = standard == VideoStandard::k625_50 ? 576 : 480;
  const std::vector<MenuEntry> entries = CollectMenuEntries(tables, outputDir, texts);
  TextRenderer text;

  VolumeMenu menu;
  menu.buttonsPerPage = kTitlesPerPage;
  menu.wide = VolumeIsWide(outputDir, tables.titleTotal);
  menu.language = texts.language == platform::Language::English ? ifo::kLanguageEnglish : ifo::kLanguageJapanese;
  menu.palette.fill(PaletteEntry({0, 0, 0}));
  menu.palette[kPaletteSelected] = PaletteEntry(kSelected);
  menu.palette[kPaletteActivated] = PaletteEntry(kActivated);
  std::vector<uint8_t> vobs;
  const int pages = MenuPageCount(tables.titleTotal);
  for (int p = 0; p < pages; ++p) {
    const DrawnPage drawn = DrawMenuPage(entries, p, PageFormat{height, menu.wide, texts.language}, text);
    const MenuPageSectors sectors = AppendMenuPageVobu(vobs, EncodePage(drawn, p, standard, menu.wide), standard);
    menu.pages.push_back(VolumeMenuPage{sectors.first, sectors.last, CellIds{static_cast<uint16_t>(p + 1), 1},
                                        std::min(tables.titleTotal, (p + 1) * kTitlesPerPage),
                                        static_cast<int>(drawn.buttons.size())});
  }
  menu.vobSectors = static_cast<uint32_t>(vobs.size() / kSectorBytes);
  if (!WriteWholeFile(outputDir + kVideoTsVob, vobs)) {
    // No part of a menu stays: the volume as the builder left it plays without one.
    platform::DeleteFilePath((outputDir + kVideoTsVob).c_str());
    return 1;
  }
  return WriteVolumeInfoWithMenu(tables, settings, outputDir, menu);
}

}  // namespace kestrel::menu
