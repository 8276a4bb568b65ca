/*
 * Shows the program's version in a fixed-size box placed over the window that owns it. The
 * constructor fills the texts once, while showEvent works out the place at each show, so the box
 * follows an owner that has moved. showEvent takes the measurements and AboutPosition does the
 * arithmetic.
 */
#include "gui/about_dialog.h"

#include <QIcon>
#include <QScreen>
#include <QStyle>

#include "app/version.h"
#include "gui/dialog_colours.h"
#include "gui/frame_window.h"
#include "gui/window_language.h"

namespace kestrel::gui {

// With the owner 650 x 600 at (100, 100), a 300 x 200 box, caption 30 and menu 20, dx is 175 and
// dy is 30 + 133 + 20 = 183, giving (275, 283).
QPoint AboutPosition(const QRect& owner, const QSize& own, const QRect& screen, int captionHeight,
                     int menuHeight) {
  int dx = (owner.width() - own.width()) / 2;
  if (dx < 0) dx = 0;
  int dy = captionHeight + (owner.height() - own.height()) / 3 + menuHeight;
  if (dy < 0) dy = 0;
  int left = owner.left() + dx;
  int top = owner.top() + dy;
  const int right = left + own.width();
  const int bottom = top + own.height();
  // QRect::right() is left + width - 1, so + 1 gives the first column past the screen.
  if (right > screen.right() + 1) left -= right - (screen.right() + 1);
  if (bottom > screen.bottom() + 1) top -= bottom - (screen.bottom() + 1);
  return QPoint(left, top);
}

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
  ui.setupUi(this);
  ApplyDialogColours(*this);
  setFixedSize(size());
  const QString version = QString::fromUtf8(kProgramVersion.data(), static_cast<qsizetype>(kProgramVersion.size()));
  ui.versionLabel->setText(FrameTitle() + QStringLiteral("\n") + KestrelTr("バージョン %1").arg(version) +
                           QStringLiteral("\n") + KestrelTr("DVD-VR → DVD-Video 変換"));
  ui.iconLabel->setPixmap(QIcon(QStringLiteral(":/kestrel/kestrel.png")).pixmap(32, 32));
  connect(ui.okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The parent may be embedded in a frame, so its top-level window is measured.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (owner == nullptr) return;
  const QRect screen = owner->screen() ? owner->screen()->geometry() : QRect(0, 0, 1024, 768);
  // The owner's frame holds the caption; only the menu bar is inside it.
  const int caption = owner->geometry().top() - owner->frameGeometry().top();
  int menu = 0;
  if (const QWidget* bar = owner->findChild<QWidget*>(QStringLiteral("menuBar"))) menu = bar->height();
  move(AboutPosition(owner->frameGeometry(), frameSize(), screen, caption, menu));
}

}  // namespace kestrel::gui
