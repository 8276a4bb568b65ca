// The language of the windows. Their texts are Japanese as written; in
// English they come from the compiled catalogue (translations/kestrel_en.ts)
// through a QTranslator, and the messages from the same catalogue's table.
// The forms call KestrelTr for every text (uic --tr), so that one context
// holds each text once.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "platform/language.h"

class QApplication;
class QWidget;

// Outside the namespace: the generated form code calls it by this name.
QString KestrelTr(const char* source, const char* disambiguation = nullptr);

namespace kestrel::gui {

// The context of every text in the compiled catalogue.
inline constexpr const char* kTextContext = "Kestrel";

// Puts the windows of `application` into `language`: for English, installs
// the catalogue (owned by the application) and lets every control whose
// English text is longer than the control grow within its window as it is
// first shown. Japanese leaves everything as it is. False when the
// catalogue could not be loaded.
bool UseLanguage(QApplication& application, platform::Language language);
// Takes back what UseLanguage installed (tests switch languages).
void UseJapaneseAgain(QApplication& application);

// The language the windows are in now.
platform::Language WindowLanguage();

// The width the text of a label, button or group box needs to show whole;
// 0 for other widgets and for ones without text.
int TextWidthNeeded(QWidget& control);

// Grows each label, button and group box of `window` whose text does not fit
// to the width its text needs, no further than the right edge of its parent
// or the next control to its right; the others keep their geometry.
void FitTextsToControls(QWidget& window);

}  // namespace kestrel::gui
