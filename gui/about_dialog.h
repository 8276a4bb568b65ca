// AboutDialog: the version window of the Help menu, placed over the main
// window and pulled back inside the screen.
#pragma once

#include <QDialog>

#include "ui_about_dialog.h"

namespace kestrel::gui {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* owner);
  Ui::AboutDialog ui;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Where the about box goes over `owner` (window rectangles): centred across,
// a third of the free height down below the caption and the menu bar, then
// shifted back inside `screen` where it would pass its right or bottom edge.
QPoint AboutPosition(const QRect& owner, const QSize& own, const QRect& screen, int captionHeight,
                     int menuHeight);

}  // namespace kestrel::gui
