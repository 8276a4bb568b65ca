// Test fixture: a 256 KiB tmpfs of the test's own, to make writes fail for
// real once it is full. Skips the test where mounting is not allowed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel::testing {

class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpfs_ = std::make_unique<Tmpfs>(folder_.File("fs"), "size=256k");
    if (!tmpfs_->mounted()) GTEST_SKIP() << "tmpfs mount refused: " << tmpfs_->error();
    mountPoint_ = tmpfs_->folder() + "/";
  }
  void TearDown() override { tmpfs_.reset(); }
  // Fills what is left of the file system with a file of its own.
  void FillUp() {
    platform::FileHandle h = platform::RawOpen((mountPoint_ + "fill").c_str(), "wb");
    ASSERT_NE(h, platform::kInvalidHandle);
    const std::vector<uint8_t> page(4096, 1);
    while (platform::RawWrite(page.data(), 1, page.size(), h) == page.size()) {
    }
    platform::RawClose(h);
  }

  TempFolder folder_;
  std::unique_ptr<Tmpfs> tmpfs_;
  std::string mountPoint_;  // ends in '/
};

}  // namespace kestrel::testing
