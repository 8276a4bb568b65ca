// `convert --iso FILE.iso`: a DVD-Video disc image of the volume just made,
// written by genisoimage (started on an argument vector) with the UDF
// bridge that DVD players read and the files in the order they expect.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dvdvr/recorder_programs.h"

namespace kestrel::cli {

inline constexpr const char* kIsoProgram = "genisoimage";

// Before the conversion: genisoimage must be there, FILE.iso must lie
// outside the output folder (whose files the run deletes, writes and makes
// the image of), and it is created new and empty to hold its name (an
// existing file, the recording's among them, is never replaced); its folder
// is made when it is not there yet. True to go on; otherwise the reason was
// shown, the folders made for it are removed again, and false comes back.
bool ReserveIsoImage(const std::string& isoPath, const std::string& outputFolder);

enum class IsoOutcome {
  Made,     // the image is complete: as long as its own volume size says
  Failed,   // genisoimage failed, or left an image shorter than its volume size
  Stopped,  // stopRequested said yes while genisoimage ran; it was ended
};

// The volume label of the image, in the characters a DVD label may hold
// (A-Z, 0-9, _), at most 32 of them: `chosen` (--volume-label) when given,
// else "KESTREL_YYYYMMDD" of the first program's recording date, else the
// image's file name without its extension when that is plain ASCII, else
// "DVD_VIDEO".
std::string IsoVolumeLabel(const std::string& isoPath, const std::string& chosen,
                           const std::optional<RecordingTime>& firstRecorded);

// After the conversion: the image of the volume's files in `outputDir`
// (VIDEO_TS.IFO/BUP and the title sets 1..titleTotal), through a folder of
// links in `workFolder` that is removed again, however the run ends. Unless
// it was made, the image file is removed (and for a failure the reason
// shown).
IsoOutcome MakeIsoImage(const std::string& outputDir, int titleTotal, const std::string& isoPath,
                        const std::string& workFolder, const std::string& label,
                        const std::function<bool()>& stopRequested);

// Removes the reserved, still empty image file (the conversion failed).
void ReleaseIsoImage(const std::string& isoPath);

}  // namespace kestrel::cli
