// The desktop program: the main window with its About box and RAW dimensions dialog.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>

#include "app/AboutBox.h"
#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/RawInfoDialog.h"
#include "source/VelmarManager.h"

namespace {

// Without a display Qt aborts, advising a reinstall; this says what is really missing.
bool NoDisplayToShowOn(int argc, char* argv[]) {
#ifdef Q_OS_LINUX
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return false;
  const auto unset = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  return unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  if (NoDisplayToShowOn(argc, argv)) {
    std::fputs("pyratile: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "Start it in a graphical session, under Xvfb (xvfb-run -a pyratile), "
               "or use the command-line twin: pyratile-cli --help\n",
               stderr);
    return EXIT_FAILURE;
  }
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
