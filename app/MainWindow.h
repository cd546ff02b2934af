#pragma once
// The main window: source and output pickers, tile options, viewer choice, "Split", "Stop", "View",
// the status bar and the zoom-level bars. It owns the source description and drives the runs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "cli/OverallProgress.h"
#include "geometry/Geometry.h"
#include "source/VelmarManager.h"
#include "tiling/RunHost.h"
#include "tiling/TilingRun.h"

class QComboBox;
class QDialog;
class QKeyEvent;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace pyratile::cli {
struct SourceJob;
}  // namespace pyratile::cli

namespace pyratile::app {

class IntegerEdit;
class PathLabel;
class PublishingDialog;
class TForm2;

// A row of the viewer panel, and what its second (IIIF) and third (the other layouts) rows add to the
// window's height.
inline constexpr int kViewerRowHeight = 24;
inline constexpr int kViewerExtraHeight = 2 * kViewerRowHeight;
// The dialog offers every kind of source together first, then each alone.
inline constexpr char kAllSourcesFilter[] = "All supported file types";

// A monotonic clock in milliseconds.
int64_t MillisecondClock();

// Where the end of a run is told when the window is not in front: the desktop's notifications.
class RunEndNotifier {
 public:
  virtual ~RunEndNotifier() = default;
  virtual void Notify(const QString& title, const QString& text) = 0;
};

class TForm1 : public QWidget, public RunHost {
  Q_OBJECT
 public:
  TForm1();
  ~TForm1() override;

  // The About box and the RAW dimensions dialog are created after this window.
  void AttachDialogs(TForm2& about, RawDimensionsPrompt& rawDimensions);
  // Where problem reports go; a message box until replaced.
  void SetMessageSink(MessageSink& messages);
  // Where the end of a run goes when the window is not active; the desktop's notifications until replaced.
  void SetNotifier(RunEndNotifier& notifier);
  PublishingDialog& Publishing() { return *publishing_; }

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
  // The window closes at once while no run is active; during one, only once the user has agreed to
  // stop it, and then when it has stopped.
  bool FormCloseQuery();
  bool Running() const { return running_; }
  // Asks OpenDialog1 for a source, then opens it.
  void SpeedButton1Click();
  void OpenSource(const QString& path);
  // Several sources, tiled one after another by "Split"; one alone is opened as OpenSource does.
  void OpenSources(const QStringList& paths);
  // A source named from outside the dialog (dropped, or on the command line), which may name nothing
  // readable: says so, then opens it.
  void OpenGivenSource(const QString& path);
  // Sources named from outside the dialog: one as OpenGivenSource takes it, several as OpenSources does.
  void OpenGivenSources(const QStringList& paths);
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
  void btnPublishingClick();
  // Opens the folder the last run wrote into.
  void OpenOutputFolder();

  // Source and output pickers, "Split" and "View" off; "Split" and the pickers on again (not "View").
  void LockControls();
  void UnlockControls();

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

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void BuildShortcuts();
  // The archive a run of these settings writes; empty for a folder of files.
  static std::string ArchiveOf(const RunSettings& settings);
  // Tiles image as settings say, into its archive when there is one.
  RunResult TileInto(const LayoutKind& layout, TVelmar& image, const RunSettings& settings);
  // Several sources, one after another, each into a folder named after it; Stop ends the batch.
  void SplitBatch(const LayoutKind& layout, RunSettings settings);
  RunResult TileBatchSource(const LayoutKind& layout, RunSettings settings, const cli::SourceJob& job);
  // Everything the run is to make, read from the controls as "Split" is pressed.
  RunSettings SettingsAtSplit(const LayoutKind& layout);
  // The controls around a run: the pickers, "Split", "View" and every option off, "Stop" on; after it,
  // as the run's ending allows.
  void BeginRun(bool scales);
  void EndRun(const RunResult& result, bool viewBefore);
  void SetOptionsEnabled(bool enabled);
  void SetBusyCursor(bool busy);
  // Shows a dialog of this window modally, then gives the keyboard back to this window.
  int ExecHere(QDialog& dialog);
  // Tells what the run left and where, after the run's own ending text; archive: that of a run into
  // one, else empty.
  void TellEnding(const RunResult& result, const std::string& ending, const std::string& archive);
  // A run into an archive left the archive, or nothing: result says so.
  static void PublishArchive(RunResult& result, const std::string& archive);
  void ShowPercent(int percent);
  // Probes image (its file name set), asking for a RAW's dimensions; whether it can be tiled.
  bool Probe(TVelmar& image);
  bool ApplySourceLimits(TFileInfo& info);
  void ShowSource(const QString& path);
  void ClearSourceLabels();
  // Enables the options that apply to the chosen viewer.
  void rbViewerChange();
  // The layout of the chosen viewer; "None" cuts PanoJS's full resolution alone.
  const LayoutKind& ChosenLayout() const;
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
  QPushButton* btnAbout_;
  QPushButton* btnPublishing_;
  QPushButton* btnOpenFolder_;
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
  QRadioButton* rbOther_;     // one of the layouts without a choice of their own
  QComboBox* cbOtherViewer_;  // which, by name
  QComboBox* cbIIIFVersion_;
  std::array<QProgressBar*, kLevelBarCount> bars_{};
  // Bars count in int: a 64-bit maximum is shown divided by this step.
  std::array<int64_t, kLevelBarCount> barSteps_{};
  QStatusBar* Stat1_;
  QFileDialog* OpenDialog1_;
  QFileDialog* OutputFolder1_;

  std::unique_ptr<MessageSink> messageBox_;
  MessageSink* messages_;
  std::unique_ptr<RunEndNotifier> desktopNotifier_;
  RunEndNotifier* notifier_;
  PublishingDialog* publishing_;
  cli::OverallProgress overall_;
  bool scales_ = true;  // the run in progress makes smaller levels after its tiles
  int percent_ = -1;    // shown in the title; -1 while no run is
  bool running_ = false;
  bool closeAfterRun_ = false;
  std::filesystem::file_time_type runStart_;
  QString writtenFolder_;  // of the last run that wrote anything
  TForm2* about_ = nullptr;
  RawDimensionsPrompt* rawDimensions_ = nullptr;
  // Set by "Stop", cleared by the run when it starts.
  bool stopRequested_ = false;
  bool busyCursor_ = false;
  QString viewTarget_;
  std::vector<std::string> batch_;  // the sources "Split" tiles one after another; empty for one source
  int batchDone_ = 0;               // sources of the batch ended before the one in progress
  int batchCount_ = 1;
  std::string batchSubject_;                           // the file name of the batch's source in progress
  std::vector<std::string>* batchMessages_ = nullptr;  // what the batch tells at its end
};

}  // namespace pyratile::app
