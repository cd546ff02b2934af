#pragma once
// The main window: source and output pickers, tile options, viewer choice, "Split", "Stop", "View",
// the status bar and the zoom-level bars. It owns the source description and drives the runs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "geometry/Geometry.h"
#include "source/VelmarManager.h"
#include "tiling/RunHost.h"
#include "tiling/TilingRun.h"

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace pyratile::app {

class IntegerEdit;
class PathLabel;
class TForm2;

// The viewer panel's second row (IIIF) and what it adds to the window's height.
inline constexpr int kViewerRowHeight = 24;
// The dialog offers every kind of source together first, then each alone.
inline constexpr char kAllSourcesFilter[] = "All supported file types";

// A monotonic clock in milliseconds.
int64_t MillisecondClock();

class TForm1 : public QWidget, public RunHost {
  Q_OBJECT
 public:
  TForm1();
  ~TForm1() override;

  // The About box and the RAW dimensions dialog are created after this window.
  void AttachDialogs(TForm2& about, RawDimensionsPrompt& rawDimensions);
  // Where problem reports go; a message box until replaced.
  void SetMessageSink(MessageSink& messages);

  TVelmar SourceImage;
  pyratile::LevelTable LevelTable;

  std::string TilePrefix;
  std::string OutputDir;
  uint8_t Quality = 100;
  int32_t FilterIndex = 0;
  uint16_t TileWidth = 0;
  uint16_t TileHeight = 0;
  bool TileSizeValid = false;
  int64_t StartTicks = 0;
  int64_t EndTicks = 0;

  void FormCreate();
  // The window may close only while no run is active.
  bool FormCloseQuery() const;
  // Asks OpenDialog1 for a source, then opens it.
  void SpeedButton1Click();
  void OpenSource(const QString& path);
  // A source named from outside the dialog (dropped, or on the command line), which may name nothing
  // readable: says so, then opens it.
  void OpenGivenSource(const QString& path);
  // Asks OutputFolder1 for the output folder, then applies the answer (empty when cancelled).
  void SpeedButton2Click();
  void ApplyOutputFolder(const std::optional<QString>& chosen);
  void cxLabel2DblClick();
  void edtTXChange();
  void rbPanoJsClick();
  void btnTileClick();
  void btnStopClick();
  // The page the last run wrote, whatever viewer is chosen since; empty until a run wrote one.
  const QString& ViewTarget() const { return viewTarget_; }
  void BtnViewClick();
  // Places the About box over this window, then shows it modally.
  void PlaceAboutBox();
  void btnAboutClick();

  // RunHost
  void ShowMessage(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ResetProgress() override;
  void ShowBar(int bar) override;
  void SetBarMaximum(int bar, int64_t maximum) override;
  void SetBarPosition(int bar, int64_t position) override;
  void ProcessEvents() override;
  void SourceReadFailed() override;
  bool StopRequested() const override { return stopRequested_; }
  void LockControls() override;
  void UnlockControls() override;
  void SetStopEnabled(bool enabled) override;
  void SetViewEnabled(bool enabled) override;
  void SetBusyCursor(bool busy) override;
  void SetTileSizeText(const std::string& text) override;
  bool PanoJsSelected() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  bool ApplySourceLimits();
  void ShowSource(const QString& path);
  void ClearSourceLabels();
  // Enables the options that apply to the chosen viewer.
  void rbViewerChange();
  // The folder a run goes into: the one chosen, else the source's. When it holds a pyramid already,
  // asks whether to write into a new folder named after the source instead; empty when cancelled.
  std::optional<std::string> ConfirmOutputFolder();
  // Tells the ending of a run that could not read its source to the end, over the status it left.
  void TellIncompleteRun(const RunResult& result);

  PathLabel* cxLabel1_;
  PathLabel* cxLabel2_;
  QToolButton* SpeedButton1_;
  QToolButton* SpeedButton2_;
  QPushButton* btnTile_;
  QPushButton* btnStop_;
  QPushButton* BtnView_;
  QLabel* Label3_;
  QLabel* Label4_;
  QLabel* Label5_;
  QLabel* Label6_;
  IntegerEdit* edtTX_;
  IntegerEdit* edtQuality_;
  QComboBox* cbScaling_;
  QComboBox* cbFormat_;
  int formatChoice_ = 0;  // the format the user chose, shown again where a layout had to show JPEG
  QRadioButton* rbPanoJs_;
  QRadioButton* rbOpenZoom_;
  QRadioButton* rbDeepZoom_;
  QRadioButton* rbNone_;
  QRadioButton* rbIIIF_;
  QRadioButton* rbPtiff_;
  QComboBox* cbIIIFVersion_;
  std::array<QProgressBar*, kLevelBarCount> bars_{};
  // Bars count in int: a 64-bit maximum is shown divided by this step.
  std::array<int64_t, kLevelBarCount> barSteps_{};
  QStatusBar* Stat1_;
  QFileDialog* OpenDialog1_;
  QFileDialog* OutputFolder1_;

  std::unique_ptr<MessageSink> messageBox_;
  MessageSink* messages_;
  TForm2* about_ = nullptr;
  RawDimensionsPrompt* rawDimensions_ = nullptr;
  // Set by "Stop", cleared by the run when it starts.
  bool stopRequested_ = false;
  bool busyCursor_ = false;
  QString viewTarget_;
};

}  // namespace pyratile::app
