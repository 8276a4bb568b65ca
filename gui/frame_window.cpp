/*
 * Builds the main window around the dialog and carries the program from start to exit.
 * TMyApp::InitMainWindow loads the settings, creates dialog and frame, runs the logo and then
 * shows the frame; Run holds the event loop. A close goes through the dialog's check unless the
 * dialog itself asked to exit. Settings are saved and work clips deleted once, whichever way the
 * program ends.
 */
#include "gui/frame_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>

#include "app/version.h"
#include "gui/dialog_colours.h"
#include "gui/logo_dialog.h"
#include "gui/program_files.h"
#include "gui/window_language.h"
#include "platform/files.h"

namespace kestrel::gui {

QString FrameTitle() {
  return QStringLiteral("KESTREL Ver %1  (Fenwick)")
      .arg(QString::fromUtf8(kTitleVersion.data(), static_cast<qsizetype>(kTitleVersion.size())));
}

// A 650 x 600 frame on a 1920 x 1080 screen at (0, 0) goes to (635, 240).
QPoint FramePosition(const QRect& screen, const QSize& frameSize) {
  return QPoint(screen.left() + (screen.width() - frameSize.width()) / 2,
                screen.top() + (screen.height() - frameSize.height()) / 2);
}

MyFrameWindow::MyFrameWindow(MyDialog* dialog) : dialog_(dialog) {
  setWindowTitle(FrameTitle());
  dialog->setWindowTitle(FrameTitle());
  setWindowIcon(QIcon(QStringLiteral(":/kestrel/kestrel.png")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QMenuBar* bar = menuBar();
  // AboutDialog::showEvent finds the bar by this name; under another name its height would count
  // as 0.
  bar->setObjectName("menuBar");
  bar->setFont(dialog->font());
  QMenu* file = bar->addMenu(KestrelTr("ﾌｧｲﾙ(&F)"));
  file->setObjectName("fileMenu");
  exitAction = file->addAction(KestrelTr("終了(&X)"));
  QMenu* help = bar->addMenu(KestrelTr("ﾍﾙﾌﾟ(&H)"));
  help->setObjectName("helpMenu");
  helpAction = help->addAction(KestrelTr("ﾍﾙﾌﾟ(&H)"));
  aboutAction = help->addAction(KestrelTr("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
  connect(exitAction, &QAction::triggered, dialog, &MyDialog::OnExit);
  connect(helpAction, &QAction::triggered, dialog, &MyDialog::OnHelp);
  connect(aboutAction, &QAction::triggered, dialog, &MyDialog::OnAbout);

  // As a plain widget the dialog sits inside the frame instead of being a window of its own.
  dialog->setWindowFlags(Qt::Widget);
  dialog->setParent(this);
  setCentralWidget(dialog);
  dialog->setFixedSize(kClientWidth, kClientHeight);
  connect(dialog, &MyDialog::exitRequested, this, [this] {
    // Set before close(), which runs closeEvent at once, so that CanClose is not asked a second
    // time.
    exiting_ = true;
    close();
  });
  // Moved and minimized, never resized.
  adjustSize();
  setFixedSize(sizeHint());
}

void MyFrameWindow::closeEvent(QCloseEvent* event) {
  // The close box and Alt+F4 run the dialog's close check; Exit has run it.
  if (!exiting_ && !dialog_->CanClose()) {
    event->ignore();
    return;
  }
  exiting_ = false;
  event->accept();
}

TMyApp::TMyApp() = default;

TMyApp::~TMyApp() {
  CleanUp();
  // Deletes the dialog too, as the frame's child, while the state it refers to still exists:
  // members are destroyed after this body.
  delete frame_;
}

void TMyApp::InitMainWindow() {
  PrepareApplication();
  state_ = std::make_unique<ProcessState>(ui_, DiscoverProgramPaths());
  ui_.Watch(state_->conversion.progress);
  LoadSettings(state_->settings, state_->paths);

  auto* dialog = new MyDialog(*state_);
  frame_ = new MyFrameWindow(dialog);
  ui_.SetOwner(dialog);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) frame_->move(FramePosition(screen->geometry(), frame_->frameSize()));

  state_->conversion.progress.conversionBusy = 0;
  state_->conversion.progress.abortRequested = 0;
  {
    LogoDialog logo(nullptr, LogoPath(state_->paths));
    // Relative to the frame, which therefore has to be placed first. exec() then blocks until the
    // logo closes, with the frame still hidden.
    logo.move(frame_->pos() + QPoint(140, 120));
    logo.exec();
  }
  dialog->ShowSettings();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] { CleanUp(); });
  frame_->show();
}

int TMyApp::Run() {
  QApplication::exec();
  CleanUp();
  return 0;
}

void TMyApp::CleanUp() {
  // Run, aboutToQuit and the destructor all come here; the first call does the work, and without
  // InitMainWindow there is nothing to save.
  if (cleanedUp_ || !state_) return;
  cleanedUp_ = true;
  SaveSettings(state_->settings, state_->paths);
  for (const char* clip : {"TMP1.MPG", "TMP2.MPG"}) {
    platform::DeleteFilePath((state_->paths.workFolder + clip).c_str());
  }
}

}  // namespace kestrel::gui
