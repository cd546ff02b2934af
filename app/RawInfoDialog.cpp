/*
 * Asks for the width, height and bit depth of a RAW file whose size in bytes is the only thing
 * known about it. The size and the depth give a pixel count; typing one dimension then fills in
 * the other by division, and OK is accepted only when the product matches that count. The edits'
 * signals drive this, while an event filter on both edits keeps typing and pasting to digits.
 * Prepare must run before the dialog is shown, since the handlers work from the count it sets. The
 * answer is read from ImageWidth and ImageHeight after exec returns.
 */
#include "app/RawInfoDialog.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "app/Look.h"
#include "app/MessageBoxSink.h"
#include "source/RawReader.h"
#include "source/VelmarUtils.h"

namespace pyratile::app {
namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                 Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(alignment);
  return label;
}

// The initial "0" is too small a value for FillInOther to act on.
QLineEdit* AddEdit(QWidget* parent, const char* name, QRect geometry) {
  auto* edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

QToolButton* AddPictureButton(QWidget* parent, const char* name, const QString& picture, const QString& tip,
                              QPoint at) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(QRect(at, QSize(25, 25)));
  button->setIcon(Artwork(picture, 17));
  button->setIconSize(QSize(17, 17));
  button->setToolTip(tip);
  // The button shows only an icon, so the tip also gives assistive tools its name.
  button->setAccessibleName(tip);
  return button;
}

}  // namespace

TFrmRawInfo::TFrmRawInfo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FrmRawInfo"));
  setWindowTitle(QStringLiteral("Open file"));
  setFixedSize(185, 168);
  UseClassicFont(*this);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setGeometry(rect());
  FillBackground(*panel, kFormColour);

  QLabel* title = AddLabel(panel, "Label2", QStringLiteral("RAW Info"), {1, 1, 183, 13}, Qt::AlignCenter);
  FillBackground(*title, kDialogStripColour);

  AddLabel(panel, "lbl5", QStringLiteral("File size :"), {8, 24, 64, 14});
  lblSize_ = AddLabel(panel, "lblSize", QString(), {82, 24, 98, 14}, Qt::AlignLeft | Qt::AlignVCenter);
  AddLabel(panel, "lbl3", QStringLiteral("Width :"), {8, 48, 64, 14});
  edWidth_ = AddEdit(panel, "edWidth", {80, 44, 70, 21});
  AddLabel(panel, "lbl6", QStringLiteral("Height :"), {8, 76, 64, 14});
  EdHeight_ = AddEdit(panel, "EdHeight", {80, 72, 70, 21});

  AddLabel(panel, "lbl13", QStringLiteral("Bits :"), {8, 104, 64, 17});
  RB8bit_ = new QRadioButton(QStringLiteral("8"), panel);
  RB8bit_->setObjectName(QStringLiteral("RB8bit"));
  RB8bit_->setGeometry(80, 104, 38, 17);
  // Checked before the signals are connected, so RB8bitChange does not run while the dialog is
  // still being built.
  RB8bit_->setChecked(true);
  RB16bit_ = new QRadioButton(QStringLiteral("16"), panel);
  RB16bit_->setObjectName(QStringLiteral("RB16bit"));
  RB16bit_->setGeometry(120, 104, 45, 17);

  QToolButton* cancel = AddPictureButton(panel, "JvgSButton2", QStringLiteral("cancel"), tr("Cancel"), {24, 136});
  QToolButton* ok = AddPictureButton(panel, "JvgSpeedButton1", QStringLiteral("ok"), tr("OK"), {136, 136});

  setTabOrder(edWidth_, EdHeight_);
  setTabOrder(EdHeight_, RB8bit_);
  setTabOrder(RB8bit_, RB16bit_);
  // Without focus of their own, the buttons leave it in the edit when clicked, so a click on them
  // does not trigger the FocusOut step in eventFilter.
  cancel->setFocusPolicy(Qt::NoFocus);
  ok->setFocusPolicy(Qt::NoFocus);

  connect(edWidth_, &QLineEdit::textChanged, this, &TFrmRawInfo::EdWidthChange);
  connect(EdHeight_, &QLineEdit::textChanged, this, &TFrmRawInfo::EdHeightChange);
  connect(RB8bit_, &QRadioButton::toggled, this, &TFrmRawInfo::RB8bitChange);
  connect(ok, &QToolButton::clicked, this, &TFrmRawInfo::SpeedButton1Click);
  connect(cancel, &QToolButton::clicked, this, &TFrmRawInfo::SpeedButton2Click);
  edWidth_->installEventFilter(this);
  EdHeight_->installEventFilter(this);
}

std::optional<RawDimensions> TFrmRawInfo::AskRawDimensions(int64_t fileSize, int left, int top) {
  move(left, top);
  Prepare(fileSize);
  // The filter selects the width's text on this kind of focus, so the first digit typed replaces
  // the width kept from the last file.
  edWidth_->setFocus();
  if (exec() != QDialog::Accepted) return std::nullopt;
  return RawDimensions{ImageWidth, ImageHeight, RB8bit_->isChecked()};
}

// The count has to be renewed before the edits are touched, because their handlers divide it. The
// height is reset so that the last file's height does not stay when the kept width does not divide
// the new count; when it does, EdWidthChange fills in the matching height.
void TFrmRawInfo::Prepare(int64_t fileSize) {
  FileSize = fileSize;
  lblSize_->setText(QString::fromStdString(FormatThousands(FileSize)));
  PixelCount = ComputePixelCount();
  EdHeight_->setText(QStringLiteral("0"));
  EdWidthChange();
}

// A pixel takes three bytes at 8 bits and six at 16. A remainder is dropped: 100 bytes count as 33
// pixels at 8 bits and as 16 at 16 bits.
int64_t TFrmRawInfo::ComputePixelCount() const { return FileSize / (RB8bit_->isChecked() ? 3 : 6); }

void TFrmRawInfo::EdWidthChange() { FillInOther(*edWidth_, *EdHeight_); }

void TFrmRawInfo::EdHeightChange() { FillInOther(*EdHeight_, *edWidth_); }

void TFrmRawInfo::FillInOther(QLineEdit& typed, QLineEdit& other) {
  const int32_t value = StrToIntOrZero(typed.text().toStdString());
  if (value > kMaxDimension) {
    // Rewriting the text runs this handler again with the clamped value; that call does the rest.
    typed.setText(QString::number(kMaxDimension));
    return;
  }
  // The lower bound also keeps zero from reaching the division. A value that does not divide the
  // count leaves the other edit as it was, so the two can disagree until OK checks them.
  if (value < 100 || PixelCount % value != 0) return;
  // 36,000,000 bytes at 8 bits are 12,000,000 pixels, so a width of 4000 gives a height of 3000.
  // While that width is being typed, 400 already passes and briefly gives 30000.
  const int64_t counterpart = PixelCount / value;
  // Writing the other edit runs its handler, which computes this value back and changes nothing.
  if (counterpart < kMaxDimension) other.setText(QString::number(counterpart));
}

void TFrmRawInfo::edWidthEnter() { edWidth_->selectAll(); }

// The width is kept and the height follows: for 36,000,000 bytes and a width of 4000, changing
// from 8 to 16 bits turns the height from 3000 into 1500.
void TFrmRawInfo::RB8bitChange() {
  PixelCount = ComputePixelCount();
  EdWidthChange();
}

void TFrmRawInfo::SpeedButton1Click() {
  const int32_t width = StrToIntOrZero(edWidth_->text().toStdString());
  const int32_t height = StrToIntOrZero(EdHeight_->text().toStdString());
  // Widened before multiplying, since two valid dimensions can exceed 32 bits: 100000 by 100000 is
  // already 10,000,000,000. On a mismatch the dialog stays open with the typed values in place.
  if (static_cast<int64_t>(width) * height != PixelCount) {
    ShowProgramBox(this, QMessageBox::Warning, RawSizeMismatch(width, height, FileSize, RB8bit_->isChecked() ? 8 : 16));
    return;
  }
  // Stored before accept, as AskRawDimensions reads them once exec has returned.
  ImageWidth = width;
  ImageHeight = height;
  accept();
}

void TFrmRawInfo::SpeedButton2Click() { reject(); }

void TFrmRawInfo::keyPressEvent(QKeyEvent* event) {
  // The picture buttons take no focus, so there is no default button for the dialog to press.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    SpeedButton1Click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFrmRawInfo::done(int result) {
  // Cancel, Escape and the close button all leave no dimensions behind.
  if (result != QDialog::Accepted) {
    ImageWidth = 0;
    ImageHeight = 0;
  }
  QDialog::done(result);
}

// Tells whether a key may reach the edit; eventFilter swallows the ones refused here, letters and
// signs included.
bool TFrmRawInfo::edWidthKeyDown(const QLineEdit& edit, int key) const {
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
      return true;
    default:
      break;
  }
  // Main-keyboard and keypad digits share these codes.
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
  // A full edit still takes a digit when text is selected, because the digit replaces the
  // selection.
  return digit && (edit.text().size() < kMaxDigits || edit.hasSelectedText());
}

// Characters other than 0 to 9 are dropped before the length is checked. The selection does not
// count, as insert replaces it: "12000" with "000" selected takes "3456", since 5 - 3 + 4 is 6,
// and becomes "123456".
void TFrmRawInfo::PasteDigits(QLineEdit& edit) {
  QString digits;
  for (const QChar c : QGuiApplication::clipboard()->text())
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  // Digit groups ("5.000", "5 000") come in whole; a number that would not fit is not cut short.
  if (digits.isEmpty() || edit.text().size() - edit.selectedText().size() + digits.size() > kMaxDigits) return;
  edit.insert(digits);
}

bool TFrmRawInfo::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  // Once the dialog is built, a watched object that is no line edit casts to null, matches neither
  // edit and goes to the base class.
  if (edit != edWidth_ && edit != EdHeight_) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* press = static_cast<QKeyEvent*>(event);
      const int key = press->key();
      // The edit ignores Escape and Enter, so they reach the dialog as Cancel and OK.
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) break;
      // Shortcuts are tested before the plain keys, whose list would refuse their letters.
      // Returning true keeps the edit from also doing its own paste, which would let other
      // characters in.
      if (press->matches(QKeySequence::Paste)) {
        PasteDigits(*edit);
        return true;
      }
      if (press->matches(QKeySequence::SelectAll) || press->matches(QKeySequence::Copy) ||
          press->matches(QKeySequence::Cut) || press->matches(QKeySequence::Undo) || press->matches(QKeySequence::Redo))
        break;
      // True stops the event here, so a refused key changes nothing.
      return !edWidthKeyDown(*edit, key);
    }
    case QEvent::FocusIn:
      if (edit != edWidth_) break;
      // A click places the cursor after the focus arrives, undoing the selection: select after it.
      // Any other way in selects at once, so that a digit typed right away replaces the text rather
      // than being selected and then overwritten by the next one.
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
        QTimer::singleShot(0, this, &TFrmRawInfo::edWidthEnter);
      } else {
        edWidthEnter();
      }
      break;
    case QEvent::FocusOut:
      // The edit being left has the last word: if its value divides the pixel count, the other
      // edit is rewritten to match.
      if (edit == edWidth_) {
        EdWidthChange();
      } else {
        EdHeightChange();
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace pyratile::app
