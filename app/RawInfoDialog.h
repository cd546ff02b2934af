#pragma once
// The dialog that asks for the dimensions of a headerless RAW file, created once and reused:
// the typed width and the bit depth stay from one file to the next.

#include <cstdint>
#include <optional>

#include <QDialog>

#include "source/UserPrompts.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace pyratile::app {

class TFrmRawInfo : public QDialog, public RawDimensionsPrompt {
  Q_OBJECT
 public:
  static constexpr int32_t kMaxDimension = 100000000;
  // The characters of "100000000".
  static constexpr int kMaxDigits = 9;

  explicit TFrmRawInfo(QWidget* parent = nullptr);

  // Places the dialog at (left, top), prepares it for fileSize bytes and shows it modally.
  std::optional<RawDimensions> AskRawDimensions(int64_t fileSize, int left, int top) override;

  void Prepare(int64_t fileSize);
  int64_t ComputePixelCount() const;

  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int64_t FileSize = 0;
  int64_t PixelCount = 0;

  void EdWidthChange();
  void EdHeightChange();
  void edWidthEnter();
  void RB8bitChange();
  void SpeedButton1Click();  // OK; says why when the size does not fit the file
  void SpeedButton2Click();  // Cancel

  void done(int result) override;

 protected:
  // edWidthKeyDown for both edits, with the editing shortcuts, plus entering and
  // leaving them.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter is OK, wherever the focus is.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A typed dimension fills in the other one when it divides the pixel count.
  void FillInOther(QLineEdit& typed, QLineEdit& other);
  bool edWidthKeyDown(const QLineEdit& edit, int key) const;
  // Inserts the digits of the clipboard's text over the selection, unless they would not fit.
  void PasteDigits(QLineEdit& edit);

  QLabel* lblSize_;
  QLineEdit* edWidth_;
  QLineEdit* EdHeight_;
  QRadioButton* RB8bit_;
  QRadioButton* RB16bit_;
};

}  // namespace pyratile::app
