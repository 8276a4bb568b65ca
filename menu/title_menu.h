// The title menu of a converted volume (`convert --menu`): pages of up to
// six buttons, each a picture from a few seconds into its title (the
// preview decoder's, over the title's own VOB files), its name and its
// length; previous/next buttons between pages. Made after the title sets:
// writes VIDEO_TS.VOB and writes VIDEO_TS.IFO and VIDEO_TS.BUP again with
// the menu domain that shows it.
#pragma once

#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "menu/menu_canvas.h"
#include "menu/sub_picture.h"
#include "platform/language.h"
#include "preview/frame_store.h"

namespace kestrel::menu {

inline constexpr int kTitlesPerPage = 6;  // three columns, two rows

// What a button shows.
struct MenuEntry {
  std::string name;     // "タイトル N" unless the recording names it
  std::string details;  // its length (and date, when known)
  bool hasPicture = false;
  PreviewBitmap picture;
};

// One page drawn: the background picture, the highlight bitmap and the
// buttons (title buttons first, then previous and next).
struct DrawnPage {
  Canvas canvas;
  SubPictureBitmap highlight;
  std::vector<HighlightButton> buttons;
};

// What `convert --menu` asks for: the names the recording gives its
// titles (by title index; an empty or missing name shows "タイトル N"),
// and the language of the menu's own words (its heading, page buttons and
// the names of unnamed titles).
struct TitleMenuRequest {
  std::vector<std::string> names;
  std::vector<std::string> recorded;  // "2026/05/01 21:00" by title index, or empty
  platform::Language language = platform::Language::Japanese;
};

// Where a conversion's titles came from: the recordings (the breaks of the
// input) the builder found in what it read, and the recording of the
// management file's cells (from 0) that the reading began in. With a title
// per recording, title t begins in recording t of those read (the last
// title takes the rest); one title holds them all.
struct TitleSources {
  int titleTotal = 0;
  bool titlePerRecording = false;
  int recordingsRead = 0;
  int firstCell = 0;          // the cut range's recording; 0 when all was read
  bool wholeRecording = true;  // the reading went through to the recording's end
};

// The names and recording times that the recorder's programs give the
// titles: each title is named after the program all its recordings (each a
// cell) belong to, a title that is only a part of one included; the first
// title made from a program shows when it was recorded. A title of several
// programs keeps its number. When the recordings read do not match the
// cells (a pause taken for a break, say), only a recording of one program
// names its titles, all after it.
TitleMenuRequest MenuTextsFromRecording(const RecordingInfo& recording, const TitleSources& sources);

// The same from `recording` when the conversion read VR_MANGR.IFO for its
// chapters or for chosen programs (whose cells `recording` then holds),
// else from a reading of its own that shows no message (a file that is
// missing or malformed gives no names). For a cut range, the recording it
// begins in is found by reading the input's timeline up to the range's
// first VOBU. `conversion` is that of the builder's run that made (or
// planned) the titles.
TitleMenuRequest ReadMenuTexts(const ConversionSettings& settings, const RecordingInfo& recording,
                               const InputFileSet& input, ConversionState& conversion);

// Pages needed for `titles` titles.
int MenuPageCount(int titles);

// The buttons of page `page` (from 0) of a menu of `titles` titles: its
// titles' buttons (the first title's index from 0, and how many), then a
// "previous" button where a page comes before it and a "next" where one
// follows.
struct MenuPageButtons {
  int firstTitle = 0;
  int titleCount = 0;
  bool previous = false;
  bool next = false;
};
MenuPageButtons ButtonsOfMenuPage(int titles, int page);

// The picture a page is drawn on and the words it is drawn in.
struct PageFormat {
  int height = 480;   // lines of 720 samples: 480 or 576
  bool wide = false;  // for a 16:9 display, else for a 4:3 one
  platform::Language language = platform::Language::Japanese;
};

// Draws page `page` of `entries`.
DrawnPage DrawMenuPage(const std::vector<MenuEntry>& entries, int page, const PageFormat& format,
                       TextRenderer& text);

// The length shown for a title's playback time code ("1:02:03", "12:34").
std::string LengthText(const TimeCode& playbackTime);

// The names and details of every title's button (default names in the
// request's language, or the request's names where one is given and not
// empty; recording times and lengths), without their pictures: what a plan
// of the menu shows.
std::vector<MenuEntry> MenuEntryTexts(const TitleTables& tables, const TitleMenuRequest& texts);

// The entries of every title of the volume in `outputDir`: default names in
// the request's language (or the request's names where one is given and not
// empty), recording times and lengths, and the pictures found in the title
// VOB files.
std::vector<MenuEntry> CollectMenuEntries(const TitleTables& tables, const std::string& outputDir,
                                          const TitleMenuRequest& texts);

// Makes the menu of the volume in `outputDir` that the builder has just
// completed. 0 on success; 1 when VIDEO_TS.VOB or the volume information
// could not be written.
int MakeTitleMenu(const TitleTables& tables, const ConversionSettings& settings, const std::string& outputDir,
                  const TitleMenuRequest& texts);

}  // namespace kestrel::menu
