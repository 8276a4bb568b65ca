// The files that ship with the program are found beside it, or in the
// data folder of an installed tree.
#include "gui/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

TEST(ProgramFiles, BesideTheProgramThenTheInstalledDataFolder) {
  testing::TempFolder tree;
  std::filesystem::create_directories(tree.File("bin"));
  std::filesystem::create_directories(tree.File("share/kestrel"));
  testing::WriteWholeFile(tree.File("share/kestrel/LOGO.BMP"), "BM");
  const ProgramPaths installed{tree.File("bin/"), tree.File("bin/kestrel.DAT"), tree.File("bin/")};
  EXPECT_EQ(LogoPath(installed), tree.File("bin/../share/kestrel/LOGO.BMP"));
  testing::WriteWholeFile(tree.File("bin/LOGO.BMP"), "BM");
  EXPECT_EQ(LogoPath(installed), tree.File("bin/LOGO.BMP"));
  // Nowhere: the name beside the program (opening it fails quietly).
  EXPECT_EQ(HelpDocumentPath(installed), tree.File("bin/README.HTM"));
  // The English help document for the English windows.
  testing::WriteWholeFile(tree.File("share/kestrel/README_EN.HTM"), "<html>");
  EXPECT_EQ(HelpDocumentPath(installed, platform::Language::English), tree.File("bin/../share/kestrel/README_EN.HTM"));
}

}  // namespace
}  // namespace kestrel::gui
