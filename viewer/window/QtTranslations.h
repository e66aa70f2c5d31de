// Qt's own texts (dialog buttons, file dialogs, message boxes) in the interface language:
// Hungarian through Qt's translation of its base module, English as Qt writes it.
#pragma once

#include <QString>

namespace lumora {

// Installs or removes the translator for `language` (1038 Hungarian, 1033 English); false
// when Hungarian was asked for and Qt's Hungarian translation is not on this system.
bool UseQtTranslations(int language);
// The folder the translation is looked for in.
QString QtTranslationsFolder();

}  // namespace lumora
