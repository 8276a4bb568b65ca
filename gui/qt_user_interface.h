// The desktop front end's user interface: message boxes on the main dialog,
// the waiting window messages dispatched by Qt's event loop, the override
// cursor, and the progress window drawn with QPainter.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "core/conversion_state.h"
#include "platform/ui.h"

namespace kestrel::gui {

class QtUserInterface : public platform::UserInterface {
 public:
  // The window that owns message boxes and the progress window (the main
  // dialog); none until it is set.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  QWidget* Owner() const { return owner_; }
  // The conversion whose sectors the progress window's rate is measured in.
  void Watch(const ConversionProgress& progress) { progress_ = &progress; }

  // Runs at every dispatch, after the waiting events were handled (a
  // measurement or a test can look at the windows from here).
  std::function<void()> onDispatch;

  platform::MessageAnswer ShowMessage(std::string_view caption, std::string_view text,
                                      platform::MessageIcon icon,
                                      platform::MessageButtons buttons) override;
  // The deletion question answers No to Enter; every other one Yes.
  platform::MessageAnswer Ask(platform::QuestionId question, std::string_view text) override;
  void DispatchWaitingMessages() override;
  void SetCursor(platform::CursorShape shape) override;
  std::unique_ptr<platform::ProgressWindow> OpenProgressWindow(std::string_view caption,
                                                               std::function<void()> onClosed) override;

 private:
  platform::MessageAnswer Show(std::string_view caption, std::string_view text, platform::MessageIcon icon,
                               platform::MessageButtons buttons, platform::MessageAnswer byDefault);
  QPointer<QWidget> owner_;
  const ConversionProgress* progress_ = nullptr;
  bool hourglass_ = false;
};

// Shows a message box with the program's captions, icons and buttons, owned
// by `owner`; Enter answers with the default button (`defaultAnswer`, for a
// Yes/No box), Esc No or OK.
platform::MessageAnswer ShowMessageBox(QWidget* owner, std::string_view caption, std::string_view text,
                                       platform::MessageIcon icon, platform::MessageButtons buttons,
                                       platform::MessageAnswer defaultAnswer = platform::MessageAnswer::Yes);

}  // namespace kestrel::gui
