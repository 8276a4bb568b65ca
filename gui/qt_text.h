// Text between the program's UTF-8 strings and Qt's strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kestrel::gui {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

}  // namespace kestrel::gui
