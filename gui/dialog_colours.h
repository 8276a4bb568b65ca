// The program's own windows: a light grey background and black text on
// static controls and buttons; edits and lists keep the style's colours.
#pragma once

#include <QColor>
#include <QWidget>

namespace kestrel::gui {

inline const QColor kDialogGrey(192, 192, 192);

void ApplyDialogColours(QWidget& window);

// The fonts the forms ask for ("ＭＳ ゴシック", "ＭＳ Ｐゴシック") come from the
// installed Japanese Gothic faces.
void InstallFontSubstitutes();

// Whether any installed font draws Japanese text. Without one every text
// of the windows would show as empty boxes.
bool JapaneseFontInstalled();

// What the program says, in English (the one script every font draws),
// when no Japanese font is installed.
inline constexpr const char* kNoJapaneseFontMessage =
    "No Japanese font is installed, so the texts of KESTREL's windows would show as empty boxes.\n"
    "Install one, for example with: sudo apt install fonts-ipafont-gothic\n"
    "(or fonts-noto-cjk), then start KESTREL again.";

// What every run of the windows needs once the application exists: the
// font substitutes and the program's built-in pictures (the icon).
void PrepareApplication();

}  // namespace kestrel::gui
