#include "app/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

#include "app/AboutBox.h"
#include "app/IntegerEdit.h"
#include "app/Look.h"
#include "app/MessageBoxSink.h"
#include "app/NameFilters.h"
#include "app/PathLabel.h"
#include "app/TitledPanel.h"
#include "files/SystemPath.h"
#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"
#include "tiling/RunEndings.h"
#include "tiling/TilingError.h"
#include "tiling/TilingRun.h"
#include "viewers/Layout.h"
#include "viewers/Layouts.h"

namespace pyratile::app {
namespace {

template <typename Widget, typename... Args>
Widget* Add(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

QLabel* AddCaption(QWidget* parent, const char* name, const QString& text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(at);
  label->adjustSize();
  return label;
}

QLabel* AddRightAligned(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  QLabel* label = Add<QLabel>(parent, name, geometry, text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

PathLabel* AddPathBox(QWidget* parent, const char* name, QRect geometry) {
  PathLabel* box = Add<PathLabel>(parent, name, geometry);
  box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  box->setIndent(3);
  FillBackground(*box, kFieldColour);
  return box;
}

QToolButton* AddPicker(QWidget* parent, const char* name, const QString& picture, const QString& tip, QPoint at) {
  QToolButton* button = Add<QToolButton>(parent, name, QRect(at, QSize(23, 21)));
  button->setIcon(Artwork(picture, 16));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

TitledPanel* AddPanel(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  return Add<TitledPanel>(parent, name, geometry, title);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The one local file a drag carries, when it names a kind of source this program reads.
std::optional<QString> DraggedSource(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
    return std::nullopt;
  const QString path = data->urls().constFirst().toLocalFile();
  if (SourceKindOf(ToEnginePath(path)) == skNone || QFileInfo(path).isDir()) return std::nullopt;
  return path;
}

// The layout of the chosen viewer; "None" cuts PanoJS's full resolution alone.
const LayoutKind& LayoutOf(const QRadioButton& openZoom, const QRadioButton& deepZoom, const QRadioButton& iiif,
                           const QRadioButton& ptiff) {
  if (openZoom.isChecked()) return FindLayout("zoomify");
  if (deepZoom.isChecked()) return FindLayout("deepzoom");
  if (iiif.isChecked()) return FindLayout("iiif");
  if (ptiff.isChecked()) return FindLayout("ptiff");
  return FindLayout("panojs");
}

// The first of stem, stem-2, stem-3, ... in folder that is free for a new pyramid: nothing there yet, or a
// folder without one.
std::string FreshFolderFor(const std::string& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    const std::string candidate = folder + stem + (n == 1 ? std::string() : "-" + std::to_string(n));
    std::error_code error;
    const auto status = std::filesystem::status(candidate, error);
    if (!std::filesystem::exists(status) ||
        (std::filesystem::is_directory(status) && EarlierPyramidEntries(candidate).empty()))
      return WithTrailingSeparator(candidate);
  }
}

// A path typed in full and confirmed with Enter closes the file dialog while its completion list is
// still open. The list is a popup: left open, it keeps the mouse and keyboard grab, and the next click
// or key anywhere (a viewer choice, the first digit in the RAW dialog) only closes it.
void CloseCompletionListsWhenDone(QFileDialog& dialog) {
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog] {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
      if (completer->popup()->isVisible()) completer->popup()->hide();
  });
}

}  // namespace

int64_t MillisecondClock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      messageBox_(std::make_unique<MessageBoxSink>(this)),
      messages_(messageBox_.get()) {
  setObjectName(QStringLiteral("Form1"));
  BuildControls();
  FormCreate();
}

TForm1::~TForm1() { SetBusyCursor(false); }

void TForm1::AttachDialogs(TForm2& about, RawDimensionsPrompt& rawDimensions) {
  about_ = &about;
  rawDimensions_ = &rawDimensions;
}

void TForm1::SetMessageSink(MessageSink& messages) { messages_ = &messages; }

void TForm1::BuildControls() {
  // A second row in the viewer panel, for IIIF, makes the window one row taller than the rest needs.
  setFixedSize(550, 281 + kViewerRowHeight);
  UseClassicFont(*this);
  FillBackground(*this, kFormColour);

  AddCaption(this, "Label1", QStringLiteral("Input file"), {12, 8});
  cxLabel1_ = AddPathBox(this, "cxLabel1", {8, 24, 318, 21});
  SpeedButton1_ = AddPicker(this, "SpeedButton1", QStringLiteral("open-file"), tr("Choose the source image"), {330, 24});
  AddCaption(this, "Label2", QStringLiteral("Output directory"), {12, 56});
  cxLabel2_ = AddPathBox(this, "cxLabel2", {8, 72, 318, 21});
  cxLabel2_->SetHint(tr("Double-click to write beside the source image"));
  cxLabel2_->installEventFilter(this);
  SpeedButton2_ = AddPicker(this, "SpeedButton2", QStringLiteral("folder"), tr("Choose the output directory"), {330, 72});

  btnTile_ = Add<QPushButton>(this, "btnTile", {368, 24, 75, 25}, QStringLiteral("Split"));
  btnStop_ = Add<QPushButton>(this, "btnStop", {368, 72, 75, 25}, QStringLiteral("Stop"));
  BtnView_ = Add<QPushButton>(this, "BtnView", {456, 24, 75, 25}, QStringLiteral("View"));
  QPushButton* btnAbout = Add<QPushButton>(this, "btnAbout", {456, 72, 75, 25}, QStringLiteral("About"));

  // The four rows share the space under the title strip.
  QWidget* fileInfo = AddPanel(this, "xpnl1", QStringLiteral("File info"), {8, 112, 137, 89})->Body();
  const char* captionNames[] = {"lbl4", "lbl1", "lbl2", "lblBits"};
  const char* captions[] = {"Size :", "Width  :", "Height :", "Bit :"};
  const char* valueNames[] = {"Label3", "Label4", "Label5", "Label6"};
  std::array<QLabel*, 4> values{};
  for (int row = 0; row < 4; ++row) {
    const int top = 2 + row * 16;
    AddRightAligned(fileInfo, captionNames[row], QString::fromLatin1(captions[row]), {2, top, 42, 15});
    values[row] = AddRightAligned(fileInfo, valueNames[row], QString(), {44, top, 87, 15});
  }
  Label3_ = values[0];
  Label4_ = values[1];
  Label5_ = values[2];
  Label6_ = values[3];

  QWidget* tileInfo = AddPanel(this, "xpnl2", QStringLiteral("Tile info"), {148, 112, 205, 89})->Body();
  AddRightAligned(tileInfo, "lbl5", QStringLiteral("Tile size :"), {0, 4, 58, 17});
  edtTX_ = Add<IntegerEdit>(tileInfo, "edtTX", {60, 4, 30, 17}, 64, 2048);
  AddRightAligned(tileInfo, "Label7", QStringLiteral("Quality :"), {96, 4, 56, 17});
  edtQuality_ = Add<IntegerEdit>(tileInfo, "edtQuality", {154, 4, 30, 17}, 5, 100);
  AddRightAligned(tileInfo, "lblFormat", QStringLiteral("Tile format :"), {0, 24, 76, 21});
  cbFormat_ = Add<QComboBox>(tileInfo, "cbFormat", {78, 24, 121, 21});
  cbFormat_->addItems({QStringLiteral("JPEG"), QStringLiteral("WebP")});
  AddRightAligned(tileInfo, "Label8", QStringLiteral("Resizing filter :"), {0, 47, 76, 21});
  // Wide enough for "Nearest (fastest)" beside its arrow.
  cbScaling_ = Add<QComboBox>(tileInfo, "cbScaling", {78, 47, 121, 21});
  cbScaling_->addItems({QStringLiteral("Nearest (fastest)"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic"),
                        QStringLiteral("Lanczos (slowest)")});

  QWidget* viewer = AddPanel(this, "xpPanel1", QStringLiteral("Viewer"), {8, 204, 345, 49 + kViewerRowHeight})->Body();
  rbPanoJs_ = Add<QRadioButton>(viewer, "rbPanoJs", {4, 8, 70, 17}, QStringLiteral("PanoJS"));
  rbOpenZoom_ = Add<QRadioButton>(viewer, "rbOpenZoom", {75, 8, 128, 17}, QStringLiteral("OpenZoom/Zoomify"));
  rbDeepZoom_ = Add<QRadioButton>(viewer, "rbDeepZoom", {204, 8, 88, 17}, QStringLiteral("Deep Zoom"));
  rbNone_ = Add<QRadioButton>(viewer, "rbNone", {293, 8, 50, 17}, QStringLiteral("None"));
  rbIIIF_ = Add<QRadioButton>(viewer, "rbIIIF", {4, 8 + kViewerRowHeight, 70, 17}, QStringLiteral("IIIF"));
  cbIIIFVersion_ = Add<QComboBox>(viewer, "cbIIIFVersion", {75, 6 + kViewerRowHeight, 121, 21});
  cbIIIFVersion_->addItems({QStringLiteral("Image API 3.0"), QStringLiteral("Image API 2.1")});
  cbIIIFVersion_->setToolTip(tr("The IIIF Image API version the image is published for"));
  rbPtiff_ = Add<QRadioButton>(viewer, "rbPtiff", {204, 8 + kViewerRowHeight, 120, 17}, QStringLiteral("Pyramidal TIFF"));
  rbPtiff_->setToolTip(tr("One tiled TIFF of every level, for an image server such as IIPImage or Cantaloupe"));

  QWidget* levels =
      AddPanel(this, "xpPanel2", QStringLiteral("Zoom levels"), {356, 112, 181, 141 + kViewerRowHeight})->Body();
  for (int level = 0; level < kLevelBarCount; ++level) {
    const QByteArray name = "PBZL" + QByteArray::number(level);
    QProgressBar* bar = Add<QProgressBar>(levels, name.constData(),
                                          {9 + 5 * level, 108 + kViewerRowHeight - 10 * level, 160 - 10 * level, 10});
    bar->setTextVisible(false);
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #7f9db9; background: white; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #D6DFF7, stop:1 #AABDF0); }"));
    bars_[level] = bar;
  }

  Stat1_ = Add<QStatusBar>(this, "Stat1", {0, 262 + kViewerRowHeight, 550, 19});
  Stat1_->setSizeGripEnabled(false);
  Stat1_->setStyleSheet(QStringLiteral("QStatusBar { border-top: 1px solid #8FA6D6; }"));

  OpenDialog1_ = new QFileDialog(this);
  OpenDialog1_->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1_->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1_->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1_->setNameFilters(
      WithAllOfThemFirst(QString::fromLatin1(kAllSourcesFilter), SourceNameFilters()));

  OutputFolder1_ = new QFileDialog(this);
  OutputFolder1_->setObjectName(QStringLiteral("OutputFolder1"));
  OutputFolder1_->setWindowTitle(QStringLiteral("Output directory"));
  OutputFolder1_->setFileMode(QFileDialog::Directory);
  OutputFolder1_->setOption(QFileDialog::ShowDirsOnly);
  CloseCompletionListsWhenDone(*OpenDialog1_);
  CloseCompletionListsWhenDone(*OutputFolder1_);

  connect(SpeedButton1_, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2_, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(edtTX_, &QLineEdit::textChanged, this, &TForm1::edtTXChange);
  connect(cbFormat_, &QComboBox::activated, this, [this](int index) { formatChoice_ = index; });
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_})
    connect(choice, &QRadioButton::clicked, this, &TForm1::rbPanoJsClick);
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_, rbNone_, rbIIIF_, rbPtiff_})
    connect(choice, &QRadioButton::toggled, this, &TForm1::rbViewerChange);
  setAcceptDrops(true);
  connect(btnTile_, &QPushButton::clicked, this, &TForm1::btnTileClick);
  connect(btnStop_, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(BtnView_, &QPushButton::clicked, this, &TForm1::BtnViewClick);
  connect(btnAbout, &QPushButton::clicked, this, &TForm1::btnAboutClick);
}

void TForm1::FormCreate() {
  setWindowTitle(QStringLiteral("Pyratile Pro " PYRATILE_VERSION));
  // Set quietly: the tile size counts as valid only once it has been edited.
  QSignalBlocker quiet(edtTX_);
  edtTX_->setText(QStringLiteral("256"));
  edtQuality_->setText(QStringLiteral("100"));
  cbScaling_->setCurrentIndex(0);
  rbPanoJs_->setChecked(true);
  rbViewerChange();
  btnTile_->setEnabled(false);
  btnStop_->setEnabled(false);
  BtnView_->setEnabled(false);
  ResetProgress();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TForm1::SpeedButton1Click() {
  if (OpenDialog1_->exec() != QDialog::Accepted || OpenDialog1_->selectedFiles().isEmpty()) return;
  OpenSource(OpenDialog1_->selectedFiles().constFirst());
}

void TForm1::OpenGivenSource(const QString& path) {
  const QString absolute = FromEnginePath(AbsolutePath(ToEnginePath(path)));
  const std::string enginePath = ToEnginePath(absolute);
  std::string problem = SourceFileProblem(enginePath);
  if (problem.empty() && SourceKindOf(enginePath) == skNone) problem = UnsupportedSourceMessage(enginePath);
  // Told like a refused choice in the dialog: the source open before stays.
  if (!problem.empty()) {
    ShowMessage(problem);
    return;
  }
  OpenSource(absolute);
}

void TForm1::OpenSource(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists() || file.isDir()) return;
  // A FIFO would hang the probe, and an unreadable file would be blamed on its format.
  if (const std::string problem = SourceFileProblem(ToEnginePath(path)); !problem.empty()) {
    ShowMessage(problem);
    return;
  }

  SourceImage.Info.FileName = ToEnginePath(path);
  LockControls();
  ResetProgress();

  const TSourceKind kind = SourceKindOf(SourceImage.Info.FileName);
  if (kind == skRaw) {
    if (rawDimensions_) {
      SourceImage.ProbeRaw(*rawDimensions_, *this, x(), y());
    } else {
      SourceImage.Info.Valid = false;
    }
  } else {
    SourceImage.ProbeKind(kind, *this);
  }

  if (SourceImage.Info.Valid && ApplySourceLimits()) {
    ShowSource(path);
  } else {
    ClearSourceLabels();
  }
  UnlockControls();
}

bool TForm1::ApplySourceLimits() {
  TFileInfo& info = SourceImage.Info;
  if (info.Width > kLargestSourceSide || info.Height > kLargestSourceSide) {
    ShowMessage("Image dimensions exceed internal limits");
    info.Valid = false;
  }
  return info.Valid;
}

void TForm1::ShowSource(const QString& path) {
  const TFileInfo& info = SourceImage.Info;
  Label3_->setText(Text(FormatThousands(info.FileSize)));
  Label4_->setText(Text(FormatThousands(PublishedWidth(info))));
  Label5_->setText(Text(FormatThousands(PublishedHeight(info))));
  Label6_->setText(QString::number(info.BitsPerChannel));
  SetStatus("Image is valid");
  cxLabel1_->SetPath(path, FromEnginePath(FileNameOf(info.FileName)));
  const QString folder = FromEnginePath(FolderOf(info.FileName));
  OutputFolder1_->setDirectory(folder);
  cxLabel2_->SetPath(folder);
}

void TForm1::ClearSourceLabels() {
  cxLabel1_->Clear();
  for (QLabel* label : {Label3_, Label4_, Label5_, Label6_}) label->clear();
  // Whatever was valid before is no longer the source.
  Stat1_->clearMessage();
}

void TForm1::SpeedButton2Click() {
  std::optional<QString> chosen;
  if (OutputFolder1_->exec() == QDialog::Accepted && !OutputFolder1_->selectedFiles().isEmpty())
    chosen = OutputFolder1_->selectedFiles().constFirst();
  ApplyOutputFolder(chosen);
}

void TForm1::ApplyOutputFolder(const std::optional<QString>& chosen) {
  cxLabel2_->SetPath(chosen ? FromEnginePath(WithTrailingSeparator(ToEnginePath(*chosen))) : QString());
}

void TForm1::cxLabel2DblClick() { cxLabel2_->Clear(); }

void TForm1::edtTXChange() {
  const QString text = edtTX_->text();
  TileSizeValid = text == QLatin1String("128") || text == QLatin1String("256") || text == QLatin1String("512") ||
                  text == QLatin1String("1024");
}

void TForm1::rbPanoJsClick() { edtTX_->setText(QStringLiteral("256")); }

void TForm1::rbViewerChange() {
  // Zoomify and Deep Zoom tiles are always 256 wide, Zoomify's and the TIFF's always JPEG, "None" scales
  // no levels, and only IIIF has versions.
  const LayoutKind& layout = LayoutOf(*rbOpenZoom_, *rbDeepZoom_, *rbIIIF_, *rbPtiff_);
  edtTX_->setEnabled(layout.TakesTileSize);
  cbFormat_->setCurrentIndex(layout.TakesTileFormat ? formatChoice_ : 0);
  cbFormat_->setEnabled(layout.TakesTileFormat);
  cbFormat_->setToolTip(layout.TakesTileFormat
                            ? tr("JPEG, which every viewer shows, or WebP, about a third smaller at the same look")
                            : rbPtiff_->isChecked() ? tr("A pyramidal TIFF's tiles are JPEG, which image servers read")
                                                    : tr("Zoomify tiles are always JPEG, which its viewers expect"));
  cbScaling_->setEnabled(!rbNone_->isChecked());
  cbIIIFVersion_->setEnabled(rbIIIF_->isChecked());
}

void TForm1::btnTileClick() {
  const int index = cbScaling_->findText(cbScaling_->currentText(), Qt::MatchExactly);
  FilterIndex = index >= 1 && index <= 3 ? index : 0;
  Quality = static_cast<uint8_t>(edtQuality_->Value());
  StartTicks = MillisecondClock();
  stopRequested_ = false;  // a "Stop" of an earlier run

  const LayoutKind& layout = LayoutOf(*rbOpenZoom_, *rbDeepZoom_, *rbIIIF_, *rbPtiff_);
  // Zoomify and Deep Zoom tiles are always 256 wide; the field says so before the run starts.
  if (!layout.TakesTileSize) edtTX_->setText(QStringLiteral("256"));
  RunSettings settings;
  settings.SourcePath = ToEnginePath(cxLabel1_->Path());
  settings.SourceFileName = FileNameOf(settings.SourcePath);
  settings.OutputDirText = ToEnginePath(cxLabel2_->Path());
  // A source the run would refuse is refused before any question about the folder.
  if (SourceImage.Info.Valid && !settings.SourcePath.empty()) {
    const std::optional<std::string> folder = ConfirmOutputFolder();
    if (!folder) return;
    settings.OutputDirText = *folder;
  }
  settings.TileSizeText = edtTX_->text().toStdString();
  settings.TileSizeValid = TileSizeValid;
  settings.Quality = Quality;
  settings.Format = cbFormat_->currentIndex() == 1 ? TileFormat::Webp : TileFormat::Jpeg;
  settings.FilterIndex = FilterIndex;

  settings.Iiif = cbIIIFVersion_->currentIndex() == 1 ? IiifVersion::V2 : IiifVersion::V3;

  // "None" and the pyramidal TIFF write no page, and "View" shows the folder.
  const QString page = rbNone_->isChecked() ? QString() : QString::fromUtf8(layout.Page);
  const RunResult result = Tile(layout, SourceImage, LevelTable, settings, *this);
  // A run refused before it chose its folder leaves what the last run wrote, which "View" may still open.
  if (!result.OutputDir.empty()) {
    OutputDir = result.OutputDir;
    TilePrefix = result.TilePrefix;
  }
  if (result.TileWidth != 0) {
    TileWidth = result.TileWidth;
    TileHeight = result.TileHeight;
  }
  TileSizeValid = result.TileSizeValid;
  // The run turns "View" on only when it wrote its viewer's page.
  if (BtnView_->isEnabled() && !result.OutputDir.empty()) {
    viewTarget_ = FromEnginePath(result.OutputDir) + page;
    BtnView_->setToolTip(tr("Open %1").arg(viewTarget_));
  }
  const bool incomplete = result.Outcome == RunOutcome::Completed && result.ReadFailed;
  if (incomplete) SetStatus(IncompleteStatus(result.FailedRow, SourceImage.Info));

  EndTicks = MillisecondClock();
  SetStatus(Stat1_->currentMessage().toStdString() + ElapsedTimeSuffix(EndTicks - StartTicks));
  if (incomplete) TellIncompleteRun(result);
}

std::optional<std::string> TForm1::ConfirmOutputFolder() {
  const std::string chosen = ToEnginePath(cxLabel2_->Path());
  const std::string folder = chosen.empty() ? FolderOf(SourceImage.Info.FileName) : WithTrailingSeparator(chosen);
  const std::vector<std::string> found = EarlierPyramidEntries(folder);
  if (found.empty()) return chosen;

  const std::string fresh = FreshFolderFor(folder, SourceStem(FileNameOf(SourceImage.Info.FileName)));
  QStringList listed;
  for (const std::string& entry : found) listed.append(FromEnginePath(entry));
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("UsedFolderBox"));
  box.setText(tr("%1 already holds a pyramid (%2).").arg(FromEnginePath(folder), listed.join(QStringLiteral(", "))));
  box.setInformativeText(
      tr("Write this run into the new folder %1 instead, or here anyway? Here, its files replace those of "
         "the same name, and the other files of the earlier pyramid stay mixed in with them.")
          .arg(FromEnginePath(fresh)));
  QPushButton* newFolder = box.addButton(tr("New folder"), QMessageBox::AcceptRole);
  newFolder->setObjectName(QStringLiteral("btnNewFolder"));
  QPushButton* writeHere = box.addButton(tr("Write here"), QMessageBox::DestructiveRole);
  writeHere->setObjectName(QStringLiteral("btnWriteHere"));
  box.addButton(QMessageBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  box.setDefaultButton(newFolder);
  box.setEscapeButton(QMessageBox::Cancel);
  ExecProgramBox(box, QMessageBox::Question);
  if (box.clickedButton() == newFolder) {
    try {
      RequireOutputFolder(fresh);
    } catch (const TilingError& error) {
      ShowMessage(error.what());
      return std::nullopt;
    }
    return fresh;
  }
  if (box.clickedButton() == writeHere) return chosen;
  return std::nullopt;
}

void TForm1::TellIncompleteRun(const RunResult& result) {
  std::string text = UnreadRowMessage(result.FailedRow, ToEnginePath(cxLabel1_->Path()), result.ReadFailure);
  if (text.back() != '.') text += '.';
  text += "\n\nThe tiles of the rows above it are written";
  text += BtnView_->isEnabled() ? " and \"View\" shows them." : ".";
  ShowProgramBox(this, QMessageBox::Warning, text);
}

void TForm1::btnStopClick() { stopRequested_ = true; }

void TForm1::BtnViewClick() {
  if (!viewTarget_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(viewTarget_));
}

void TForm1::PlaceAboutBox() {
  if (about_) about_->move(AboutBoxPosition(frameGeometry(), about_->frameGeometry().width()));
}

void TForm1::btnAboutClick() {
  if (!about_) return;
  PlaceAboutBox();
  about_->exec();
}

bool TForm1::FormCloseQuery() const { return !btnStop_->isEnabled(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxLabel2_ && event->type() == QEvent::MouseButtonDblClick) {
    cxLabel2DblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Not while a run holds the source, as the source picker says.
  if (SpeedButton1_->isEnabled() && DraggedSource(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = DraggedSource(event->mimeData());
  if (!SpeedButton1_->isEnabled() || !path) return;
  event->acceptProposedAction();
  OpenGivenSource(*path);
}

void TForm1::ShowMessage(const std::string& text) { messages_->ShowMessage(text); }

void TForm1::SetStatus(const std::string& text) {
  const QString message = Text(text);
  Stat1_->showMessage(message);
  // A long ending (an incomplete pyramid, a failure) may not fit the bar: the tooltip holds it whole.
  const bool fits = Stat1_->fontMetrics().horizontalAdvance(message) < Stat1_->contentsRect().width() - 8;
  Stat1_->setToolTip(fits ? QString() : message);
}

void TForm1::ResetProgress() {
  for (int bar = 0; bar < kLevelBarCount; ++bar) {
    barSteps_[bar] = 1;
    bars_[bar]->setRange(0, 100);
    bars_[bar]->setValue(0);
    bars_[bar]->hide();
  }
}

void TForm1::ShowBar(int bar) { bars_.at(bar)->show(); }

void TForm1::SetBarMaximum(int bar, int64_t maximum) {
  constexpr int64_t kLargest = std::numeric_limits<int>::max();
  barSteps_.at(bar) = maximum > kLargest ? maximum / kLargest + 1 : 1;
  bars_[bar]->setRange(0, static_cast<int>(std::max<int64_t>(maximum, 0) / barSteps_[bar]));
}

void TForm1::SetBarPosition(int bar, int64_t position) {
  bars_.at(bar)->setValue(static_cast<int>(std::clamp<int64_t>(position / barSteps_[bar], 0, bars_[bar]->maximum())));
}

void TForm1::ProcessEvents() { QCoreApplication::processEvents(); }

// The window tells the whole ending once the run is over.
void TForm1::SourceReadFailed() {}

void TForm1::LockControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{SpeedButton1_, SpeedButton2_, btnTile_, BtnView_})
    control->setEnabled(false);
}

void TForm1::UnlockControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{SpeedButton1_, SpeedButton2_, btnTile_})
    control->setEnabled(true);
}

void TForm1::SetStopEnabled(bool enabled) { btnStop_->setEnabled(enabled); }

void TForm1::SetViewEnabled(bool enabled) { BtnView_->setEnabled(enabled); }

void TForm1::SetBusyCursor(bool busy) {
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy) {
    // A run still takes "Stop", "About" and the options: the busy cursor, not the one that forbids input.
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TForm1::SetTileSizeText(const std::string& text) { edtTX_->setText(Text(text)); }

bool TForm1::PanoJsSelected() const { return rbPanoJs_->isChecked(); }

}  // namespace pyratile::app
