/*
 * Looks up interface texts by number in the process-wide language, and numbers by Hungarian text.
 * Both lookups go through maps built once from TextTable on first use.
 */
#include "viewer/settings/Texts.h"

#include <QLocale>
#include <unordered_map>

namespace lumora {

namespace {
int language = kLanguageHungarian;

const TextEntry* Find(int number) {
  static const std::unordered_map<int, const TextEntry*> byNumber = [] {
    std::unordered_map<int, const TextEntry*> m;
    // emplace keeps the first entry when numbers repeat.
    for (const TextEntry& e : TextTable()) m.emplace(e.number, &e);
    return m;
  }();
  const auto it = byNumber.find(number);
  return it == byNumber.end() ? nullptr : it->second;
}
}  // namespace

int InterfaceLanguage() {
  return language;
}
void SetInterfaceLanguage(int code) {
  language = code;
}

int SystemLanguage() {
  switch (QLocale::system().language()) {
    case QLocale::Hungarian:
      return kLanguageHungarian;
    case QLocale::English:
      return kLanguageEnglish;
    default:
      // 0 matches neither language code, so LocalText then returns the fallback for every number.
      return 0;
  }
}

std::string LocalText(int number, const std::string& fallback) {
  const TextEntry* e = Find(number);
  if (!e) return fallback;
  if (language == kLanguageHungarian) return e->hungarian;
  if (language == kLanguageEnglish) return e->english;
  return fallback;
}

int TextNumberOfHungarian(const std::string& hungarian) {
  // The first entry wins when several share a text.
  static const std::unordered_map<std::string, int> byText = [] {
    std::unordered_map<std::string, int> m;
    for (const TextEntry& e : TextTable()) m.emplace(e.hungarian, e.number);
    return m;
  }();
  const auto it = byText.find(hungarian);
  // 0 also stands for a text that is not in the table.
  return it == byText.end() ? 0 : it->second;
}

}  // namespace lumora
