#include "gui/window_language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

#include <algorithm>

QString KestrelTr(const char* source, const char* disambiguation) {
  return QCoreApplication::translate(kestrel::gui::kTextContext, source, disambiguation);
}

namespace kestrel::gui {
namespace {

constexpr const char* kCatalogueObject = "kestrelCatalogue";
constexpr const char* kFitterObject = "kestrelTextFitter";
// Space kept between a grown control and its parent's right edge.
constexpr int kEdgeMargin = 4;

// Fits the texts of every window as it is first shown (and the forms' texts
// that change later, at their next show).
class TextFitter : public QObject {
 public:
  explicit TextFitter(QObject* parent) : QObject(parent) { setObjectName(kFitterObject); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow()) FitTextsToControls(*widget);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int TextWidthNeeded(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull()) return 0;
    return label->sizeHint().width();
  }
  if (auto* button = qobject_cast<QPushButton*>(&control)) {
    // The text and the button's margins and frame, without the least width
    // that styles give every button.
    if (button->text().isEmpty()) return 0;
    QString shown = button->text();
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QStyle* style = button->style();
    return button->fontMetrics().horizontalAdvance(shown) +
           2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
  }
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    if (button->text().isEmpty()) return 0;
    return button->sizeHint().width();
  }
  if (auto* group = qobject_cast<QGroupBox*>(&control)) {
    if (group->title().isEmpty()) return 0;
    // The title with the frame's indent on both sides.
    return group->fontMetrics().horizontalAdvance(group->title()) + 2 * group->fontMetrics().height();
  }
  return 0;
}

void FitTextsToControls(QWidget& window) {
  for (QWidget* control : window.findChildren<QWidget*>()) {
    QWidget* parent = control->parentWidget();
    // Controls that a layout places are sized by it.
    if (parent == nullptr || parent->layout() != nullptr || control->isWindow()) continue;
    const int needed = TextWidthNeeded(*control);
    if (needed <= control->width()) continue;
    // As far as the parent's edge or the next control to the right on the same line.
    int right = parent->width() - kEdgeMargin;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == control || sibling->isWindow() || sibling->isHidden()) continue;
      const QRect g = sibling->geometry();
      const bool sameLine = g.top() < control->geometry().bottom() && g.bottom() > control->geometry().top();
      if (sameLine && g.left() >= control->geometry().right()) right = std::min(right, g.left() - 1);
    }
    const int room = right - control->x();
    const int width = std::min(needed, std::max(room, control->width()));
    if (width > control->width()) control->resize(width, control->height());
  }
}

bool UseLanguage(QApplication& application, platform::Language language) {
  UseJapaneseAgain(application);
  if (language == platform::Language::Japanese) return true;
  auto* catalogue = new QTranslator(&application);
  catalogue->setObjectName(kCatalogueObject);
  if (!catalogue->load(QStringLiteral(":/i18n/kestrel_en.qm"))) {
    delete catalogue;
    return false;
  }
  QCoreApplication::installTranslator(catalogue);
  application.installEventFilter(new TextFitter(&application));
  return true;
}

void UseJapaneseAgain(QApplication& application) {
  for (auto* catalogue : application.findChildren<QTranslator*>(kCatalogueObject, Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(catalogue);
    delete catalogue;
  }
  for (auto* fitter : application.findChildren<QObject*>(kFitterObject, Qt::FindDirectChildrenOnly)) {
    application.removeEventFilter(fitter);
    delete fitter;
  }
}

platform::Language WindowLanguage() {
  // The caption of every error box is in the catalogue: when it reads
  // otherwise than written, a catalogue is installed.
  return KestrelTr("エラー") == QStringLiteral("エラー") ? platform::Language::Japanese
                                                          : platform::Language::English;
}

}  // namespace kestrel::gui
