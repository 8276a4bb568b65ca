// What the recording's own stream says about its pictures and sound: the
// picture size, television system and aspect ratio of its first sequence
// header (read as dvdvr/video_standard.h reads them), and the kind of its
// first audio stream (by the stream id of its packets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/conversion_state.h"
#include "dvdvr/input_file_set.h"
#include "platform/files.h"

namespace kestrel {

// aspect_ratio_information of an MPEG-2 sequence header (ISO/IEC 13818-2, 6.3.3).
inline constexpr uint8_t kAspectRatio4By3 = 2;
inline constexpr uint8_t kAspectRatio16By9 = 3;

enum class AudioKind { None, Ac3, Lpcm, Mpeg, Other };

struct StreamAttributes {
  bool sequenceHeaderFound = false;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  uint8_t aspectRatio = 0;     // aspect_ratio_information (2 = 4:3, 3 = 16:9)
  std::optional<VideoStandard> videoStandard;  // from the size and frame rate, when they name one
  AudioKind audio = AudioKind::None;
  uint8_t audioStreamId = 0;   // PES stream id of the first audio packet
  uint8_t audioSubstreamId = 0;  // its first payload byte, for private stream 1
  bool Complete() const { return sequenceHeaderFound && audio != AudioKind::None; }
};

// Looks at the packets of whole 2048-byte sectors (sectors that are no pack
// are passed over) and fills in what `found` still lacks. Never reads
// outside the sectors, whatever their bytes say.
void ProbeSectors(const uint8_t* sectors, size_t sectorCount, StreamAttributes& found);

// Probes the first stretch of the set (up to `kProbeBytes` of its files, in
// order, through `chunk`), stopping once both things were found. It reads
// in pieces a slow drive gives in a few tens of milliseconds, running
// `betweenReads` before each (its false ends the probe with what it found).
inline constexpr size_t kProbeBytes = 64u << 20;
StreamAttributes ProbeStreamAttributes(const InputFileSet& set, ChunkBuffer& chunk,
                                       const platform::WaitStep& betweenReads = {});

// The audioFormat setting that declares sound of this kind; nothing for
// sound a volume cannot declare, or none.
std::optional<int32_t> DeclaredAudioFormatOf(AudioKind kind);

// The stream's own values of the two settings a volume declares and a
// player believes (ConversionSettings::wideAspect and audioFormat), each
// present only where the stream tells it and the setting says otherwise.
struct ContradictedAttributes {
  std::optional<int32_t> wideAspect;
  std::optional<int32_t> audioFormat;
  bool Any() const { return wideAspect.has_value() || audioFormat.has_value(); }
};
ContradictedAttributes FindContradictedAttributes(const StreamAttributes& found, int32_t wideAspect,
                                                  int32_t audioFormat);

// Names for people: "4:3", "16:9", "AC-3", "LPCM", "MPEG audio", "525/60", ...
std::string_view AspectRatioName(uint8_t aspectRatio);
std::string_view VideoStandardName(std::optional<VideoStandard> standard);
std::string_view AudioKindName(AudioKind kind);

}  // namespace kestrel
