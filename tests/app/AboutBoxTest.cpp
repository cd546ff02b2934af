/*
 * Checks where the About box sits over its owner and how its link answers the pointer: enter and
 * leave events sent straight to the label change the box's cursor, and a click's address lands in
 * a recorder.
 */
#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include "app/AboutBox.h"
#include "tests/app/UrlRecorder.h"

namespace pyratile::app {
namespace {

TEST(AboutBox, SitsCentredOverTheOwnerAndFortyFivePixelsDown) {
  // Left is 100 + (550 - 312) / 2 = 219 and top is 100 + 45 = 145.
  EXPECT_EQ(AboutBoxPosition(QRect(100, 100, 550, 281), 312), QPoint(219, 145));
  // An odd difference of widths rounds towards the owner's left edge.
  EXPECT_EQ(AboutBoxPosition(QRect(0, 10, 551, 281), 306), QPoint(122, 55));
  // An About box wider than its owner sticks out on both sides.
  EXPECT_EQ(AboutBoxPosition(QRect(100, 0, 200, 100), 306), QPoint(47, 45));
}

TEST(AboutBox, LinkShowsTheHandAndOpensTheProductPage) {
  TForm2 about;
  about.show();
  auto* link = about.findChild<QLabel*>(QStringLiteral("lbl4"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), QString::fromLatin1(kProductAddress));
  EXPECT_TRUE(link->font().underline());

  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(link, &enter);
  EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(link, &leave);
  EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);

  // Made before the click, so that the address the label opens is collected in Opened.
  testing::UrlRecorder browser(QStringLiteral("https"));
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(browser.Opened.front(), QUrl(QString::fromLatin1(kProductAddress)));
}

}  // namespace
}  // namespace pyratile::app
