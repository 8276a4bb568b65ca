// LogoDialog: LOGO.BMP on a captionless window for two seconds at start-up;
// it closes itself.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <string>

#include "gui/logo_bitmap.h"
#include "ui_logo_dialog.h"

namespace kestrel::gui {

class LogoDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kShowMilliseconds = 2000;
  // Loads `logoPath` (a missing or unreadable file leaves the canvas blank).
  LogoDialog(QWidget* owner, const std::string& logoPath);
  const LogoCanvas& Canvas() const { return canvas_; }
  // The canvas as it is drawn: top row first.
  QImage Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Ui::LogoDialog ui;
  LogoCanvas canvas_;
  QImage picture_;
  QTimer timer_;
};

}  // namespace kestrel::gui
