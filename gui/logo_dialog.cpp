/*
 * Loads the logo into a canvas, converts it once to an indexed image for repaints to draw, and
 * accepts the dialog when a single-shot timer fires.
 */
#include "gui/logo_dialog.h"

#include <QPainter>

namespace kestrel::gui {

LogoDialog::LogoDialog(QWidget* owner, const std::string& logoPath) : QDialog(owner) {
  ui.setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(LogoCanvas::kWidth, LogoCanvas::kHeight);
  // The picture covers the whole fixed-size window, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  LoadLogoBitmap(logoPath, canvas_);
  picture_ = Picture();
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QDialog::accept);
  timer_.start(kShowMilliseconds);
}

QImage LogoDialog::Picture() const {
  QImage image(LogoCanvas::kWidth, LogoCanvas::kHeight, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (const platform::Rgb& c : canvas_.colours) table.append(qRgb(c.red, c.green, c.blue));
  image.setColorTable(table);
  for (int y = 0; y < LogoCanvas::kHeight; ++y) {
    // The canvas stores its bottom row first: y = 0 reads row kHeight - 1.
    const uint8_t* row = canvas_.pixels.data() + (LogoCanvas::kHeight - 1 - y) * LogoCanvas::kWidth;
    // Copied per row because QImage pads scan lines to four bytes.
    std::copy_n(row, LogoCanvas::kWidth, image.scanLine(y));
  }
  return image;
}

void LogoDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

}  // namespace kestrel::gui
