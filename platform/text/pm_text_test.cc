// The cut rule of texts (text/pm_text.h): only where a character ends.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QString>
#include <QTest>
#include <atomic>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "platform/pm.h"
#include "platform/pm_qt.h"
#include "tests/support/testutil.h"

namespace {

// Where a text may be cut: never inside a character; a text that fits stays
// as it is; bytes that are no UTF-8 count one by one.
TEST(TextFit, CutsOnlyWhereACharacterEnds) {
  struct Case {
    const char* text;
    size_t cbMax;
    size_t fit;
  } cases[] = {
      {"abc", 10, 3},
      {"abc", 2, 2},
      {"a\xc3\xbc", 2, 1},
      {"a\xc3\xbc", 3, 3},  // ü
      {"\xe2\x82\xac", 1, 0},
      {"\xe2\x82\xac", 2, 0},  // €
      {"\xe2\x82\xac", 3, 3},
      {"a\xf0\x9d\x84\x9e", 4, 1},  // a clef
      {"a\xf0\x9d\x84\x9e", 5, 5},
      {"ab\xe2\x82", 10, 4},  // a text that fits stays
      {"ab\xe2\x82\xac", 3, 2},
      {"ab\xe2\x82\xac", 5, 5},
      {"\x80\x80\x80\x80", 3, 3},
      {"a\xff", 2, 2},  // no UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " in " << c.cbMax);
    EXPECT_EQ(PmTextFit(c.text, c.cbMax), c.fit);
  }
  char buf[4];
  EXPECT_EQ(PmCopyText(buf, sizeof buf, "a\xc3\xbc\xe2\x82\xac"), 3u);
  EXPECT_STREQ(buf, "a\xc3\xbc");
}

}  // namespace
