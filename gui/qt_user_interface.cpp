/*
 * Carries the program's messages, questions, cursor and progress window over to Qt. ShowMessage
 * and Ask both pass through Show, which swaps the hourglass for the arrow while ShowMessageBox
 * blocks for the answer. Between messages, DispatchWaitingMessages lets Qt handle the repaints and
 * key presses that have queued up. The progress window gets its size in bytes from the progress
 * object given to Watch.
 */
#include "gui/qt_user_interface.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "gui/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/window_language.h"
#include "platform/catalogue.h"

namespace kestrel::gui {

platform::MessageAnswer ShowMessageBox(QWidget* owner, std::string_view caption, std::string_view text,
                                       platform::MessageIcon icon, platform::MessageButtons buttons,
                                       platform::MessageAnswer defaultAnswer) {
  // An icon that is neither a question nor information is shown as a warning.
  QMessageBox::Icon shown = QMessageBox::Warning;
  if (icon == platform::MessageIcon::Question) shown = QMessageBox::Question;
  if (icon == platform::MessageIcon::Information) shown = QMessageBox::Information;
  // The one place where a message becomes text on the screen: in English
  // it is put into English here.
  const platform::Language language = WindowLanguage();
  QMessageBox box(shown, ToQString(platform::TranslateText(caption, language)),
                  ToQString(platform::TranslateText(text, language)), QMessageBox::NoButton, owner);
  box.setObjectName("messageBox");
  // Otherwise Qt would guess the format, and text that looks like markup would lose its tags.
  box.setTextFormat(Qt::PlainText);
  if (buttons == platform::MessageButtons::YesNo) {
    // The ampersands make Y and N shortcut keys, so pressing N answers No.
    QAbstractButton* yes = box.addButton(KestrelTr("はい(&Y)"), QMessageBox::YesRole);
    QAbstractButton* no = box.addButton(KestrelTr("いいえ(&N)"), QMessageBox::NoRole);
    yes->setObjectName("yesButton");
    no->setObjectName("noButton");
    box.setDefaultButton(static_cast<QPushButton*>(defaultAnswer == platform::MessageAnswer::No ? no : yes));
    box.setEscapeButton(no);
    box.exec();
    // With custom buttons the result of exec() does not tell which was pressed, so the clicked
    // button is compared. Whatever is not Yes counts as No.
    return box.clickedButton() == yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
  }
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ok->setObjectName("okButton");
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
  return platform::MessageAnswer::Ok;
}

platform::MessageAnswer QtUserInterface::ShowMessage(std::string_view caption, std::string_view text,
                                                     platform::MessageIcon icon,
                                                     platform::MessageButtons buttons) {
  return Show(caption, text, icon, buttons, platform::MessageAnswer::Yes);
}

platform::MessageAnswer QtUserInterface::Ask(platform::QuestionId question, std::string_view text) {
  // Deleting files is never the answer a stray Enter gives.
  const platform::MessageAnswer byDefault = question == platform::QuestionId::DeleteOldOutput
                                                ? platform::MessageAnswer::No
                                                : platform::MessageAnswer::Yes;
  return Show(platform::kCaptionQuestion, text, platform::MessageIcon::Question, platform::MessageButtons::YesNo,
              byDefault);
}

platform::MessageAnswer QtUserInterface::Show(std::string_view caption, std::string_view text,
                                              platform::MessageIcon icon, platform::MessageButtons buttons,
                                              platform::MessageAnswer byDefault) {
  // A message in the middle of a conversion is read with the arrow.
  const bool hourglass = hourglass_;
  // This call clears hourglass_, so the local copy remembers whether to put the hourglass back.
  if (hourglass) SetCursor(platform::CursorShape::Arrow);
  const platform::MessageAnswer answer = ShowMessageBox(owner_, caption, text, icon, buttons, byDefault);
  if (hourglass) SetCursor(platform::CursorShape::Hourglass);
  return answer;
}

void QtUserInterface::DispatchWaitingMessages() {
  // User input is handled too, so closing the progress window can run its callback inside this
  // call.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (onDispatch) onDispatch();
}

void QtUserInterface::SetCursor(platform::CursorShape shape) {
  const bool hourglass = shape == platform::CursorShape::Hourglass;
  // Qt stacks override cursors, and each one set needs one restore. Skipping an unchanged shape
  // keeps at most one on the stack: two Hourglass calls and one Arrow leave none.
  if (hourglass == hourglass_) return;
  hourglass_ = hourglass;
  if (hourglass) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

std::unique_ptr<platform::ProgressWindow> QtUserInterface::OpenProgressWindow(
    std::string_view caption, std::function<void()> onClosed) {
  // The pointer is copied, so a later Watch does not affect an open window, and the progress
  // object must outlive that window's use of it. The sector count is read at each call, so one set
  // after opening is still picked up. Until then the result is 0 and the rate is shown as a share
  // a second. The cast comes before the product to keep it in 64 bits.
  const ConversionProgress* progress = progress_;
  return std::make_unique<QtProgressWindow>(owner_, caption, std::move(onClosed), [progress]() -> uint64_t {
    return progress && progress->sectorsToConvert > 0 ? uint64_t(progress->sectorsToConvert) * kSectorBytes : 0;
  });
}

}  // namespace kestrel::gui
