// The desktop program: the main window with its About box and RAW dimensions dialog.

#include <QApplication>

#include "app/AboutBox.h"
#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/RawInfoDialog.h"
#include "source/VelmarManager.h"

int main(int argc, char* argv[]) {
  pyratile::InstallTiffHandlers();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pyratile"));
  QApplication::setApplicationVersion(QStringLiteral(PYRATILE_VERSION));
  QApplication::setWindowIcon(pyratile::app::ProgramIcon());
  // Lets the desktop match the windows to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("pyratile"));

  pyratile::app::TForm1 Form1;
  pyratile::app::TForm2 Form2;
  pyratile::app::TFrmRawInfo FrmRawInfo;
  Form1.AttachDialogs(Form2, FrmRawInfo);
  Form1.show();
  return QApplication::exec();
}
