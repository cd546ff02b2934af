/*
 * Drives the dialog that asks for the width and height of a headerless image when only its size in
 * bytes is known. The tests reach the controls by object name and work them with simulated keys,
 * clicks and set texts. They then read the fields, PixelCount and the accepted ImageWidth and
 * ImageHeight. Prepare takes the byte count and turns it into pixels, at 3 bytes each for 8 bits
 * and 6 for 16. From then on a change to one dimension can fill in the other, so most tests call
 * Prepare before they touch the fields.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "app/RawInfoDialog.h"
#include "tests/app/ModalBoxes.h"

namespace pyratile::app {
namespace {

// GoogleTest builds a new fixture for each test, so no width, depth or result carries over from
// one test to the next. The pointers refer to children of dialog, which owns them.
class RawInfoDialogTest : public ::testing::Test {
 protected:
  RawInfoDialogTest() {
    width = Find<QLineEdit>("edWidth");
    height = Find<QLineEdit>("EdHeight");
    eightBit = Find<QRadioButton>("RB8bit");
    sixteenBit = Find<QRadioButton>("RB16bit");
    ok = Find<QToolButton>("JvgSpeedButton1");
    cancel = Find<QToolButton>("JvgSButton2");
  }

  template <typename Widget>
  Widget* Find(const char* name) {
    // ASSERT_NE cannot be used here because it returns no value, so a missing control is recorded
    // under its name and null is handed back.
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Replaces the whole text by typing, as a user who selected it first would.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    // The keys arrive one by one, so the dialog reacts to each partial number: "5000" passes
    // through 5, 50 and 500 first.
    QTest::keyClicks(edit, text);
  }

  TFrmRawInfo dialog;
  QLineEdit* width;
  QLineEdit* height;
  QRadioButton* eightBit;
  QRadioButton* sixteenBit;
  QToolButton* ok;
  QToolButton* cancel;
};

TEST_F(RawInfoDialogTest, StartsEmptyWithEightBits) {
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open file"));
  EXPECT_EQ(dialog.size(), QSize(185, 168));
  EXPECT_EQ(width->text(), QStringLiteral("0"));
  EXPECT_EQ(height->text(), QStringLiteral("0"));
  EXPECT_TRUE(eightBit->isChecked());
  EXPECT_EQ(Find<QLabel>("lblSize")->text(), QString());
}

TEST_F(RawInfoDialogTest, TypedWidthFillsInTheHeightAndOkAcceptsTheProduct) {
  // A byte beyond the last whole pixel changes nothing.
  for (int64_t fileSize : {int64_t{30000000}, int64_t{30000001}}) {
    SCOPED_TRACE(fileSize);
    // A dialog keeps its width for the next file, so each size gets a new one. Both sizes give
    // 10000000 pixels, as 30000001 / 3 drops the remainder, and 10000000 / 5000 = 2000.
    TFrmRawInfo fresh;
    fresh.Prepare(fileSize);
    EXPECT_EQ(fresh.PixelCount, 10000000);
    EXPECT_EQ(fresh.findChild<QLabel*>(QStringLiteral("lblSize"))->text(),
              fileSize == 30000000 ? QStringLiteral("30.000.000") : QStringLiteral("30.000.001"));
    auto* freshWidth = fresh.findChild<QLineEdit*>(QStringLiteral("edWidth"));
    Type(freshWidth, QStringLiteral("5000"));
    EXPECT_EQ(fresh.findChild<QLineEdit*>(QStringLiteral("EdHeight"))->text(), QStringLiteral("2000"));
    fresh.findChild<QToolButton*>(QStringLiteral("JvgSpeedButton1"))->click();
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(fresh.ImageWidth, 5000);
    EXPECT_EQ(fresh.ImageHeight, 2000);
  }
}

TEST_F(RawInfoDialogTest, TypedHeightFillsInTheWidth) {
  dialog.Prepare(30000000);
  Type(height, QStringLiteral("2500"));
  EXPECT_EQ(width->text(), QStringLiteral("4000"));
}

TEST_F(RawInfoDialogTest, SixteenBitsHalveThePixelCountAndRefillTheHeight) {
  dialog.Prepare(30000000);
  Type(width, QStringLiteral("5000"));
  // At 6 bytes a pixel the file holds 5000000 pixels. The width stays and the height is worked out
  // again: 5000000 / 5000 = 1000.
  sixteenBit->click();
  EXPECT_EQ(dialog.PixelCount, 5000000);
  EXPECT_EQ(height->text(), QStringLiteral("1000"));
  eightBit->click();
  EXPECT_EQ(dialog.PixelCount, 10000000);
  EXPECT_EQ(height->text(), QStringLiteral("2000"));
}

TEST_F(RawInfoDialogTest, WidthsThatCannotWorkLeaveTheHeightAlone) {
  dialog.Prepare(30000000);
  // 1234 does not divide 10000000. It serves as a mark that would be overwritten if one of the
  // widths below were used.
  Type(height, QStringLiteral("1234"));
  struct Case {
    const char* typed;
    const char* why;
  };
  for (const Case& c : {Case{"99", "below 100"}, Case{"3333333", "7 digits that do not divide 10000000"},
                        Case{"12x", "no number, as pasted text"}}) {
    SCOPED_TRACE(c.why);
    // setText goes past the key handling, which is how "12x" gets into the field at all. 3333333
    // fails because 3 x 3333333 = 9999999 leaves one pixel over.
    width->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(height->text(), QStringLiteral("1234"));
  }
}

TEST_F(RawInfoDialogTest, CounterpartOfAHundredMillionOrMoreIsNotWritten) {
  dialog.Prepare(150000000000);  // 50000000000 pixels
  Type(height, QStringLiteral("777"));
  // 50000000000 / 100 = 500000000 is too large to write, so 777 stays. With 1000 the result is
  // 50000000, which is below the limit.
  Type(width, QStringLiteral("100"));
  EXPECT_EQ(height->text(), QStringLiteral("777"));
  Type(width, QStringLiteral("1000"));
  EXPECT_EQ(height->text(), QStringLiteral("50000000"));
}

TEST_F(RawInfoDialogTest, NineDigitsAtMostAndNothingAboveAHundredMillion) {
  dialog.Prepare(30000000);
  // The first eight digits stay below the limit; the ninth makes 123456789, which is brought down
  // to 100000000.
  Type(width, QStringLiteral("123456789"));
  EXPECT_EQ(width->text(), QStringLiteral("100000000"));
  QTest::keyClick(width, Qt::Key_5);
  EXPECT_EQ(width->text(), QStringLiteral("100000000"));
  // The limit is on characters, not only on the value.
  for (QLineEdit* edit : {width, height}) {
    // The value is only 1, so one more digit would be far below the limit; the ninth character
    // alone makes the field refuse it.
    edit->setText(QStringLiteral("000000001"));
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_2);
    EXPECT_EQ(edit->text(), QStringLiteral("000000001"));
  }
  width->setText(QStringLiteral("100000000"));
  // Editing keys still work on a full field, and a selection may be typed over.
  QTest::keyClick(width, Qt::Key_Backspace);
  EXPECT_EQ(width->text(), QStringLiteral("10000000"));
  width->selectAll();
  QTest::keyClick(width, Qt::Key_7);
  EXPECT_EQ(width->text(), QStringLiteral("7"));
}

TEST_F(RawInfoDialogTest, KeyFilterLetsDigitsAndEditingKeysThrough) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;  // after the key, starting from "12" with the cursor at the end
  };
  const Case cases[] = {
      {Qt::Key_3, Qt::NoModifier, "123"},       {Qt::Key_3, Qt::KeypadModifier, "123"},
      {Qt::Key_Backspace, Qt::NoModifier, "1"}, {Qt::Key_A, Qt::NoModifier, "12"},
      {Qt::Key_Minus, Qt::NoModifier, "12"},    {Qt::Key_Period, Qt::NoModifier, "12"},
      {Qt::Key_Space, Qt::NoModifier, "12"},    {Qt::Key_Exclam, Qt::ShiftModifier, "12"},
      {Qt::Key_V, Qt::ControlModifier, "12"},  // the clipboard holds no digit
  };
  // Set before the loop, so that Ctrl+V has text to paste but finds no digit in it.
  QGuiApplication::clipboard()->setText(QStringLiteral("no digits here"));
  for (const Case& c : cases) {
    const std::unique_ptr<char[]> keyName(QTest::toString(c.key));  // the caller owns the text
    SCOPED_TRACE(keyName.get());
    for (QLineEdit* edit : {width, height}) {
      edit->setText(QStringLiteral("12"));
      // Puts the cursor at the end with nothing selected, so that a digit is appended and
      // Backspace takes the 2.
      edit->end(false);
      QTest::keyClick(edit, c.key, c.modifiers);
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
    }
  }
  // Cursor keys move; Home then Delete removes the first digit.
  width->setText(QStringLiteral("12"));
  // Home and Delete leave "2"; End and Left put the cursor before it, so the 4 makes "42".
  QTest::keyClick(width, Qt::Key_Home);
  QTest::keyClick(width, Qt::Key_Delete);
  QTest::keyClick(width, Qt::Key_End);
  QTest::keyClick(width, Qt::Key_Left);
  QTest::keyClick(width, Qt::Key_4);
  EXPECT_EQ(width->text(), QStringLiteral("42"));
}

TEST_F(RawInfoDialogTest, OkNeedsTheExactPixelCountAndSaysWhyASizeDoesNotFit) {
  dialog.show();
  dialog.Prepare(30000000);
  width->setText(QStringLiteral("5000"));
  height->setText(QStringLiteral("1999"));  // one row short
  testing::SeenBox why;
  // Has to be set up before the click: the box opens and is answered while click() is still
  // running, and why is read straight afterwards.
  testing::AnswerNextBox(why);
  ok->click();
  EXPECT_TRUE(dialog.isVisible());
  // The refused size, 5000 x 1999 = 9995000 pixels, must not reach the result fields.
  EXPECT_EQ(dialog.ImageWidth, 0);
  ASSERT_TRUE(why.Seen);
  EXPECT_EQ(why.Title, QStringLiteral("Pyratile Pro"));
  EXPECT_EQ(why.Icon, QMessageBox::Warning);
  EXPECT_EQ(why.Text,
            QStringLiteral("5000x1999 does not fit the file: its 30.000.000 bytes hold 10.000.000 pixels of 8 bits"));
  height->setText(QStringLiteral("2000"));
  ok->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(RawInfoDialogTest, EnterIsOkWhereverTheFocusIs) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The list type is spelled out because the controls have different pointer types, from which no
  // common type is deduced.
  for (QWidget* focus : std::initializer_list<QWidget*>{width, height, sixteenBit}) {
    SCOPED_TRACE(focus->objectName().toStdString());
    // Each accepted pass hides the dialog, so it is shown again before the next control gets the
    // focus.
    dialog.show();
    dialog.Prepare(30000000);
    eightBit->setChecked(true);
    width->setText(QStringLiteral("5000"));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ImageHeight, 2000);
  }
  // A size that does not fit is told, and the dialog stays.
  dialog.show();
  dialog.Prepare(30000000);
  // 4999 x 2000 = 9998000, which is 2000 pixels short.
  width->setText(QStringLiteral("4999"));
  height->setText(QStringLiteral("2000"));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  height->setFocus();
  testing::SeenBox why;
  testing::AnswerNextBox(why);
  // The keypad's Enter is a key of its own, apart from the Return pressed above, and has to act as
  // OK too.
  QTest::keyClick(height, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(why.Seen);
  EXPECT_TRUE(dialog.isVisible());
  // The keys go back to where they went, to mend the size.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == height; }, 1000));
}

TEST_F(RawInfoDialogTest, SelectAllCopyAndPasteTakeDigitsOnly) {
  dialog.Prepare(30000000);
  width->setText(QStringLiteral("123"));
  width->end(false);
  QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(width->selectedText(), QStringLiteral("123"));
  QTest::keyClick(width, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("123"));

  struct Case {
    const char* clipboard;
    const char* expected;  // pasted over the whole text of the width
  };
  for (const Case& c : {Case{"5.000", "5000"}, Case{" 5 000\n", "5000"}, Case{"wide", "123"},
                        Case{"1234567890", "123"}}) {  // ten digits would not fit: nothing is cut short
    SCOPED_TRACE(c.clipboard);
    // Restored for each case, so that a paste that is refused shows as "123" left in place.
    width->setText(QStringLiteral("123"));
    width->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
    QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(width->text(), QString::fromLatin1(c.expected));
  }
  // The pasted width fills in the height as a typed one does.
  width->setText(QStringLiteral("123"));
  width->selectAll();
  QGuiApplication::clipboard()->setText(QStringLiteral("5.000"));
  QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(height->text(), QStringLiteral("2000"));
  // The clipboard belongs to the whole application, so the text is not left for later tests.
  QGuiApplication::clipboard()->clear();
}

TEST_F(RawInfoDialogTest, CancelCloseAndEscapeLeaveNoDimensions) {
  const std::function<void()> endings[] = {
      [&] { cancel->click(); },
      [&] { dialog.close(); },
      [&] { QTest::keyClick(width, Qt::Key_Escape); },
  };
  for (const auto& end : endings) {
    // Set by hand to values other than zero, so that the zeros checked below show that each ending
    // clears them.
    dialog.ImageWidth = 5000;
    dialog.ImageHeight = 2000;
    dialog.show();
    end();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.ImageWidth, 0);
    EXPECT_EQ(dialog.ImageHeight, 0);
  }
}

TEST_F(RawInfoDialogTest, WidthAndDepthStayForTheNextFile) {
  dialog.Prepare(60000000);
  // 60000000 / 6 = 10000000 pixels, so the width of 5000 gives a height of 2000.
  sixteenBit->click();
  Type(width, QStringLiteral("5000"));
  EXPECT_EQ(height->text(), QStringLiteral("2000"));
  ok->click();

  // The next file fits the kept width: the height is there at once.
  dialog.Prepare(120000000);
  EXPECT_TRUE(sixteenBit->isChecked());
  EXPECT_EQ(width->text(), QStringLiteral("5000"));
  EXPECT_EQ(height->text(), QStringLiteral("4000"));

  // One that does not: the height starts again from 0.
  dialog.Prepare(6 * 4999 * 3);
  EXPECT_EQ(width->text(), QStringLiteral("5000"));
  EXPECT_EQ(height->text(), QStringLiteral("0"));
}

TEST_F(RawInfoDialogTest, EnteringTheWidthSelectsIt) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The focus starts elsewhere, so that the width really gains it below.
  height->setFocus();
  width->setText(QStringLiteral("5000"));
  width->setFocus();
  // The selection may come only once events are processed, so it is waited for, up to a second.
  EXPECT_TRUE(QTest::qWaitFor([&] { return width->selectedText() == QStringLiteral("5000"); }, 1000));
}

TEST_F(RawInfoDialogTest, AskPlacesPreparesAndAnswers) {
  QPoint shownAt;
  // AskRawDimensions returns only when the dialog ends, so the answer is queued first and runs
  // once the dialog's event loop does.
  QTimer::singleShot(0, &dialog, [&] {
    shownAt = dialog.pos();
    width->setText(QStringLiteral("4000"));
    ok->click();
  });
  const std::optional<RawDimensions> answer = dialog.AskRawDimensions(30000000, 110, 120);
  EXPECT_EQ(shownAt, QPoint(110, 120));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Width, 4000);
  EXPECT_EQ(answer->Height, 2500);
  EXPECT_TRUE(answer->EightBit);

  // Cancelling right after an accepted answer shows that the earlier 4000 x 2500 is not returned
  // again.
  QTimer::singleShot(0, &dialog, [&] { cancel->click(); });
  EXPECT_FALSE(dialog.AskRawDimensions(30000000, 110, 120).has_value());
}

}  // namespace
}  // namespace pyratile::app
