// The settings block layout, the settings file's load and save, and the
// names and places of the program's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/files.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Every field different from its default and from every other field,
// including values outside the ranges the dialog allows.
ConversionSettings DistinctSettings() {
  ConversionSettings s;
  SetPath(s.inputPath, "/media/disc/DVD_RTAV/VR_MOVIE.VRO");
  SetPath(s.outputFolder, "/home/user/出力/VIDEO_TS/");
  SetPath(s.playerPath, "/usr/bin/mpv");
  s.playTimeIndex = 21;
  s.trimEnabled = 7;
  s.trimStartSector = 0x7FFFFFFF;
  s.trimEndSector = 123456;
  s.readFollowingFiles = -1;
  s.fromDiscImage = 2;
  s.multipleTitles = 3;
  s.playbackMode = 9;
  s.chapterMode = -4;
  s.chapterInterval = 5;
  s.wideAspect = 0x01020304;
  s.resolution = -2147483647 - 1;
  s.audioFormat = 77;
  return s;
}

// Integer fields with the offsets of the block's layout table.
struct IntField {
  size_t offset;
  int32_t ConversionSettings::*field;
};
const IntField kIntFields[] = {
    {788, &ConversionSettings::playTimeIndex},    {792, &ConversionSettings::trimEnabled},
    {796, &ConversionSettings::trimStartSector},  {800, &ConversionSettings::trimEndSector},
    {804, &ConversionSettings::readFollowingFiles}, {808, &ConversionSettings::fromDiscImage},
    {812, &ConversionSettings::multipleTitles},   {816, &ConversionSettings::playbackMode},
    {820, &ConversionSettings::chapterMode},      {824, &ConversionSettings::chapterInterval},
    {828, &ConversionSettings::wideAspect},       {832, &ConversionSettings::resolution},
    {836, &ConversionSettings::audioFormat},
};
struct TextField {
  size_t offset;
  PathBuffer ConversionSettings::*field;
};
const TextField kTextFields[] = {
    {8, &ConversionSettings::inputPath},
    {268, &ConversionSettings::outputFolder},
    {528, &ConversionSettings::playerPath},
};

void ExpectSameSettings(const ConversionSettings& actual, const ConversionSettings& expected) {
  for (const TextField& f : kTextFields) {
    EXPECT_EQ(PathText(actual.*f.field), PathText(expected.*f.field)) << "field at " << f.offset;
  }
  for (const IntField& f : kIntFields) {
    EXPECT_EQ(actual.*f.field, expected.*f.field) << "field at " << f.offset;
  }
}

// The settings file's bytes, written here without the code under test.
std::string FileBytes(const ConversionSettings& s, std::string_view header = kSettingsHeader) {
  std::string bytes(header);
  std::string block(844, '\0');
  for (const TextField& f : kTextFields) {
    const std::string_view text = PathText(s.*f.field);
    block.replace(f.offset, text.size(), text);
  }
  for (const IntField& f : kIntFields) {
    const uint32_t value = static_cast<uint32_t>(s.*f.field);
    for (int k = 0; k < 4; ++k) block[f.offset + k] = static_cast<char>(value >> (8 * k));
  }
  return bytes + block;
}

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() { paths.settingsFile = temp.File("kestrel.DAT"); paths.programFolder = temp.path(); }

  testing::TempFolder temp;
  ProgramPaths paths;
};

TEST(SettingsDefaults, AreTheFirstStartChoices) {
  ProgramPaths paths;
  const ConversionSettings s = DefaultSettings(paths);
  EXPECT_EQ(PathText(s.inputPath), "");
  EXPECT_EQ(PathText(s.outputFolder), platform::HomeFolder() + "VIDEO_TS/");
  EXPECT_FALSE(PathText(s.playerPath).empty());
  EXPECT_EQ(s.playTimeIndex, 5);
  EXPECT_EQ(s.trimEnabled, 0);
  EXPECT_EQ(s.trimStartSector, 0);
  EXPECT_EQ(s.trimEndSector, 0);
  EXPECT_EQ(s.readFollowingFiles, 0);
  EXPECT_EQ(s.fromDiscImage, 0);
  EXPECT_EQ(s.multipleTitles, 0);
  EXPECT_EQ(s.playbackMode, 0);
  EXPECT_EQ(s.chapterMode, 0);
  EXPECT_EQ(s.chapterInterval, 180);
  EXPECT_EQ(s.wideAspect, 0);
  EXPECT_EQ(s.resolution, 2);
  EXPECT_EQ(s.audioFormat, 0);
}

TEST(SettingsBlock, EveryFieldAtItsOffset) {
  ConversionSettings s = DistinctSettings();
  s.reserved0 = 11;  // reserved words are written as 0
  s.reserved1 = 12;
  s.reserved2 = 13;
  // Bytes after a path's terminator are kept as they are.
  s.playerPath[200] = 'z';
  SettingsBlock block;
  EncodeSettings(s, block);

  std::string expected = FileBytes(s).substr(14);
  expected[528 + 200] = 'z';
  EXPECT_EQ(std::string(block.begin(), block.end()), expected);

  ConversionSettings decoded;
  DecodeSettings(block, decoded);
  ExpectSameSettings(decoded, s);
  EXPECT_EQ(decoded.reserved0, 0);
  EXPECT_EQ(decoded.reserved2, 0);
}

TEST(SettingsBlock, PathWithoutTerminatorStaysInsideItsField) {
  SettingsBlock block{};
  std::memset(block.data() + 268, 'x', 260);  // outputFolder without a terminator
  ConversionSettings decoded;
  DecodeSettings(block, decoded);
  EXPECT_EQ(PathText(decoded.outputFolder), std::string(259, 'x'));
  EXPECT_EQ(decoded.outputFolder.back(), '\0');
  EXPECT_EQ(PathText(decoded.playerPath), "");
}

TEST_F(SettingsFile, SaveWritesTheLayoutAndLoadRestoresEveryField) {
  const ConversionSettings s = DistinctSettings();
  ASSERT_TRUE(SaveSettings(s, paths));
  const std::string written = testing::ReadWholeFile(paths.settingsFile);
  EXPECT_EQ(written.size(), 858u);
  EXPECT_EQ(written, FileBytes(s));
  EXPECT_EQ(written.substr(0, 14), "KESTREL0172HST");
  EXPECT_FALSE(Exists(paths.settingsFile + ".new"));

  ConversionSettings loaded;
  LoadSettings(loaded, paths);
  ExpectSameSettings(loaded, s);
  EXPECT_TRUE(Exists(paths.settingsFile));

  // A second save replaces the file.
  ConversionSettings other = DefaultSettings(paths);
  other.trimStartSector = 42;
  ASSERT_TRUE(SaveSettings(other, paths));
  LoadSettings(loaded, paths);
  ExpectSameSettings(loaded, other);
}

TEST_F(SettingsFile, LoadsAFileWrittenByAnotherWriter) {
  const ConversionSettings s = DistinctSettings();
  ASSERT_TRUE(testing::WriteWholeFile(paths.settingsFile, FileBytes(s)));
  ConversionSettings loaded;
  LoadSettings(loaded, paths);
  ExpectSameSettings(loaded, s);
}

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  ConversionSettings loaded = DistinctSettings();
  LoadSettings(loaded, paths);
  ExpectSameSettings(loaded, DefaultSettings(paths));
  EXPECT_FALSE(Exists(paths.settingsFile));
}

TEST_F(SettingsFile, UnusableHeaderDeletesTheFile) {
  const std::string good = FileBytes(DistinctSettings());
  struct Case {
    std::string bytes;
    const char* purpose;
  };
  const Case cases[] = {
      {FileBytes(DistinctSettings(), "KESTREL0171HST"), "another version's header"},
      {FileBytes(DistinctSettings(), "kestrel0172hst"), "header in the wrong case"},
      {good.substr(0, 13), "too short for the header"},
      {"", "empty file"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testing::WriteWholeFile(paths.settingsFile, c.bytes));
    ConversionSettings loaded = DistinctSettings();
    LoadSettings(loaded, paths);
    ExpectSameSettings(loaded, DefaultSettings(paths));
    EXPECT_FALSE(Exists(paths.settingsFile)) << c.purpose;
  }
}

TEST_F(SettingsFile, ShortBlockKeepsTheWholeFieldsThatArrived) {
  const ConversionSettings stored = DistinctSettings();
  const ConversionSettings defaults = DefaultSettings(paths);
  const std::string full = FileBytes(stored);
  struct Case {
    size_t blockBytes;
    size_t fieldsFromFile;  // leading entries of kIntFields taken from the file
    size_t textsFromFile;   // leading entries of kTextFields taken from the file
  };
  const Case cases[] = {
      {0, 0, 0},
      {268, 0, 1},        // inputPath whole
      {300, 0, 1},        // outputFolder cut: its default stays
      {788, 0, 3},        // all paths, no numbers
      {798, 2, 3},        // trimStartSector cut in the middle
      {804, 4, 3},        // up to trimEndSector: the cut range arrived
      {843, 13, 3},       // only the last reserved word missing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testing::WriteWholeFile(paths.settingsFile, full.substr(0, 14 + c.blockBytes)));
    ConversionSettings loaded;
    LoadSettings(loaded, paths);
    for (size_t i = 0; i < std::size(kTextFields); ++i) {
      const TextField& f = kTextFields[i];
      const ConversionSettings& want = i < c.textsFromFile ? stored : defaults;
      EXPECT_EQ(PathText(loaded.*f.field), PathText(want.*f.field)) << c.blockBytes << " bytes, field " << f.offset;
    }
    for (size_t i = 0; i < std::size(kIntFields); ++i) {
      const IntField& f = kIntFields[i];
      const ConversionSettings& want = i < c.fieldsFromFile ? stored : defaults;
      EXPECT_EQ(loaded.*f.field, want.*f.field) << c.blockBytes << " bytes, field " << f.offset;
    }
    EXPECT_FALSE(Exists(paths.settingsFile)) << c.blockBytes;
  }
}

// A read-only settings file stays exactly as it is; a settings file that is
// a symbolic link (also one whose target is not there yet) is written where
// it leads, with the link and the target's permissions kept.
TEST_F(SettingsFile, SaveKeepsReadOnlyFilesAndWritesThroughLinks) {
  namespace fs = std::filesystem;
  const std::string old = FileBytes(DefaultSettings(paths));
  const ConversionSettings fresh = DistinctSettings();
  {
    SCOPED_TRACE("read-only file");
    ASSERT_TRUE(testing::WriteWholeFile(paths.settingsFile, old));
    fs::permissions(paths.settingsFile, fs::perms::owner_read | fs::perms::group_read);
    const auto inode = platform::IdentityOfPath(paths.settingsFile.c_str());
    EXPECT_FALSE(SaveSettings(fresh, paths));
    EXPECT_EQ(testing::ReadWholeFile(paths.settingsFile), old);
    EXPECT_EQ(fs::status(paths.settingsFile).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(platform::IdentityOfPath(paths.settingsFile.c_str()) == inode) << "the file was replaced";
    EXPECT_FALSE(Exists(paths.settingsFile + ".new"));
    fs::remove(paths.settingsFile);
  }
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "link to a settings file" : "link to a file still to be made");
    const std::string folder = temp.File(targetExists ? "dotfiles/" : "later/");
    fs::create_directories(folder);
    const std::string target = folder + "kestrel.DAT";
    if (targetExists) {
      ASSERT_TRUE(testing::WriteWholeFile(target, old));
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::remove(paths.settingsFile);
    // A relative link, as a dotfiles manager makes them.
    fs::create_symlink(fs::path(targetExists ? "dotfiles" : "later") / "kestrel.DAT", paths.settingsFile);
    ASSERT_TRUE(SaveSettings(fresh, paths));
    EXPECT_TRUE(fs::is_symlink(paths.settingsFile));
    EXPECT_EQ(testing::ReadWholeFile(target), FileBytes(fresh));
    if (targetExists) {
      EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_FALSE(Exists(target + ".new"));
    EXPECT_FALSE(Exists(paths.settingsFile + ".new"));
  }
}

// A settings file that links to a device node or a FIFO (a link to
// /dev/null is a way to keep no settings) is never replaced by a regular
// file, whoever runs the program: the save fails and the node stays.
TEST_F(SettingsFile, SaveReplacesOnlyARegularFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* purpose;
    mode_t type;
    dev_t device;
  };
  const Case cases[] = {
      {"a FIFO", S_IFIFO, 0},
      {"a character device (a copy of /dev/null)", S_IFCHR, makedev(1, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const std::string node = temp.File("node");
    if (::mknod(node.c_str(), c.type | 0666, c.device) != 0) {
      // Only a privileged run may make a device node.
      EXPECT_NE(c.type, S_IFIFO) << "cannot make the FIFO";
      std::printf("skipped %s: no permission to make it\n", c.purpose);
      continue;
    }
    fs::remove(paths.settingsFile);
    fs::create_symlink(node, paths.settingsFile);
    EXPECT_FALSE(SaveSettings(DistinctSettings(), paths));
    struct stat st {};
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "the node was replaced";
    EXPECT_TRUE(fs::is_symlink(paths.settingsFile));
    EXPECT_FALSE(Exists(node + ".new"));
    fs::remove(node);
  }
}

TEST_F(SettingsFile, SaveIntoAMissingFolderFails) {
  paths.settingsFile = temp.File("missing/kestrel.DAT");
  EXPECT_FALSE(SaveSettings(DistinctSettings(), paths));
  EXPECT_FALSE(Exists(paths.settingsFile));
}

// A file system that is full: the previous settings file must survive.
class FullFileSystem : public SettingsFile {
 protected:
  void SetUp() override {
    mountPoint = temp.File("small");
    tmpfs = std::make_unique<testing::Tmpfs>(mountPoint, "size=64k");
    if (!tmpfs->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs->error();
    paths.settingsFile = mountPoint + "/kestrel.DAT";
  }
  void TearDown() override { tmpfs.reset(); }
  // Writes a filler file until the file system reports that it is full.
  void Fill() {
    const int fd = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // Single bytes take up what a page-sized write left over.
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    ::close(fd);
  }

  std::string mountPoint;
  std::unique_ptr<testing::Tmpfs> tmpfs;
};

TEST_F(FullFileSystem, SaveKeepsThePreviousGoodFile) {
  const ConversionSettings previous = DistinctSettings();
  ASSERT_TRUE(SaveSettings(previous, paths));
  const std::string before = testing::ReadWholeFile(paths.settingsFile);
  ASSERT_EQ(before.size(), 858u);
  Fill();

  EXPECT_FALSE(SaveSettings(DefaultSettings(paths), paths));
  EXPECT_EQ(testing::ReadWholeFile(paths.settingsFile), before);
  EXPECT_FALSE(Exists(paths.settingsFile + ".new"));
  ConversionSettings loaded;
  LoadSettings(loaded, paths);
  ExpectSameSettings(loaded, previous);
}

// Room for the header but not for the block. File systems hand out space in
// whole pages or blocks, so a file size limit stands in for the exact
// byte count.
TEST_F(SettingsFile, SaveWhereOnlyTheHeaderFitsKeepsThePreviousGoodFile) {
  const ConversionSettings previous = DistinctSettings();
  ASSERT_TRUE(SaveSettings(previous, paths));
  const std::string before = testing::ReadWholeFile(paths.settingsFile);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100;  // header (14) fits, block (844) does not
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool saved_ok = SaveSettings(DefaultSettings(paths), paths);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(testing::ReadWholeFile(paths.settingsFile), before);
  EXPECT_FALSE(Exists(paths.settingsFile + ".new"));
}

TEST(SettingsFileName, FromTheExecutablePath) {
  struct Case {
    std::string_view executable;
    std::string_view settings;
  };
  const Case cases[] = {
      {"/opt/kestrel/KESTREL.EXE", "/opt/kestrel/KESTREL.DAT"},
      {"/opt/kestrel/kestrel.exe", "/opt/kestrel/kestrel.DAT"},
      {"/opt/kestrel/Kestrel.eXe", "/opt/kestrel/Kestrel.DAT"},
      {"/usr/bin/kestrel", "/usr/bin/kestrel.DAT"},
      {"a.exe", "a.DAT"},
      {".exe", ".exe.DAT"},  // not longer than four characters
      {"/x/kestrel.exe.bak", "/x/kestrel.exe.bak.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFileForExecutable(c.executable), c.settings);
    EXPECT_NE(SettingsFileForExecutable(c.executable), c.executable);
  }
}

TEST(SettingsFileName, ProgramPathsOfThisExecutable) {
  const ProgramPaths paths = DiscoverProgramPaths();
  const std::string executable = platform::ExecutablePath();
  ASSERT_FALSE(executable.empty());
  const std::string name = executable.substr(executable.rfind('/') + 1) + ".DAT";
  EXPECT_EQ(paths.programFolder, executable.substr(0, executable.rfind('/') + 1));
  ASSERT_GT(paths.settingsFile.size(), name.size());
  EXPECT_EQ(paths.settingsFile.substr(paths.settingsFile.size() - name.size()), name);
  EXPECT_EQ(paths.settingsFile.front(), '/');
  ASSERT_FALSE(paths.workFolder.empty());
  EXPECT_EQ(paths.workFolder.back(), '/');
}

}  // namespace
}  // namespace kestrel
