// Routes DebugLog lines to the Qt logging category "lumora" (info level), so
// that QT_LOGGING_RULES and message handlers apply to them.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lumoraLog)

namespace lumora {
void RouteDebugLogToQt();
}  // namespace lumora
