/*
 * Drives the main window through its widgets, found by object name, and checks the labels, status
 * text, messages, files and opened addresses that follow. The fixture gives each test a fresh
 * window, a scratch folder and recorders for messages and RAW dimensions. A click on "Split"
 * returns once the run is over, but the run turns the event loop meanwhile, so whatever must
 * happen during it is queued on a timer before the click. Answers to modal boxes are arranged
 * beforehand in the same way. Some tests compare the window's files with those of the command-line
 * program.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "app/MessageBoxSink.h"
#include "app/NameFilters.h"
#include "app/PathLabel.h"
#include "app/PublishingDialog.h"
#include "app/RawInfoDialog.h"
#include "source/VelmarManager.h"
#include "source/VelmarUtils.h"
#include "tests/app/ModalBoxes.h"
#include "tests/app/UrlRecorder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/SourceFixtures.h"
#include "tests/support/TiffLevels.h"
#include "tiling/OutputFolder.h"

namespace pyratile::app {
namespace {

using pyratile::testing::KroHeader;
using pyratile::testing::ScratchFolder;

// Keeps the texts in the order shown instead of putting up a box, so that a test need not answer
// one. Texts grows until a test clears it, which those that loop over cases do before each case.
struct RecordingMessages : MessageSink {
  std::vector<std::string> Texts;
  void ShowMessage(const std::string& text) override { Texts.push_back(text); }
};

// Answers the question for a RAW file's dimensions with whatever Answer holds; left empty, it
// answers as a cancelled dialog does. AskedAt keeps the position the window asked for and is (0,
// 0) until then.
struct AnsweringPrompt : RawDimensionsPrompt {
  std::optional<RawDimensions> Answer;
  QPoint AskedAt;
  std::optional<RawDimensions> AskRawDimensions(int64_t, int left, int top) override {
    AskedAt = {left, top};
    return Answer;
  }
};

// Google Test builds a new instance for each test, so no window state, message or file choice
// carries over from one test to the next.
class MainWindowTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the dialogs and the recorder can be handed to
  // the window here although they are declared further down.
  MainWindowTest() {
    form.AttachDialogs(about, prompt);
    form.SetMessageSink(messages);
  }

  template <typename Widget = QWidget>
  Widget* Find(const char* name) {
    // Both the name and the type must match: a name that exists under another widget class gives
    // null as well.
    auto* widget = form.findChild<Widget*>(QString::fromLatin1(name));
    // EXPECT_NE and not ASSERT_NE, which needs a function returning void. The failure names the
    // widget, and the null is still returned to the caller.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Gives the text as shown, which for a long path has lost its middle; a check on the whole path
  // asks PathLabel::Path() instead.
  QString Caption(const char* label) { return Find<QLabel>(label)->text(); }
  // The message as it was set, whole even where the bar is too narrow to show it.
  QString Status() { return Find<QStatusBar>("Stat1")->currentMessage(); }
  // isEnabled() is also false when a parent is disabled, so this tells whether the user can reach
  // the control and not just the control's own setting.
  bool Enabled(const char* name) { return Find(name)->isEnabled(); }

  // The picture is only claimed by a sparse file, so sides such as 100000000 by 1 can be tried
  // without making their pixels. The path comes back so that a call can sit inside Open().
  std::string WriteKroHeader(const std::string& name, uint32_t width, uint32_t height, uint32_t bits = 8) {
    const std::string path = folder / name;
    testing::WriteSparseKro(path, KroHeader{.Width = width, .Height = height, .Bits = bits});
    return path;
  }
  void Open(const std::string& path) { form.OpenSource(QString::fromStdString(path)); }

  // Presses Split and gives the percentages the window's title showed while the run went on.
  std::vector<int> TilePercentsInTitle() {
    // One entry is added per sample and not per change, so the same percentage can stand here
    // several times in a row; the callers therefore check that the list is sorted, not that it
    // strictly grows.
    std::vector<int> percents;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      std::smatch match;
      const std::string title = form.windowTitle().toStdString();
      // The whole title has to match: "37 % - Pyratile Pro 2.0.0" adds 37, while the plain title
      // outside a run adds nothing.
      if (std::regex_match(title, match, std::regex(R"((\d+) % - Pyratile Pro 2\.0\.0)")))
        percents.push_back(std::stoi(match[1]));
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, so the title is
    // sampled at the turns the run gives the loop.
    watch.start(0);
    // Returns when the run is over, so the list is complete by the time the timer is stopped.
    Find<QPushButton>("btnTile")->click();
    watch.stop();
    return percents;
  }

  // Presses Split and presses Stop as soon as some tiles are written.
  void TileAndStopOnceTilesAreWritten() {
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      // The bar leaves 0 with the first progress the run shows, so "Stop" is not pressed before
      // there is something to keep. Later ticks do no harm: click() on a disabled button does
      // nothing.
      if (Find<QProgressBar>("PBZL0")->value() > 0) Find<QPushButton>("btnStop")->click();
    });
    stopper.start(0);
    // Blocks until the run has ended; the callers can look at the status and the files straight
    // afterwards.
    Find<QPushButton>("btnTile")->click();
    stopper.stop();
  }

  void ExpectLabelsEmpty() {
    // The labels that describe the source. cxLabel2 is left out because it shows the output
    // folder, which has a life of its own.
    for (const char* label : {"cxLabel1", "Label3", "Label4", "Label5", "Label6"})
      EXPECT_EQ(Caption(label), QString()) << label;
  }

  TForm1 form;
  TForm2 about;
  RecordingMessages messages;
  AnsweringPrompt prompt;
  ScratchFolder folder;
};

// The command line's run of the same source with the window's options (quality 100, Nearest) and extra.
void CliTwin(const std::string& source, const std::string& output, std::vector<std::string> extra) {
  // Spelt out to match the window's starting state, 100 in edtQuality and the first entry of
  // cbScaling. A test that changes either of them in the window cannot compare its files with this
  // run's. The extra arguments may be further sources as well as options.
  std::vector<std::string> args{source, "-o", output, "-q", "100", "-f", "nearest"};
  args.insert(args.end(), extra.begin(), extra.end());
  // A failed ASSERT leaves this helper but not the test that called it, so a comparison made after
  // it then reports the missing files too.
  ASSERT_EQ(testing::WaitForProgram(testing::StartProgram(PYRATILE_CLI, args)), 0);
}

// Whether two folders hold the same files with the same bytes; the differences otherwise.
std::pair<bool, std::string> SameTrees(const std::string& one, const std::string& other) {
  // diff -r succeeds only when both trees hold the same names and bytes, and otherwise prints what
  // differs or stands on one side alone. The single quotes allow for spaces in the paths, but a
  // path must not hold a single quote itself.
  return testing::Shell("diff -r '" + one + "' '" + other + "'");
}

// Gives the folder back so that the call can be an argument of SameTrees.
std::string Unzipped(const std::string& archive, const std::string& into) {
  std::filesystem::create_directories(into);
  // The archive's path is resolved after the cd, so it has to be absolute. A failure prints what
  // unzip said.
  const auto [unzipped, output] = testing::Shell("cd '" + into + "' && unzip -q '" + archive + "'");
  EXPECT_TRUE(unzipped) << output;
  return into;
}

// Drops paths onto the window as a file manager does; whether the window took them.
bool Drop(QWidget& form, const std::vector<std::string>& paths) {
  // Must outlive both events below, since they hold a pointer to it and not a copy.
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent() delivers the event before it returns, so the window's answer can be read from it
  // on the next line.
  QApplication::sendEvent(&form, &enter);
  // A desktop sends no drop to a window that turned the drag away, so none is sent here either.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  return true;
}

TEST_F(MainWindowTest, StartsWithNoSource) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Pyratile Pro 2.0.0"));
  EXPECT_EQ(form.size(), QSize(550, 281 + kViewerExtraHeight));
  // Equal limits mean that the user cannot resize the window.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  for (const char* name : {"SpeedButton1", "SpeedButton2", "btnAbout", "edtTX", "edtQuality", "cbScaling", "rbPanoJs",
                           "rbOpenZoom", "rbDeepZoom", "rbNone", "rbIIIF", "rbPtiff"})
    EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_EQ(Find<QComboBox>("cbIIIFVersion")->currentText(), QStringLiteral("Image API 3.0"));
  // PanoJS is chosen: the IIIF version does not apply.
  for (const char* name : {"btnTile", "btnStop", "BtnView", "cbIIIFVersion"}) EXPECT_FALSE(Enabled(name)) << name;
  EXPECT_EQ(Find<QLineEdit>("edtTX")->text(), QStringLiteral("256"));
  EXPECT_EQ(Find<QLineEdit>("edtQuality")->text(), QStringLiteral("100"));
  // False although the field already reads 256: the flag follows texts set later on, as
  // TileSizeCountsOnlyAsOneOfFourTexts shows.
  EXPECT_FALSE(form.TileSizeValid);
  EXPECT_TRUE(Find<QRadioButton>("rbPanoJs")->isChecked());
  EXPECT_EQ(Find<QComboBox>("cbScaling")->currentIndex(), 0);
  for (int level = 0; level < kLevelBarCount; ++level) {
    auto* bar = Find<QProgressBar>(("PBZL" + std::to_string(level)).c_str());
    // isHidden() tells the bar's own setting. isVisible() would be false here whatever that
    // setting is, because the window has not been shown.
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
  }
  ExpectLabelsEmpty();
  EXPECT_EQ(Status(), QString());
}

TEST_F(MainWindowTest, SourceDialogOffersEveryKindTogetherThenEachAlone) {
  auto* dialog = Find<QFileDialog>("OpenDialog1");
  // The patterns stand between brackets and are separated by spaces; the loop over the known
  // extensions below relies on that form.
  const QString all = QStringLiteral(
      "All supported file types (*.tif *.tiff *.kro *.raw *.psd *.psb *.png *.jpg *.jpeg *.jp2 *.j2k *.j2c *.jpx)");
  EXPECT_EQ(dialog->nameFilters(),
            QStringList({all, QStringLiteral("Tiff (*.tif,*.tiff) (*.tif *.tiff)"),
                         QStringLiteral("Kolor Raw (*.kro) (*.kro)"), QStringLiteral("Raw (*.raw) (*.raw)"),
                         QStringLiteral("Photoshop (*.psd,*.psb) (*.psd *.psb)"), QStringLiteral("PNG (*.png) (*.png)"),
                         QStringLiteral("JPEG (*.jpg,*.jpeg) (*.jpg *.jpeg)"),
                         QStringLiteral("JPEG 2000 (*.jp2,*.j2k,*.j2c,*.jpx) (*.jp2 *.j2k *.j2c *.jpx)")}));
  EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
  // Shown without its patterns, as each of the others.
  EXPECT_EQ(dialog->selectedNameFilter().toStdString(), kAllSourcesFilter);
  // Every extension the sources are chosen by is in the default filter.
  const QString known =
      QString::fromStdString(SourceExtensionsText()).replace(QStringLiteral(" or "), QStringLiteral(", "));
  // The character after the extension counts: ".tif" must be followed by a space or the closing
  // bracket, or else "*.tiff" would pass for it.
  for (const QString& extension : known.split(QStringLiteral(", ")))
    EXPECT_TRUE(all.contains(QLatin1Char('*') + extension + QLatin1Char(' ')) ||
                all.contains(QLatin1Char('*') + extension + QLatin1Char(')')))
        << extension.toStdString();
  // In the dialog itself, files of every kind show under the default filter, whatever their case.
  for (const char* name : {"a.PSB", "b.png", "c.jpeg", "d.jpg", "e.tif", "f.kro", "g.raw", "h.psd"})
    testing::WriteBytes(folder / name, {0});
  // The file that must stay out of the list; its extension is not one of the filter's.
  testing::WriteBytes(folder / "notes.txt", {0});
  dialog->setDirectory(QString::fromStdString(folder.Path()));
  // Queued before the dialog opens, so it runs in the dialog's own event loop while
  // SpeedButton1Click is still waiting.
  QTimer::singleShot(0, [&] {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    QStringList shown;
    // The file system model lists a folder in the background, so the rows are read afresh until
    // the eight expected are there. shown is cleared at each try, or names would pile up from one
    // try to the next.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      shown.clear();
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row)
        shown.append(view->model()->index(row, 0, root).data().toString());
      return shown.size() >= 8;
    }));
    // The comparison is about which files show, not about the order the view gives them.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"a.PSB", "b.png", "c.jpeg", "d.jpg", "e.tif", "f.kro", "g.raw", "h.psd"}));
    // Closes the dialog with nothing chosen, which lets SpeedButton1Click return.
    dialog->reject();
  });
  form.SpeedButton1Click();
  EXPECT_EQ(Find<QFileDialog>("OutputFolder1")->windowTitle(), QStringLiteral("Output directory"));
  // Captions and patterns come in pairs: "Broken" has no pattern after it and is dropped, leaving
  // the one filter "Text (*.txt)".
  EXPECT_EQ(QtNameFilters(QStringLiteral("Text|*.txt|Broken")), QStringList{QStringLiteral("Text (*.txt)")});
}

TEST_F(MainWindowTest, AcceptedSourceFillsTheLabelsWithGroupedNumbers) {
  const std::string path = WriteKroHeader("big.kro", 50000, 1234);
  std::filesystem::resize_file(path, 1234567890);  // sparse: the probe only reads the header
  // A choice made before the source is opened, so that a folder left over from it would show in
  // cxLabel2 below.
  form.ApplyOutputFolder(QStringLiteral("/somewhere/else"));
  Open(path);

  EXPECT_TRUE(messages.Texts.empty());
  EXPECT_TRUE(form.SourceImage.Info.Valid);
  EXPECT_EQ(Caption("Label3"), QStringLiteral("1.234.567.890"));
  EXPECT_EQ(Caption("Label4"), QStringLiteral("50.000"));
  EXPECT_EQ(Caption("Label5"), QStringLiteral("1.234"));
  EXPECT_EQ(Caption("Label6"), QStringLiteral("8"));
  EXPECT_EQ(Caption("cxLabel1"), QStringLiteral("big.kro"));
  EXPECT_EQ(Find("cxLabel1")->toolTip(), QString::fromStdString(path));
  EXPECT_EQ(Status(), QStringLiteral("Image is valid"));
  // The source's folder replaces the earlier output choice.
  const QString sourceFolder = QString::fromStdString(folder.Path()) + QLatin1Char(kPathSeparator);
  EXPECT_EQ(Caption("cxLabel2"), sourceFolder);
  // Compared as QDir, so that a separator at the end or another spelling of the same folder makes
  // no difference.
  EXPECT_EQ(QDir(Find<QFileDialog>("OutputFolder1")->directory()), QDir(sourceFolder));
  for (const char* name : {"SpeedButton1", "SpeedButton2", "btnTile"}) EXPECT_TRUE(Enabled(name)) << name;
  // A valid source is not enough for "View": it waits for a run that wrote something to look at.
  EXPECT_FALSE(Enabled("BtnView"));
}

TEST_F(MainWindowTest, DimensionLimitIsAHundredMillion) {
  struct Case {
    uint32_t width, height;
    bool accepted;
  };
  // Each side is held to the limit by itself: 100000000 passes and one more is refused, as width
  // or as height. 0xFFFFFFFF is the most a 32-bit field can claim, and would turn into -1 if it
  // were read as signed.
  for (const Case& c :
       {Case{100000000, 1, true}, Case{100000001, 1, false}, Case{1, 100000001, false}, Case{0xFFFFFFFF, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    messages.Texts.clear();
    // The same file name is written again for each case, so the window has to read the new header
    // and cannot go by the path.
    Open(WriteKroHeader("limit.kro", c.width, c.height));
    EXPECT_EQ(form.SourceImage.Info.Valid, c.accepted);
    EXPECT_EQ(messages.Texts, c.accepted ? std::vector<std::string>{}
                                         : std::vector<std::string>{"Image dimensions exceed internal limits"});
    EXPECT_EQ(Caption("Label4"), c.accepted ? QStringLiteral("100.000.000") : QString());
    // "Split" is on after a refusal too. A source that is not valid is turned down when the run is
    // asked for.
    EXPECT_TRUE(Enabled("btnTile"));
  }
}

TEST_F(MainWindowTest, DeepSourcesAreAcceptedShowingTheirBitDepth) {
  // One set of options serves for three files; only Bits is changed before each is written.
  testing::TiffOptions tiff{.Width = 200, .Height = 100, .Bits = 16};
  ASSERT_TRUE(testing::WriteTiff(folder / "deep.tif", tiff, testing::TestPattern));
  tiff.Bits = 32;
  ASSERT_TRUE(testing::WriteTiff(folder / "float.tif", tiff, testing::TestPattern));
  testing::WriteRaw(folder / "deep.raw", 200, 100, 16, testing::TestPattern);
  WriteKroHeader("deep.kro", 200, 100, 16);
  // Needed for deep.raw alone, since the other kinds carry their dimensions in the file.
  prompt.Answer = RawDimensions{200, 100, false};

  for (const auto& [name, bits] :
       {std::pair{"deep.kro", "16"}, {"deep.raw", "16"}, {"deep.tif", "16"}, {"float.tif", "32"}}) {
    SCOPED_TRACE(name);
    // The sources are opened one after another in the same window, so each case also shows that
    // the labels of the one before are replaced.
    Open(folder / name);
    EXPECT_TRUE(messages.Texts.empty());
    EXPECT_TRUE(form.SourceImage.Info.Valid);
    EXPECT_EQ(Caption("Label6"), QString::fromLatin1(bits));
  }
  // The RAW dialog is placed beside the main window.
  EXPECT_EQ(prompt.AskedAt, QPoint(form.x() + 10, form.y() + 10));

  // What is still not read is refused, saying what it is.
  tiff.Bits = 12;
  // A depth between two accepted ones, so the refusal cannot come from a simple upper limit.
  ASSERT_TRUE(testing::WriteTiff(folder / "twelve.tif", tiff, testing::TestPattern));
  Open(folder / "twelve.tif");
  EXPECT_EQ(messages.Texts, std::vector<std::string>{"twelve.tif holds 12-bit samples; Pyratile reads TIFF images of 8 "
                                                     "or 16 bits per sample, 32-bit floating point (RGB, grey or "
                                                     "CMYK), and grey or palette images of 1, 2 or 4 bits"});
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  // float.tif had filled these labels just before; the refusal has to empty them and not leave the
  // earlier picture's numbers beside a source that is not valid.
  ExpectLabelsEmpty();
}

// A photograph stored on its side shows the size of the picture upright.
TEST_F(MainWindowTest, FileInformationIsThatOfThePictureUpright) {
  ASSERT_TRUE(
      testing::WriteTiff(folder / "portrait.tif", {.Width = 12, .Height = 7, .Orientation = 8}, testing::TestPattern));
  Open(folder / "portrait.tif");
  EXPECT_TRUE(form.SourceImage.Info.Valid);
  // Stored 12 wide and 7 high with an orientation that turns the picture by a quarter, so the
  // sides change places: 7 wide and 12 high.
  EXPECT_EQ(Caption("Label4"), QStringLiteral("7"));
  EXPECT_EQ(Caption("Label5"), QStringLiteral("12"));
}

TEST_F(MainWindowTest, ExtensionDecidesTheProbeWhateverItsCase) {
  testing::TiffOptions tiff;
  tiff.Width = 12;
  tiff.Height = 7;
  // Mixed case in the extension: the TIFF probe must be chosen all the same.
  ASSERT_TRUE(testing::WriteTiff(folder / "IMAGE.Tiff", tiff, testing::TestPattern));
  Open(folder / "IMAGE.Tiff");
  EXPECT_TRUE(form.SourceImage.Info.Valid);
  EXPECT_EQ(Caption("Label4"), QStringLiteral("12"));
  EXPECT_EQ(Caption("Label5"), QStringLiteral("7"));

  // A KRO under a name no probe knows is not looked at, and nothing is said; under a known one, that probe
  // refuses it.
  std::filesystem::copy_file(WriteKroHeader("real.kro", 10, 10), folder / "photo.gif");
  Open(folder / "photo.gif");
  // The TIFF opened above was valid. A file of an unknown kind takes that away without a message,
  // unlike a missing file, which leaves the window as it was.
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  EXPECT_TRUE(messages.Texts.empty());
  ExpectLabelsEmpty();
  // The bytes are a good KRO header, so the refusal below can only come from going by the
  // extension.
  std::filesystem::copy_file(folder / "real.kro", folder / "photo.JPG");
  Open(folder / "photo.JPG");
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  ASSERT_EQ(messages.Texts.size(), 1u);
  // rfind() from position 0 can only match at the very start, which makes this a check of the
  // prefix. The rest of the message is printed when it fails but is not compared.
  EXPECT_EQ(messages.Texts[0].rfind("The file cannot be opened as a JPEG image", 0), 0u) << messages.Texts[0];
  EXPECT_TRUE(Enabled("btnTile"));
}

TEST_F(MainWindowTest, MissingFileChangesNothing) {
  Open(folder / "gone.kro");
  // Still off, as at the start. That sets a missing file apart from a refused one, after which
  // "Split" is on.
  EXPECT_FALSE(Enabled("btnTile"));
  EXPECT_TRUE(messages.Texts.empty());
  // The path is not taken over either, so nothing later can mistake the missing file for the open
  // source.
  EXPECT_EQ(form.SourceImage.Info.FileName, std::string());
}

TEST_F(MainWindowTest, CancelledRawDialogLeavesTheSourceNotValidSilently) {
  testing::WriteRaw(folder / "flat.raw", 20, 10, 8, testing::TestPattern);
  // An empty answer is what the window gets from a cancelled dialog.
  prompt.Answer.reset();
  Open(folder / "flat.raw");
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  EXPECT_TRUE(messages.Texts.empty());
  ExpectLabelsEmpty();

  // The same file again, answered this time: the cancelled try must not keep it from being opened.
  prompt.Answer = RawDimensions{20, 10, true};
  Open(folder / "flat.raw");
  EXPECT_TRUE(form.SourceImage.Info.Valid);
  // 20 x 10 pixels of three 8-bit samples make 600 bytes, the length of the file itself.
  EXPECT_EQ(Caption("Label3"), QStringLiteral("600"));
  EXPECT_EQ(Caption("Label4"), QStringLiteral("20"));
}

TEST_F(MainWindowTest, OutputFolderChoice) {
  const QString separator{QLatin1Char(kPathSeparator)};
  struct Case {
    // No value is a cancelled dialog and an empty string is an empty choice; both end with an
    // empty label.
    std::optional<QString> chosen;
    QString shown;
  };
  // A separator is added at the end only where it is missing, so the first two cases come to the
  // same text.
  const Case cases[] = {
      {QStringLiteral("/data/out"), QStringLiteral("/data/out") + separator},
      {QStringLiteral("/data/out") + separator, QStringLiteral("/data/out") + separator},
      {QString(), QString()},
      {std::nullopt, QString()},  // cancelled
  };
  for (const Case& c : cases) {
    // An earlier choice is put in first, so that an empty label at the end means it was dropped
    // and not that it was never set.
    form.ApplyOutputFolder(QStringLiteral("/before"));
    form.ApplyOutputFolder(c.chosen);
    EXPECT_EQ(Caption("cxLabel2"), c.shown) << c.chosen.value_or(QStringLiteral("<cancelled>")).toStdString();
  }
  form.show();
  form.ApplyOutputFolder(QStringLiteral("/data/out"));
  // A double click on the label forgets the folder chosen.
  QTest::mouseDClick(Find("cxLabel2"), Qt::LeftButton);
  EXPECT_EQ(Caption("cxLabel2"), QString());
}

TEST_F(MainWindowTest, TileSizeCountsOnlyAsOneOfFourTexts) {
  auto* tileSize = Find<QLineEdit>("edtTX");
  // The texts are compared as texts and not as numbers: "0256" and " 256" would both read as 256,
  // yet neither counts. Good and bad texts take turns, so the flag is seen changing both ways.
  for (const auto& [text, valid] : std::vector<std::pair<const char*, bool>>{{"300", false},
                                                                             {"1024", true},
                                                                             {"128", true},
                                                                             {"0256", false},
                                                                             {" 256", false},
                                                                             {"512", true},
                                                                             {"", false}}) {
    tileSize->setText(QString::fromLatin1(text));
    EXPECT_EQ(form.TileSizeValid, valid) << '"' << text << '"';
  }
}

TEST_F(MainWindowTest, ViewerClicksResetTheTileSizeButNoneAndIiifKeepIt) {
  auto* tileSize = Find<QLineEdit>("edtTX");
  // rbPanoJs is chosen at the start and a click on the viewer already chosen resets nothing, so it
  // comes later in the list, after another viewer has taken its place.
  for (const char* viewer : {"rbDeepZoom", "rbOpenZoom", "rbNone", "rbPanoJs", "rbIIIF"}) {
    // 300 is not a size the window accepts, so finding 256 afterwards can only be the reset.
    tileSize->setText(QStringLiteral("300"));
    Find<QRadioButton>(viewer)->click();
    const bool keeps = std::string(viewer) == "rbNone" || std::string(viewer) == "rbIIIF";
    EXPECT_EQ(tileSize->text(), keeps ? QStringLiteral("300") : QStringLiteral("256")) << viewer;
  }
}

TEST_F(MainWindowTest, SplitReadsFilterAndQualityEvenWhenTheRunRefuses) {
  auto* filters = Find<QComboBox>("cbScaling");
  // Index -1 is a combo box with nothing chosen; it must come out as the first filter and not as a
  // negative index.
  for (const auto& [index, expected] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, 0}}) {
    filters->setCurrentIndex(index);
    Find<QLineEdit>("edtQuality")->setText(QStringLiteral("75"));
    messages.Texts.clear();
    // Emptied so that the text which follows starts with the elapsed time's own ". " and nothing
    // is left from the case before.
    form.SetStatus("");
    // Called directly because btnTile is off while no source has been opened, and click() on a
    // disabled button does nothing.
    form.btnTileClick();
    EXPECT_EQ(form.FilterIndex, expected) << index;
    EXPECT_EQ(form.Quality, 75);
    EXPECT_EQ(messages.Texts, std::vector<std::string>{"File not found or bad file!"});
    // The refusal writes no status; the elapsed time still follows whatever was there.
    EXPECT_TRUE(std::regex_match(Status().toStdString(), std::regex(R"(\. Elapsed time : 00:00:0\d)")))
        << Status().toStdString();
  }
}

TEST_F(MainWindowTest, QualityFieldHoldsItsRange) {
  auto* quality = Find<QLineEdit>("edtQuality");
  // Three characters are as many as 100, the starting quality, needs.
  EXPECT_EQ(quality->maxLength(), 3);
  // A number below the range is raised to its lower end: 2 becomes 5. It happens when "Split" is
  // pressed, even though the run then refuses for want of a source.
  quality->setText(QStringLiteral("2"));
  form.btnTileClick();
  EXPECT_EQ(form.Quality, 5);
}

TEST_F(MainWindowTest, ClosingDuringARunAsksAndStopsItFirstOnlyWhenTold) {
  testing::WriteKro(folder / "scene.kro", 300, 600, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  form.show();
  testing::SeenBox question;
  int turns = 0;
  bool keptOpen = false;
  // Queued before the click on "Split", so it runs at a turn of the event loop that the run itself
  // makes.
  QTimer::singleShot(0, &form, [&] {
    // Arranged before close(), which does not return until the question it puts has been answered.
    testing::AnswerNextBox(question, QStringLiteral("btnKeepRunning"));
    // close() gives false when the window turned the event down. All three must hold: the close
    // refused, the window still there and the run still going.
    keptOpen = !form.close() && form.isVisible() && form.Running();
    EXPECT_TRUE(question.Seen);
    EXPECT_EQ(question.ObjectName, QStringLiteral("StopToCloseBox"));
    // Closing again, and stopping: the run ends, then the window closes.
    testing::AnswerNextBox(question, QStringLiteral("btnStopAndClose"));
    // Still false after "stop and close", because the window waits for the run to end before it
    // goes.
    EXPECT_FALSE(form.close());
    // Set last, so that a 1 after the run says both attempts to close were made and answered while
    // it was on.
    turns = 1;
  });
  Find<QPushButton>("btnTile")->click();
  EXPECT_EQ(turns, 1);
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted"))) << Status().toStdString();
  // The window may close a little after click() has returned, so this waits for it and does not
  // look just once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
  // With no run, it closes without a word.
  question = {};
  // No answer is arranged this time: closing without a run is expected to put no question.
  form.show();
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(question.Seen);
}

TEST_F(MainWindowTest, AboutBoxOpensCentredBelowTheTitle) {
  form.show();
  form.move(100, 100);
  // Comes after the move, because the place is worked out from where the owner stands.
  form.PlaceAboutBox();
  const QRect owner = form.frameGeometry();
  const QRect box = about.frameGeometry();
  EXPECT_EQ(box.top(), owner.top() + 45);
  // One pixel either way is allowed, since halving an odd width or an odd difference of widths
  // loses half a pixel.
  EXPECT_LE(std::abs((box.left() + box.width() / 2) - (owner.left() + owner.width() / 2)), 1);
}

TEST_F(MainWindowTest, BarsScaleSixtyFourBitCounts) {
  struct Case {
    int64_t maximum, position;
    double fraction;
  };
  // QProgressBar counts in int, which 5000000000 does not fit, so the window has to scale such
  // counts down. One part in 2 to the power of 40 is too small to show and must come out as nearly
  // nothing.
  for (const Case& c : {Case{7, 3, 3.0 / 7}, Case{5000000000, 5000000000, 1.0}, Case{5000000000, 2500000000, 0.5},
                        Case{int64_t{1} << 40, 1, 0.0}}) {
    form.SetBarMaximum(4, c.maximum);
    form.SetBarPosition(4, c.position);
    auto* bar = Find<QProgressBar>("PBZL4");
    // The bar's own maximum may have been scaled too, so the share filled is compared and not the
    // value: 3 of 7 is 0.428571 on either scale.
    EXPECT_NEAR(static_cast<double>(bar->value()) / bar->maximum(), c.fraction, 1e-6) << c.maximum;
  }
  form.ShowBar(4);
  EXPECT_FALSE(Find("PBZL4")->isHidden());
  // Has to both hide the bar and empty it, so that a bar shown again does not start with the last
  // run's position.
  form.ResetProgress();
  EXPECT_TRUE(Find("PBZL4")->isHidden());
  EXPECT_EQ(Find<QProgressBar>("PBZL4")->value(), 0);
}

// Every option that shapes what a run writes.
constexpr const char* kOptions[] = {"edtTX",      "edtQuality",    "cbFormat",     "cbScaling", "rbPanoJs",
                                    "rbOpenZoom", "rbDeepZoom",    "rbNone",       "rbIIIF",    "rbPtiff",
                                    "rbOther",    "cbIIIFVersion", "btnPublishing"};

TEST_F(MainWindowTest, WhileRunningOnlyStopAndAboutAnswerAndStopAbortsTheRun) {
  // Tall enough to be cut in several rows of tiles, so the run has work left when the queued call
  // comes.
  testing::WriteKro(folder / "scene.kro", 300, 600, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  ASSERT_TRUE(form.SourceImage.Info.Valid);
  form.show();

  bool sawRun = false;
  // Runs at the run's first turn of the event loop.
  QTimer::singleShot(0, &form, [&] {
    // Without this flag the test would pass with none of the checks below made, if the run never
    // turned the event loop.
    sawRun = true;
    for (const char* name : {"btnStop", "btnAbout"}) EXPECT_TRUE(Enabled(name)) << name;
    for (const char* name : {"SpeedButton1", "SpeedButton2", "btnTile", "BtnView"}) EXPECT_FALSE(Enabled(name)) << name;
    // Covers each option in kOptions, whether or not the chosen viewer uses it.
    for (const char* name : kOptions) EXPECT_FALSE(Enabled(name)) << name;
    // The keyboard is on "Stop", not on a button that went off.
    EXPECT_EQ(form.focusWidget(), Find("btnStop"));
    // Busy, but the window still takes clicks: not the cursor that says it does not.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // The override cursor holds for the whole application, so it also shows over the disabled
    // controls.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // This only asks for the stop. The run sees the request after this call has gone back to it,
    // and ends by itself.
    Find<QPushButton>("btnStop")->click();
  });
  Find<QPushButton>("btnTile")->click();

  EXPECT_TRUE(sawRun);
  EXPECT_TRUE(std::regex_match(Status().toStdString(),
                               std::regex(R"(Tiling aborted\. Elapsed time : \d\d:\d\d:\d\d\. Stopped: .*)")))
      << Status().toStdString();
  // A stopped run empties its bars; a half-filled bar would look like a run still going on.
  EXPECT_EQ(Find<QProgressBar>("PBZL0")->value(), 0);
  // Taken down however the run ends, or the whole application would stay with the busy cursor.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (const char* name : {"SpeedButton1", "SpeedButton2", "btnTile", "edtTX", "edtQuality", "cbFormat", "cbScaling",
                           "rbPanoJs", "rbOpenZoom", "rbDeepZoom", "rbNone", "rbIIIF", "rbPtiff", "btnPublishing"})
    EXPECT_TRUE(Enabled(name)) << name;
  // PanoJS is chosen: the IIIF version stays off.
  for (const char* name : {"btnStop", "BtnView", "cbIIIFVersion"}) EXPECT_FALSE(Enabled(name)) << name;
  // "Stop" has gone off and cannot keep the keyboard, so it goes back to the button it came from.
  EXPECT_EQ(form.focusWidget(), Find("btnTile"));
  EXPECT_TRUE(form.isVisible());

  // The next Split starts afresh: the Stop pressed in the run before does not end it.
  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed"))) << Status().toStdString();
}

// Every file below root, by its path below it, with its bytes.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& root) {
  // The paths are taken relative to the root, so that trees under different roots can be compared
  // by key. Folders are left out: an empty one makes no difference here.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).string()] = testing::ReadBytes(entry.path().string());
  return files;
}

// Whatever is clicked, typed or chosen during a run, it writes what was chosen when "Split" was pressed.
TEST_F(MainWindowTest, NoClickDuringARunChangesWhatItWrites) {
  // 700 by 600 makes three columns and three rows of 256-wide tiles, enough for the run to be
  // under way when the options are changed.
  testing::WriteKro(folder / "scene.kro", 700, 600, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  // Two folders, so that both runs write into an empty one and neither asks about a pyramid
  // already there.
  std::filesystem::create_directories(folder / "calm");
  std::filesystem::create_directories(folder / "busy");
  form.show();
  // A run left alone, as the reference.
  form.ApplyOutputFolder(QString::fromStdString(folder / "calm"));
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(Status().startsWith(QStringLiteral("Tiling completed"))) << Status().toStdString();

  form.ApplyOutputFolder(QString::fromStdString(folder / "busy"));
  bool meddled = false;
  QTimer::singleShot(0, &form, [&] {
    // Checked after the run, so that a queued call which never ran cannot pass for one that
    // changed nothing.
    meddled = true;
    // Clicks first, as a user's would come; then every option changed behind the controls' backs.
    for (const char* name : kOptions) QTest::mouseClick(Find(name), Qt::LeftButton);
    // setChecked(), setText() and setCurrentIndex() work on disabled controls too. They show that
    // the run uses what it read at its start, and not merely that the controls refuse clicks.
    Find<QRadioButton>("rbDeepZoom")->setChecked(true);
    Find<QRadioButton>("rbNone")->setChecked(true);
    Find<QRadioButton>("rbPtiff")->setChecked(true);
    Find<QLineEdit>("edtTX")->setText(QStringLiteral("1024"));
    Find<QLineEdit>("edtQuality")->setText(QStringLiteral("5"));
    Find<QComboBox>("cbScaling")->setCurrentIndex(3);
    Find<QComboBox>("cbFormat")->setCurrentIndex(1);
    // setCurrentIndex() does not send activated(), which stands for a choice made by the user, so
    // it is sent by hand.
    Q_EMIT Find<QComboBox>("cbFormat")->activated(1);
    for (const char* name : kOptions) EXPECT_FALSE(Enabled(name)) << name;
  });
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(meddled);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed."))) << Status().toStdString();
  EXPECT_TRUE(messages.Texts.empty());

  const auto calm = Tree(folder / "calm");
  const auto busy = Tree(folder / "busy");
  // Makes sure that the comparison is of a whole pyramid and not of two nearly empty folders.
  EXPECT_GT(calm.size(), 10u);
  EXPECT_TRUE(calm.count("PanoJS.html"));
  // Equal counts, together with each of the calm run's names found in the other, mean that the
  // busy run wrote no further file.
  EXPECT_EQ(calm.size(), busy.size());
  for (const auto& [name, bytes] : calm) {
    const auto other = busy.find(name);
    // ASSERT_NE, since the next line reads through the iterator.
    ASSERT_NE(other, busy.end()) << name;
    // Compared inside EXPECT_TRUE, so that a difference prints the file's name and not its bytes.
    EXPECT_TRUE(other->second == bytes) << name;
  }
  // "View" opens the page that run wrote, whatever is chosen now.
  testing::UrlRecorder browser(QStringLiteral("file"));
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  // rbPtiff was the last viewer set during the run, yet the page is the one PanoJS made.
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder / "busy/PanoJS.html")));
}

TEST_F(MainWindowTest, SplitTilesAKroSourceAndViewOpensThePage) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  ASSERT_TRUE(form.SourceImage.Info.Valid);

  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(messages.Texts.empty());
  EXPECT_TRUE(std::regex_match(
      Status().toStdString(),
      std::regex(R"(Tiling completed\. [0-9.]+ tiles created\. Elapsed time : \d\d:\d\d:\d\d\. [0-9.]+ bytes in .+)")))
      << Status().toStdString();
  EXPECT_TRUE(Enabled("BtnView"));
  EXPECT_FALSE(Enabled("btnStop"));
  EXPECT_TRUE(Enabled("btnTile"));
  const std::string out = folder.Path() + kPathSeparator;
  // No output folder was chosen, so the run writes beside the source; the folder is kept with its
  // separator at the end.
  EXPECT_EQ(form.OutputDir, out);
  EXPECT_EQ(form.TileWidth, 256);
  EXPECT_TRUE(std::filesystem::exists(out + "img"));

  testing::UrlRecorder browser(QStringLiteral("file"));
  Find<QPushButton>("BtnView")->click();
  // Another viewer chosen since does not change the page that was written.
  for (const char* viewer : {"rbNone", "rbOpenZoom", "rbIIIF"}) {
    Find<QRadioButton>(viewer)->click();
    Find<QPushButton>("BtnView")->click();
  }
  // One click right after the run and one for each of the three viewers chosen since.
  ASSERT_EQ(browser.Opened.size(), 4);
  for (const QUrl& opened : browser.Opened)
    EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(out + "PanoJS.html")));

  // Choosing the next source takes "View" away until its own run completes.
  Open(folder / "scene.kro");
  EXPECT_FALSE(Enabled("BtnView"));
}

TEST_F(MainWindowTest, IiifWritesTheChosenApiVersionWithItsTileSizeAndViewOpensItsPage) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  // Comes before the next two lines: it switches the version box on, and the other viewers' clicks
  // can put the tile size back to 256.
  Find<QRadioButton>("rbIIIF")->click();
  // The first entry is Image API 3.0; the second is version 2, which the context address in
  // info.json then has to name.
  Find<QComboBox>("cbIIIFVersion")->setCurrentIndex(1);
  Find<QLineEdit>("edtTX")->setText(QStringLiteral("128"));
  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(messages.Texts.empty());

  const std::string out = folder.Path() + kPathSeparator;
  // A IIIF image has a folder of its own, named after the source without its extension, while the
  // page stands beside that folder.
  const std::vector<uint8_t> bytes = testing::ReadBytes(out + "scene" + kPathSeparator + "info.json");
  const std::string info(bytes.begin(), bytes.end());
  EXPECT_NE(info.find("\"http://iiif.io/api/image/2/context.json\""), std::string::npos) << info;
  // The picture is 300 wide, so a width of 128 is the tile size typed above.
  EXPECT_NE(info.find("\"width\": 128"), std::string::npos) << info;
  testing::UrlRecorder browser(QStringLiteral("file"));
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(out + "IIIF.html")));
}

TEST_F(MainWindowTest, PyramidalTiffWritesOneTiffOfTheChosenTileSizeAndViewShowsItsFolder) {
  testing::WriteKro(folder / "scene.kro", 700, 300, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  Find<QComboBox>("cbFormat")->setCurrentIndex(1);
  // Sent by hand, because changing the index from code does not count as the user's choice.
  Find<QComboBox>("cbFormat")->activated(1);
  Find<QRadioButton>("rbPtiff")->click();
  // Its tiles are JPEG whatever was chosen before.
  EXPECT_FALSE(Enabled("cbFormat"));
  // The first entry is JPEG, so the box shows what is really written although WebP had been
  // chosen.
  EXPECT_EQ(Find<QComboBox>("cbFormat")->currentIndex(), 0);
  Find<QLineEdit>("edtTX")->setText(QStringLiteral("128"));
  testing::UrlRecorder browser(QStringLiteral("file"));

  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(messages.Texts.empty());
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed"))) << Status().toStdString();
  const testing::TiffLevels read = testing::ReadTiffLevels(folder / "scene.tif");
  EXPECT_TRUE(read.Complaints.empty());
  ASSERT_EQ(read.Levels.size(), 4u);  // 700, 350, 175 and 88 wide, the last in one tile
  EXPECT_EQ(read.Levels[0].TileWidth, 128u);
  // Halving rounds up: 700, 350 and 175 are followed by 88, which fits into one tile of 128 and
  // ends the pyramid.
  EXPECT_EQ(read.Levels[3].Width, 88u);
  // The folder the tiles were gathered in before they went into the TIFF must not stay behind.
  EXPECT_FALSE(std::filesystem::exists(folder / ".scene.tif.tiles"));

  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  // This run writes no page, so "View" opens the folder that holds the TIFF.
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.Path() + kPathSeparator)));
}

TEST_F(MainWindowTest, TheTiffsAssemblyIsToldAndAStopThenLeavesTheEarlierTiffWhole) {
  testing::WriteKro(folder / "scene.kro", 700, 300, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  Find<QRadioButton>("rbPtiff")->click();
  Find<QPushButton>("btnTile")->click();
  // Read before the second run starts, as the bytes which that run must leave alone.
  const std::vector<uint8_t> earlier = testing::ReadBytes(folder / "scene.tif");
  // An empty result would make the comparison at the end say nothing.
  ASSERT_FALSE(earlier.empty());

  // Stop is pressed as the assembly is told, before its first tile goes in.
  QStringList told;
  const auto connection =
      QObject::connect(Find<QStatusBar>("Stat1"), &QStatusBar::messageChanged, [&](const QString& text) {
        told.append(text);
        // Pressed from within the signal itself, so the request is there before the run goes on
        // from telling the status to writing.
        if (text == QStringLiteral("Writing scene.tif")) Find<QPushButton>("btnStop")->click();
      });
  Find<QPushButton>("btnTile")->click();
  // The slot refers to told and outlives the run if left connected, so it is cut as soon as the
  // run is over.
  QObject::disconnect(connection);
  EXPECT_TRUE(told.contains(QStringLiteral("Writing scene.tif"))) << told.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted."))) << Status().toStdString();
  // The same bytes as before: the new TIFF may take the old one's place only once it is complete.
  EXPECT_EQ(testing::ReadBytes(folder / "scene.tif"), earlier);
  // Nothing but the source and the earlier TIFF, so neither a part of the new file nor its tiles
  // are left.
  EXPECT_EQ(testing::NamesIn(folder.Path()), (std::vector<std::string>{"scene.kro", "scene.tif"}));
}

TEST_F(MainWindowTest, TheChosenTileFormatIsWrittenAndZoomifyShowsItsJpegMeanwhile) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  auto* format = Find<QComboBox>("cbFormat");
  EXPECT_EQ(format->currentText(), QStringLiteral("JPEG"));
  format->setCurrentIndex(1);
  Q_EMIT format->activated(1);  // as the user's choice comes
  Find<QRadioButton>("rbOpenZoom")->click();
  // Only the display changes. The choice of WebP is kept aside and comes back with the next viewer
  // that can use it, as the checks after rbDeepZoom show.
  EXPECT_EQ(format->currentText(), QStringLiteral("JPEG"));
  EXPECT_FALSE(format->isEnabled());
  Find<QRadioButton>("rbDeepZoom")->click();
  EXPECT_EQ(format->currentText(), QStringLiteral("WebP"));
  EXPECT_TRUE(format->isEnabled());
  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(messages.Texts.empty());

  const std::string images = folder / "ClientBin/GeneratedImages/dzc_output_images/";
  // Deep Zoom numbers its levels by powers of two, with the full size at the top: 300 pixels need
  // 2 to the power of 9, which is 512, so the full picture is level 9. Its first tile is column 0,
  // row 0.
  const std::vector<uint8_t> tile = testing::ReadBytes(images + "img_files/9/0_0.webp");
  // Bytes 8 to 11 are read next, so the file has to be longer than 12 bytes.
  ASSERT_GT(tile.size(), 12u);
  // A WebP file is a RIFF container, which names its content after the first eight bytes. This
  // checks what the tile is and not just its extension.
  EXPECT_EQ(std::string(tile.begin() + 8, tile.begin() + 12), "WEBP");
  EXPECT_FALSE(std::filesystem::exists(images + "img_files/9/0_0.jpg"));
  const std::vector<uint8_t> descriptor = testing::ReadBytes(images + "img.xml");
  EXPECT_NE(std::string(descriptor.begin(), descriptor.end()).find("Format=\"webp\""), std::string::npos);
}

TEST_F(MainWindowTest, PhotoshopPngAndJpegSourcesTile) {
  const std::string psb = folder / "deep.psb";
  testing::ConvertSamples(folder.Path(), 300, 200, 16, "rgb", testing::TestPattern, "-compress RLE", "PSB:" + psb);
  const std::string png = folder / "palette.png";
  // A PNG palette holds 256 colours at most. Taking both coordinates modulo 16 leaves no more than
  // 16 x 16 = 256 different pixels.
  testing::WritePng(png, {.Width = 300, .Height = 200, .ColourType = PNG_COLOR_TYPE_PALETTE},
                    [](uint32_t x, uint32_t y) { return testing::TestPattern(x % 16, y % 16); });
  const std::string jpeg = folder / "ink.jpeg";
  // Four inks in the file, so this also shows that such a JPEG is turned into tiles without a
  // complaint.
  testing::WriteJpeg(jpeg, {.Width = 300, .Height = 200, .Input = JCS_CMYK, .Stored = JCS_YCCK}, testing::TestPattern);
  Find<QRadioButton>("rbNone")->click();
  testing::SeenBox question;
  // The depth belongs to the source as stored: 16 bits for the PSB and 8 for the two others.
  for (const auto& [path, bits] : {std::pair{psb, "16"}, std::pair{png, "8"}, std::pair{jpeg, "8"}}) {
    SCOPED_TRACE(path);
    messages.Texts.clear();
    Open(path);
    // The first message, if there is one, tells why the source was refused.
    ASSERT_TRUE(form.SourceImage.Info.Valid) << (messages.Texts.empty() ? "" : messages.Texts[0]);
    EXPECT_EQ(Caption("Label6"), QString::fromLatin1(bits));
    // The tiles of the first run are in the folder: the others write beside them.
    if (path != psb) testing::AnswerNextBox(question, QStringLiteral("btnWriteHere"));
    Find<QPushButton>("btnTile")->click();
    EXPECT_EQ(question.Seen, path != psb);
    EXPECT_TRUE(messages.Texts.empty());
    // 300 by 200 pixels in tiles of 256 make two columns and one row.
    EXPECT_EQ(Status().toStdString().rfind("Tiling completed (X = 2 / Y = 1)", 0), 0u) << Status().toStdString();
  }
}

// Noise, so that the compressed data runs through the whole file and a cut shows rows from it on.
testing::Rgba8 Noise(uint32_t x, uint32_t y) {
  // Mixes both coordinates into one number, so a pixel has the same colour at each call while its
  // neighbours look unrelated. The constant added to y keeps pixel (0, 0) from staying 0 through
  // the steps below. The sums wrap round, which is well defined for uint32_t.
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // Three different bytes of the mixed number become the three colours.
  return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
}

TEST_F(MainWindowTest, ASourceCutShortEndsIncompleteWithAWarningAndViewShowsWhatWasMade) {
  const std::string png = folder / "trunc.png";
  testing::WritePng(png, {.Width = 300, .Height = 600}, Noise);
  // Two fifths of the bytes stay: enough for the header, so the file still opens as valid, and too
  // few for its 600 rows.
  std::filesystem::resize_file(png, std::filesystem::file_size(png) * 2 / 5);
  form.OpenGivenSource(QString::fromStdString(png));
  ASSERT_TRUE(form.SourceImage.Info.Valid) << (messages.Texts.empty() ? "" : messages.Texts[0]);

  testing::SeenBox warning;
  // Names no button, so the box is closed by its default one. It is arranged first because the
  // click below does not return while the warning is up.
  testing::AnswerNextBox(warning);
  Find<QPushButton>("btnTile")->click();

  // One box, at the end, where the problem reports would have said only "Read file error".
  EXPECT_TRUE(messages.Texts.empty()) << messages.Texts[0];
  std::smatch row;
  const std::string status = Status().toStdString();
  // ASSERT_TRUE, since the row number caught by the pattern is used in the checks that follow.
  ASSERT_TRUE(std::regex_match(
      status, row,
      std::regex(
          R"(Pyramid incomplete: the source could not be read from row (\d+) of 600 on, )"
          R"(so the tiles of the rows below are missing\. Elapsed time : \d\d:\d\d:\d\d\. [0-9.]+ bytes in .+)")))
      << status;
  // The bar is too narrow for all of it: the tooltip holds it whole.
  EXPECT_EQ(Find("Stat1")->toolTip(), Status());
  // Strictly between the first row and the last: some rows were read and some were not, so the cut
  // fell inside the picture data.
  EXPECT_GT(std::stoi(row[1]), 1);
  EXPECT_LT(std::stoi(row[1]), 600);
  ASSERT_TRUE(warning.Seen);
  EXPECT_EQ(warning.Title, QStringLiteral("Pyratile Pro"));
  EXPECT_EQ(warning.Icon, QMessageBox::Warning);
  // The box names the same row as the status bar, and the file with its whole path.
  EXPECT_TRUE(warning.Text.startsWith(
      QString::fromStdString("Row " + std::string(row[1]) + " of " + png + " cannot be read: ")))
      << warning.Text.toStdString();
  // The title's own width plus 100 pixels for what else stands in the title bar, so the program's
  // name is not cut.
  EXPECT_GE(warning.Width, QFontMetrics(QApplication::font()).horizontalAdvance(warning.Title) + 100);

  // The incomplete pyramid still has its page, and can therefore be looked at.
  EXPECT_TRUE(Enabled("BtnView"));
  testing::UrlRecorder browser(QStringLiteral("file"));
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder / "PanoJS.html")));
  EXPECT_TRUE(std::filesystem::exists(folder / "PanoJS.html"));
}

TEST_F(MainWindowTest, ProblemReportsAreErrorBoxesTitledInFull) {
  // The sink that puts up real boxes, used here by itself; the window keeps the fixture's
  // recorder.
  MessageBoxSink boxes(&form);
  testing::SeenBox seen;
  // Has to come before ShowMessage(), which waits for its box to be closed.
  testing::AnswerNextBox(seen);
  boxes.ShowMessage("Read file error");
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Title, QStringLiteral("Pyratile Pro"));
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(seen.Text, QStringLiteral("Read file error"));
  // However short the text, the title bar has room for the whole name.
  EXPECT_GE(seen.Width, QFontMetrics(QApplication::font()).horizontalAdvance(seen.Title) + 100);
}

TEST_F(MainWindowTest, ViewOpensTheLastRunsPageAndIsOffUntilOneIsWritten) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  testing::UrlRecorder browser(QStringLiteral("file"));
  Open(folder / "scene.kro");
  // A run of "None" writes no page.
  Find<QRadioButton>("rbNone")->click();
  Find<QPushButton>("btnTile")->click();
  EXPECT_FALSE(Enabled("BtnView"));
  // Called directly, because a click on the disabled button would go nowhere. With no page
  // written, the handler itself must open nothing either.
  form.BtnViewClick();
  EXPECT_TRUE(browser.Opened.isEmpty());

  Find<QRadioButton>("rbDeepZoom")->click();
  testing::SeenBox question;
  // The tiles of the run before are in the folder, so this one asks before it writes beside them.
  testing::AnswerNextBox(question, QStringLiteral("btnWriteHere"));
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(question.Seen);
  // Chosen after the run and never run: the page to open is still the one Deep Zoom made, and no
  // PanoJS page exists.
  Find<QRadioButton>("rbPanoJs")->click();
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder / "DeepZoom.html")));
  EXPECT_FALSE(std::filesystem::exists(folder / "PanoJS.html"));
}

TEST_F(MainWindowTest, AFolderHoldingAPyramidIsOnlyWrittenIntoWhenTheUserSaysSo) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(std::filesystem::exists(folder / "PanoJS.html"));
  // Names of files and folders at any depth, sorted because the iterator gives them in no fixed
  // order. They are compared by path and not by content.
  const auto entries = [](const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  // What the first pyramid holds, to be compared again once a second one stands beside it.
  const std::vector<std::string> first = entries(folder / "img");
  testing::UrlRecorder browser(QStringLiteral("file"));

  // Cancel: no run, nothing written, the status as it was.
  const QString before = Status();
  testing::SeenBox question;
  // Picks "Cancel" by name; an answer without a name would take the default, which writes.
  testing::AnswerNextBox(question, QStringLiteral("btnCancel"));
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(question.Seen);
  EXPECT_EQ(question.ObjectName, QStringLiteral("UsedFolderBox"));
  EXPECT_EQ(question.Title, QStringLiteral("Pyratile Pro"));
  EXPECT_EQ(question.Icon, QMessageBox::Question);
  const QString sourceFolder = QString::fromStdString(folder.Path()) + QLatin1Char(kPathSeparator);
  // The question lists what it found, so the user can tell which pyramid is meant.
  EXPECT_TRUE(question.Text.startsWith(sourceFolder + QStringLiteral(" already holds a pyramid (img/, PanoJS.html).")))
      << question.Text.toStdString();
  // It also names the new folder it offers, before that folder exists.
  EXPECT_TRUE(question.Text.contains(sourceFolder + QStringLiteral("scene") + QLatin1Char(kPathSeparator)))
      << question.Text.toStdString();
  EXPECT_EQ(Status(), before);
  // The offered folder is made only when it is accepted.
  EXPECT_FALSE(std::filesystem::exists(folder / "scene"));

  // The default: a new folder named after the source, beside the earlier pyramid, which stays as it was.
  Find<QRadioButton>("rbDeepZoom")->click();
  testing::AnswerNextBox(question);
  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(messages.Texts.empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "scene/DeepZoom.html"));
  // The earlier tiles are as they were: none added, none taken away.
  EXPECT_EQ(entries(folder / "img"), first);
  EXPECT_FALSE(std::filesystem::exists(folder / "DeepZoom.html"));
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(browser.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder / "scene/DeepZoom.html")));
  // The window shows the folder written into, not the one it did not write into.
  EXPECT_EQ(Caption("cxLabel2"), sourceFolder + QStringLiteral("scene") + QLatin1Char(kPathSeparator));
  EXPECT_TRUE(Status().endsWith(QStringLiteral(" bytes in ") + sourceFolder + QStringLiteral("scene") +
                                QLatin1Char(kPathSeparator)))
      << Status().toStdString();

  // Again from the source's folder: "scene" holds a pyramid now, so the next new folder is "scene-2".
  // Then "Write here" writes into the folder chosen, beside what is there.
  form.ApplyOutputFolder(sourceFolder);
  testing::AnswerNextBox(question);
  // The run goes into the default new folder again. "scene" is taken by now, so the number behind
  // the name goes up.
  Find<QPushButton>("btnTile")->click();
  EXPECT_TRUE(question.Text.contains(sourceFolder + QStringLiteral("scene-2") + QLatin1Char(kPathSeparator)))
      << question.Text.toStdString();
  EXPECT_TRUE(std::filesystem::exists(folder / "scene-2/DeepZoom.html"));
  // Set back again, because after a run the window shows the folder that was written into.
  form.ApplyOutputFolder(sourceFolder);
  testing::AnswerNextBox(question, QStringLiteral("btnWriteHere"));
  Find<QPushButton>("btnTile")->click();
  // Both pages now stand in one folder: writing here adds to what is there and replaces only files
  // of the same name.
  EXPECT_TRUE(std::filesystem::exists(folder / "DeepZoom.html"));
  EXPECT_TRUE(std::filesystem::exists(folder / "PanoJS.html"));
}

TEST_F(MainWindowTest, ASourceDroppedOrNamedIsOpenedAndOneThatCannotBeIsTold) {
  const std::string kro = WriteKroHeader("dropped.kro", 640, 480);
  form.show();
  // Gives whether the window took the drag. One that is turned away is not followed by a drop.
  const auto drag = [&](const std::string& path) { return Drop(form, {path}); };
  EXPECT_TRUE(drag(kro));
  EXPECT_EQ(Caption("cxLabel1"), QStringLiteral("dropped.kro"));
  EXPECT_EQ(Caption("Label4"), QStringLiteral("640"));
  // Folders and files of kinds the program does not read are not taken.
  std::filesystem::create_directory(folder / "pictures.png");
  testing::WriteBytes(folder / "notes.txt", {0});
  // Its name ends like a picture's, so the window has to look at what the path is and not just at
  // its extension.
  EXPECT_FALSE(drag(folder / "pictures.png"));
  EXPECT_FALSE(drag(folder / "notes.txt"));
  EXPECT_EQ(Caption("cxLabel1"), QStringLiteral("dropped.kro"));
  // Nor while a run holds the source.
  form.LockControls();
  EXPECT_FALSE(drag(kro));
  form.UnlockControls();

  // A name from the command line may be relative, missing or of no kind the program reads.
  const QString here = QDir::currentPath();
  // The current folder belongs to the whole process, so it is changed for one call and then put
  // back, to keep it from reaching the other tests.
  QDir::setCurrent(QString::fromStdString(folder.Path()));
  form.OpenGivenSource(QStringLiteral("dropped.kro"));
  QDir::setCurrent(here);
  EXPECT_TRUE(form.SourceImage.Info.Valid);
  // The relative name was made whole when it was opened, so it still holds after the current
  // folder has changed.
  EXPECT_EQ(form.SourceImage.Info.FileName, kro);
  EXPECT_EQ(Status(), QStringLiteral("Image is valid"));
  struct Case {
    std::string path, message;
  };
  // The missing file is told by its path and the unknown kind by its extension in capitals, each
  // in a message of its own.
  for (const Case& c :
       {Case{folder / "gone.png", "File not found: " + folder / "gone.png"},
        Case{folder / "notes.txt", "Unsupported source type \".TXT\": use a " + SourceExtensionsText() + " file"}}) {
    messages.Texts.clear();
    form.OpenGivenSource(QString::fromStdString(c.path));
    EXPECT_EQ(messages.Texts, std::vector<std::string>{c.message});
    // The source open before stays.
    EXPECT_EQ(Caption("cxLabel1"), QStringLiteral("dropped.kro"));
    // A name that cannot be opened is told and otherwise ignored: the source before it can still
    // be split.
    EXPECT_TRUE(form.SourceImage.Info.Valid);
  }
}

TEST_F(MainWindowTest, SeveralSourcesAreTiledOneAfterAnotherEachIntoItsOwnFolderAsTheCommandLineDoes) {
  // Lets several files be picked at once, so the dialog can start a batch just as a drop can.
  EXPECT_EQ(Find<QFileDialog>("OpenDialog1")->fileMode(), QFileDialog::ExistingFiles);
  testing::WriteKro(folder / "harbour.kro", 600, 300, 8, testing::TestPattern);
  // Three bytes are too short for a header, while the extension is a known one: the file gets into
  // the batch and fails only when its turn comes.
  testing::WriteBytes(folder / "broken.kro", {1, 2, 3});
  testing::WriteKro(folder / "tower.kro", 300, 700, 8, testing::TestPattern);
  form.show();
  // One file of a kind the program cannot read keeps the whole drop out.
  testing::WriteBytes(folder / "notes.txt", {0});
  EXPECT_FALSE(Drop(form, {folder / "harbour.kro", folder / "notes.txt"}));
  // The broken source stands in the middle, so the one after it shows that the batch goes on past
  // a failure.
  ASSERT_TRUE(Drop(form, {folder / "harbour.kro", folder / "broken.kro", folder / "tower.kro"}));
  EXPECT_EQ(Status(), QStringLiteral("3 sources, each tiled into a folder of its own"));
  EXPECT_EQ(Find<PathLabel>("cxLabel1")->Path(), QStringLiteral("harbour.kro, broken.kro, tower.kro"));

  const std::string out = folder / "window";
  // A folder apart from the sources, so that what is found in it comes from the batch alone.
  std::filesystem::create_directories(out);
  form.ApplyOutputFolder(QString::fromStdString(out));
  const std::vector<int> percents = TilePercentsInTitle();

  // The percentage runs across the batch: the first source ends about a third of the way.
  ASSERT_GE(percents.size(), 3u);
  // Sorted means that the percentage does not fall back to 0 when the next source starts.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // With three sources the first ends at about 33; 34 leaves room for rounding.
  EXPECT_LE(percents.front(), 34);
  // Beyond two thirds, so the last source was seen being tiled after the broken one had failed.
  EXPECT_GT(percents.back(), 66);
  EXPECT_TRUE(
      Status().startsWith(QStringLiteral("Tiling ended: 2 of 3 sources completed, failed: broken.kro. "
                                         "Elapsed time : ")))
      << Status().toStdString();
  // The broken source's problem is told once the batch is over, named after it.
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Texts[0].rfind("broken.kro: ", 0), 0u) << messages.Texts[0];
  // A source that cannot be read leaves no folder.
  EXPECT_EQ(testing::NamesIn(out), (std::vector<std::string>{"harbour", "tower"}));
  // The page of the last source completed is the one "View" opens.
  EXPECT_EQ(form.ViewTarget(), QString::fromStdString(out + "/tower/PanoJS.html"));
  EXPECT_TRUE(Enabled("BtnView"));

  // The command line is given the two good sources only. "--levels tiles" names the way the window
  // makes its smaller levels unless told otherwise.
  CliTwin(folder / "harbour.kro", folder / "cli", {folder / "tower.kro", "--levels", "tiles"});
  for (const char* stem : {"harbour", "tower"}) {
    // Compared source by source, since each has a folder of its own on both sides.
    const auto [same, differences] = SameTrees(out + "/" + stem, folder / (std::string("cli/") + stem));
    EXPECT_TRUE(same) << stem << ": " << differences;
  }

  // Stop ends the batch: the sources after the one stopped are not started.
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  messages.Texts.clear();
  TileAndStopOnceTilesAreWritten();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted at harbour.kro: 0 of 3 sources completed. ")))
      << Status().toStdString();
  // The folder of the source that was stopped stays with what it holds, and the other two sources
  // got none.
  EXPECT_EQ(testing::NamesIn(out), (std::vector<std::string>{"harbour"}));
  // And says what the source it stopped in left, as one source's run does.
  int64_t kept = 0;
  // Counts the tiles found on disk; the number in the status bar has to agree with it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
    kept += entry.path().extension() == ".jpg";
  EXPECT_TRUE(Status().contains(
      QString::fromStdString(". Stopped: " + FormatThousands(kept) + " tiles kept in " + out + "/harbour/ (")))
      << Status().toStdString();
  // A stop is the user's own doing, so nothing is put in a box, not even for the sources not
  // reached.
  EXPECT_TRUE(messages.Texts.empty());

  // One source opened again is split as before, into the folder chosen.
  Open(folder / "tower.kro");
  form.ApplyOutputFolder(QString::fromStdString(out));
  Find<QPushButton>("btnTile")->click();
  // Straight into the chosen folder and not into one named "tower": a single source gets no folder
  // of its own.
  EXPECT_TRUE(std::filesystem::exists(out + "/PanoJS.html"));
}

TEST_F(MainWindowTest, SeveralSourcesNamedOnTheCommandLineAreABatchAndThoseThatCannotBeAreTold) {
  testing::WriteKro(folder / "harbour.kro", 300, 200, 8, testing::TestPattern);
  // A space and letters beyond ASCII, which must come through the file name, the label and the
  // output folder unchanged.
  testing::WriteKro(folder / "tour \u00e9t\u00e9.kro", 200, 300, 8, testing::TestPattern);
  testing::WriteBytes(folder / "notes.txt", {0});
  form.show();
  // Named relative to the folder the program starts in, as a shell passes them.
  const QString here = QDir::currentPath();
  // Lasts just for the call below and is put back after it, since the current folder is the whole
  // process's.
  QDir::setCurrent(QString::fromStdString(folder.Path()));
  form.OpenGivenSources({QStringLiteral("harbour.kro"), QStringLiteral("gone.kro"), QStringLiteral("notes.txt"),
                         QString::fromUtf8("tour \u00e9t\u00e9.kro")});
  QDir::setCurrent(here);
  // The two problems come in one message, a line for each, in the order the names were given.
  EXPECT_EQ(messages.Texts,
            std::vector<std::string>{"File not found: " + folder / "gone.kro" +
                                     "\nUnsupported source type \".TXT\": use a " + SourceExtensionsText() + " file"});
  // Of the four names two are left, and they make a batch.
  EXPECT_EQ(Status(), QStringLiteral("2 sources, each tiled into a folder of its own"));
  EXPECT_EQ(Find<PathLabel>("cxLabel1")->Path(), QString::fromUtf8("harbour.kro, tour \u00e9t\u00e9.kro"));
  EXPECT_TRUE(Enabled("btnTile"));

  Find<QPushButton>("btnTile")->click();
  // No failure is listed, because the names turned down at the start are not part of the batch.
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling ended: 2 of 2 sources completed. ")))
      << Status().toStdString();
  for (const char* page : {"harbour/PanoJS.html", "tour \u00e9t\u00e9/PanoJS.html"})
    EXPECT_TRUE(std::filesystem::exists(folder / page)) << page;

  // Only one of them readable: it is opened alone, as one source is.
  messages.Texts.clear();
  form.OpenGivenSources({QString::fromStdString(folder / "gone.kro"), QString::fromStdString(folder / "harbour.kro")});
  EXPECT_EQ(messages.Texts, std::vector<std::string>{"File not found: " + folder / "gone.kro"});
  // The text for one source and not the one for a batch, so this file is tiled as a file opened by
  // itself.
  EXPECT_EQ(Status(), QStringLiteral("Image is valid"));
  EXPECT_EQ(form.SourceImage.Info.FileName, folder / "harbour.kro");
}

TEST_F(MainWindowTest, ARefusedSourceTakesImageIsValidAway) {
  Open(WriteKroHeader("good.kro", 64, 64));
  EXPECT_EQ(Status(), QStringLiteral("Image is valid"));
  // A depth that is refused: the KRO files accepted in the other tests have 8 or 16 bits.
  Open(WriteKroHeader("deep.kro", 64, 64, 12));
  ASSERT_FALSE(messages.Texts.empty());
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  ExpectLabelsEmpty();
  // Left standing, the earlier "Image is valid" would be read as speaking of the refused file.
  EXPECT_EQ(Status(), QString());
  // The tooltip holds the source's path and has to go together with the label's text.
  EXPECT_EQ(Find("cxLabel1")->toolTip(), QString());
}

TEST_F(MainWindowTest, LongPathsLoseTheirMiddleAndShowWholeInTheTooltip) {
  const QString longFolder = QStringLiteral(
      "/photos/2026/a-very-long-folder-name-for-the-panoramas-of-the-summer-trip/"
      "stitched/final/the-one-that-is-published/");
  form.ApplyOutputFolder(longFolder);
  auto* label = Find<QLabel>("cxLabel2");
  const QString shown = label->text();
  EXPECT_NE(shown, longFolder);
  // The beginning and the end of the path both stay readable, and the ellipsis character stands
  // for what was taken out between them.
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/photos/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("published/"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  // Measured with the label's own font, so the shortened text really fits and is not clipped by
  // the label.
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  // The whole path comes first in the tooltip, and further text follows on a new line.
  EXPECT_TRUE(label->toolTip().startsWith(longFolder + QLatin1Char('\n'))) << label->toolTip().toStdString();
  // The run still writes into the whole path, not the one shown.
  EXPECT_EQ(form.findChild<PathLabel*>(QStringLiteral("cxLabel2"))->Path(), longFolder);
}

TEST_F(MainWindowTest, OnlyTheOptionsOfTheChosenViewerAreEnabled) {
  struct Case {
    const char* viewer;
    bool tileSize, filter, iiifVersion;
  };
  // Each row tells which controls a viewer leaves on. The two zoom viewers switch the tile size
  // off, rbNone alone switches the filter off, and the version box is on for rbIIIF alone.
  for (const Case& c : {Case{"rbPanoJs", true, true, false}, Case{"rbOpenZoom", false, true, false},
                        Case{"rbDeepZoom", false, true, false}, Case{"rbNone", true, false, false},
                        Case{"rbIIIF", true, true, true}, Case{"rbPtiff", true, true, false}}) {
    SCOPED_TRACE(c.viewer);
    Find<QRadioButton>(c.viewer)->click();
    EXPECT_EQ(Enabled("edtTX"), c.tileSize);
    EXPECT_EQ(Enabled("cbScaling"), c.filter);
    EXPECT_EQ(Enabled("cbIIIFVersion"), c.iiifVersion);
    // The quality stays on with each of these viewers.
    EXPECT_TRUE(Enabled("edtQuality"));
  }
}

TEST_F(MainWindowTest, OtherLayoutsAreOfferedByNameAndTheOneChosenIsWritten) {
  auto* others = Find<QComboBox>("cbOtherViewer");
  QStringList offered;
  // The name a layout is known by is kept as the entry's data, apart from the text shown in the
  // box.
  for (int i = 0; i < others->count(); ++i) offered.append(others->itemData(i).toString());
  // Every layout the six choices do not make, and none they make.
  for (const char* other : {"xyz", "pannellum", "marzipano", "photosphere"})
    EXPECT_TRUE(offered.contains(QString::fromLatin1(other)))
        << other << ": " << offered.join(QLatin1Char(' ')).toStdString();
  for (const char* own : {"panojs", "zoomify", "deepzoom", "iiif", "ptiff"})
    EXPECT_FALSE(offered.contains(QString::fromLatin1(own))) << own;
  // The box is off while one of the six other viewers is chosen, and comes on with rbOther.
  EXPECT_FALSE(Enabled("cbOtherViewer"));

  testing::WriteKro(folder / "scene.kro", 700, 300, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  // The names were gathered in the box's own order, so a position in the list is an index in the
  // box.
  others->setCurrentIndex(static_cast<int>(offered.indexOf(QStringLiteral("xyz"))));
  Find<QRadioButton>("rbOther")->click();
  EXPECT_TRUE(Enabled("cbOtherViewer"));
  // Web maps' tiles are always 256 wide.
  EXPECT_FALSE(Enabled("edtTX"));
  Find<QPushButton>("btnTile")->click();
  // The text after << is worked out only when the check fails, so the first message is read only
  // when there is one.
  ASSERT_TRUE(messages.Texts.empty()) << messages.Texts[0];
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed"))) << Status().toStdString();
  // Level, column and row: the first tile of the smallest level, which a web map asks for first.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "tiles/0/0/0.jpg"));
  EXPECT_EQ(form.ViewTarget(), QString::fromStdString(folder / "Leaflet.html"));

  Find<QRadioButton>("rbPanoJs")->click();
  EXPECT_FALSE(Enabled("cbOtherViewer"));
}

// Types into a window as the keyboard would: through the window system, where an open popup takes
// the keys and clicks meant for the windows below it.
void TypeInto(QWindow* window, const std::string& text) {
  // One key for each char, so the text has to be plain ASCII.
  for (const char c : text) QTest::keyClick(window, c);
}

TEST_F(MainWindowTest, APathTypedInTheOpenDialogAndEnterLeaveNothingThatEatsTheNextClickOrKey) {
  const std::string kro = WriteKroHeader("pano.kro", 64, 64);
  WriteKroHeader("panorama.kro", 64, 64);  // so that the completion list has more than one entry
  const std::string raw = folder / "flat.raw";
  // As many bytes as 64 x 64 pixels of three samples need. The content does not matter, because
  // the RAW dialog is cancelled.
  testing::WriteBytes(raw, std::vector<uint8_t>(64 * 64 * 3, 128));
  TFrmRawInfo rawDialog;
  // Puts the real RAW dialog in place of the fixture's prompt, as the test is about keys that
  // reach it.
  form.AttachDialogs(about, rawDialog);
  form.show();
  // Input sent through the window system needs a window that is really on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* dialog = Find<QFileDialog>("OpenDialog1");
  dialog->setDirectory(QString::fromStdString(folder.Path()));

  // Types the whole path into the real dialog and confirms it once the completion list is up; then
  // runs next in the event loop that follows (the RAW dialog's, for a RAW source).
  const auto choose = [&](const std::string& path, std::function<void()> next) {
    // Set inside the queued call and checked after the dialog has closed; see the message at the
    // end of this lambda.
    bool listShown = false;
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return dialog->isVisible() && QGuiApplication::focusWindow() == dialog->windowHandle(); }));
      QTest::keyClick(dialog->windowHandle(), Qt::Key_A, Qt::ControlModifier);  // over the name typed before
      TypeInto(dialog->windowHandle(), path);
      // Waits for the completion list, because Return has to be pressed while the list is open:
      // that is when it could stay behind and take the next click or key.
      listShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
      QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
      // Queued here and not called, so that it runs in whichever event loop comes after the file
      // dialog has closed.
      if (next) QTimer::singleShot(0, next);
    });
    // Blocks until the dialog has closed, and for a RAW source until the RAW dialog has closed
    // too.
    form.SpeedButton1Click();
    EXPECT_TRUE(listShown) << "the dialog showed no completion list: the test would not test it";
  };

  choose(kro, nullptr);
  EXPECT_EQ(Caption("cxLabel1"), QStringLiteral("pano.kro"));
  // No popup may be left open once the dialog has gone.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  auto* deepZoom = Find<QRadioButton>("rbDeepZoom");
  // Sent to the window and not to the button, so that a popup left behind would catch it. Six
  // pixels from the left edge, at half the height, lies on the button's round mark.
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, deepZoom->mapTo(&form, QPoint(6, deepZoom->height() / 2)));
  EXPECT_TRUE(deepZoom->isChecked());

  // The RAW dialog opens right after the file dialog closes: its first digit must reach the width.
  QString typedWidth = QStringLiteral("no RAW dialog");
  choose(raw, [&] {
    if (!QTest::qWaitFor(
            [&] { return rawDialog.isVisible() && QGuiApplication::focusWindow() == rawDialog.windowHandle(); }))
      return;
    // Two digits and not one: if the first were swallowed, the field would hold "4".
    TypeInto(rawDialog.windowHandle(), "64");
    typedWidth = rawDialog.findChild<QLineEdit*>(QStringLiteral("edWidth"))->text();
    // Cancels the dialog, which lets the call that opened it return.
    QTest::keyClick(rawDialog.windowHandle(), Qt::Key_Escape);
  });
  EXPECT_EQ(typedWidth, QStringLiteral("64"));
}

std::string ReadWholeText(const std::string& path) {
  // The bytes are taken as they are, with no change of line ends, so that texts read this way can
  // be compared exactly.
  const std::vector<uint8_t> bytes = testing::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Answers the Publishing dialog once it is up: fill sets its fields, then "OK" is pressed; stayedOpen
// tells whether the dialog refused them.
void AnswerPublishing(TForm1& form, std::function<void(QDialog&)> fill, bool* stayedOpen = nullptr) {
  // Runs after this function has returned, so fill is copied into it. The form and the flag are
  // only referred to, and have to last until the dialog has been answered.
  QTimer::singleShot(0, &form, [&form, fill, stayedOpen] {
    QDialog& dialog = form.Publishing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }));
    fill(dialog);
    // Pressing "OK" either hides the dialog or, when a field is refused, leaves it open; that is
    // what the next line reads.
    dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    if (stayedOpen) *stayedOpen = dialog.isVisible();
    // A dialog that refused its fields is closed here, or else the click that opened it would not
    // return.
    if (dialog.isVisible()) dialog.reject();
  });
}

void SetField(QDialog& dialog, const char* name, const QString& text) {
  auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
  // Leaves this helper before the null is used, and names the field that was not found.
  ASSERT_NE(field, nullptr) << name;
  field->setText(text);
}

// The sampling factors of a baseline JPEG's first component: 0x22 for 4:2:0, 0x11 for 4:4:4.
int LumaSampling(const std::vector<uint8_t>& jpeg) {
  // Starts past the two bytes that open a JPEG and looks for a frame header, marked FF C0 or FF
  // C2. Two bytes of length, one of precision, two each for height and width, one for the number
  // of components and one for the first one's id come before its sampling byte, at i + 11. The
  // loop's bound keeps that byte inside the file.
  for (std::size_t i = 2; i + 11 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return jpeg[i + 11];
  // No frame header was found; an empty file ends here too.
  return -1;
}

TEST_F(MainWindowTest, PublishingOptionsReachThePyramidAndAnIiifRunCanCarryAnAbsoluteId) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  form.show();
  // A base that is no absolute address is refused in the dialog, which says why.
  bool stayedOpen = false;
  AnswerPublishing(
      form, [](QDialog& dialog) { SetField(dialog, "edtIiifBase", QStringLiteral("example.org/iiif")); }, &stayedOpen);
  // Opens the dialog and waits in its event loop, where the answer queued above runs.
  Find<QPushButton>("btnPublishing")->click();
  EXPECT_TRUE(stayedOpen);
  // What the dialog refused must not have been stored.
  EXPECT_TRUE(form.Publishing().Choices().IiifBase.empty());

  AnswerPublishing(form, [](QDialog& dialog) {
    SetField(dialog, "edtTitle", QStringLiteral("Harbour at dawn"));
    SetField(dialog, "edtCredit", QStringLiteral("Photo: A. Keeper"));
    SetField(dialog, "edtIiifBase", QStringLiteral("https://museum.example/iiif"));
    // The second entry keeps the colours at full resolution, which shows as 0x11 in the tiles'
    // sampling below.
    dialog.findChild<QComboBox*>(QStringLiteral("cbChroma"))->setCurrentIndex(1);
  });
  Find<QPushButton>("btnPublishing")->click();
  EXPECT_EQ(form.Publishing().Choices().Title, "Harbour at dawn");

  Find<QRadioButton>("rbIIIF")->click();
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(messages.Texts.empty()) << messages.Texts[0];
  const std::string info = ReadWholeText(folder / "scene/info.json");
  // The id is the base typed in the dialog, a slash and the source's name without its extension.
  EXPECT_NE(info.find("\"id\": \"https://museum.example/iiif/scene\""), std::string::npos) << info;
  const std::string page = ReadWholeText(folder / "IIIF.html");
  EXPECT_NE(page.find("Harbour at dawn"), std::string::npos);
  EXPECT_NE(page.find("Photo: A. Keeper"), std::string::npos);
  std::vector<uint8_t> tile;
  // Each tile found replaces the one before. Which one is left does not matter, as they share the
  // same sampling.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "scene"))
    if (entry.path().extension() == ".jpg") tile = testing::ReadBytes(entry.path().string());
  EXPECT_EQ(LumaSampling(tile), 0x11);

  // The choices last until the program ends, and "Cancel" keeps them as they were.
  QTimer::singleShot(0, &form, [&] {
    QDialog& dialog = form.Publishing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edtTitle"))->text(), QStringLiteral("Harbour at dawn"));
    SetField(dialog, "edtTitle", QStringLiteral("Something else"));
    // Escape cancels the dialog, so the title typed just above has to be forgotten.
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  Find<QPushButton>("btnPublishing")->click();
  EXPECT_EQ(form.Publishing().Choices().Title, "Harbour at dawn");
}

TEST_F(MainWindowTest, OneArchiveHoldsWhatTheCommandLinesZipHoldsAndAStoppedOneLeavesNone) {
  testing::WriteKro(folder / "scene.kro", 700, 500, 8, testing::TestPattern);
  const std::string out = folder / "window";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(folder / "window/kept");  // nothing of the folder goes in, nor goes
  Open(folder / "scene.kro");
  form.ApplyOutputFolder(QString::fromStdString(out));
  AnswerPublishing(form,
                   [](QDialog& dialog) { dialog.findChild<QCheckBox*>(QStringLiteral("chkZip"))->setChecked(true); });
  Find<QPushButton>("btnPublishing")->click();
  ASSERT_TRUE(form.Publishing().Choices().Zip);
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(messages.Texts.empty()) << messages.Texts[0];
  // Nothing but the archive was added: no tiles, no page and no temporary file beside it.
  EXPECT_EQ(testing::NamesIn(out), (std::vector<std::string>{"kept", "scene.zip"}));
  const std::string archive = out + "/scene.zip";
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed."))) << Status().toStdString();
  const std::string bytes = FormatThousands(static_cast<int64_t>(std::filesystem::file_size(archive)));
  // The status gives the size and the path of the archive, where a run without one gives its
  // folder.
  EXPECT_TRUE(Status().endsWith(
      QStringLiteral(" %1 bytes in %2").arg(QString::fromStdString(bytes), QString::fromStdString(archive))))
      << Status().toStdString();
  // The page went into the archive: "View" has nothing to open.
  EXPECT_FALSE(Enabled("BtnView"));

  CliTwin(folder / "scene.kro", folder / "cli", {"--zip", "--levels", "tiles"});
  const auto [same, differences] =
      SameTrees(Unzipped(archive, folder / "from-window"), Unzipped(folder / "cli/scene.zip", folder / "from-cli"));
  EXPECT_TRUE(same) << differences;

  // Stopped while the tiles are cut: neither the archive nor any part of it is left.
  std::filesystem::remove(archive);
  TileAndStopOnceTilesAreWritten();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted."))) << Status().toStdString();
  EXPECT_TRUE(Status().endsWith(QStringLiteral(". Stopped: no archive written"))) << Status().toStdString();
  // The folder that was there before the runs is not touched by the clearing up.
  EXPECT_EQ(testing::NamesIn(out), (std::vector<std::string>{"kept"}));
}

TEST_F(MainWindowTest, LevelsFromThePixelsMakeTheCommandLinesPixelRun) {
  testing::WriteKro(folder / "scene.kro", 900, 700, 8, testing::TestPattern);
  const std::string out = folder / "window";
  std::filesystem::create_directories(out);
  Open(folder / "scene.kro");
  form.ApplyOutputFolder(QString::fromStdString(out));
  AnswerPublishing(
      form, [](QDialog& dialog) { dialog.findChild<QComboBox*>(QStringLiteral("cbLevels"))->setCurrentIndex(1); });
  Find<QPushButton>("btnPublishing")->click();
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(messages.Texts.empty()) << messages.Texts[0];

  // Two runs of the same source that differ only in how the smaller levels are made; the window's
  // files have to match this one.
  CliTwin(folder / "scene.kro", folder / "pixels", {"--levels", "pixels"});
  CliTwin(folder / "scene.kro", folder / "tiles", {"--levels", "tiles"});
  // The two ways give other smaller levels, so that the match says which way the window took.
  ASSERT_FALSE(SameTrees(folder / "pixels", folder / "tiles").first);
  const auto [same, differences] = SameTrees(out, folder / "pixels");
  EXPECT_TRUE(same) << differences;
}

// A sphere whose file does not say it is one is refused by a sphere viewer until the projection is chosen.
TEST_F(MainWindowTest, ASphereWithoutPhotoSphereDataTilesForPannellumOnceTheProjectionIsChosen) {
  // Twice as wide as high, as a whole sphere is, but nothing in the file says that it is one.
  testing::WriteKro(folder / "sphere.kro", 512, 256, 8, testing::TestPattern);
  Open(folder / "sphere.kro");
  auto* others = Find<QComboBox>("cbOtherViewer");
  // findData() gives -1 for a name that is not offered, and the next check catches that.
  others->setCurrentIndex(others->findData(QStringLiteral("pannellum")));
  ASSERT_GE(others->currentIndex(), 0);
  Find<QRadioButton>("rbOther")->click();
  const std::string config = folder / "config.json";

  Find<QPushButton>("btnTile")->click();
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_NE(messages.Texts[0].find("Choose the equirectangular projection"), std::string::npos) << messages.Texts[0];
  // The refusal comes before anything is written.
  EXPECT_FALSE(std::filesystem::exists(config));

  // A refused run takes the source away.
  messages.Texts.clear();
  Open(folder / "sphere.kro");
  AnswerPublishing(
      form, [](QDialog& dialog) { dialog.findChild<QComboBox*>(QStringLiteral("cbProjection"))->setCurrentIndex(1); });
  Find<QPushButton>("btnPublishing")->click();
  ASSERT_EQ(form.Publishing().Choices().Projection, ProjectionChoice::Equirectangular);
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(messages.Texts.empty()) << messages.Texts[0];
  ASSERT_TRUE(std::filesystem::is_regular_file(config)) << Status().toStdString();
  // The projection is named here too, since the command line reads the same file, which does not
  // say it.
  CliTwin(folder / "sphere.kro", folder / "cli", {"--viewer", "pannellum", "--projection", "equirectangular"});
  EXPECT_EQ(ReadWholeText(config), ReadWholeText(folder / "cli/config.json"));
  const auto [same, differences] = SameTrees(folder / "sphere", folder / "cli/sphere");
  EXPECT_TRUE(same) << differences;

  // No browser shows a sphere's page from the disk: "View" serves the folder on this computer and opens it there.
  testing::UrlRecorder browser(QStringLiteral("http"));
  // The recorder is set up for http: with file it would not match the address that is opened here.
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  const QUrl url = browser.Opened[0];
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(url.path(), QStringLiteral("/Pannellum.html"));
  // The port is read from the opened address and is not fixed, so nothing may rely on a certain
  // number.
  const auto port = static_cast<uint16_t>(url.port());
  const auto get = [&](const std::string& path) {
    return testing::HttpExchange(port, testing::HttpRequest("GET", path, "127.0.0.1:" + std::to_string(port)));
  };
  const std::string page = get("/Pannellum.html");
  ASSERT_TRUE(page.starts_with("HTTP/1.1 200 OK")) << page;
  // The body begins after the empty line that ends the headers, and it has to be the page on the
  // disk, byte for byte.
  EXPECT_TRUE(page.ends_with("\r\n\r\n" + ReadWholeText(folder / "Pannellum.html")));
  // A picture in a folder below the page is served as well, which the page needs to show anything.
  EXPECT_TRUE(get("/sphere/fallback/f.jpg").starts_with("HTTP/1.1 200 OK"));
  // Again: the same folder's server, still there.
  Find<QPushButton>("BtnView")->click();
  ASSERT_EQ(browser.Opened.size(), 2);
  // The whole address is compared with its port, so a second server for the same folder would
  // show.
  EXPECT_EQ(browser.Opened[1], url);
}

TEST_F(MainWindowTest, KeepOrientationPublishesThePixelsAsStored) {
  ASSERT_TRUE(
      testing::WriteTiff(folder / "portrait.tif", {.Width = 12, .Height = 7, .Orientation = 8}, testing::TestPattern));
  Open(folder / "portrait.tif");
  form.show();
  Find<QRadioButton>("rbIIIF")->click();
  // Ticked through the dialog as a user would; without it the picture would be published upright,
  // 7 wide.
  AnswerPublishing(form, [](QDialog& dialog) {
    dialog.findChild<QCheckBox*>(QStringLiteral("chkKeepOrientation"))->setChecked(true);
  });
  Find<QPushButton>("btnPublishing")->click();
  Find<QPushButton>("btnTile")->click();
  const std::string info = ReadWholeText(folder / "portrait/info.json");
  // 12 is the width as stored, before the quarter turn.
  EXPECT_NE(info.find("\"width\": 12,"), std::string::npos) << info;
  // The window still describes the picture upright.
  EXPECT_EQ(Caption("Label4"), QStringLiteral("7"));
}

// Keeps the texts told to the desktop and drops the first argument, so that a test can count and
// compare them.
struct RecordingNotifier : RunEndNotifier {
  QStringList Texts;
  void Notify(const QString&, const QString& text) override { Texts.append(text); }
};

TEST_F(MainWindowTest, TheTitleShowsTheRunsPercentageAndTheEndSaysWhereAndHowMuch) {
  // 900 by 1400 pixels make four columns and six rows of 256-wide tiles, so the percentage takes
  // several values.
  testing::WriteKro(folder / "scene.kro", 900, 1400, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  RecordingNotifier notifier;
  form.SetNotifier(notifier);
  const std::vector<int> percents = TilePercentsInTitle();
  ASSERT_GE(percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // An early sample, so the title had followed the run from its first half on.
  EXPECT_LT(percents.front(), 50);
  EXPECT_LE(percents.back(), 100);
  // The percentage goes away with the run and leaves the plain title.
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Pyratile Pro 2.0.0"));

  const std::string out = folder.Path() + kPathSeparator;
  EXPECT_TRUE(Status().endsWith(QString::fromStdString(" bytes in " + out))) << Status().toStdString();
  // Not in front: the desktop is told, as the status bar tells it.
  ASSERT_EQ(notifier.Texts.size(), 1);
  EXPECT_EQ(notifier.Texts[0], Status());

  auto* openFolder = Find<QPushButton>("btnOpenFolder");
  // isHidden() again, because the window is not shown in this test and isVisible() would be false.
  EXPECT_FALSE(openFolder->isHidden());
  testing::UrlRecorder browser(QStringLiteral("file"));
  openFolder->click();
  ASSERT_EQ(browser.Opened.size(), 1);
  EXPECT_EQ(QDir(browser.Opened[0].toLocalFile()), QDir(QString::fromStdString(out)));
}

TEST_F(MainWindowTest, AStoppedRunSaysWhatItLeftAndWhere) {
  testing::WriteKro(folder / "scene.kro", 700, 2000, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  TileAndStopOnceTilesAreWritten();
  int64_t tiles = 0;
  // The PanoJS tiles are counted on disk, to be held against the number in the status bar.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "img"))
    tiles += entry.path().extension() == ".jpg";
  // At least one, or the text about tiles kept would not be put to the test.
  ASSERT_GT(tiles, 0);
  const std::string out = folder.Path() + kPathSeparator;
  // The number is grouped as the labels are, and the bracket opens the part that gives the bytes.
  const std::string expected = ". Stopped: " + FormatThousands(tiles) + " tiles kept in " + out + " (";
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted. Elapsed time : "))) << Status().toStdString();
  EXPECT_TRUE(Status().contains(QString::fromStdString(expected))) << Status().toStdString();
  // A stopped run ends before its page is written, which is also why "View" stays off while the
  // folder can be opened.
  EXPECT_TRUE(Status().endsWith(QStringLiteral(" bytes), no page written"))) << Status().toStdString();
  EXPECT_FALSE(Enabled("BtnView"));
  EXPECT_FALSE(Find("btnOpenFolder")->isHidden());
}

// Failed half-way (a file size limit, as a full disk would), the run says what it kept and where.
TEST_F(MainWindowTest, AFailedRunSaysWhatItLeftAndWhere) {
  testing::WriteKro(folder / "half.kro", 512, 512, 8, testing::FlatBandThenNoise);
  Open(folder / "half.kro");
  {
    // Holds for the block only, since the rest of the test needs files without a limit. No file
    // may grow beyond 20 KiB while the run is on.
    const testing::FileSizeLimit small(20 * 1024);
    Find<QPushButton>("btnTile")->click();
  }

  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_NE(messages.Texts[0].find("File too large"), std::string::npos) << messages.Texts[0];
  int64_t tiles = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "img"))
    tiles += entry.path().extension() == ".jpg";
  // How many tiles were finished when the write failed is not fixed, so the text expected depends
  // on what is found on disk: none at all, or the number and the folder.
  const std::string left =
      tiles == 0 ? ". No tile written"
                 : ". " + FormatThousands(tiles) + " tiles kept in " + folder.Path() + kPathSeparator + " (";
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling failed. Elapsed time : "))) << Status().toStdString();
  EXPECT_TRUE(Status().contains(QString::fromStdString(left))) << Status().toStdString();
  EXPECT_FALSE(Enabled("BtnView"));
  // The button is offered only when there is something in the folder to look at.
  EXPECT_EQ(Find("btnOpenFolder")->isHidden(), tiles == 0);
}

// Refused because another run holds the folder, a run wrote nothing: the other's fresh tiles there are
// not told as its own.
TEST_F(MainWindowTest, ARunRefusedByAnotherRunsLockTellsNoTilesOfItsOwn) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  std::filesystem::create_directories(folder / "img");
  // Taken here and held until the end of the test, so the window's run finds the folder locked as
  // if another run were in it.
  const OutputFolderLock other(folder.Path());
  // The two bytes that begin a JPEG, under a tile's name and just written: a run that counted the
  // files in the folder would take it for its own.
  testing::WriteBytes(folder / "img/scene_00000_00000_00000.jpg", {0xFF, 0xD8});
  // The folder holds a pyramid: written into all the same.
  testing::SeenBox question;
  testing::AnswerNextBox(question, QStringLiteral("btnWriteHere"));
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(question.Seen);
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Texts[0].rfind("Another run is writing into the output folder", 0), 0u) << messages.Texts[0];
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling failed. Elapsed time : "))) << Status().toStdString();
  // The word would mean that the other run's tile had been counted as left by this one.
  EXPECT_FALSE(Status().contains(QStringLiteral("kept"))) << Status().toStdString();
  EXPECT_TRUE(Find("btnOpenFolder")->isHidden());
}

TEST_F(MainWindowTest, AViewThatCannotLaunchSaysSoWithThePath) {
  testing::WriteKro(folder / "scene.kro", 300, 200, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(Enabled("BtnView"));
  // No handler: the offscreen desktop opens nothing.
  testing::SeenBox seen;
  // Arranged first, because the click below waits until the warning is closed.
  testing::AnswerNextBox(seen);
  Find<QPushButton>("BtnView")->click();
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Icon, QMessageBox::Warning);
  // The path is in the text, so the page can still be reached.
  EXPECT_TRUE(seen.Text.endsWith(QString::fromStdString("Open it by hand: " + folder / "PanoJS.html")))
      << seen.Text.toStdString();
}

TEST_F(MainWindowTest, ClickingTheViewerAlreadyChosenKeepsTheTileSize) {
  auto* tileSize = Find<QLineEdit>("edtTX");
  // A size that is accepted but is not the default, so a reset to 256 would be seen.
  tileSize->setText(QStringLiteral("512"));
  Find<QRadioButton>("rbPanoJs")->click();
  EXPECT_EQ(tileSize->text(), QStringLiteral("512"));
  Find<QRadioButton>("rbIIIF")->click();
  // The second click finds IIIF already chosen. The first did choose it, and keeps the size
  // because IIIF is one of the viewers that do.
  Find<QRadioButton>("rbIIIF")->click();
  EXPECT_EQ(tileSize->text(), QStringLiteral("512"));
}

// Closes dialog once it shows (with Escape, or else by rejecting it), and notes that it did. Gives up
// after a few seconds.
void CloseWhenShown(QDialog& dialog, bool& shown, bool escape = false) {
  // Belongs to the application, because it has to go on after this function has returned. It
  // deletes itself in the slot, whether or not the dialog came. The dialog and the flag must last
  // until then.
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [&dialog, &shown, escape, timer, waited = 0]() mutable {
    if (!dialog.isVisible()) {
      // 500 ticks of 10 ms are about five seconds.
      if (++waited > 500) timer->deleteLater();
      return;
    }
    // Stopped before the dialog is closed, so that no further tick comes in while it is closing.
    timer->stop();
    timer->deleteLater();
    shown = true;
    if (escape) {
      // Through the dialog's window, so the key takes the way a real one does; reject() would not
      // show that Escape works.
      QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    } else {
      dialog.reject();
    }
  });
  timer->start(10);
}

// For tests of the keyboard: the window has to be on the screen and active, since keys go to
// whichever widget has its focus.
class KeyboardTest : public MainWindowTest {
 protected:
  void SetUp() override {
    testing::WriteKro(folder / "scene.kro", 300, 900, 8, testing::TestPattern);
    form.show();
    form.activateWindow();
    // A failed ASSERT in SetUp() also keeps the test's body from running, so no key is sent to a
    // window that is not active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // Through the window system, to whatever has the window's focus.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form.windowHandle(), static_cast<Qt::Key>(key), modifiers);
  }
};

TEST_F(KeyboardTest, ShortcutsOpenSplitStopAndQuit) {
  // Ctrl+O opens the source dialog, Ctrl+Shift+O the folder dialog.
  for (const auto& [name, modifiers] :
       {std::pair{"OpenDialog1", Qt::KeyboardModifiers(Qt::ControlModifier)},
        std::pair{"OutputFolder1", Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}}) {
    bool dialogShown = false;
    // Waits on a timer for the dialog to come up, so it has to be started before the key that
    // opens it.
    CloseWhenShown(*Find<QDialog>(name), dialogShown);
    Key(Qt::Key_O, modifiers);
    // The key's call returns once the dialog has closed, so the flag is already set here.
    EXPECT_TRUE(dialogShown) << name;
    // The keyboard is back in the window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // A source opened: the keyboard is on "Split", and Return presses it.
  Open(folder / "scene.kro");
  ASSERT_EQ(form.focusWidget(), Find("btnTile"));
  bool stoppedByEscape = false;
  // Queued now, it runs during the run that the Return key starts below.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.focusWidget(), Find("btnStop"));
    // Ctrl+Q during the run asks first; kept running, the run goes on.
    testing::SeenBox question;
    testing::AnswerNextBox(question, QStringLiteral("btnKeepRunning"));
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(question.Seen);
    EXPECT_TRUE(form.isVisible());
    Key(Qt::Key_Escape);
    // Read while the run is still on, so it is the Escape key that has asked for the stop and not
    // the end of the run.
    stoppedByEscape = form.StopRequested();
  });
  Key(Qt::Key_Return);
  EXPECT_TRUE(stoppedByEscape);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted"))) << Status().toStdString();
  // Stopped, "View" is off: the keyboard goes back to "Split", never to "About".
  EXPECT_EQ(form.focusWidget(), Find("btnTile"));

  testing::SeenBox question;
  // An answer is ready in case the stopped run left tiles behind. Whether the question came is not
  // checked here.
  testing::AnswerNextBox(question, QStringLiteral("btnWriteHere"));
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed"))) << Status().toStdString();
  // After a completed run the keyboard goes to "View", where a stopped one puts it back on
  // "Split".
  EXPECT_EQ(form.focusWidget(), Find("BtnView"));

  // F1 shows About, and Escape closes it.
  bool aboutShown = false;
  // With Escape and not reject(), so that the key itself is seen to close the box.
  CloseWhenShown(about, aboutShown, true);
  Key(Qt::Key_F1);
  EXPECT_TRUE(aboutShown);
  EXPECT_FALSE(about.isVisible());

  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
}

TEST_F(KeyboardTest, TabFollowsTheScreenAndEveryLabelledControlHasItsOwnMnemonic) {
  Open(folder / "scene.kro");
  Find<QRadioButton>("rbIIIF")->click();
  // A completed run first, so that "View" and "Open folder" can be reached and take their place in
  // the order.
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(Enabled("BtnView"));
  Find("SpeedButton1")->setFocus();
  QStringList order;
  // Ends when Tab comes back to a widget already listed; the limit of 30 keeps a wrong order from
  // going on for ever.
  for (int i = 0; i < 30 && !order.contains(form.focusWidget()->objectName()); ++i) {
    order.append(form.focusWidget()->objectName());
    Key(Qt::Key_Tab);
  }
  // "Stop" is off once the run is over; of the viewers, Tab stops at the one chosen.
  EXPECT_EQ(order, QStringList({"SpeedButton1", "btnTile", "BtnView", "SpeedButton2", "btnAbout", "edtTX", "edtQuality",
                                "cbFormat", "cbScaling", "rbIIIF", "cbIIIFVersion", "btnPublishing", "btnOpenFolder"}))
      << order.join(QLatin1Char(' ')).toStdString();

  QString letters;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    // The dialogs may be children of the window as well. Their controls have letters of their own
    // and must not be counted with these.
    if (widget->window() != &form) continue;
    QString text;
    // A label takes part only when it has a buddy, since its letter leads to that control; the
    // others just show text.
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
      text = button->text();
    if (text.isEmpty()) continue;
    // The letter after the first ampersand is the mnemonic. It is compared in lower case, because
    // Alt takes either case.
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    ASSERT_GE(at, 0) << widget->objectName().toStdString() << " has no mnemonic";
    const QChar letter = text.at(at + 1).toLower();
    EXPECT_FALSE(letters.contains(letter)) << widget->objectName().toStdString() << " repeats " << letter.toLatin1();
    letters.append(letter);
  }
  // A mnemonic takes the keyboard to its control: Alt+Z to the tile size.
  Key(Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(form.focusWidget(), Find("edtTX"));
}

// An uncompressed RGB TIFF whose directory comes first, as some programs write it, so that a copy cut
// short still opens.
std::vector<uint8_t> DirectoryFirstTiff(uint16_t width, uint16_t height) {
  // Little-endian byte order, with the directory at offset 8, right behind this header.
  std::vector<uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&file](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  // The lower half goes first, as little-endian order asks.
  const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // The directory takes 2 bytes for its count, 12 for each of the ten entries and 4 for the offset
  // of the next one. So the depths stand at 8 + 2 + 120 + 4 = 134, and the pixels, after three
  // 16-bit depths, at 140.
  constexpr uint32_t kEntries = 10, kBits = 8 + 2 + kEntries * 12 + 4, kData = kBits + 6;
  const uint32_t bytes = uint32_t{width} * height * 3;
  put16(kEntries);
  // Values are written in four bytes even for the 16-bit type 3. In little-endian order the two
  // bytes that count come first, which is where a reader looks for them.
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(tag), put16(type), put32(count), put32(value);
  };
  entry(256, 3, 1, width);   // ImageWidth
  entry(257, 3, 1, height);  // ImageLength
  entry(258, 3, 3, kBits);   // BitsPerSample, at kBits
  entry(259, 3, 1, 1);       // no compression
  entry(262, 3, 1, 2);       // RGB
  entry(273, 4, 1, kData);   // StripOffsets
  entry(277, 3, 1, 3);       // SamplesPerPixel
  entry(278, 3, 1, height);  // RowsPerStrip
  entry(279, 4, 1, bytes);   // StripByteCounts
  entry(284, 3, 1, 1);       // PlanarConfiguration
  // No further directory follows.
  put32(0);
  // The three depths that the entry for tag 258 points to.
  for (int i = 0; i < 3; ++i) put16(8);
  // Adds the pixels, each sample 128, and brings the file to its full length.
  file.resize(kData + bytes, 128);
  return file;
}

TEST_F(MainWindowTest, ATiffCutShortIsRefusedAtOpenNotShownValid) {
  std::vector<uint8_t> tiff = DirectoryFirstTiff(300, 200);
  testing::WriteBytes(folder / "whole.tif", tiff);
  Open(folder / "whole.tif");
  ASSERT_TRUE(form.SourceImage.Info.Valid) << (messages.Texts.empty() ? "" : messages.Texts[0]);
  EXPECT_EQ(Status(), QStringLiteral("Image is valid"));

  // 3/5 of 180140 bytes leaves 108084. The directory stands at the front and stays whole, so just
  // the pixels are cut.
  tiff.resize(tiff.size() * 3 / 5);
  testing::WriteBytes(folder / "cut.tif", tiff);
  Open(folder / "cut.tif");
  EXPECT_FALSE(form.SourceImage.Info.Valid);
  // The picture data begins at 140 and takes 300 x 200 x 3 = 180000 bytes, which gives the 180.140
  // in the message.
  EXPECT_EQ(messages.Texts, std::vector<std::string>{"The TIFF file " + folder / "cut.tif" +
                                                     " is damaged or cut short: its image data runs to byte 180.140, "
                                                     "which its " +
                                                     FormatThousands(int64_t(tiff.size())) + " bytes cannot hold"});
  EXPECT_EQ(Status(), QString());
  ExpectLabelsEmpty();
}

TEST_F(MainWindowTest, AStoppedPyramidCanBeReplaced) {
  testing::WriteKro(folder / "scene.kro", 700, 2000, 8, testing::TestPattern);
  Open(folder / "scene.kro");
  // Leaves a pyramid without a page, which is why the question below lists img/ and no
  // PanoJS.html.
  TileAndStopOnceTilesAreWritten();
  ASSERT_TRUE(Status().startsWith(QStringLiteral("Tiling aborted"))) << Status().toStdString();
  // A tile no run of this source makes: replaced, the folder holds only what the next run writes.
  testing::WriteBytes(folder / "img/pano_00009_00009_00009.jpg", {1});

  testing::SeenBox question;
  // Takes away the earlier pyramid and then writes into the same folder, where the default would
  // have made a new one.
  testing::AnswerNextBox(question, QStringLiteral("btnReplace"));
  Find<QPushButton>("btnTile")->click();
  ASSERT_TRUE(question.Seen);
  EXPECT_TRUE(question.Text.startsWith(QString::fromStdString(folder.Path()) + QLatin1Char(kPathSeparator) +
                                       QStringLiteral(" already holds a pyramid (img/).")))
      << question.Text.toStdString();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("Tiling completed."))) << Status().toStdString();
  // Gone, although the new run has no tile of that name to write over it: the old tiles were
  // removed and not just replaced one by one.
  EXPECT_FALSE(std::filesystem::exists(folder / "img/pano_00009_00009_00009.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder / "PanoJS.html"));
  // No new folder was made beside the old pyramid.
  EXPECT_FALSE(std::filesystem::exists(folder / "scene"));
}

}  // namespace
}  // namespace pyratile::app
