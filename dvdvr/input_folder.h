// A folder as the input of a conversion: a mounted disc's root, its
// DVD_RTAV folder (VR_MOVIE.VRO or its numbered pieces, with VR_MANGR.IFO),
// or a folder of disc image pieces (*.I01 ...). The recording's files are
// found by their names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// A file that looked like the recording but could not be it.
struct PassedOverFile {
  std::string name;    // without its folder
  std::string reason;  // "empty", "cannot be opened", ...
};

struct FolderRecording {
  enum class Kind {
    Vro,             // one VRO file
    VroPieces,       // a VRO split into numbered pieces (*.VR1, *.VRO01, ...)
    DiscImage,       // disc image pieces (*.I01, *.I02, ...)
    ManagementOnly,  // only VR_MANGR.IFO: no recording to read
    None,            // nothing of a recording
  };
  Kind kind = Kind::None;
  std::string folder;     // where the files were looked for, ending in the separator
  std::string firstFile;  // the VRO, the first piece or the first image piece; empty otherwise
  bool followingFiles = false;  // the pieces that follow firstFile belong to the recording
  bool discImage = false;       // firstFile is a disc image piece
  // Candidates met before firstFile (or, without one, all of them) that
  // cannot be the recording, in the order they were tried.
  std::vector<PassedOverFile> passedOver;
};

inline constexpr const char* kDiscFolderName = "DVD_RTAV";
inline constexpr const char* kMovieFileName = "VR_MOVIE.VRO";

// Names of a recording's files, without regard to case: a VRO (*.VRO), the
// first piece of a split VRO (an extension of "VR" or "VRO" and a number
// ending in 1: VR1, VRO1, VRO01; its pieces follow by the following-file
// rule), any piece of one (the number ending in any digit), and a disc image
// piece (*.I01 ... *.I09).
bool IsVroName(std::string_view name);
bool IsFirstVroPieceName(std::string_view name);
bool IsVroPieceName(std::string_view name);
bool IsDiscImagePieceName(std::string_view name);

// Looks in `folder` (or its DVD_RTAV folder, when it has one) for, in this
// order: VR_MOVIE.VRO, another *.VRO of moving pictures, the first piece of
// a split VRO, the first disc image piece (*.I01), VR_MANGR.IFO alone. Names
// match without regard to case. A candidate is taken only when it opens and
// holds MPEG packs (an image piece: when it opens and is not empty, since its
// packs follow its file system); the others are passed over, with why.
FolderRecording FindRecordingInFolder(const std::string& folder);

// One line for a person: what was found, and where, and what was passed over.
std::string DescribeFolderRecording(const FolderRecording& found);

}  // namespace kestrel
