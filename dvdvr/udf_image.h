// A recorder's disc as it is: a UDF disc image (made with dd or ddrescue) or
// an optical drive's block device, read without mounting through libudfread.
// The recording's VR_MOVIE.VRO is taken as the runs of image blocks it
// occupies, so that the input file set reads it from the image as pieces,
// as it reads the pieces of a split VRO; VR_MANGR.IFO is read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrel {

// A run of consecutive bytes of the image (or device).
struct ImageExtent {
  uint64_t offset = 0;  // from the first byte of the image
  uint64_t bytes = 0;
};

struct UdfRecordingFiles {
  std::vector<ImageExtent> movie;  // VR_MOVIE.VRO, in the order of the file's bytes
  uint64_t movieBytes = 0;
};

// The recording of the UDF file system in `path` (an image file or a block
// device), found in its DVD_RTAV folder as the folder rules find it: the
// names VR_MOVIE.VRO and DVD_RTAV without regard to case. Nothing when
// `path` holds no UDF file system, no DVD_RTAV/VR_MOVIE.VRO, or a VRO whose
// blocks cannot all be located.
std::optional<UdfRecordingFiles> FindUdfRecording(const char* path);

// Reads the DVD_RTAV folder's VR_MANGR.IFO of the UDF file system in `path`
// into `buffer`, up to `size` bytes. The bytes read (0 for an empty file), or
// nothing when `path` holds no UDF file system or no such file.
std::optional<size_t> ReadUdfManagementFile(const char* path, uint8_t* buffer, size_t size);

}  // namespace kestrel
