/*
 * Builds the publishing options dialog and moves its values between the widgets and one confirmed
 * set, choices_. The constructor and exec() copy that set into the fields; accept() checks the
 * typed address and colour, and only when both pass does it copy the fields back and close. Cancel
 * therefore leaves choices_ as it was, and the next exec() overwrites whatever was typed. The
 * combo boxes are read by row number, so the order of their items carries meaning.
 */
#include "app/PublishingDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyratile::app {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Hands the widget back with its own type, so that it can be created, named and stored in one
// expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Some styles (Adwaita-Dark) draw a field's hint in the text's own colour, so that "none" or an example
// address reads as a value typed in: the hint takes Qt's own default, the text at half strength.
void DimPlaceholder(QLineEdit& field) {
  QPalette palette = field.palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    QColor hint = palette.color(group, QPalette::Text);
    hint.setAlpha(128);
    palette.setColor(group, QPalette::PlaceholderText, hint);
  }
  field.setPalette(palette);
}

// Gives "#rrggbb", a form accept() can parse again: a confirmed "red" is shown as "#ff0000" the
// next time.
QString ColourName(const Background& colour) { return QColor(colour.Red, colour.Green, colour.Blue).name(); }

// The projection list's order.
constexpr ProjectionChoice kProjections[] = {ProjectionChoice::FromSource, ProjectionChoice::Equirectangular,
                                             ProjectionChoice::Flat};

}  // namespace

// The base is optional, so empty passes. rfind with position 0 matches only at the very start,
// which makes it a prefix test, and one that minds case.
std::string IiifBaseProblem(const std::string& base) {
  if (base.empty()) return {};
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
    return "The IIIF base URL must be an absolute http:// or https:// address";
  if (base.find_first_of(" \t\"<>\\") != std::string::npos) return "The IIIF base URL holds a character a URL cannot";
  return {};
}

PublishingDialog::PublishingDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PublishingDialog"));
  setWindowTitle(tr("Publishing"));
  auto* form = new QFormLayout;
  title_ = Named(new QLineEdit(this), "edtTitle");
  title_->setPlaceholderText(tr("the file name"));
  credit_ = Named(new QLineEdit(this), "edtCredit");
  credit_->setPlaceholderText(tr("none"));
  iiifBase_ = Named(new QLineEdit(this), "edtIiifBase");
  iiifBase_->setPlaceholderText(tr("https://example.org/iiif"));
  for (QLineEdit* field : {title_, credit_, iiifBase_}) DimPlaceholder(*field);
  iiifBase_->setToolTip(
      tr("Where the output folder will be published. IIIF viewers on other sites load an image only by its "
         "absolute id, which is made from this address; without it the id is relative and only the page "
         "beside the image can show it."));
  levels_ = Named(new QComboBox(this), "cbLevels");
  // Row 1 must stay the pixels: ShowChoices() and accept() both translate by row number. The
  // chroma list below has the same tie, with 4:4:4 in row 1.
  levels_->addItems({tr("From the tiles"), tr("From the pixels")});
  levels_->setToolTip(
      tr("From the tiles: each level from the one above, 2 x 2 tiles at a time. From the pixels: "
         "each level halved from the full picture as it is read, without seams between tiles."));
  background_ = Named(new QLineEdit(this), "edtBackground");
  background_->setToolTip(tr("What transparent pixels are laid over: a colour name or #rrggbb"));
  chroma_ = Named(new QComboBox(this), "cbChroma");
  chroma_->addItems({tr("4:2:0 (smaller)"), tr("4:4:4 (sharper colour edges)")});
  keepColours_ =
      Named(new QCheckBox(tr("Keep the &colours as stored (ignore the colour profile)"), this), "chkKeepColours");
  keepOrientation_ =
      Named(new QCheckBox(tr("Keep the &orientation as stored (do not turn upright)"), this), "chkKeepOrientation");
  zip_ = Named(new QCheckBox(tr("One archive (.&zip)"), this), "chkZip");
  zip_->setToolTip(
      tr("The output folder gets one file, named after the source, that unzips to the pyramid; "
         "nothing else there is replaced"));

  projection_ = Named(new QComboBox(this), "cbProjection");
  // These captions follow kProjections entry by entry, since the row number is the index into it.
  projection_->addItems(
      {tr("As the file says"), tr("Equirectangular, a whole sphere (2:1)"), tr("Flat, whatever the file says")});
  projection_->setToolTip(
      tr("For the sphere viewers: a picture whose file carries no photo-sphere data is shown as a sphere "
         "only when it is said to be an equirectangular one."));

  // The ampersand in a caption makes a shortcut key, and the buddy is the field that gets the
  // focus when it is pressed.
  const auto row = [&](const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  row(tr("&Title:"), title_);
  row(tr("C&redit:"), credit_);
  row(tr("IIIF &base URL:"), iiifBase_);
  auto* why = Named(new QLabel(tr("Needed for an absolute IIIF id, which viewers elsewhere can load."), this),
                    "lblIiifBaseWhy");
  why->setWordWrap(true);
  // The empty caption puts the note in the field column, right under the address it explains.
  form->addRow(QString(), why);
  row(tr("&Levels:"), levels_);
  row(tr("Bac&kground:"), background_);
  row(tr("JPEG c&hroma:"), chroma_);
  row(tr("&Projection:"), projection_);
  form->addRow(keepColours_);
  form->addRow(keepOrientation_);
  form->addRow(zip_);

  problem_ = Named(new QLabel(this), "lblProblem");
  problem_->setWordWrap(true);
  problem_->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &PublishingDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PublishingDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
  setMinimumWidth(460);
  // Comes last because it writes to every field and to problem_, which must all exist by then.
  ShowChoices();
}

void PublishingDialog::ShowChoices() {
  title_->setText(Text(choices_.Title));
  credit_->setText(Text(choices_.Credit));
  iiifBase_->setText(Text(choices_.IiifBase));
  levels_->setCurrentIndex(choices_.Levels == LevelSource::Pixels ? 1 : 0);
  background_->setText(ColourName(choices_.Backdrop));
  chroma_->setCurrentIndex(choices_.JpegChroma == Chroma::Full444 ? 1 : 0);
  keepColours_->setChecked(choices_.KeepColours);
  keepOrientation_->setChecked(choices_.KeepOrientation);
  zip_->setChecked(choices_.Zip);
  // The distance from the start of the array is the row: Flat is found at 2. A new projection
  // needs an entry in kProjections and a caption in the same place, or the search ends one past
  // the last row.
  projection_->setCurrentIndex(static_cast<int>(std::ranges::find(kProjections, choices_.Projection) - kProjections));
  problem_->hide();
}

// The dialog can be shown again and again, and after a Cancel the widgets still hold the abandoned
// edits, so the fields are filled afresh before each showing.
int PublishingDialog::exec() {
  ShowChoices();
  title_->setFocus();
  return QDialog::exec();
}

// Runs when OK is pressed. The address is checked before the colour and only the first problem is
// shown; returning without QDialog::accept() keeps the dialog open with the typed text in place
// and choices_ untouched.
void PublishingDialog::accept() {
  // An emptied field gives an invalid colour and is refused below, so there is always a backdrop
  // to store.
  const QColor colour(background_->text().trimmed());
  std::string problem = IiifBaseProblem(iiifBase_->text().trimmed().toStdString());
  if (problem.empty() && !colour.isValid())
    problem = "\"" + background_->text().toStdString() + "\" is no colour: give a colour name or #rrggbb";
  if (!problem.empty()) {
    problem_->setText(Text(problem));
    problem_->show();
    return;
  }
  // The initializers must keep the order in which PublishingChoices declares its members. Trimming
  // turns a title of blanks into an empty one, which stands for the file name. Only red, green and
  // blue are taken from the colour; any alpha is dropped.
  choices_ = {.Title = title_->text().trimmed().toStdString(),
              .Credit = credit_->text().trimmed().toStdString(),
              .IiifBase = iiifBase_->text().trimmed().toStdString(),
              .Levels = levels_->currentIndex() == 1 ? LevelSource::Pixels : LevelSource::Tiles,
              .Backdrop = {static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                           static_cast<uint8_t>(colour.blue())},
              .JpegChroma = chroma_->currentIndex() == 1 ? Chroma::Full444 : Chroma::Subsampled420,
              .KeepColours = keepColours_->isChecked(),
              .KeepOrientation = keepOrientation_->isChecked(),
              .Zip = zip_->isChecked(),
              .Projection = kProjections[projection_->currentIndex()]};
  // Closes only after the choices are stored, so a caller that sees exec() return Accepted reads
  // the new ones from Choices().
  QDialog::accept();
}

}  // namespace pyratile::app
