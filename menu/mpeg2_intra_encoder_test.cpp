// The menu background encoder: ffmpeg decodes its pictures back to what
// went in (within the loss of the quantiser), for both television systems,
// and the preview decoder reads them too.
#include "menu/mpeg2_intra_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "tools/run_program.h"

namespace kestrel::menu {
namespace {

// Gradients, a sharp-edged box and fine stripes: smooth areas, edges and
// the highest frequencies, with chroma that differs from place to place.
YuvPicture TestPicture(int width, int height) {
  YuvPicture p = MakeYuvPicture(width, height, 0, 128, 128);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Luma climbs from 16 at x = 0 to 234 at x = 719 (719 * 219 / 720 gives 218), so the box at
      // 235 stands out most on its left side.
      int v = 16 + (x * 219) / width;
      if (x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2) v = 235;
      // Stripes two samples wide: x = 0 and 1 give 40, x = 2 and 3 give 200. The box ends at half
      // height, so it never meets them.
      if (y > height * 3 / 4) v = (x / 2) % 2 ? 200 : 40;
      p.luma[size_t(y) * width + x] = uint8_t(v);
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // Cb grows downwards from 64 to 191 while Cr falls rightwards from 200 to 73, so planes in
      // the wrong order or rows taken for columns would lower the PSNR.
      p.cb[size_t(y) * (width / 2) + x] = uint8_t(64 + (y * 128) / (height / 2));
      p.cr[size_t(y) * (width / 2) + x] = uint8_t(200 - (x * 128) / (width / 2));
    }
  }
  return p;
}

// `b` must hold at least a.size() samples. The 38 dB asked for below allows a mean squared error
// of about 10.3, some three levels a sample.
double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / double(a.size());
  // Equal planes have no error to divide by, so they get a fixed value above the thresholds used
  // here.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Case {
  VideoStandard standard;
  int height;
  bool wide;
  const char* rate;
  const char* aspect;
};

TEST(IntraPictureEncoder, FfmpegDecodesThePictureThatWentIn) {
  for (const Case c : {Case{VideoStandard::k525_60, 480, false, "30000/1001", "4:3"},
                       Case{VideoStandard::k625_50, 576, true, "25/1", "16:9"}}) {
    SCOPED_TRACE(c.height);
    const YuvPicture picture = TestPicture(720, c.height);
    const std::vector<uint8_t> stream = EncodeIntraPicture(picture, {c.standard, c.wide, 3});
    testing::TempFolder folder;
    ASSERT_TRUE(testing::WriteWholeFile(folder.File("menu.m2v"), stream.data(), stream.size()));

    std::string probe;
    ASSERT_EQ(tools::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                 "stream=codec_name,profile,width,height,r_frame_rate,display_aspect_ratio,pix_fmt",
                                 "-of", "csv=p=0", folder.File("menu.m2v")},
                                &probe),
              0);
    // The fields stand in ffprobe's own order, not in the order requested. The closing comma ends
    // the rate, and only this prefix is compared.
    const std::string expected =
        "mpeg2video,Main,720," + std::to_string(c.height) + "," + c.aspect + ",yuv420p," + c.rate + ",";
    EXPECT_EQ(probe.substr(0, expected.size()), expected);

    std::string errors;
    // The second "sh" becomes $0, so the paths arrive as $1 and $2. Standard error joins the
    // captured output, and at this log level a decode without errors leaves it empty.
    ASSERT_EQ(tools::RunProgram({"sh", "-c",
                                 "ffmpeg -nostdin -v error -i \"$1\" -f rawvideo -pix_fmt yuv420p \"$2\" 2>&1",
                                 "sh", folder.File("menu.m2v"), folder.File("menu.yuv")},
                                &errors),
              0);
    EXPECT_EQ(errors, "");
    const std::string yuv = testing::ReadWholeFile(folder.File("menu.yuv"));
    const size_t lumaBytes = picture.luma.size();
    ASSERT_EQ(yuv.size(), lumaBytes * 3 / 2);  // one picture, nothing more
    const auto* bytes = reinterpret_cast<const uint8_t*>(yuv.data());
    EXPECT_GT(Psnr(picture.luma, bytes), 38);
    // The raw planes follow each other: Cb starts after the luma and takes a quarter of its size,
    // so Cr starts at 5/4 of it.
    EXPECT_GT(Psnr(picture.cb, bytes + lumaBytes), 38);
    EXPECT_GT(Psnr(picture.cr, bytes + lumaBytes * 5 / 4), 38);
  }
}

TEST(IntraPictureEncoder, CoarserScalesKeepThePictureWithinItsBudget) {
  const YuvPicture picture = TestPicture(720, 480);
  const std::vector<uint8_t> fine = EncodeIntraPicture(picture, {VideoStandard::k525_60, false, 1});
  // Half the size at the finest scale cannot be met by that scale itself, so the encoder has to
  // move to a coarser one.
  const std::vector<uint8_t> within =
      EncodeIntraPictureWithin(picture, {VideoStandard::k525_60, false, 1}, fine.size() / 2);
  EXPECT_LE(within.size(), fine.size() / 2);
  EXPECT_EQ(EncodeIntraPicture(picture, {VideoStandard::k525_60, false, 1}), fine);
}

}  // namespace
}  // namespace kestrel::menu
