#pragma once
// "Publishing...": what the pages and the pyramid carry beyond the main window's options. The fields
// start at the engine's defaults with every start of the program; a run takes the last ones confirmed.

#include <string>

#include <QDialog>

#include "imaging/ColourStage.h"
#include "imaging/Jpeg.h"
#include "sphere/Projection.h"
#include "tiling/TilingRun.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pyratile::app {

struct PublishingChoices {
  std::string Title;     // empty: the file name without extension
  std::string Credit;    // empty: none
  std::string IiifBase;  // the absolute URL the output folder is published at; empty: a relative id
  LevelSource Levels = LevelSource::Tiles;
  Background Backdrop;
  Chroma JpegChroma = Chroma::Subsampled420;
  bool KeepColours = false;
  bool KeepOrientation = false;
  bool Zip = false;  // the output folder gets <stem>.zip, holding what a run would write there
  // For the sphere viewers: whether the picture is a whole sphere, when its file does not say so.
  ProjectionChoice Projection = ProjectionChoice::FromSource;
};

// The reason a typed IIIF base cannot be used, or empty.
std::string IiifBaseProblem(const std::string& base);

class PublishingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PublishingDialog(QWidget* parent = nullptr);

  const PublishingChoices& Choices() const { return choices_; }
  // Shows the confirmed choices, lets them be changed, and keeps them when "OK" is pressed with
  // fields that can be used.
  int exec() override;
  void accept() override;

 private:
  void ShowChoices();

  PublishingChoices choices_;
  QLineEdit* title_;
  QLineEdit* credit_;
  QLineEdit* iiifBase_;
  QComboBox* levels_;
  QLineEdit* background_;
  QComboBox* chroma_;
  QCheckBox* keepColours_;
  QCheckBox* keepOrientation_;
  QCheckBox* zip_;
  QComboBox* projection_;
  QLabel* problem_;
};

}  // namespace pyratile::app
