/*
 * Installs a debug sink that forwards each line to Qt's lumora category.
 */
#include "platform/qt/QtDebugLog.h"

#include <QString>

#include "platform/DebugLog.h"

Q_LOGGING_CATEGORY(lumoraLog, "lumora")

namespace lumora {

void RouteDebugLogToQt() {
  SetDebugSink([](std::string_view line) {
    // noquote keeps the line unquoted.
    qCInfo(lumoraLog).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
  });
}

}  // namespace lumora
