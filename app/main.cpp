// The desktop program: the main window with its About box and RAW dimensions dialog.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "app/AboutBox.h"
#include "app/CommandLine.h"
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

std::vector<std::string> ArgumentsOf(int argc, char* argv[]) { return {argv + std::min(argc, 1), argv + argc}; }

}  // namespace

int main(int argc, char* argv[]) {
  using pyratile::app::StartRequest;
  // Help and version are answered on the terminal, with no display needed.
  switch (pyratile::app::ReadCommandLine(ArgumentsOf(argc, argv)).What) {
    case StartRequest::Kind::Help:
      std::fputs(pyratile::app::UsageText().c_str(), stdout);
      return EXIT_SUCCESS;
    case StartRequest::Kind::Version:
      std::puts("pyratile " PYRATILE_VERSION);
      return EXIT_SUCCESS;
    default:
      break;
  }
  if (NoDisplayToShowOn(argc, argv)) {
    std::fputs(
        "pyratile: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start it in a graphical session, under Xvfb (xvfb-run -a pyratile), "
        "or use the command-line twin: pyratile-cli --help\n",
        stderr);
    return EXIT_FAILURE;
  }
  pyratile::InstallTiffHandlers();
  QApplication application(argc, argv);
  // Qt has taken its own options out of argv.
  const StartRequest request = pyratile::app::ReadCommandLine(ArgumentsOf(argc, argv));
  if (request.What == StartRequest::Kind::BadUsage) {
    std::fprintf(stderr, "pyratile: %s\nTry 'pyratile --help' for more information.\n", request.Problem.c_str());
    return 2;
  }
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
  // Opened once the window is up, so that what the sources ask (RAW dimensions, a refusal) appears over it.
  if (!request.Sources.empty()) {
    QStringList sources;
    for (const std::string& source : request.Sources) sources.append(QString::fromLocal8Bit(source));
    QTimer::singleShot(0, &Form1, [&Form1, sources] { Form1.OpenGivenSources(sources); });
  }
  return QApplication::exec();
}
