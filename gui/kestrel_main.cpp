// kestrel: the desktop program.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <span>

#include "app/version.h"
#include "gui/dialog_colours.h"
#include "gui/frame_window.h"
#include "gui/window_language.h"
#include "platform/language.h"

int main(int argc, char** argv) {
  // --lang ja|en is the program's; the other words are Qt's.
  kestrel::platform::LanguageChoice choice = kestrel::platform::ChooseLanguage(
      std::span<char* const>(argv, static_cast<size_t>(argc)), kestrel::platform::LanguageOfEnvironment());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "kestrel: %s\n", choice.error.c_str());
    return 64;
  }
  argc = static_cast<int>(choice.rest.size());
  choice.rest.push_back(nullptr);
  argv = choice.rest.data();
  // Answered without a display, as the other programs answer them.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestrel %.*s\n", static_cast<int>(kestrel::kProgramVersion.size()), kestrel::kProgramVersion.data());
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: kestrel [--lang ja|en] [--help | --version]\n"
                "The desktop program that converts DVD-VR recordings into DVD-Video volumes;\n"
                "see kestrel(1). The same conversion runs at a terminal as kestrel-cli convert.\n");
    return 0;
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  if (!kestrel::gui::UseLanguage(application, choice.language)) {
    std::fprintf(stderr, "kestrel: the English catalogue could not be loaded; the windows stay Japanese\n");
  }
  QApplication::setApplicationVersion(
      QString::fromUtf8(kestrel::kProgramVersion.data(), static_cast<qsizetype>(kestrel::kProgramVersion.size())));
  // Desktops match the windows to the desktop entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrel"));
  // Every text of the windows is Japanese: without a font that draws it,
  // one message says what to install, rather than windows of empty boxes.
  if (!kestrel::gui::JapaneseFontInstalled()) {
    std::fprintf(stderr, "kestrel: %s\n", kestrel::gui::kNoJapaneseFontMessage);
    QMessageBox::critical(nullptr, QStringLiteral("KESTREL"), QString::fromUtf8(kestrel::gui::kNoJapaneseFontMessage));
    return 1;
  }
  kestrel::gui::TMyApp app;
  app.InitMainWindow();
  return app.Run();
}
