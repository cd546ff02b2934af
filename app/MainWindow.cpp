/*
 * Runs the main window. Sources arrive by dialog, drop or OpenGivenSources and end up in
 * SourceImage for one file or in batch_ for several. "Split" turns the controls into RunSettings,
 * and BeginRun, TileInto and EndRun then carry out the run on the window's own thread. The run
 * reports back through the window's progress, message and status methods. ProcessEvents lets
 * clicks through while it works, so handlers can execute in the middle of a run; running_,
 * stopRequested_ and closeAfterRun_ carry their decisions across.
 */
#include "app/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/AboutBox.h"
#include "app/DesktopNotifier.h"
#include "app/IntegerEdit.h"
#include "app/Look.h"
#include "app/MessageBoxSink.h"
#include "app/NameFilters.h"
#include "app/PathLabel.h"
#include "app/PublishingDialog.h"
#include "app/TitledPanel.h"
#include "cli/SourceList.h"
#include "cli/UnfinishedRun.h"
#include "files/SystemPath.h"
#include "source/Orientation.h"
#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"
#include "tiling/RunEndings.h"
#include "tiling/TilingError.h"
#include "tiling/TilingRun.h"
#include "tiling/ZipTarget.h"
#include "viewers/Layout.h"
#include "viewers/Layouts.h"

namespace pyratile::app {
namespace {

// Makes a child control with its object name and place. The parent goes last to the constructor,
// after the arguments given, so Widget needs a constructor of that shape, such as
// IntegerEdit(minimum, maximum, parent). The parent owns the result.
template <typename Widget, typename... Args>
Widget* Add(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

// A caption whose mnemonic (the letter after "&") takes the keyboard to buddy.
QLabel* AddCaption(QWidget* parent, const char* name, const QString& text, QPoint at, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(at);
  label->adjustSize();
  label->setBuddy(buddy);
  return label;
}

QLabel* AddRightAligned(QWidget* parent, const char* name, const QString& text, QRect geometry,
                        QWidget* buddy = nullptr) {
  QLabel* label = Add<QLabel>(parent, name, geometry, text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (buddy) label->setBuddy(buddy);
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
  // The button shows a picture and no text, so the tip also serves as the name a screen reader
  // speaks.
  button->setAccessibleName(tip);
  return button;
}

TitledPanel* AddPanel(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  return Add<TitledPanel>(parent, name, geometry, title);
}

// Reads the bytes as UTF-8. FromEnginePath is the counterpart for file names, which are in the
// local encoding.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// The tile size the field holds, where it is one of the four a run takes.
std::optional<uint16_t> TileSizeOf(const QString& text) {
  // The text must match exactly: "0256" or an empty field gives no size, and SettingsAtSplit then
  // falls back to 256.
  for (const uint16_t size : {128, 256, 512, 1024})
    if (text == QString::number(size)) return size;
  return std::nullopt;
}

const QString kWindowTitle = QStringLiteral("Pyratile Pro " PYRATILE_VERSION);

// The local files a drag carries, when every one names a kind of source this program reads; empty else.
QStringList DraggedSources(const QMimeData* data) {
  // The list is all or nothing: one remote address, folder or unknown kind of file refuses the
  // whole drag.
  if (data == nullptr || !data->hasUrls()) return {};
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    const QString path = url.toLocalFile();
    if (!url.isLocalFile() || SourceKindOf(ToEnginePath(path)) == skNone || QFileInfo(path).isDir()) return {};
    paths.append(path);
  }
  return paths;
}

// The layouts the viewer panel has a choice of its own for; the others are offered by name.
bool HasOwnChoice(const LayoutKind& layout) {
  // These names go with the buttons ChosenLayout asks about. A layout that gets its own button has
  // to be added here too, or it is offered a second time in the list of other layouts.
  for (const char* name : {"panojs", "zoomify", "deepzoom", "iiif", "ptiff"})
    if (std::string_view(layout.Name) == name) return true;
  return false;
}

// The first of stem, stem-2, stem-3, ... in folder that is free for a new pyramid: nothing there yet, or a
// folder without one.
std::string FreshFolderFor(const std::string& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    std::string candidate = folder + stem;
    // The first candidate has no number: for folder "/out/" and stem "map" the order is /out/map,
    // /out/map-2, /out/map-3.
    if (n > 1) candidate.append("-").append(std::to_string(n));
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
  // A steady clock does not jump when the system time is set. Its zero point is arbitrary, so just
  // the difference of two readings means something.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// messages_ and notifier_ start out on objects the window owns. SetMessageSink and SetNotifier
// point them elsewhere without taking ownership. FormCreate sets values in the controls, so
// BuildControls has to come first.
TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      messageBox_(std::make_unique<MessageBoxSink>(this)),
      messages_(messageBox_.get()),
      desktopNotifier_(std::make_unique<DesktopNotifier>()),
      notifier_(desktopNotifier_.get()),
      publishing_(new PublishingDialog(this)) {
  setObjectName(QStringLiteral("Form1"));
  BuildControls();
  FormCreate();
}

// The override cursor belongs to the whole application and would outlast a window destroyed during
// a run.
TForm1::~TForm1() { SetBusyCursor(false); }

// Keeps plain pointers, so both dialogs must outlive their use here. Until this is called, the
// About button does nothing and RAW sources are marked invalid.
void TForm1::AttachDialogs(TForm2& about, RawDimensionsPrompt& rawDimensions) {
  about_ = &about;
  rawDimensions_ = &rawDimensions;
}

void TForm1::SetMessageSink(MessageSink& messages) { messages_ = &messages; }

void TForm1::SetNotifier(RunEndNotifier& notifier) { notifier_ = &notifier; }

// Makes the controls from top to bottom, then the two file dialogs, then the connections, the tab
// order and the shortcuts. Controls belong to their Qt parents; the member pointers just refer to
// them.
void TForm1::BuildControls() {
  // The viewer panel's second row, for IIIF, and third, for the other layouts, make the window two rows
  // taller than the rest needs.
  setFixedSize(550, 281 + kViewerExtraHeight);
  // Set before any child exists, so that adjustSize in AddCaption measures the captions in this
  // font.
  UseClassicFont(*this);
  FillBackground(*this, kFormColour);

  cxLabel1_ = AddPathBox(this, "cxLabel1", {8, 24, 318, 21});
  SpeedButton1_ =
      AddPicker(this, "SpeedButton1", QStringLiteral("open-file"), tr("Choose the source image (Ctrl+O)"), {330, 24});
  AddCaption(this, "Label1", QStringLiteral("Inp&ut file"), {12, 8}, SpeedButton1_);
  cxLabel2_ = AddPathBox(this, "cxLabel2", {8, 72, 318, 21});
  cxLabel2_->SetHint(tr("Double-click to write beside the source image"));
  // A label has no double-click signal; eventFilter catches the event and empties the box.
  cxLabel2_->installEventFilter(this);
  SpeedButton2_ = AddPicker(this, "SpeedButton2", QStringLiteral("folder"),
                            tr("Choose the output directory (Ctrl+Shift+O)"), {330, 72});
  AddCaption(this, "Label2", QStringLiteral("Output &directory"), {12, 56}, SpeedButton2_);

  btnTile_ = Add<QPushButton>(this, "btnTile", {368, 24, 75, 25}, QStringLiteral("&Split"));
  btnTile_->setToolTip(tr("Make the pyramid (Ctrl+Return)"));
  btnStop_ = Add<QPushButton>(this, "btnStop", {368, 72, 75, 25}, QStringLiteral("S&top"));
  btnStop_->setToolTip(tr("Stop the run (Escape)"));
  BtnView_ = Add<QPushButton>(this, "BtnView", {456, 24, 75, 25}, QStringLiteral("&View"));
  btnAbout_ = Add<QPushButton>(this, "btnAbout", {456, 72, 75, 25}, QStringLiteral("&About"));
  btnAbout_->setToolTip(tr("About Pyratile (F1)"));

  // The four rows share the space under the title strip.
  QWidget* fileInfo = AddPanel(this, "xpnl1", QStringLiteral("File info"), {8, 112, 137, 89})->Body();
  const char* captionNames[] = {"lbl4", "lbl1", "lbl2", "lblBits"};
  const char* captions[] = {"Size :", "Width  :", "Height :", "Bit :"};
  const char* valueNames[] = {"Label3", "Label4", "Label5", "Label6"};
  std::array<QLabel*, 4> values{};
  for (int row = 0; row < 4; ++row) {
    // Rows are 16 pixels apart and 15 high: their tops are 2, 18, 34 and 50.
    const int top = 2 + row * 16;
    AddRightAligned(fileInfo, captionNames[row], QString::fromLatin1(captions[row]), {2, top, 42, 15});
    values[row] = AddRightAligned(fileInfo, valueNames[row], QString(), {44, top, 87, 15});
  }
  Label3_ = values[0];
  Label4_ = values[1];
  Label5_ = values[2];
  Label6_ = values[3];

  QWidget* tileInfo = AddPanel(this, "xpnl2", QStringLiteral("Tile info"), {148, 112, 205, 89})->Body();
  // The range is wider than the four sizes a run takes. A value such as 300 may stand in the field
  // until SettingsAtSplit replaces it with 256.
  edtTX_ = Add<IntegerEdit>(tileInfo, "edtTX", {60, 4, 30, 17}, 64, 2048);
  AddRightAligned(tileInfo, "lbl5", QStringLiteral("Tile si&ze :"), {0, 4, 58, 17}, edtTX_);
  edtQuality_ = Add<IntegerEdit>(tileInfo, "edtQuality", {154, 4, 30, 17}, 5, 100);
  AddRightAligned(tileInfo, "Label7", QStringLiteral("&Quality :"), {96, 4, 56, 17}, edtQuality_);
  // The lists as wide as the panel allows: some styles give their arrow a third of a short list.
  cbFormat_ = Add<QComboBox>(tileInfo, "cbFormat", {77, 24, 126, 21});
  // The order counts: SettingsAtSplit reads index 1 as WebP, and rbViewerChange sets index 0 to
  // force JPEG.
  cbFormat_->addItems({QStringLiteral("JPEG"), QStringLiteral("WebP")});
  AddRightAligned(tileInfo, "lblFormat", QStringLiteral("Tile &format :"), {0, 24, 75, 21}, cbFormat_);
  cbScaling_ = Add<QComboBox>(tileInfo, "cbScaling", {77, 47, 126, 21});
  AddRightAligned(tileInfo, "Label8", QStringLiteral("&Resizing filter :"), {0, 47, 75, 21}, cbScaling_);
  // The position in this list is the filter number that btnTileClick stores and FilterFromIndex
  // receives, so entries must not be reordered alone.
  cbScaling_->addItems({QStringLiteral("Nearest (fastest)"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic"),
                        QStringLiteral("Lanczos (slowest)")});

  QWidget* viewer =
      AddPanel(this, "xpPanel1", QStringLiteral("Viewer"), {8, 204, 345, 49 + kViewerExtraHeight})->Body();
  // Spaced for the styles with the widest indicators (Adwaita's), so that "None" keeps its last letter.
  rbPanoJs_ = Add<QRadioButton>(viewer, "rbPanoJs", {4, 8, 64, 17}, QStringLiteral("&PanoJS"));
  rbOpenZoom_ = Add<QRadioButton>(viewer, "rbOpenZoom", {69, 8, 128, 17}, QStringLiteral("OpenZoo&m/Zoomify"));
  rbDeepZoom_ = Add<QRadioButton>(viewer, "rbDeepZoom", {198, 8, 88, 17}, QStringLiteral("D&eep Zoom"));
  rbNone_ = Add<QRadioButton>(viewer, "rbNone", {287, 8, 55, 17}, QStringLiteral("&None"));
  rbIIIF_ = Add<QRadioButton>(viewer, "rbIIIF", {4, 8 + kViewerRowHeight, 44, 17}, QStringLiteral("&IIIF"));
  cbIIIFVersion_ = Add<QComboBox>(viewer, "cbIIIFVersion", {50, 6 + kViewerRowHeight, 112, 21});
  // SettingsAtSplit reads index 1 as version 2.1 and anything else as 3.0.
  cbIIIFVersion_->addItems({QStringLiteral("Image API 3.0"), QStringLiteral("Image API 2.1")});
  cbIIIFVersion_->setToolTip(tr("The IIIF Image API version the image is published for"));
  rbPtiff_ =
      Add<QRadioButton>(viewer, "rbPtiff", {165, 8 + kViewerRowHeight, 100, 17}, QStringLiteral("P&yramidal TIFF"));
  rbPtiff_->setToolTip(tr("One tiled TIFF of every level, for an image server such as IIPImage or Cantaloupe"));
  // Every registered layout without a choice of its own, so that a new one needs nothing here.
  rbOther_ = Add<QRadioButton>(viewer, "rbOther", {4, 8 + 2 * kViewerRowHeight, 58, 17}, QStringLiteral("Ot&her:"));
  cbOtherViewer_ = Add<QComboBox>(viewer, "cbOtherViewer", {64, 6 + 2 * kViewerRowHeight, 230, 21});
  // Each entry carries the layout's name as its data, and ChosenLayout looks the layout up by that
  // name, not by the text shown.
  for (const LayoutKind& layout : AllLayouts())
    if (!HasOwnChoice(layout))
      cbOtherViewer_->addItem(
          QStringLiteral("%1 (%2)").arg(QString::fromUtf8(layout.ViewerTitle), QString::fromUtf8(layout.Name)),
          QString::fromUtf8(layout.Name));
  rbOther_->setEnabled(cbOtherViewer_->count() > 0);
  cbOtherViewer_->setToolTip(tr("The other layouts this program writes"));
  // On the panel's pale wash whatever the theme; some styles draw the label in the text or button roles.
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_, rbNone_, rbIIIF_, rbPtiff_, rbOther_})
    UseDarkText(*choice);
  btnPublishing_ =
      Add<QPushButton>(viewer, "btnPublishing", {266, 5 + kViewerRowHeight, 75, 23}, QStringLiteral("Pu&blishing…"));
  btnPublishing_->setToolTip(tr("Title, credit, IIIF base URL, levels, background, colour and projection options"));

  QWidget* levels =
      AddPanel(this, "xpPanel2", QStringLiteral("Zoom levels"), {356, 112, 181, 141 + kViewerExtraHeight})->Body();
  for (int level = 0; level < kLevelBarCount; ++level) {
    const QByteArray name = "PBZL" + QByteArray::number(level);
    // The bars stack into a pyramid, each 10 pixels higher and 10 shorter than the one below and
    // moved 5 to the right. Level 0 spans 9 to 169 and level 3 spans 24 to 154, both centred on
    // 89.
    QProgressBar* bar = Add<QProgressBar>(levels, name.constData(),
                                          {9 + 5 * level, 108 + kViewerExtraHeight - 10 * level, 160 - 10 * level, 10});
    bar->setTextVisible(false);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #7f9db9; background: white; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #D6DFF7, "
                       "stop:1 #AABDF0); }"));
    bars_[level] = bar;
  }

  Stat1_ = Add<QStatusBar>(this, "Stat1", {0, 262 + kViewerExtraHeight, 550, 19});
  Stat1_->setSizeGripEnabled(false);
  // A style sheet takes the application's palette: its text colour is set with it.
  Stat1_->setStyleSheet(
      QStringLiteral("QStatusBar { border-top: 1px solid #8FA6D6; color: %1; }").arg(kTextColour.name()));
  btnOpenFolder_ = new QPushButton(QStringLiteral("Open f&older"), Stat1_);
  btnOpenFolder_->setObjectName(QStringLiteral("btnOpenFolder"));
  Stat1_->addPermanentWidget(btnOpenFolder_);
  // Stays hidden until a run has left something to open; BeginRun hides it again.
  btnOpenFolder_->hide();

  OpenDialog1_ = new QFileDialog(this);
  OpenDialog1_->setObjectName(QStringLiteral("OpenDialog1"));
  // Several files may be picked at once; SpeedButton1Click decides between a single source and a
  // batch.
  OpenDialog1_->setFileMode(QFileDialog::ExistingFiles);
  OpenDialog1_->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1_->setNameFilters(WithAllOfThemFirst(QString::fromLatin1(kAllSourcesFilter), SourceNameFilters()));

  OutputFolder1_ = new QFileDialog(this);
  OutputFolder1_->setObjectName(QStringLiteral("OutputFolder1"));
  OutputFolder1_->setWindowTitle(QStringLiteral("Output directory"));
  OutputFolder1_->setFileMode(QFileDialog::Directory);
  OutputFolder1_->setOption(QFileDialog::ShowDirsOnly);
  CloseCompletionListsWhenDone(*OpenDialog1_);
  CloseCompletionListsWhenDone(*OutputFolder1_);

  // Connected after all the controls are made, since a handler such as rbViewerChange reads many
  // of them.
  connect(SpeedButton1_, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2_, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(edtTX_, &QLineEdit::textChanged, this, &TForm1::edtTXChange);
  // activated reports the user's own choice and not setCurrentIndex. So formatChoice_ keeps a
  // chosen WebP while rbViewerChange shows JPEG for a layout that takes nothing else.
  connect(cbFormat_, &QComboBox::activated, this, [this](int index) { formatChoice_ = index; });
  // A click on the viewer already chosen changes nothing: only a new choice sets the tile size.
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_})
    connect(choice, &QRadioButton::toggled, this, [this](bool chosen) {
      if (chosen) rbPanoJsClick();
    });
  // A change of viewer toggles two buttons, the one left and the one taken, so the handler runs
  // twice. It works from the present state of the controls, so both calls end in the same
  // settings.
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_, rbNone_, rbIIIF_, rbPtiff_, rbOther_})
    connect(choice, &QRadioButton::toggled, this, &TForm1::rbViewerChange);
  connect(cbOtherViewer_, &QComboBox::currentIndexChanged, this, &TForm1::rbViewerChange);
  setAcceptDrops(true);
  connect(btnTile_, &QPushButton::clicked, this, &TForm1::btnTileClick);
  connect(btnStop_, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(BtnView_, &QPushButton::clicked, this, &TForm1::BtnViewClick);
  connect(btnAbout_, &QPushButton::clicked, this, &TForm1::btnAboutClick);
  connect(btnPublishing_, &QPushButton::clicked, this, &TForm1::btnPublishingClick);
  connect(btnOpenFolder_, &QPushButton::clicked, this, &TForm1::OpenOutputFolder);

  // Tab goes as the eye reads: along each row from the top left, then down.
  const std::vector<QWidget*> order{
      SpeedButton1_, btnTile_,       BtnView_,   SpeedButton2_,  btnStop_,    btnAbout_,      edtTX_,
      edtQuality_,   cbFormat_,      cbScaling_, rbPanoJs_,      rbOpenZoom_, rbDeepZoom_,    rbNone_,
      rbIIIF_,       cbIIIFVersion_, rbPtiff_,   btnPublishing_, rbOther_,    cbOtherViewer_, btnOpenFolder_};
  // setTabOrder links one pair at a time, so the chain is built from neighbours in order, front to
  // back.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  // The shortcuts copy the button pointers, so the buttons must exist by now.
  BuildShortcuts();
}

// Gives the window its keys. Most of them click a button, so a key obeys the same enabled state as
// the mouse and runs the same handler.
void TForm1::BuildShortcuts() {
  const auto add = [this](const QKeySequence& keys, auto action) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  const auto pressIfEnabled = [](QAbstractButton* button) {
    return [button] {
      if (button->isEnabled()) button->click();
    };
  };
  add(QKeySequence::Open, pressIfEnabled(SpeedButton1_));
  add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), pressIfEnabled(SpeedButton2_));
  // Qt tells Return on the main keys from Enter on the keypad, hence two shortcuts for one action.
  add(QKeySequence(Qt::CTRL | Qt::Key_Return), pressIfEnabled(btnTile_));
  add(QKeySequence(Qt::CTRL | Qt::Key_Enter), pressIfEnabled(btnTile_));
  // "Stop" is enabled between BeginRun and EndRun, so Escape has no effect at other times.
  add(QKeySequence(Qt::Key_Escape), pressIfEnabled(btnStop_));
  add(QKeySequence(Qt::Key_F1), pressIfEnabled(btnAbout_));
  // close() goes through closeEvent, so a running job still brings up the question.
  add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
}

// Puts the starting values into the finished controls and centres the window on the primary
// screen.
void TForm1::FormCreate() {
  setWindowTitle(kWindowTitle);
  // Set quietly: the tile size counts as valid only once it has been edited.
  QSignalBlocker quiet(edtTX_);
  edtTX_->setText(QStringLiteral("256"));
  edtQuality_->setText(QStringLiteral("100"));
  cbScaling_->setCurrentIndex(0);
  // The signals are already connected, so this also runs rbPanoJsClick, which writes the 256 that
  // is there already.
  rbPanoJs_->setChecked(true);
  rbViewerChange();
  // No source is open yet; OpenSource and OpenSources enable "Split" through UnlockControls.
  btnTile_->setEnabled(false);
  btnStop_->setEnabled(false);
  BtnView_->setEnabled(false);
  ResetProgress();
  // There may be no screen at all, and the window then stays where the system puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// A cancelled dialog gives an empty list, and the present source stays open.
void TForm1::SpeedButton1Click() {
  const bool accepted = ExecHere(*OpenDialog1_) == QDialog::Accepted;
  const QStringList chosen = accepted ? OpenDialog1_->selectedFiles() : QStringList();
  if (chosen.size() == 1) OpenSource(chosen.constFirst());
  if (chosen.size() > 1) OpenSources(chosen);
}

// Checks each path and collects the problems into one message, so several bad files bring up one
// box. The files that pass become the batch. They are not probed here: TileBatchSource does that
// when each one's turn comes.
void TForm1::OpenSources(const QStringList& paths) {
  std::vector<std::string> sources;
  std::string refused;
  for (const QString& path : paths) {
    const std::string source = AbsolutePath(ToEnginePath(path));
    std::string problem = SourceFileProblem(source);
    if (problem.empty() && SourceKindOf(source) == skNone) problem = UnsupportedSourceMessage(source);
    if (problem.empty()) {
      sources.push_back(source);
    } else {
      refused += (refused.empty() ? "" : "\n") + problem;
    }
  }
  // The sources open before stay when none of these can be tiled.
  if (!refused.empty()) ShowMessage(refused);
  if (sources.empty()) return;
  // With one file left over, it is opened like any single source, so its dimensions are shown and
  // the folder question is asked.
  if (sources.size() == 1) {
    OpenSource(FromEnginePath(sources.front()));
    return;
  }
  // A filled batch_ is what makes "Split" run SplitBatch; OpenSource empties it again.
  batch_ = std::move(sources);
  // The picture opened earlier is no longer the source, so it must not count as valid.
  SourceImage.Info.Valid = false;
  QStringList names;
  int64_t bytes = 0;
  for (const std::string& source : batch_) {
    names.append(FromEnginePath(FileNameOf(source)));
    std::error_code error;
    bytes += static_cast<int64_t>(std::filesystem::file_size(source, error));
  }
  ClearSourceLabels();
  Label3_->setText(Text(FormatThousands(bytes)));
  cxLabel1_->SetPath(names.join(QStringLiteral(", ")),
                     tr("%1 sources: %2").arg(batch_.size()).arg(names.join(QStringLiteral(", "))));
  // The files may come from different folders; the first one's is proposed as the output
  // directory.
  const QString folder = FromEnginePath(FolderOf(batch_.front()));
  OutputFolder1_->setDirectory(folder);
  cxLabel2_->SetPath(folder);
  SetStatus(std::to_string(batch_.size()) + " sources, each tiled into a folder of its own");
  UnlockControls();
  btnTile_->setFocus();
}

void TForm1::OpenGivenSource(const QString& path) {
  // Made absolute first, so that the path kept for the run does not depend on the current
  // directory.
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

// An empty list changes nothing, so a start without files leaves the window empty.
void TForm1::OpenGivenSources(const QStringList& paths) {
  if (paths.size() == 1) {
    OpenGivenSource(paths.constFirst());
  } else if (paths.size() > 1) {
    OpenSources(paths);
  }
}

void TForm1::OpenSource(const QString& path) {
  const QFileInfo file(path);
  // A missing path or a folder is dropped without a word here. OpenGivenSource does its own checks
  // first so that a path it was given is answered with a message.
  if (!file.exists() || file.isDir()) return;
  // A FIFO would hang the probe, and an unreadable file would be blamed on its format.
  if (const std::string problem = SourceFileProblem(ToEnginePath(path)); !problem.empty()) {
    ShowMessage(problem);
    return;
  }

  // Leaves batch mode, or "Split" would tile the earlier list instead of this file.
  batch_.clear();
  // Set before Probe, which picks the kind of source from this name.
  SourceImage.Info.FileName = ToEnginePath(path);
  // This also turns "View" off, and UnlockControls does not turn it back on. It stays off until
  // EndRun decides about it.
  LockControls();
  ResetProgress();

  if (Probe(SourceImage)) {
    ShowSource(path);
  } else {
    ClearSourceLabels();
  }
  // Runs after a failed probe too, so another file can be picked.
  UnlockControls();
  // The next thing to do with a source: split it.
  btnTile_->setFocus();
}

// Reads the header facts of the file named in image.Info and returns whether it can be tiled.
// OpenSource uses it for the single source, TileBatchSource for each source of a batch.
bool TForm1::Probe(TVelmar& image) {
  const TSourceKind kind = SourceKindOf(image.Info.FileName);
  if (kind == skRaw) {
    if (rawDimensions_) {
      // RAW files are probed with the help of the dimensions prompt, which is given the window's
      // position.
      image.ProbeRaw(*rawDimensions_, *this, x(), y());
    } else {
      image.Info.Valid = false;
    }
  } else {
    image.ProbeKind(kind, *this);
  }
  // The limits are checked just for a valid image, so a file that failed already does not get a
  // second message.
  return image.Info.Valid && ApplySourceLimits(image.Info);
}

bool TForm1::ApplySourceLimits(TFileInfo& info) {
  // A side of exactly kLargestSourceSide still passes. Clearing Valid makes Probe report failure.
  if (info.Width > kLargestSourceSide || info.Height > kLargestSourceSide) {
    ShowMessage("Image dimensions exceed internal limits");
    info.Valid = false;
  }
  return info.Valid;
}

void TForm1::ShowSource(const QString& path) {
  const TFileInfo& info = SourceImage.Info;
  Label3_->setText(Text(FormatThousands(info.FileSize)));
  // The labels show the published width and height, not the stored Info.Width and Info.Height that
  // ApplySourceLimits checks.
  Label4_->setText(Text(FormatThousands(PublishedWidth(info))));
  Label5_->setText(Text(FormatThousands(PublishedHeight(info))));
  Label6_->setText(QString::number(info.BitsPerChannel));
  SetStatus("Image is valid");
  cxLabel1_->SetPath(path, FromEnginePath(FileNameOf(info.FileName)));
  // The output directory starts out beside the source and replaces whatever was chosen for the
  // source before.
  const QString folder = FromEnginePath(FolderOf(info.FileName));
  OutputFolder1_->setDirectory(folder);
  cxLabel2_->SetPath(folder);
}

// With the source label empty, SettingsAtSplit gets an empty SourcePath, and btnTileClick then
// asks nothing about the folder.
void TForm1::ClearSourceLabels() {
  cxLabel1_->Clear();
  for (QLabel* label : {Label3_, Label4_, Label5_, Label6_}) label->clear();
  // Whatever was valid before is no longer the source.
  Stat1_->clearMessage();
}

void TForm1::SpeedButton2Click() {
  std::optional<QString> chosen;
  if (ExecHere(*OutputFolder1_) == QDialog::Accepted && !OutputFolder1_->selectedFiles().isEmpty())
    chosen = OutputFolder1_->selectedFiles().constFirst();
  // A cancelled dialog passes no value, which empties the box: the output then goes beside the
  // source.
  ApplyOutputFolder(chosen);
}

void TForm1::ApplyOutputFolder(const std::optional<QString>& chosen) {
  cxLabel2_->SetPath(chosen ? FromEnginePath(WithTrailingSeparator(ToEnginePath(*chosen))) : QString());
}

// An empty box means beside the source; ConfirmOutputFolder and SplitBatch both fall back to the
// source's folder.
void TForm1::cxLabel2DblClick() { cxLabel2_->Clear(); }

void TForm1::edtTXChange() {
  const QString text = edtTX_->text();
  TileSizeValid = text == QLatin1String("128") || text == QLatin1String("256") || text == QLatin1String("512") ||
                  text == QLatin1String("1024");
}

// If the text changes, textChanged runs edtTXChange, which marks the size as valid.
void TForm1::rbPanoJsClick() { edtTX_->setText(QStringLiteral("256")); }

// Maps the checked button to a registered layout. "None" has no case of its own and falls to
// "panojs" at the end; what sets it apart are FullResolutionOnly and the empty page name, which
// depend on rbNone_ directly.
const LayoutKind& TForm1::ChosenLayout() const {
  if (rbOpenZoom_->isChecked()) return FindLayout("zoomify");
  if (rbDeepZoom_->isChecked()) return FindLayout("deepzoom");
  if (rbIIIF_->isChecked()) return FindLayout("iiif");
  if (rbPtiff_->isChecked()) return FindLayout("ptiff");
  if (rbOther_->isChecked()) return FindLayout(cbOtherViewer_->currentData().toString().toStdString());
  return FindLayout("panojs");
}

void TForm1::rbViewerChange() {
  // Tab enters the viewers at the one chosen (the arrows move between them).
  for (QRadioButton* choice : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_, rbNone_, rbIIIF_, rbPtiff_, rbOther_})
    if (choice->isChecked()) setTabOrder(cbScaling_, choice);
  // The options stay off during a run; its end sets them for the viewer then chosen.
  if (running_) return;
  // Zoomify and Deep Zoom tiles are always 256 wide, Zoomify's and the TIFF's always JPEG, "None" scales
  // no levels, and only IIIF has versions.
  const LayoutKind& layout = ChosenLayout();
  edtTX_->setEnabled(layout.TakesTileSize);
  // Brings the user's own format back when the layout allows a choice, and shows JPEG otherwise.
  cbFormat_->setCurrentIndex(layout.TakesTileFormat ? formatChoice_ : 0);
  cbFormat_->setEnabled(layout.TakesTileFormat);
  cbFormat_->setToolTip(layout.TakesTileFormat
                            ? tr("JPEG, which every viewer shows, or WebP, about a third smaller at the same look")
                        : rbPtiff_->isChecked()    ? tr("A pyramidal TIFF's tiles are JPEG, which image servers read")
                        : rbOpenZoom_->isChecked() ? tr("Zoomify tiles are always JPEG, which its viewers expect")
                                                   : tr("This layout's tiles are always JPEG"));
  cbScaling_->setEnabled(!rbNone_->isChecked());
  cbIIIFVersion_->setEnabled(rbIIIF_->isChecked());
  cbOtherViewer_->setEnabled(rbOther_->isChecked() && cbOtherViewer_->count() > 0);
}

// Carries out "Split" from the click to the closing messages. The order is settings, folder
// question, BeginRun, TileInto, EndRun, and then the telling. A return before BeginRun leaves the
// buttons and the last run's results as they were.
void TForm1::btnTileClick() {
  const int index = cbScaling_->findText(cbScaling_->currentText(), Qt::MatchExactly);
  // findText gives -1 when nothing matches; that and anything else outside 1 to 3 becomes 0, the
  // nearest-neighbour filter.
  FilterIndex = index >= 1 && index <= 3 ? index : 0;
  // Value() holds the number to 5 to 100, so it fits in 8 bits.
  Quality = static_cast<uint8_t>(edtQuality_->Value());
  StartTicks = MillisecondClock();
  stopRequested_ = false;  // a "Stop" of an earlier run

  const LayoutKind& layout = ChosenLayout();
  RunSettings settings = SettingsAtSplit(layout);
  if (!batch_.empty()) {
    SplitBatch(layout, std::move(settings));
    return;
  }
  // A source the run would refuse is refused before any question about the folder.
  if (SourceImage.Info.Valid && !settings.SourcePath.empty()) {
    if (publishing_->Choices().Zip) {
      // The archive replaces nothing but an earlier one of its name: no question about the folder.
      settings.Output = OutputKind::Zip;
    } else {
      const std::optional<std::string> folder = ConfirmOutputFolder();
      if (!folder) return;
      // May be empty, which stands for the source's own folder.
      settings.OutputDirText = *folder;
    }
  }

  // "None" and the pyramidal TIFF write no page, and "View" shows the folder.
  const QString page = rbNone_->isChecked() ? QString() : QString::fromUtf8(layout.Page);
  // Must be read before BeginRun, whose LockControls turns "View" off. EndRun needs it to restore
  // the button after a refused run.
  const bool viewBefore = BtnView_->isEnabled();
  BeginRun(!settings.FullResolutionOnly);
  const RunResult result = TileInto(layout, SourceImage, settings);
  const std::string archive = ArchiveOf(settings);
  EndRun(result, viewBefore);
  // A run refused before it chose its folder leaves what the last run wrote, which "View" may still open.
  if (!result.OutputDir.empty()) {
    OutputDir = result.OutputDir;
    TilePrefix = result.TilePrefix;
  }
  // A width of 0 means the run brought back no tile size, so the last known one stays.
  if (result.TileWidth != 0) {
    TileWidth = result.TileWidth;
    TileHeight = result.TileHeight;
  }
  if (result.ViewerFilesWritten) {
    viewTarget_ = FromEnginePath(result.OutputDir) + page;
    BtnView_->setToolTip(tr("Open %1").arg(viewTarget_));
  }
  const bool incomplete = result.Outcome == RunOutcome::Completed && result.ReadFailed;
  // Goes before TellEnding, which takes the bar's present message and adds the time and the folder
  // to it.
  if (incomplete) SetStatus(IncompleteStatus(result.FailedRow, SourceImage.Info));

  EndTicks = MillisecondClock();
  TellEnding(result, Stat1_->currentMessage().toStdString() + ElapsedTimeSuffix(EndTicks - StartTicks), archive);
  if (incomplete) TellIncompleteRun(result);
  // Queued rather than called, so the window closes after this handler has returned to the event
  // loop. running_ is false by then, so FormCloseQuery agrees without asking.
  if (closeAfterRun_) QTimer::singleShot(0, this, &QWidget::close);
}

// An empty result means the run writes no archive; TileInto and TellEnding test for that.
std::string TForm1::ArchiveOf(const RunSettings& settings) {
  return settings.Output == OutputKind::Zip ? ZipArchivePath(OutputFolderOf(settings), settings.SourcePath)
                                            : std::string();
}

// Runs one source through the tiling engine and, for an archive, rewrites the result to point at
// it. Both the single run and each source of a batch come through here.
RunResult TForm1::TileInto(const LayoutKind& layout, TVelmar& image, const RunSettings& settings) {
  const uint8_t storedOrientation = image.Info.Orientation;
  // To keep the picture as stored, the engine is told it is upright. The real value is put back
  // after the run, because the same image may be split again with the other choice.
  if (publishing_->Choices().KeepOrientation) image.Info.Orientation = kUpright;
  RunResult result = Tile(layout, image, LevelTable, settings, *this);
  image.Info.Orientation = storedOrientation;
  if (const std::string archive = ArchiveOf(settings); !archive.empty()) PublishArchive(result, archive);
  return result;
}

// Tiles the sources one after another and goes on past a failed one; just a stop ends the loop
// early. Messages raised on the way are gathered and shown together at the end. The settings are
// shared, and TileBatchSource fills in what differs for each source.
void TForm1::SplitBatch(const LayoutKind& layout, RunSettings settings) {
  std::string problem;
  const auto jobs = cli::PlanSourceJobs(batch_, settings.OutputDirText, true, problem);
  if (!jobs) {
    // Still shown at once, since batchMessages_ is not set yet.
    ShowMessage(problem);
    return;
  }
  const QString page = rbNone_->isChecked() ? QString() : QString::fromUtf8(layout.Page);
  const bool viewBefore = BtnView_->isEnabled();
  std::vector<std::string> messages;
  // From here on ShowMessage appends to this local list. The pointer has to be reset before the
  // method ends.
  batchMessages_ = &messages;
  batchCount_ = static_cast<int>(jobs->size());
  BeginRun(!settings.FullResolutionOnly);
  int completed = 0;
  std::vector<std::string> failed;
  std::string stoppedAt;
  std::string stoppedEnding;  // what the source stopped in left, when it had started
  RunResult summary;          // what "View" and the controls go by: the batch's
  summary.Outcome = RunOutcome::Failed;
  // The counter is a member because SetBarPosition reads it for the overall percentage.
  for (batchDone_ = 0; batchDone_ < batchCount_ && stoppedAt.empty(); ++batchDone_) {
    const cli::SourceJob& job = (*jobs)[static_cast<std::size_t>(batchDone_)];
    batchSubject_ = FileNameOf(job.Source);
    // Catches a stop that came between two sources. The name is already set, so the ending tells
    // which source was next, and stoppedEnding stays empty because that source wrote nothing.
    if (stopRequested_) {
      stoppedAt = batchSubject_;
      break;
    }
    const RunResult result = TileBatchSource(layout, settings, job);
    if (result.Outcome == RunOutcome::Aborted) {
      stoppedAt = batchSubject_;
      stoppedEnding = cli::WhatAnUnfinishedRunLeft(result.OutputDir, runStart_, publishing_->Choices().Zip, true).Text;
    } else if (result.Outcome == RunOutcome::Completed && !result.ReadFailed && !result.ViewerFilesFailed) {
      ++completed;
      // One good source is enough for the batch to count as completed; EndRun then enables "View"
      // if a page was written.
      summary.Outcome = RunOutcome::Completed;
      if (result.ViewerFilesWritten) {
        summary.ViewerFilesWritten = true;
        // Overwritten by each success, so "View" opens the page of the last source that completed.
        viewTarget_ = FromEnginePath(result.OutputDir) + page;
        BtnView_->setToolTip(tr("Open %1").arg(viewTarget_));
      }
    } else {
      failed.push_back(batchSubject_);
    }
  }
  batchMessages_ = nullptr;
  batchDone_ = 0;
  // SetBarPosition divides by this count, so it returns to 1 for single runs, not to 0.
  batchCount_ = 1;
  EndRun(summary, viewBefore);

  EndTicks = MillisecondClock();
  // With three sources of which b.tif failed, this gives "Tiling ended: 2 of 3 sources completed,
  // failed: b.tif", followed by the elapsed time.
  std::string text = (stoppedAt.empty() ? "Tiling ended: " : "Tiling aborted at " + stoppedAt + ": ") +
                     std::to_string(completed) + " of " + std::to_string(jobs->size()) + " sources completed";
  if (!failed.empty()) {
    text += ", failed: " + failed.front();
    for (std::size_t i = 1; i < failed.size(); ++i) text += ", " + failed[i];
  }
  text += ElapsedTimeSuffix(EndTicks - StartTicks) + stoppedEnding;
  SetStatus(text);
  // Opens the folder that holds the sources' folders, not one of them. Without a chosen directory
  // that is the first source's folder.
  const std::string folder = settings.OutputDirText.empty() ? FolderOf(batch_.front()) : settings.OutputDirText;
  writtenFolder_ = FromEnginePath(WithTrailingSeparator(folder));
  btnOpenFolder_->setToolTip(tr("Open %1").arg(writtenFolder_));
  btnOpenFolder_->show();
  if (!isActiveWindow()) notifier_->Notify(kWindowTitle, Text(text));
  if (!messages.empty()) {
    std::string all = messages.front();
    for (std::size_t i = 1; i < messages.size(); ++i) all += "\n" + messages[i];
    // Goes straight to the sink, one problem per line, each already headed by its source's name.
    messages_->ShowMessage(all);
  }
  if (closeAfterRun_) QTimer::singleShot(0, this, &QWidget::close);
}

// Takes the settings by value, so the paths set for one source do not reach the next. Any refusal
// comes back as a Failed result, which SplitBatch lists while it goes on.
RunResult TForm1::TileBatchSource(const LayoutKind& layout, RunSettings settings, const cli::SourceJob& job) {
  RunResult failed;
  failed.Outcome = RunOutcome::Failed;
  // Each source gets an image of its own, leaving SourceImage alone.
  TVelmar image;
  image.Info.FileName = job.Source;
  if (!Probe(image)) return failed;
  try {
    RequireOutputFolder(job.Output);
  } catch (const TilingError& error) {
    ShowMessage(error.what());
    return failed;
  }
  settings.SourcePath = job.Source;
  settings.SourceFileName = FileNameOf(job.Source);
  settings.OutputDirText = WithTrailingSeparator(job.Output);
  if (publishing_->Choices().Zip) settings.Output = OutputKind::Zip;
  return TileInto(layout, image, settings);
}

// Collects everything the run needs from the controls and the publishing dialog in one go, so
// later changes there do not touch a run under way. Output is left at its default; the callers set
// it for an archive.
RunSettings TForm1::SettingsAtSplit(const LayoutKind& layout) {
  // Zoomify and Deep Zoom tiles are always 256 wide, and any size but the four becomes 256: the field
  // says so before the run starts.
  std::optional<uint16_t> tileSize = TileSizeOf(edtTX_->text());
  if (!layout.TakesTileSize || !tileSize) {
    tileSize = 256;
    edtTX_->setText(QStringLiteral("256"));
  }
  TileSizeValid = true;
  const PublishingChoices& publishing = publishing_->Choices();
  RunSettings settings;
  // For a batch the box holds the joined names, not a path; TileBatchSource puts the real path in
  // its place.
  settings.SourcePath = ToEnginePath(cxLabel1_->Path());
  settings.SourceFileName = FileNameOf(settings.SourcePath);
  settings.OutputDirText = ToEnginePath(cxLabel2_->Path());
  settings.TileSize = *tileSize;
  settings.Quality = Quality;
  settings.Format = cbFormat_->currentIndex() == 1 ? TileFormat::Webp : TileFormat::Jpeg;
  settings.JpegChroma = publishing.JpegChroma;
  settings.Filter = FilterFromIndex(FilterIndex);
  settings.Levels = publishing.Levels;
  // "None" asks for the full-resolution level alone.
  settings.FullResolutionOnly = rbNone_->isChecked();
  settings.KeepColours = publishing.KeepColours;
  settings.Backdrop = publishing.Backdrop;
  settings.PictureName = publishing.Title;
  settings.Credit = publishing.Credit;
  settings.Iiif = cbIIIFVersion_->currentIndex() == 1 ? IiifVersion::V2 : IiifVersion::V3;
  settings.IiifBase = publishing.IiifBase;
  settings.Projection.Choice = publishing.Projection;
  return settings;
}

// Puts the window into its running state; EndRun undoes it. scales is false when just the
// full-resolution level is made, and ResetProgress hands it to the overall progress.
void TForm1::BeginRun(bool scales) {
  scales_ = scales;
  // Uses the clock of file times, so that WhatAnUnfinishedRunLeft gets a start it can set against
  // the times of files.
  runStart_ = std::filesystem::file_time_type::clock::now();
  running_ = true;
  btnOpenFolder_->hide();
  LockControls();
  SetOptionsEnabled(false);
  btnStop_->setEnabled(true);
  btnStop_->setFocus();
  SetBusyCursor(true);
}

void TForm1::EndRun(const RunResult& result, bool viewBefore) {
  // Must come before SetOptionsEnabled(true): that calls rbViewerChange, which returns early while
  // running_ is set and would leave options enabled that the viewer does not take.
  running_ = false;
  UnlockControls();
  SetOptionsEnabled(true);
  btnStop_->setEnabled(false);
  SetBusyCursor(false);
  // A refused run leaves "View" as the run before left it.
  BtnView_->setEnabled(result.Outcome == RunOutcome::Refused ? viewBefore : result.ViewerFilesWritten);
  (BtnView_->isEnabled() ? BtnView_ : btnTile_)->setFocus();
  // No real percentage equals -1, so the first report of the next run changes the title even when
  // it is 0.
  percent_ = -1;
  setWindowTitle(kWindowTitle);
}

void TForm1::PublishArchive(RunResult& result, const std::string& archive) {
  // What the run left is the archive, or nothing: no page to view.
  result.ViewerFilesWritten = false;
  result.OutputDir = FolderOf(archive);
  // A run that did not complete has no finished archive to measure.
  if (result.Outcome != RunOutcome::Completed) return;
  std::error_code error;
  result.ByteCount = static_cast<int64_t>(std::filesystem::file_size(archive, error));
}

// Switches the option controls together. Enabling takes two more steps, because not every option
// applies to every viewer: all are turned on first, then rbViewerChange turns off the ones that do
// not fit.
void TForm1::SetOptionsEnabled(bool enabled) {
  for (QWidget* option : std::initializer_list<QWidget*>{edtTX_, edtQuality_, cbFormat_, cbScaling_, rbPanoJs_,
                                                         rbOpenZoom_, rbDeepZoom_, rbNone_, rbIIIF_, rbPtiff_, rbOther_,
                                                         cbOtherViewer_, cbIIIFVersion_, btnPublishing_})
    option->setEnabled(enabled);
  // With no other layout registered, there is nothing to choose.
  if (enabled) rbOther_->setEnabled(cbOtherViewer_->count() > 0);
  // Each viewer takes its own options.
  if (enabled) rbViewerChange();
}

// Completes the status text with what was written and where, offers the folder, and notifies the
// desktop when the window is not the active one. ending is the engine's last message with the
// elapsed time.
void TForm1::TellEnding(const RunResult& result, const std::string& ending, const std::string& archive) {
  std::string text = ending;
  const std::string folder = result.OutputDir;
  int64_t tilesLeft = 0;
  if (result.Outcome == RunOutcome::Completed) {
    text += ". " + FormatThousands(result.ByteCount) + " bytes in " + (archive.empty() ? folder : archive);
  } else if (result.Outcome == RunOutcome::Aborted ||
             (result.Outcome == RunOutcome::Failed && overall_.TilesReported())) {
    // A run that failed after its first tile (a full disk) leaves tiles; one that failed before (another
    // run holding the folder) wrote none of what lies there.
    const cli::UnfinishedRun unfinished =
        cli::WhatAnUnfinishedRunLeft(folder, runStart_, !archive.empty(), result.Outcome == RunOutcome::Aborted);
    text += unfinished.Text;
    tilesLeft = unfinished.Left.Tiles;
  }
  SetStatus(text);
  // A failed run offers its folder just when tiles of its own were found there.
  const bool wrote = result.Outcome == RunOutcome::Completed || result.Outcome == RunOutcome::Aborted || tilesLeft > 0;
  if (wrote && !folder.empty()) {
    writtenFolder_ = FromEnginePath(folder);
    btnOpenFolder_->setToolTip(tr("Open %1").arg(writtenFolder_));
    btnOpenFolder_->show();
  }
  if (result.Outcome != RunOutcome::Refused && !isActiveWindow()) notifier_->Notify(kWindowTitle, Text(text));
}

void TForm1::ShowPercent(int percent) {
  // Positions arrive far more often than the whole percentage changes, so the title is rewritten
  // at a change alone.
  if (percent == percent_) return;
  percent_ = percent;
  setWindowTitle(QStringLiteral("%1 % - ").arg(percent) + kWindowTitle);
}

void TForm1::btnPublishingClick() { ExecHere(*publishing_); }

int TForm1::ExecHere(QDialog& dialog) {
  const int result = dialog.exec();
  // The keys come back to this window, also where no window manager hands them back.
  if (isVisible()) activateWindow();
  return result;
}

void TForm1::OpenOutputFolder() {
  if (writtenFolder_.isEmpty()) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(writtenFolder_)))
    ShowProgramBox(this, QMessageBox::Warning,
                   "No program could be started to open the folder. Open it by hand: " + ToEnginePath(writtenFolder_));
}

// Asks what to do when the output folder already holds a pyramid. No value means that the run must
// not start, after a cancel or a failure. An empty string is a valid answer and means the source's
// own folder.
std::optional<std::string> TForm1::ConfirmOutputFolder() {
  const std::string chosen = ToEnginePath(cxLabel2_->Path());
  const std::string folder = chosen.empty() ? FolderOf(SourceImage.Info.FileName) : WithTrailingSeparator(chosen);
  const std::vector<std::string> found = EarlierPyramidEntries(folder);
  // Returns the choice as it stands and not the resolved folder, so an empty box stays empty in
  // the settings.
  if (found.empty()) return chosen;

  const std::string fresh = FreshFolderFor(folder, SourceStem(FileNameOf(SourceImage.Info.FileName)));
  QStringList listed;
  for (const std::string& entry : found) listed.append(FromEnginePath(entry));
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("UsedFolderBox"));
  box.setText(tr("%1 already holds a pyramid (%2).").arg(FromEnginePath(folder), listed.join(QStringLiteral(", "))));
  box.setInformativeText(
      tr("Write this run into the new folder %1 instead, replace the earlier pyramid (a stopped run's, say) "
         "here, or write here anyway? Written here, its files replace those of the same name, and the other "
         "files of the earlier pyramid stay mixed in with them.")
          .arg(FromEnginePath(fresh)));
  QPushButton* newFolder = box.addButton(tr("New folder"), QMessageBox::AcceptRole);
  newFolder->setObjectName(QStringLiteral("btnNewFolder"));
  QPushButton* replace = box.addButton(tr("Replace"), QMessageBox::DestructiveRole);
  replace->setObjectName(QStringLiteral("btnReplace"));
  QPushButton* writeHere = box.addButton(tr("Write here"), QMessageBox::DestructiveRole);
  writeHere->setObjectName(QStringLiteral("btnWriteHere"));
  box.addButton(QMessageBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  box.setDefaultButton(newFolder);
  box.setEscapeButton(QMessageBox::Cancel);
  ExecProgramBox(box, QMessageBox::Question);
  if (box.clickedButton() == newFolder) {
    try {
      // The new folder is prepared before the run starts, so a failure is told now and the box
      // keeps its earlier path.
      RequireOutputFolder(fresh);
    } catch (const TilingError& error) {
      ShowMessage(error.what());
      return std::nullopt;
    }
    // The window shows the folder the run writes into.
    cxLabel2_->SetPath(FromEnginePath(fresh));
    return fresh;
  }
  if (box.clickedButton() == replace) {
    // The earlier pyramid's tile folders and pages go; the run writes the rest anew.
    for (const std::string& entry : found) {
      std::error_code error;
      // The names are simply joined, so folder has to end in a separator; WithTrailingSeparator
      // sees to that for a chosen one.
      std::filesystem::remove_all(folder + entry, error);
      if (error) {
        ShowMessage("Cannot remove " + folder + entry + ": " + error.message());
        // Stops at the first entry that cannot be removed. Entries before it in the list are gone
        // by then.
        return std::nullopt;
      }
    }
    return chosen;
  }
  if (box.clickedButton() == writeHere) return chosen;
  // Reached by Cancel, which also stands for Escape.
  return std::nullopt;
}

void TForm1::TellIncompleteRun(const RunResult& result) {
  std::string text = UnreadRowMessage(result.FailedRow, ToEnginePath(cxLabel1_->Path()), result.ReadFailure);
  // The reason may or may not end in a full stop; one is added so that the next paragraph follows
  // a whole sentence.
  if (text.back() != '.') text += '.';
  text += "\n\nThe tiles of the rows above it are written";
  // EndRun has already set the button, so it tells whether there is a page to view.
  text += BtnView_->isEnabled() ? " and \"View\" shows them." : ".";
  ShowProgramBox(this, QMessageBox::Warning, text);
}

// Just sets a flag. The click is handled inside ProcessEvents while the run is still on the call
// stack, so the run has to wind down by itself.
void TForm1::btnStopClick() { stopRequested_ = true; }

void TForm1::BtnViewClick() {
  if (viewTarget_.isEmpty()) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(viewTarget_)))
    ShowProgramBox(this, QMessageBox::Warning,
                   "No browser could be started to show the page. Open it by hand: " + ToEnginePath(viewTarget_));
}

void TForm1::PlaceAboutBox() {
  // Centred on the window's present place each time, as the window may have been moved since the
  // last showing.
  if (about_) about_->move(AboutBoxPosition(frameGeometry(), about_->frameGeometry().width()));
}

void TForm1::btnAboutClick() {
  if (!about_) return;
  PlaceAboutBox();
  ExecHere(*about_);
}

// Answers whether the window may close now. During a run a yes from the user still returns false:
// the run is asked to stop, and closeAfterRun_ makes its end close the window. Closing at once
// would pull the window from under a run that still reports to it.
bool TForm1::FormCloseQuery() {
  if (!running_) return true;
  if (closeAfterRun_) return false;  // asked already: the run is stopping
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("StopToCloseBox"));
  box.setText(tr("A run is still making the pyramid."));
  box.setInformativeText(tr("Stop it and close the window? The tiles made so far stay in the output folder."));
  QPushButton* stop = box.addButton(tr("Stop and close"), QMessageBox::DestructiveRole);
  stop->setObjectName(QStringLiteral("btnStopAndClose"));
  QPushButton* keep = box.addButton(tr("Keep running"), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("btnKeepRunning"));
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  ExecProgramBox(box, QMessageBox::Question);
  // The run may have ended while the box was open.
  if (box.clickedButton() == stop && running_) {
    stopRequested_ = true;
    closeAfterRun_ = true;
    return false;
  }
  // Reached when the run goes on by the user's wish, or when it ended while the box was open. In
  // the second case "Stop and close" may close the window right away.
  return box.clickedButton() == stop;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the focused button, as Space does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier)
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
      return;
    }
  QWidget::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxLabel2_ && event->type() == QEvent::MouseButtonDblClick) {
    cxLabel2DblClick();
    // The double click is used up here and does not reach the label.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Not while a run holds the source, as the source picker says.
  if (SpeedButton1_->isEnabled() && !DraggedSources(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList paths = DraggedSources(event->mimeData());
  // Checked again at the drop, because the controls may have been locked since the drag came in.
  if (!SpeedButton1_->isEnabled() || paths.isEmpty()) return;
  event->acceptProposedAction();
  OpenGivenSources(paths);
}

// Receives the problems from opening and probing as well as from the window's own checks, so this
// one switch covers them all during a batch.
void TForm1::ShowMessage(const std::string& text) {
  // A batch goes on past a source's problem, and tells them all at its end.
  if (batchMessages_) {
    batchMessages_->push_back(batchSubject_ + ": " + text);
  } else {
    messages_->ShowMessage(text);
  }
}

void TForm1::SetStatus(const std::string& text) {
  const QString message = Text(text);
  Stat1_->showMessage(message);
  // A long ending (an incomplete pyramid, a failure) may not fit the bar: the tooltip holds it whole.
  const bool fits = Stat1_->fontMetrics().horizontalAdvance(message) < Stat1_->contentsRect().width() - 8;
  Stat1_->setToolTip(fits ? QString() : message);
}

void TForm1::ResetProgress() {
  // Uses the scales_ set by BeginRun, so BeginRun has to come before a run's first reset.
  overall_.Reset(scales_);
  for (int bar = 0; bar < kLevelBarCount; ++bar) {
    barSteps_[bar] = 1;
    bars_[bar]->setRange(0, 100);
    bars_[bar]->setValue(0);
    bars_[bar]->hide();
  }
}

void TForm1::ShowBar(int bar) {
  bars_.at(bar)->show();
  overall_.ShowBar(bar);
}

void TForm1::SetBarMaximum(int bar, int64_t maximum) {
  constexpr int64_t kLargest = std::numeric_limits<int>::max();
  // Progress bars count in int, so larger totals are divided down. For a maximum of 3,000,000,000
  // the step is 3,000,000,000 / 2,147,483,647 + 1 = 2, and the bar runs to 1,500,000,000. A
  // negative maximum counts as 0.
  barSteps_.at(bar) = maximum > kLargest ? maximum / kLargest + 1 : 1;
  bars_[bar]->setRange(0, static_cast<int>(std::max<int64_t>(maximum, 0) / barSteps_[bar]));
  overall_.SetBarMaximum(bar, maximum);
}

void TForm1::SetBarPosition(int bar, int64_t position) {
  // Divides by the step that SetBarMaximum stored, so the maximum has to be set first. A position
  // past the end is held at the bar's maximum.
  bars_.at(bar)->setValue(static_cast<int>(std::clamp<int64_t>(position / barSteps_[bar], 0, bars_[bar]->maximum())));
  overall_.SetBarPosition(bar, position);
  // Each source of a batch counts the same.
  if (running_) ShowPercent((batchDone_ * 100 + overall_.Percent()) / batchCount_);
}

// Handlers run inside this call, in the middle of a run. The buttons that LockControls disables
// keep a second run or a change of source from starting there.
void TForm1::ProcessEvents() { QCoreApplication::processEvents(); }

// The window tells the whole ending once the run is over.
void TForm1::SourceReadFailed() {}

void TForm1::LockControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{SpeedButton1_, SpeedButton2_, btnTile_, BtnView_})
    control->setEnabled(false);
}

void TForm1::UnlockControls() {
  // "View" is left out on purpose: whether there is a page to show depends on the run, so EndRun
  // sets it.
  for (QWidget* control : std::initializer_list<QWidget*>{SpeedButton1_, SpeedButton2_, btnTile_})
    control->setEnabled(true);
}

void TForm1::SetBusyCursor(bool busy) {
  // Qt stacks override cursors, so each one set needs exactly one restore. The flag makes repeated
  // calls harmless, such as the destructor's when no run is on.
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy) {
    // A run still takes "Stop", "About" and the options: the busy cursor, not the one that forbids input.
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace pyratile::app
