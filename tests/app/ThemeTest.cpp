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
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include "app/MainWindow.h"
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

// Named without the palettes, which need the application that listing the tests does not make.
INSTANTIATE_TEST_SUITE_P(Palettes, ThemeTest, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(kThemeNames[info.param]); });

}  // namespace
}  // namespace pyratile::app
