// The program as the desktop meets it: an install of the build into a
// temporary DESTDIR holds every file in its place and nothing else, the menu
// entry passes the desktop's validator and names the launcher installed
// beside it, the launcher starts the program in the download directory, the
// manual pages render without a warning and name every status event, the
// copyright file is in Debian's machine-readable form, and the Debian package
// holds the same files and names what the program needs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/eventtable.h"
#include "tests/support/testutil.h"

namespace {

namespace fs = std::filesystem;
using qmtest::TempDir;

struct INSTALLED {
  const char* pszPath;  // under the prefix
  bool fExecutable;
};
const INSTALLED kInstalled[] = {
    {"bin/quillmark", true},
    {"bin/quillmark-watch", true},
    {"libexec/quillmark/quillmark-menu", true},
    {"share/applications/quillmark.desktop", false},
    {"share/doc/quillmark/GPL.txt", false},
    {"share/doc/quillmark/copyright", false},
    {"share/man/man1/quillmark.1.gz", false},
    {"share/man/man1/quillmark-watch.1.gz", false},
    {"share/icons/hicolor/scalable/apps/quillmark.svg", false},
    {"share/icons/hicolor/16x16/apps/quillmark.png", false},
    {"share/icons/hicolor/22x22/apps/quillmark.png", false},
    {"share/icons/hicolor/24x24/apps/quillmark.png", false},
    {"share/icons/hicolor/32x32/apps/quillmark.png", false},
    {"share/icons/hicolor/48x48/apps/quillmark.png", false},
    {"share/icons/hicolor/64x64/apps/quillmark.png", false},
    {"share/icons/hicolor/128x128/apps/quillmark.png", false},
    {"share/icons/hicolor/256x256/apps/quillmark.png", false},
};
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Runs a command to its end; its standard output and error in *pOut.
int RunCommand(const std::vector<std::string>& argv, std::string* pOut,
               const std::map<std::string, std::string>& env = {}, const std::string& dir = "") {
  return qmtest::RunToEnd(argv, dir, env, 60, pOut);
}

// Installs the build for the prefix into destdir; the tree's path.
std::string InstallInto(const std::string& destdir, const std::string& prefix = "/usr") {
  std::string out;
  int rc = RunCommand({"cmake", "--install", QUILLMARK_BUILD_DIR, "--prefix", prefix}, &out,
                      {{"DESTDIR", destdir}});
  EXPECT_EQ(rc, 0) << out;
  return destdir + prefix;
}

// One install per test process, for the tests that only look at it.
const std::string& InstalledTree() {
  static TempDir dir;
  static std::string tree = InstallInto(dir / "root");
  return tree;
}

std::set<std::string> RegularFilesUnder(const std::string& top) {
  std::set<std::string> files;
  for (auto& e : fs::recursive_directory_iterator(top))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), top).string());
  return files;
}

std::set<std::string> ExpectedFiles() {
  std::set<std::string> files;
  for (const INSTALLED& f : kInstalled) files.insert(f.pszPath);
  return files;
}

// The value of a key of a group of the desktop entry (its main group unless
// named), or "(none)".
std::string DesktopValue(const std::string& text, const std::string& key,
                         const std::string& group = "Desktop Entry") {
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == '[' && line.back() == ']')
      current = line.substr(1, line.size() - 2);
    else if (current == group && line.rfind(key + "=", 0) == 0)
      return line.substr(key.size() + 1);
  }
  return "(none)";
}

TEST(Install, PutsEveryFileInPlaceAndNothingElse) {
  const std::string& tree = InstalledTree();
  EXPECT_EQ(RegularFilesUnder(tree), ExpectedFiles());
  for (const INSTALLED& f : kInstalled) {
    struct stat st;
    ASSERT_EQ(stat((tree + "/" + f.pszPath).c_str(), &st), 0) << f.pszPath;
    EXPECT_EQ((st.st_mode & 0111) == 0111, f.fExecutable) << f.pszPath;
    EXPECT_GT(st.st_size, 0) << f.pszPath;
  }
  EXPECT_EQ(qmtest::ReadFile(tree + "/share/doc/quillmark/GPL.txt"),
            qmtest::ReadFile(std::string(QUILLMARK_SOURCE_DIR) + "/GPL.txt"));
}

TEST(Install, IconsHaveTheSizesTheirFoldersName) {
  const std::string& tree = InstalledTree();
  for (int size : kIconSizes) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::string png =
        qmtest::ReadFile(tree + "/share/icons/hicolor/" + name + "/apps/quillmark.png");
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    auto be32 = [&](size_t at) {
      return (uint32_t)(unsigned char)png[at] << 24 | (uint32_t)(unsigned char)png[at + 1] << 16 |
             (uint32_t)(unsigned char)png[at + 2] << 8 | (uint32_t)(unsigned char)png[at + 3];
    };
    EXPECT_EQ(be32(16), (uint32_t)size) << name << " width";
    EXPECT_EQ(be32(20), (uint32_t)size) << name << " height";
  }
  std::string svg = qmtest::ReadFile(tree + "/share/icons/hicolor/scalable/apps/quillmark.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
}

TEST(MenuEntry, PassesTheValidatorAndStartsTheInstalledLauncher) {
  const std::string& tree = InstalledTree();
  std::string path = tree + "/share/applications/quillmark.desktop";
  std::string out;
  EXPECT_EQ(RunCommand({"desktop-file-validate", path}, &out), 0) << out;
  EXPECT_EQ(out, "");

  std::string text = qmtest::ReadFile(path);
  EXPECT_EQ(DesktopValue(text, "Exec"), "/usr/libexec/quillmark/quillmark-menu");
  EXPECT_EQ(access((tree + "/libexec/quillmark/quillmark-menu").c_str(), X_OK), 0);
  EXPECT_EQ(DesktopValue(text, "Icon"), "quillmark");
  std::string categories = DesktopValue(text, "Categories");
  EXPECT_NE(categories.find("Network;"), std::string::npos) << categories;
  EXPECT_NE(categories.find("FileTransfer;"), std::string::npos) << categories;
  // It claims no URL scheme and takes no file or URL from the desktop.
  EXPECT_EQ(DesktopValue(text, "MimeType"), "(none)");
  EXPECT_EQ(DesktopValue(text, "Exec").find('%'), std::string::npos);
  // The menu and docks offer to take up the newest unfinished download.
  EXPECT_EQ(DesktopValue(text, "Actions"), "resume;");
  EXPECT_EQ(DesktopValue(text, "Name", "Desktop Action resume"), "Resume unfinished download");
  EXPECT_EQ(DesktopValue(text, "Exec", "Desktop Action resume"),
            "/usr/libexec/quillmark/quillmark-menu --resume");
}

TEST(MenuEntry, QuotesALauncherPathThatHoldsSpecialCharacters) {
  TempDir dir;
  std::string tree = InstallInto(dir / "root", "/opt/My Apps $HOME \"q\"");
  std::string path = tree + "/share/applications/quillmark.desktop";
  std::string out;
  EXPECT_EQ(RunCommand({"desktop-file-validate", path}, &out), 0) << out;
  EXPECT_EQ(out, "");
  // Quoted for the command line, then each backslash doubled for the file.
  EXPECT_EQ(DesktopValue(qmtest::ReadFile(path), "Exec"),
            "\"/opt/My Apps \\\\$HOME \\\\\"q\\\\\"/libexec/quillmark/quillmark-menu\"");
  EXPECT_EQ(DesktopValue(qmtest::ReadFile(path), "Exec", "Desktop Action resume"),
            "\"/opt/My Apps \\\\$HOME \\\\\"q\\\\\"/libexec/quillmark/quillmark-menu\" --resume");
}

// The launcher in an installed tree whose program is a stand-in that records
// where it was started and with what.
TEST(Launcher, StartsTheProgramInTheDownloadDirectory) {
  struct CASE {
    const char* pszName;
    const char* pszUserDirs;  // user-dirs.dirs, or null for none
    const char* pszExpected;  // under HOME
  } cases[] = {
      {"nothing set", nullptr, "Downloads"},
      {"a folder of its own", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n", "Fetched files"},
      {"the home folder itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads"},
  };
  TempDir dir;
  std::string tree = InstallInto(dir / "root");
  qmtest::WriteFile(tree + "/bin/quillmark",
                    "#!/bin/sh\npwd > \"$RECORD\"\nprintf '%s\\n' \"$@\" >> \"$RECORD\"\nexit 3\n",
                    0755);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir home;
    std::string config = home / ".config";
    fs::create_directories(config);
    if (c.pszUserDirs) qmtest::WriteFile(config + "/user-dirs.dirs", c.pszUserDirs);
    std::string record = dir / "record";
    std::string out;
    // The program's exit code is the launcher's.
    EXPECT_EQ(
        RunCommand({tree + "/libexec/quillmark/quillmark-menu", "http://h/a b", "$HOME;`x`"}, &out,
                   {{"HOME", home.path()}, {"XDG_CONFIG_HOME", config}, {"RECORD", record}},
                   home.path()),
        3)
        << out;
    std::string expected = home / c.pszExpected;
    EXPECT_EQ(qmtest::ReadFile(record), expected + "\nhttp://h/a b\n$HOME;`x`\n");
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

// The page rendered as a reader sees it, with groff's warnings.
struct RENDERED {
  int rc;
  std::string text, warnings;
};
RENDERED RenderPage(const std::string& path) {
  std::map<std::string, std::string> env = {{"MANWIDTH", "200"}, {"LC_ALL", "C.UTF-8"}};
  RENDERED r;
  r.rc = RunCommand({"man", "--warnings", "-l", path}, &r.text, env);
  RunCommand({"sh", "-c", "man --warnings -l \"$0\" 2>&1 >/dev/null", path}, &r.warnings, env);
  return r;
}

TEST(ManualPages, RenderWithoutAWarning) {
  for (const char* pszPage : {"quillmark.1.gz", "quillmark-watch.1.gz"}) {
    SCOPED_TRACE(pszPage);
    RENDERED r = RenderPage(InstalledTree() + "/share/man/man1/" + pszPage);
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.warnings, "");
    EXPECT_NE(r.text.find("SYNOPSIS"), std::string::npos);
    EXPECT_NE(r.text.find("EXIT STATUS"), std::string::npos);
  }
}

// Both pages list the events as the program sends them: the program's page by
// their names in the program, the watcher's by the names it prints.
TEST(ManualPages, NameEveryStatusEventWithItsCode) {
  std::string program = RenderPage(InstalledTree() + "/share/man/man1/quillmark.1.gz").text;
  std::string watch = RenderPage(InstalledTree() + "/share/man/man1/quillmark-watch.1.gz").text;
  for (const EVENTROW& e : kEventTable) {
    std::string code = std::to_string(e.code);
    EXPECT_TRUE(
        std::regex_search(program, std::regex("\n +" + code + " INFO_" + e.pszName + "\\s")))
        << code << " INFO_" << e.pszName;
    EXPECT_TRUE(std::regex_search(watch, std::regex("\n +" + code + " " + e.pszName + "\\s")))
        << code << " " << e.pszName;
  }
}

// Debian's copyright file, in its machine-readable form as python3-debian's
// strict reader takes it: every file of the package under the GPL 2, whose
// text is a paragraph of its own.
TEST(Copyright, IsMachineReadableAndNamesTheGpl2) {
  const char kCheck[] = R"(
import sys
try:
    import debian.copyright as c
except ImportError:
    print("python3-debian is missing"); sys.exit(77)
cp = c.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
print(cp.header.format)
for p in cp.all_files_paragraphs():
    print("files", " ".join(p.files), p.license.synopsis, bool(p.copyright))
for p in cp.all_license_paragraphs():
    print("licence", p.license.synopsis, "GNU General Public License version 2" in p.license.text)
)";
  std::string out;
  int rc = RunCommand(
      {"/usr/bin/python3", "-c", kCheck, InstalledTree() + "/share/doc/quillmark/copyright"}, &out);
  if (rc == 77) GTEST_SKIP() << out;
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "files * GPL-2 True\n"
            "licence GPL-2 True\n");
}

// The package is made from the same build, for /usr.
TEST(Package, HoldsTheInstalledFilesAndNamesWhatTheProgramNeeds) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunCommand({"cpack", "-G", "DEB", "-B", dir.path(), "--config",
                        std::string(QUILLMARK_BUILD_DIR) + "/CPackConfig.cmake"},
                       &out, {}, QUILLMARK_BUILD_DIR),
            0)
      << out;
  std::string deb;
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_NE(deb, "") << out;

  // Its files: those of an install, each owned by root.
  ASSERT_EQ(RunCommand({"dpkg-deb", "-c", deb}, &out), 0) << out;
  std::set<std::string> files;
  std::istringstream list(out);
  std::string mode, owner, size, day, time, path;
  while (list >> mode >> owner >> size >> day >> time >> path) {
    EXPECT_EQ(owner, "root/root") << path;
    if (mode[0] == '-' && path.rfind("./usr/", 0) == 0)
      files.insert(path.substr(6));
    else if (mode[0] == '-')
      ADD_FAILURE() << "outside /usr: " << path;
  }
  EXPECT_EQ(files, ExpectedFiles());

  // Its fields.
  auto field = [&](const char* pszName) {
    std::string value;
    RunCommand({"dpkg-deb", "-f", deb, pszName}, &value);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  std::string arch;
  RunCommand({"dpkg", "--print-architecture"}, &arch);
  EXPECT_EQ(field("Package"), "quillmark");
  EXPECT_EQ(field("Architecture") + "\n", arch);
  EXPECT_EQ(deb, dir / ("quillmark_" + field("Version") + "_" + field("Architecture") + ".deb"));
  std::set<std::string> depends;
  std::istringstream fields(field("Depends"));
  std::string dep;
  while (std::getline(fields, dep, ',')) {
    dep.erase(0, dep.find_first_not_of(' '));
    depends.insert(dep.substr(0, dep.find(' ')));
  }
  for (const char* pszNeeded :
       {"wget", "libqt6widgets6", "fonts-dejavu-core", "xdg-utils", "libc6"})
    EXPECT_TRUE(depends.count(pszNeeded)) << pszNeeded << " in " << field("Depends");
  // Run natively on a Wayland desktop.
  EXPECT_NE((", " + field("Recommends") + ",").find(", qt6-wayland,"), std::string::npos)
      << field("Recommends");

  // Its menu entry starts the launcher where the package puts it.
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb, dir / "x"}, &out), 0) << out;
  EXPECT_EQ(
      DesktopValue(qmtest::ReadFile(dir / "x/usr/share/applications/quillmark.desktop"), "Exec"),
      "/usr/libexec/quillmark/quillmark-menu");
}

}  // namespace
