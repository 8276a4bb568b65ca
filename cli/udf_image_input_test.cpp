// A recorder's disc as it is: UDF images as the input of info, convert,
// frame and clip, read without mounting. The same recording converted from
// its VRO and from an image gives the same volume byte for byte, and the
// frame and clip commands the same files: from a UDF 1.02 image
// (genisoimage), from one whose VRO lies in three pieces out of order (a
// fragmented file), and from a UDF 2.01 file system filled through a loop
// device where the kernel can mount one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::HasLine;
using testing::ReadWholeFile;
using testing::RunCli;
using testing::TempFolder;

constexpr size_t kBlock = 2048;

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
void PutLe16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}

// CRC-ITU-T (x^16 + x^12 + x^5 + 1, initial 0) of ECMA-167 descriptor tags.
uint16_t DescriptorCrc(const std::string& b, size_t from, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ (uint16_t(uint8_t(b[from + i])) << 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Test fixture, not a reader of the program: turns the order of the three
// thirds of the one file of `bytes` bytes in the image round (no two of
// them meet any more), and rewrites its file entry (ECMA-167 4/14.9: tag 261, allocation
// descriptors behind the extended attributes) to list the three runs in
// file order. The image's ISO 9660 side is left as it was. False when no
// such file entry with one run is found.
bool FragmentFile(const std::string& imagePath, uint64_t bytes) {
  std::string image = ReadWholeFile(imagePath);
  for (size_t fe = 0; fe + kBlock <= image.size(); fe += kBlock) {
    if (Le32(image, fe) % 65536 != 261 || Le32(image, fe + 56) != bytes || Le32(image, fe + 60) != 0) continue;
    const uint32_t adType = (uint8_t(image[fe + 16 + 18])) & 7;
    if (adType > 1) return false;
    const size_t adBytes = adType == 0 ? 8 : 16;
    const uint32_t eaLength = Le32(image, fe + 168);
    const size_t ads = fe + 176 + eaLength;
    if (Le32(image, fe + 172) != adBytes || ads + 3 * adBytes > fe + kBlock) return false;
    if ((Le32(image, ads) & 0x3FFFFFFF) != bytes) return false;
    const uint32_t position = Le32(image, ads + 4);
    // Where the partition begins: the entry's own place, less the location its tag gives.
    const size_t partition = fe / kBlock - Le32(image, fe + 12);
    const size_t data = (partition + position) * kBlock;
    const uint32_t blocks = uint32_t((bytes + kBlock - 1) / kBlock);
    const uint32_t a = blocks / 3, b = blocks / 3, c = blocks - a - b;
    if (a == 0 || data + uint64_t(blocks) * kBlock > image.size()) return false;
    const std::string first = image.substr(data, size_t(a) * kBlock);
    const std::string second = image.substr(data + size_t(a) * kBlock, size_t(b) * kBlock);
    const std::string third = image.substr(data + size_t(a + b) * kBlock, size_t(c) * kBlock);
    image.replace(data, third.size() + second.size() + first.size(), third + second + first);
    struct Run {
      uint32_t bytes, block;
    };
    const Run runs[] = {{a * uint32_t(kBlock), position + c + b},
                        {b * uint32_t(kBlock), position + c},
                        {uint32_t(bytes) - (a + b) * uint32_t(kBlock), position}};
    for (size_t r = 0; r < 3; ++r) {
      const size_t at = ads + r * adBytes;
      image.replace(at, adBytes, std::string(adBytes, '\0'));
      PutLe32(image, at, runs[r].bytes);
      PutLe32(image, at + 4, runs[r].block);
      if (adType == 1) PutLe16(image, at + 8, uint32_t(uint8_t(image[ads + 8])));
    }
    PutLe32(image, fe + 172, uint32_t(3 * adBytes));
    const size_t crcLength = 176 + eaLength + 3 * adBytes - 16;
    PutLe16(image, fe + 10, uint32_t(crcLength));
    PutLe16(image, fe + 8, DescriptorCrc(image, fe + 16, crcLength));
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + (i == 4 ? 0 : uint8_t(image[fe + i])));
    image[fe + 4] = char(sum);
    return testing::WriteWholeFile(imagePath, image);
  }
  return false;
}

// Every file of two volume folders, byte for byte.
void ExpectSameVolume(const std::string& a, const std::string& b) {
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(a)) {
    const std::string name = f.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    ASSERT_TRUE(fs::exists(b + "/" + name));
    EXPECT_TRUE(ReadWholeFile(f.path()) == ReadWholeFile(b + "/" + name)) << "differs";
  }
  EXPECT_GT(files, 4u);
  EXPECT_EQ(files, size_t(std::distance(fs::directory_iterator(b), fs::directory_iterator())));
}

class UdfImageInput : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RecordingRecipe recipe;
    // Over 16 MiB: a conversion reads the image in several stretches.
    recipe.recordings = {testing::Part(12, {4, 8}), testing::Part(8, {3})};
    recipe.videoKbps = 8000;
    made_ = testing::MakeRecording(recipe, folder_.File("disc/DVD_RTAV"));
    ASSERT_TRUE(made_);
    ASSERT_FALSE(made_->ifo.empty());
    const CliRun plain = RunCli({"convert", "--titles", "multiple", made_->vro, folder_.File("from-vro")});
    ASSERT_EQ(plain.status, 0) << plain.err;
  }
  std::string MakeImage(const std::string& name) {
    const std::string image = folder_.File(name);
    if (testing::RunProgram({"genisoimage", "-quiet", "-udf", "-o", image, folder_.File("disc")}) != 0) return "";
    return image;
  }
  // frame and clip at `sector` of `input`: what each prints and writes.
  struct PreviewFiles {
    std::string frame, picture, clip;
  };
  // The clips are written to the program's folder: a copy of the program of
  // its own keeps other tests' clips out of it.
  PreviewFiles Preview(const std::string& input, int64_t sector) {
    if (program_.empty()) {
      program_ = programFolder_.File("kestrel-cli");
      fs::copy_file(KESTREL_CLI_PATH, program_);
    }
    TempFolder out;
    const CliRun frame = testing::RunProgramCapturing(program_, {"frame", input, std::to_string(sector), "-o", out.File("p.bmp")});
    const CliRun clip = testing::RunProgramCapturing(program_, {"clip", "--seconds", "3", input, std::to_string(sector)});
    const std::string clipPath = clip.out.substr(0, clip.out.find('\n'));
    return {std::to_string(frame.status) + frame.out + frame.err, ReadWholeFile(out.File("p.bmp")),
            std::to_string(clip.status) + ReadWholeFile(clipPath)};
  }
  void ExpectSamePreview(const std::string& image, const std::string& vro, int64_t sector) {
    SCOPED_TRACE(sector);
    const PreviewFiles a = Preview(image, sector), b = Preview(vro, sector);
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_GT(a.picture.size(), 0u);
    EXPECT_TRUE(a.picture == b.picture) << "the pictures differ";
    EXPECT_GT(a.clip.size(), 2048u);
    EXPECT_TRUE(a.clip == b.clip) << "the clips differ: " << a.clip.size() << " and " << b.clip.size() << " bytes";
  }

  TempFolder folder_;
  TempFolder programFolder_;
  std::string program_;
  std::optional<testing::MadeRecording> made_;
};

TEST_F(UdfImageInput, Udf102ImageReadsAsItsVro) {
  const std::string image = MakeImage("disc.img");  // any name: the content says what it is
  ASSERT_FALSE(image.empty());
  const CliRun info = RunCli({"info", image});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(HasLine(info.out, "UDF image: " + image + " holds DVD_RTAV/VR_MOVIE.VRO in 1 piece")) << info.out;
  EXPECT_TRUE(HasLine(info.out, "total: " + std::to_string(made_->totalSectors) + " sectors")) << info.out;
  EXPECT_TRUE(HasLine(info.out, "VR_MANGR.IFO: 1 program, 2 cells")) << info.out;

  const CliRun run = RunCli({"convert", "--titles", "multiple", image, folder_.File("from-image")});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameVolume(folder_.File("from-vro"), folder_.File("from-image"));
  EXPECT_EQ(testing::ListVolume(folder_.File("from-image")).size(), 2u);
  for (const int64_t sector : {int64_t{0}, made_->totalSectors / 2}) ExpectSamePreview(image, made_->vro, sector);
}

TEST_F(UdfImageInput, FragmentedVroReadsAsOneFile) {
  const std::string image = MakeImage("disc.iso");
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(FragmentFile(image, fs::file_size(made_->vro)));
  const CliRun info = RunCli({"info", image});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(HasLine(info.out, "UDF image: " + image + " holds DVD_RTAV/VR_MOVIE.VRO in 3 pieces")) << info.out;
  EXPECT_TRUE(HasLine(info.out, "total: " + std::to_string(made_->totalSectors) + " sectors")) << info.out;

  const CliRun run = RunCli({"convert", "--titles", "multiple", image, folder_.File("from-image")});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameVolume(folder_.File("from-vro"), folder_.File("from-image"));
  // Pictures and clips that begin shortly before the end of a piece read on
  // into the next one.
  const int64_t third = made_->totalSectors / 3;
  for (const int64_t sector : {third - 3, 2 * third - 40}) ExpectSamePreview(image, made_->vro, sector);
  // A cut range across the pieces: opened in the first, read on through the others.
  const std::string cut = std::to_string(third - 500) + ":" + std::to_string(2 * third + 500);
  const CliRun cutVro = RunCli({"convert", "--cut", cut, made_->vro, folder_.File("cut-vro")});
  const CliRun cutImage = RunCli({"convert", "--cut", cut, image, folder_.File("cut-image")});
  ASSERT_EQ(cutVro.status, 0) << cutVro.err;
  ASSERT_EQ(cutImage.status, 0) << cutImage.err;
  ExpectSameVolume(folder_.File("cut-vro"), folder_.File("cut-image"));
}

// An optical drive is a block device: the image attached to a loop device
// (read-only) stands for one, where loop devices can be attached.
TEST_F(UdfImageInput, BlockDeviceReadsAsTheImage) {
  const std::string image = MakeImage("drive.iso");
  ASSERT_FALSE(image.empty());
  std::string device;
  if (testing::RunProgram({"sh", "-c", "losetup --find --show --read-only \"$1\" 2>/dev/null", "sh", image},
                          &device) != 0 ||
      device.empty()) {
    GTEST_SKIP() << "no loop device can be attached here";
  }
  device.erase(device.find_last_not_of('\n') + 1);
  const CliRun run = RunCli({"convert", "--titles", "multiple", device, folder_.File("from-drive")});
  testing::RunProgram({"losetup", "--detach", device});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameVolume(folder_.File("from-vro"), folder_.File("from-drive"));
}

// Sectors that a rescue left as zeros are damaged packs, counted as in a VRO.
TEST_F(UdfImageInput, ZeroedSectorsOfAnImageAreDamagedPacks) {
  const std::string image = MakeImage("rescued.img");
  ASSERT_FALSE(image.empty());
  std::string bytes = ReadWholeFile(image);
  const std::string vro = ReadWholeFile(made_->vro);
  const size_t at = bytes.find(vro.substr(0, 64 * kBlock));
  ASSERT_NE(at, std::string::npos);
  for (const size_t sector : {100, 101, 2000}) bytes.replace(at + sector * kBlock, kBlock, std::string(kBlock, '\0'));
  ASSERT_TRUE(testing::WriteWholeFile(image, bytes));
  const CliRun run = RunCli({"convert", "--accept-damaged", image, folder_.File("rescued")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("正常終了しました（NG PACK数=3）."), std::string::npos) << run.err;
}

// A UDF 2.01 file system as DVD-RAM recorders write it: made by mkudffs,
// filled through a loop device, and read from the image without mounting.
TEST_F(UdfImageInput, Udf201FileSystemFilledThroughALoopDevice) {
  const std::string image = folder_.File("dvdram.img");
  const uint64_t bytes = (fs::file_size(made_->vro) + fs::file_size(made_->ifo)) * 3 / 2 + (8 << 20);
  ASSERT_TRUE(testing::WriteWholeFile(image, ""));
  fs::resize_file(image, bytes);
  if (testing::RunProgram({"mkudffs", "--media-type=dvdram", "--udfrev=0x0201", "--blocksize=2048", image}) != 0) {
    GTEST_SKIP() << "mkudffs (udftools) cannot make a UDF 2.01 file system here";
  }
  const std::string mountPoint = folder_.File("mnt");
  fs::create_directories(mountPoint);
  std::string said;
  if (testing::RunProgram({"sh", "-c", "mount -o loop -t udf \"$1\" \"$2\" 2>&1", "sh", image, mountPoint}, &said) !=
      0) {
    GTEST_SKIP() << "no loop device with UDF here to fill the file system (" << said << ")";
  }
  fs::create_directories(mountPoint + "/DVD_RTAV");
  fs::copy_file(made_->vro, mountPoint + "/DVD_RTAV/VR_MOVIE.VRO");
  fs::copy_file(made_->ifo, mountPoint + "/DVD_RTAV/VR_MANGR.IFO");
  const int unmounted = testing::RunProgram({"umount", mountPoint});
  ASSERT_EQ(unmounted, 0);

  const CliRun run = RunCli({"convert", "--titles", "multiple", image, folder_.File("from-image")});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameVolume(folder_.File("from-vro"), folder_.File("from-image"));
}

}  // namespace
}  // namespace kestrel
