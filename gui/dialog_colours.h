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

// What every run of the windows needs once the application exists: the
// font substitutes and the program's built-in pictures (the icon).
void PrepareApplication();

}  // namespace kestrel::gui
