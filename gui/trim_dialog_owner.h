// While the cut range dialog or the player settings over it are open, the
// messages they cause (the preview's, the player check's) belong to them:
// a box owned by the main dialog beneath could open behind the modal window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/qt_user_interface.h"
#include "platform/ui.h"

namespace kestrel::gui {

class MessageOwnerScope {
 public:
  MessageOwnerScope(platform::UserInterface& ui, QWidget* window) : qt_(dynamic_cast<QtUserInterface*>(&ui)) {
    if (!qt_) return;
    previous_ = qt_->Owner();
    qt_->SetOwner(window);
  }
  ~MessageOwnerScope() {
    if (qt_) qt_->SetOwner(previous_);
  }
  MessageOwnerScope(const MessageOwnerScope&) = delete;
  MessageOwnerScope& operator=(const MessageOwnerScope&) = delete;

 private:
  QtUserInterface* qt_;
  QPointer<QWidget> previous_;
};

}  // namespace kestrel::gui
