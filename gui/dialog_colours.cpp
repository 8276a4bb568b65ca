#include "gui/dialog_colours.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPalette>

// The resources live in the windows' library; a program linking it
// statically registers them by name.
static void RegisterProgramResources() { Q_INIT_RESOURCE(kestrel); }

namespace kestrel::gui {

void PrepareApplication() {
  InstallFontSubstitutes();
  RegisterProgramResources();
}

void ApplyDialogColours(QWidget& window) {
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, kDialogGrey);
  palette.setColor(QPalette::Button, kDialogGrey);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  // Disabled controls keep the system's grey text, so that they look disabled.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  // Edits and lists keep the application's colours for their text areas.
  const QPalette standard = QPalette();
  for (QLineEdit* edit : window.findChildren<QLineEdit*>()) edit->setPalette(standard);
  for (QAbstractItemView* list : window.findChildren<QAbstractItemView*>()) list->setPalette(standard);
}

bool JapaneseFontInstalled() { return !QFontDatabase::families(QFontDatabase::Japanese).isEmpty(); }

void InstallFontSubstitutes() {
  const QStringList gothic = {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"};
  const QStringList proportional = {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic",
                                    "TakaoPGothic"};
  QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), gothic);
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), proportional);
}

}  // namespace kestrel::gui
