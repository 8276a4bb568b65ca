// The frame grabber: shows what lies at a cut point. The VOBU locator leaves
// the first bytes of a VOBU in the grab buffer and the position where the
// bytes after them begin; GrabFrame reads on from there, keeps only the MPEG-2
// video packets, feeds their payload to the preview decoder until its first
// picture is complete (the decoder converts it into the bitmap target), and
// turns the clock of the VOBU's first pack into the time text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dvdvr/input_file_set.h"
#include "platform/ui.h"
#include "preview/mpeg2_decoder.h"

namespace kestrel {

// Every read pass fills the grab buffer up to this many bytes (320 sectors),
// counted from the start of the buffer.
inline constexpr size_t kGrabPassBytes = 655360;

// Results of GrabFrame.
inline constexpr int kGrabFinished = 0;       // a picture may or may not have been converted
inline constexpr int kGrabOpenFailed = 1;     // the file could not be opened
inline constexpr int kGrabSeekFailed = 2;     // the seek failed
inline constexpr int kGrabDecodeFailed = 3;   // a decoder step failed
inline constexpr int kGrabDecoderError = 4;   // the decoder set an error code

// The grabber's part of the process-wide records.
struct FrameGrabberState {
  // Time of the first pack with a system header of the last grab that met
  // one, as "%02d:%02d:%02d.%03d"; shown under the picture of the cut point.
  std::string timeText = "00:00:00.000";
  uint32_t timeScr = 0;  // the clock value the time text shows
};

// Preview messages shared by the grabber and the clip writer.
std::string PreviewOpenFailedMessage(std::string_view fileName);  // "%sが開けません（プレビュー）."
inline constexpr std::string_view kMessagePreviewSeekFailed = "シークエラーが発生しました（プレビュー）.";
inline constexpr std::string_view kMessagePreviewDecodeFailed = "デコードエラーが発生しました（プレビュー）.";
std::string PreviewDecoderErrorMessage(int errorCode);  // "デコードエラー（%d）が発生しました（プレビュー）."

// Opens the file of `position` in the set and moves to its sector, for the
// grabber and the clip writer; a failure is shown on `ui` and leaves `file`
// invalid.
enum class PreviewInputOpen { Opened, OpenFailed, SeekFailed };
PreviewInputOpen OpenPreviewInput(platform::UserInterface& ui, const InputFileSet& set, FilePosition position,
                                  platform::FileHandle& file);

// The time text of a 90 kHz clock value: hours, minutes, seconds and
// milliseconds, "%02d:%02d:%02d.%03d".
std::string FormatPreviewTime(uint32_t scr);

// The pack filter of one read pass over `sectors` whole sectors of `buffer`:
// keeps the packs that carry a video packet right after a 14-byte pack header
// whole, rebuilds a pack whose system header is followed by a video packet
// into a pack header, that packet and 0xFF filling, drops every other sector,
// and moves the kept sectors to the front in their order. The first pack with
// a system header sets the time text unless `timeTaken` is already set.
// Returns the number of kept sectors.
size_t FilterVideoPacks(uint8_t* buffer, size_t sectors, FrameGrabberState& grabber, bool& timeTaken);

// Appends the PES payload of each of `sectors` kept video sectors to the
// decoder's elementary stream buffer. A packet whose lengths do not fit its
// sector gives only the part of its payload that lies within the sector.
void AppendVideoPayloads(Mpeg2PictureDecoder& decoder, const uint8_t* buffer, size_t sectors);

// Decodes the first picture of the VOBU whose first bytes the locator left in
// `locator` (grab buffer and preload count), reading on from `continuation`
// in the input files. Messages go to `ui` (caption "エラー"). Returns one of
// the kGrab results above; the caller draws the bitmap in every case.
int GrabFrame(platform::UserInterface& ui, const InputFileSet& set, VobuLocatorState& locator,
              PreviewDecoderState& preview, FrameGrabberState& grabber, FilePosition continuation);

}  // namespace kestrel
