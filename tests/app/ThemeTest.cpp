// Every text of the main window readable in a light theme and in dark ones: each label's, caption's and
// choice's text against the background it is drawn on, measured on the rendered window.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include "app/MainWindow.h"
#include "app/PathLabel.h"
#include "app/PublishingDialog.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::app {
namespace {

// The relative luminance and contrast ratio of WCAG 2.
double Luminance(QRgb colour) {
  const auto channel = [](int value) {
    const double v = value / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in area: its most common colour is the background, and the text's
// strongest pixel is measured against it.
double TextContrast(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double best = 1;
  for (const auto& [colour, count] : counts) best = std::max(best, Contrast(colour, background));
  return best;
}

QPalette DarkPalette(QColor window, QColor text, QColor base, QColor button) {
  QPalette palette(window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xE4));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(160));
  palette.setColor(QPalette::Disabled, QPalette::Text, text.darker(160));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(160));
  return palette;
}

constexpr const char* kThemeNames[] = {"Light", "AdwaitaDark", "FusionDark"};

class ThemeTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    savedStyle_ = QApplication::style()->name();
    // Adwaita-Dark itself where it is installed (adwaita-qt6): it draws some texts in other roles than
    // Fusion does.
    const bool adwaita = GetParam() == 1 && QStyleFactory::keys().contains(QStringLiteral("Adwaita-Dark"));
    QApplication::setStyle(QStyleFactory::create(adwaita ? QStringLiteral("Adwaita-Dark") : QStringLiteral("Fusion")));
    QApplication::setPalette(adwaita ? QApplication::style()->standardPalette() : Palettes()[GetParam()]);
  }
  void TearDown() override {
    QApplication::setStyle(QStyleFactory::create(savedStyle_));
    QApplication::setPalette(saved_);
  }

 public:
  // In the order of kThemeNames: Fusion's own, Adwaita-Dark's colours, and Fusion with the dark palette
  // GTK hands to Qt.
  static std::vector<QPalette> Palettes() {
    return {QApplication::style()->standardPalette(),
            DarkPalette(QColor(0x35, 0x35, 0x35), QColor(0xEE, 0xEE, 0xEC), QColor(0x2D, 0x2D, 0x2D),
                        QColor(0x3A, 0x3A, 0x3A)),
            DarkPalette(QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x19, 0x19, 0x19), QColor(0x35, 0x35, 0x35))};
  }

 private:
  QPalette saved_;
  QString savedStyle_;
};

TEST_P(ThemeTest, EveryTextOfTheMainWindowHasContrastAgainstItsBackground) {
  testing::ScratchFolder folder;
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  TForm1 form;
  form.OpenSource(QString::fromStdString(folder / "scene.kro"));
  // After a run, with every button there is enabled.
  form.btnTileClick();
  ASSERT_TRUE(form.findChild<QWidget*>(QStringLiteral("BtnView"))->isEnabled());
  // In front, as it is used: some styles dim every text of a window in the background.
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const QImage image = form.grab().toImage();
  const qreal ratio = image.devicePixelRatio();

  int measured = 0;
  const auto check = [&](const QWidget& widget, QRect area) {
    SCOPED_TRACE(widget.objectName().toStdString());
    const QRect onForm(widget.mapTo(&form, area.topLeft()) * ratio, area.size() * ratio);
    EXPECT_GE(TextContrast(image, onForm.intersected(image.rect())), 4.5);
    ++measured;
  };
  for (const QLabel* label : form.findChildren<QLabel*>())
    if (label->isVisible() && label->isEnabled() && !label->text().isEmpty()) check(*label, label->contentsRect());
  for (const QRadioButton* choice : form.findChildren<QRadioButton*>()) {
    QStyleOptionButton option;
    option.initFrom(choice);
    option.text = choice->text();
    check(*choice, choice->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, choice));
  }
  for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
    if (!qobject_cast<const QRadioButton*>(button) && button->isVisible() && button->isEnabled() &&
        !button->text().isEmpty())
      check(*button, button->rect().adjusted(4, 4, -4, -4));
  const QStatusBar* status = form.findChild<QStatusBar*>(QStringLiteral("Stat1"));
  check(*status, QRect(2, 2, 120, status->height() - 4));
  // The captions, values, choices, enabled buttons and the status.
  EXPECT_GE(measured, 20);
}

// The right end of what a list draws of text: the last column, left of its arrow, whose pixels differ
// from the plain field beside the arrow (row by row, as a style's gradient runs down).
int InkRight(QComboBox& list) {
  QStyleOptionComboBox option;
  option.initFrom(&list);
  const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
  const QImage image = list.grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  int right = 0;
  for (int y = int(field.top() * ratio); y < int((field.bottom() + 1) * ratio); ++y) {
    const QRgb plain = image.pixel(int((field.right() - 2) * ratio), y);
    for (int x = 0; x < int((field.right() - 4) * ratio); ++x)
      if (image.pixel(x, y) != plain) right = std::max(right, int(x / ratio));
  }
  return right;
}

// The width a control's text is drawn in, and the widest text it may show there.
struct TextRoom {
  int room = 0, widest = 0;
};

TextRoom RoomOf(const QWidget& control) {
  const QFontMetrics metrics = control.fontMetrics();
  // A mnemonic's "&" is not drawn.
  const auto advance = [&](QString text) { return metrics.horizontalAdvance(text.remove(QLatin1Char('&'))); };
  // A path's label shortens it on purpose (its tooltip holds it whole).
  if (const auto* label = qobject_cast<const QLabel*>(&control);
      label && !qobject_cast<const PathLabel*>(label) && !label->wordWrap())
    return {label->contentsRect().width(), advance(label->text())};
  if (const auto* choice = qobject_cast<const QRadioButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(choice);
    option.text = choice->text();
    const QRect contents = choice->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, choice);
    return {contents.right() + 1, contents.left() + advance(choice->text())};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return {button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width(),
            advance(button->text())};
  }
  if (const auto* list = qobject_cast<const QComboBox*>(&control)) {
    // Each item drawn by a twin far wider than the list, where nothing is cut, against the list's field.
    QComboBox twin;
    twin.setFont(list->font());
    twin.setPalette(list->palette());
    twin.setEnabled(list->isEnabled());
    twin.resize(list->width() + 400, list->height());
    QStyleOptionComboBox option;
    option.initFrom(list);
    TextRoom room{
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).right(), 0};
    for (int item = 0; item < list->count(); ++item) {
      twin.clear();
      twin.addItem(list->itemText(item));
      room.widest = std::max(room.widest, InkRight(twin) + 1);
    }
    return room;
  }
  return {};
}

TEST_P(ThemeTest, EveryCaptionAndChoiceOfTheMainWindowFitsItsPlace) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const QWidget* control : form.findChildren<QWidget*>()) {
    const TextRoom room = RoomOf(*control);
    if (room.widest == 0 || !control->isVisible()) continue;
    SCOPED_TRACE(control->objectName().toStdString());
    // A style that draws a control wider than its place cuts its text short.
    EXPECT_LE(room.widest, room.room);
    // Inside its panel, which clips it.
    EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
  }
}

// A hint in an empty field is told from a value by its dimmer text, and still read.
TEST_P(ThemeTest, PlaceholdersOfThePublishingDialogAreDimmerThanValues) {
  PublishingDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The text cursor is drawn in the text's colour: the fields are measured without it.
  dialog.findChild<QWidget*>(QStringLiteral("btnCancel"))->setFocus();
  for (const char* name : {"edtTitle", "edtCredit", "edtIiifBase"}) {
    SCOPED_TRACE(name);
    auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(field->placeholderText().isEmpty());
    const auto contrast = [&] {
      const QImage image = field->grab().toImage();
      return TextContrast(image, QRect(QPoint(0, 0), image.size()).adjusted(3, 3, -3, -3));
    };
    field->clear();
    const double hint = contrast();
    field->setText(field->placeholderText());
    const double value = contrast();
    EXPECT_GE(value, 4.5);
    EXPECT_GE(hint, 2.5);
    EXPECT_LE(hint, 0.6 * value) << "hint " << hint << ", value " << value;
  }
}

// Named without the palettes, which need the application that listing the tests does not make.
INSTANTIATE_TEST_SUITE_P(Palettes, ThemeTest, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(kThemeNames[info.param]); });

}  // namespace
}  // namespace pyratile::app
