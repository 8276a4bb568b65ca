// A folder as the input of a conversion: a mounted disc's root, its
// DVD_RTAV folder (VR_MOVIE.VRO or its numbered pieces, with VR_MANGR.IFO),
// or a folder of disc image pieces (*.I01 ...). The recording's files are
// found by their names.
#pragma once

#include <string>

namespace kestrel {

struct FolderRecording {
  enum class Kind {
    Vro,             // one VRO file
    VroPieces,       // a VRO split into numbered pieces (*.VR1, *.VR2, ...)
    DiscImage,       // disc image pieces (*.I01, *.I02, ...)
    ManagementOnly,  // only VR_MANGR.IFO: no recording to read
    None,            // nothing of a recording
  };
  Kind kind = Kind::None;
  std::string folder;     // where the files were looked for, ending in the separator
  std::string firstFile;  // the VRO, the first piece or the first image piece; empty otherwise
  bool followingFiles = false;  // the pieces that follow firstFile belong to the recording
  bool discImage = false;       // firstFile is a disc image piece
};

inline constexpr const char* kDiscFolderName = "DVD_RTAV";
inline constexpr const char* kMovieFileName = "VR_MOVIE.VRO";

// Looks in `folder` (or its DVD_RTAV folder, when it has one) for, in this
// order: VR_MOVIE.VRO (or, failing that, another *.VRO of moving pictures),
// the first piece of a split VRO (*.VR1), the first disc image piece
// (*.I01), VR_MANGR.IFO alone. Names match without regard to case.
FolderRecording FindRecordingInFolder(const std::string& folder);

// One line for a person: what was found, and where.
std::string DescribeFolderRecording(const FolderRecording& found);

}  // namespace kestrel
