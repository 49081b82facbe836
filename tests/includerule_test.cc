// The include rule that every build checks (cmake/includerule.cmake), on a
// tree of its own: an include that climbs out of its folder is refused
// anywhere, and the program's code above platform/ includes only headers of
// the tree by their roots and of the C++ standard library; the platform, the
// tests and the tools of the tests may include the system.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/testutil.h"

namespace {

namespace fs = std::filesystem;

struct INCLUDECASE {
  const char* pszFile;  // in the tree
  const char* pszLine;  // its one include
  bool fRefused;
};
const INCLUDECASE kCases[] = {
    {"engine/a.cc", "#include \"../ui/mainwin.h\"", true},
    {"tests/a.cc", "#include \"../core/log.h\"", true},
    {"platform/a.cc", "#include \"sub/../pm.h\"", true},
    {"platform/a.cc", "#  include <../x.h>", true},
    {"core/a.cc", "#include <unistd.h>", true},
    {"core/a.h", "#include <sys/socket.h>", true},
    {"report/a.cc", "#include \"unistd.h\"", true},
    {"ui/a.cc", "#include <QWidget>", true},
    {"app/a.cc", "#include <stdio.h>", true},
    {"engine/a.cc", "#include \"core/nothere.h\"", true},
    {"core/a.cc", "#include <cstdio>", false},
    {"engine/a.cc", "  #include <string_view>", false},
    {"engine/a.cc", "#include \"core/log.h\"", false},
    {"ui/a.cc", "#include \"core/version.h\"", false},  // made from core/version.h.in
    {"core/a_test.cc", "#include <unistd.h>", false},
    {"ui/a_test.cc", "#include <QWidget>", false},
    {"platform/a.cc", "#include <QWidget>", false},
    {"tests/a.cc", "#include <sys/socket.h>", false},
    {"watch/a.cc", "#include <unistd.h>", false},
};

// Runs the rule's check over a tree that holds core/log.h,
// core/version.h.in and the one file of the case.
TEST(IncludeRule, RefusesAClimbAndASystemHeaderAbovePlatform) {
  for (const INCLUDECASE& c : kCases) {
    SCOPED_TRACE(std::string(c.pszFile) + ": " + c.pszLine);
    qmtest::TempDir dir;
    std::string tree = dir / "tree";
    for (const char* pszFolder :
         {"platform", "core", "report", "engine", "ui", "app", "watch", "tests", "bench", "fuzz"})
      fs::create_directories(tree + "/" + pszFolder);
    qmtest::WriteFile(tree + "/core/log.h", "// a header\n");
    qmtest::WriteFile(tree + "/core/version.h.in", "// made by the build\n");
    qmtest::WriteFile(tree + "/" + c.pszFile, std::string("// a source\n") + c.pszLine + "\n");
    std::string stamp = dir / "stamp", out;
    int rc =
        qmtest::RunToEnd({"cmake", "-DSOURCE_DIR=" + tree,
                          "-DSOURCE_FOLDERS=platform,core,report,engine,ui,app,"
                          "watch,tests,bench,fuzz",
                          "-DPROGRAM_FOLDERS=core,report,engine,ui,app", "-DSTAMP=" + stamp, "-P",
                          std::string(QUILLMARK_SOURCE_DIR) + "/cmake/includerule.cmake"},
                         dir.path(), {}, 60, &out);
    if (c.fRefused) {
      EXPECT_NE(rc, 0) << out;
      EXPECT_NE(out.find(std::string(c.pszFile) + ":2: "), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(stamp));
    } else {
      EXPECT_EQ(rc, 0) << out;
      EXPECT_TRUE(fs::exists(stamp));
    }
  }
}

}  // namespace
