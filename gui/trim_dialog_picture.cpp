#include "gui/trim_dialog_picture.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace kestrel::gui {

TrimPicture::TrimPicture(QWidget* parent) : QWidget(parent) {
  // Every pixel is drawn here; nothing behind needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrimPicture::SetBitmap(const PreviewBitmap* bitmap) {
  bitmap_ = bitmap;
  update();
}

void TrimPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!bitmap_) {
    painter.fillRect(rect(), palette().window());
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    return;
  }
  // The bitmap's rows run bottom-up, blue-green-red: a view of the same
  // bytes, turned the right way up.
  const QImage image(bitmap_->pixels.data(), PreviewBitmap::kWidth, PreviewBitmap::kHeight,
                     PreviewBitmap::kRowBytes, QImage::Format_BGR888);
  painter.drawImage(0, 0, image.mirrored(false, true));
}

}  // namespace kestrel::gui
