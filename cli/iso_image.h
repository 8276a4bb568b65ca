// `convert --iso FILE.iso`: a DVD-Video disc image of the volume just made,
// written by genisoimage (started on an argument vector) with the UDF
// bridge that DVD players read and the files in the order they expect.
#pragma once

#include <optional>
#include <string>

namespace kestrel::cli {

inline constexpr const char* kIsoProgram = "genisoimage";

// Before the conversion: genisoimage must be there, FILE.iso must lie
// outside the output folder (whose files the run deletes, writes and makes
// the image of), and it is created new and empty to hold its name (an
// existing file, the recording's among them, is never replaced). True to go
// on; otherwise the reason was shown and false comes back.
bool ReserveIsoImage(const std::string& isoPath, const std::string& outputFolder);

// After the conversion: the image of the volume's files in `outputDir`
// (VIDEO_TS.IFO/BUP and the title sets 1..titleTotal), through a folder of
// links in `workFolder` that is removed again. False (the reason shown, the
// reserved file removed) when genisoimage failed.
bool MakeIsoImage(const std::string& outputDir, int titleTotal, const std::string& isoPath,
                  const std::string& workFolder);

// Removes the reserved, still empty image file (the conversion failed).
void ReleaseIsoImage(const std::string& isoPath);

}  // namespace kestrel::cli
