/*
 * Keeps at most one translator for Qt's own texts installed, held in a function-local static. Each
 * call to UseQtTranslations first removes the translator it installed before.
 */
#include "viewer/window/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "platform/DebugLog.h"
#include "viewer/settings/Texts.h"

namespace lumora {

namespace {
std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}
}  // namespace

QString QtTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool UseQtTranslations(int language) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Any language other than Hungarian keeps Qt's built-in English, with no translator installed.
  if (language != kLanguageHungarian) return true;
  auto translator = std::make_unique<QTranslator>();
  // On a failed load the new translator is destroyed. The previous one is already removed, so Qt
  // falls back to English.
  if (!translator->load("qtbase_hu", QtTranslationsFolder())) {
    DebugLogf("Qt's Hungarian translation not found in %s",
              QtTranslationsFolder().toStdString().c_str());
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  // The static takes ownership after installing, which keeps the translator alive for as long as
  // it is installed.
  installed = std::move(translator);
  return true;
}

}  // namespace lumora
