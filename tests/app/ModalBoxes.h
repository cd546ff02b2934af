#pragma once
// Answers the message boxes the windows open, as a user would, and keeps what each showed.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>

namespace pyratile::testing {

struct SeenBox {
  bool Seen = false;
  QString ObjectName;
  QString Title;
  QString Text;  // the text, then the informative text on a line of its own when there is one
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Width = 0;
};

// Answers the next message box to open, by pressing the button of that object name, or Enter when the
// name is empty, and records it in seen. Gives up after a few seconds, so that a box that never comes
// fails the test instead of leaving it waiting.
inline void AnswerNextBox(SeenBox& seen, const QString& button = QString()) {
  // Owned by the application, and deleted once done.
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [&seen, button, timer, waited = 0]() mutable {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      if (++waited > 500) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    seen = {true,
            box->objectName(),
            box->windowTitle(),
            box->informativeText().isEmpty() ? box->text() : box->text() + QLatin1Char('\n') + box->informativeText(),
            box->icon(),
            box->width()};
    if (button.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Return);
    } else if (auto* chosen = box->findChild<QAbstractButton*>(button)) {
      chosen->click();
    } else {
      box->reject();
    }
  });
  timer->start(10);
}

}  // namespace pyratile::testing
