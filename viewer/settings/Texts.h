// The interface texts in the two languages, and the current interface language.
#pragma once

#include <string>
#include <vector>

namespace lumora {

struct TextEntry {
  int number;
  const char* hungarian;
  const char* english;
};

constexpr int kLanguageHungarian = 1038;
constexpr int kLanguageEnglish = 1033;

const std::vector<TextEntry>& TextTable();

// The process-wide interface language; any other code than the two finds no entries.
int InterfaceLanguage();
void SetInterfaceLanguage(int code);
// The language of the system locale: 1038, 1033, or 0 for any other.
int SystemLanguage();

// The entry of `number` in the interface language, or `fallback` when there is none.
std::string LocalText(int number, const std::string& fallback);
// The number of the entry with this Hungarian text, or 0.
int TextNumberOfHungarian(const std::string& hungarian);

}  // namespace lumora
