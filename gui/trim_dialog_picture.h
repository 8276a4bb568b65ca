// One picture area of the cut range dialog: the 360 x 240 preview bitmap of
// a cut point, drawn at the area's top left as the decoder left it, or the
// empty black frame while the dialog has no picture to show.
#pragma once

#include <QWidget>

#include "preview/frame_store.h"

class QPaintEvent;

namespace kestrel::gui {

class TrimPicture : public QWidget {
 public:
  explicit TrimPicture(QWidget* parent = nullptr);

  // The bitmap to draw, or null for the empty frame. The widget does not own it.
  void SetBitmap(const PreviewBitmap* bitmap);
  const PreviewBitmap* Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PreviewBitmap* bitmap_ = nullptr;
};

}  // namespace kestrel::gui
