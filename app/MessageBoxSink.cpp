#include "app/MessageBoxSink.h"

#include <QGridLayout>
#include <QSpacerItem>

#include "app/Look.h"

namespace pyratile::app {

namespace {

// What a title bar spends beside the title: the icon and the close button, with some room to spare.
constexpr int kTitleBarExtra = 120;

}  // namespace

int ExecProgramBox(QMessageBox& box, QMessageBox::Icon icon) {
  const QString title = QString::fromLatin1(kProductName);
  box.setWindowTitle(title);
  box.setIcon(icon);
  // The box sizes itself to its text and ignores a minimum width; a spacer across its grid does not.
  // Setting a text may rebuild the grid, so this comes last.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = box.fontMetrics().horizontalAdvance(title) * 3 / 2 + kTitleBarExtra;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  const int result = box.exec();
  // The keys go back to the window the box came from, also where no window manager hands them back.
  if (QWidget* owner = box.parentWidget(); owner && owner->isVisible()) owner->window()->activateWindow();
  return result;
}

void ShowProgramBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text) {
  QMessageBox box(owner);
  box.setText(QString::fromStdString(text));
  box.setStandardButtons(QMessageBox::Ok);
  ExecProgramBox(box, icon);
}

void MessageBoxSink::ShowMessage(const std::string& text) { ShowProgramBox(owner_, QMessageBox::Critical, text); }

}  // namespace pyratile::app
