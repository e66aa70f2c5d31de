// Controls keep the number of their interface text in a property, so that switching the
// language reads the number back, never the text shown (several numbers share one
// Hungarian text with different English ones).
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "viewer/settings/Texts.h"

namespace lumora {

inline constexpr char kTextNumberProperty[] = "textNumber";
inline constexpr char kHintNumberProperty[] = "hintNumber";

// Text `number` in the interface language; Hungarian for a language the table lacks.
inline QString NumberedText(int number) {
  const char* hungarian = "";
  for (const TextEntry& e : TextTable())
    if (e.number == number) hungarian = e.hungarian;
  return QString::fromStdString(LocalText(number, hungarian));
}

// The hint of `w` is text `number` in the current language, and follows the language.
inline void SetHintNumber(QWidget* w, int number) {
  w->setProperty(kHintNumberProperty, number);
  w->setToolTip(NumberedText(number));
}

// The caption (menu entry, menu title, group box title) of `o` follows text `number`.
inline void SetTextNumber(QObject* o, int number) {
  o->setProperty(kTextNumberProperty, number);
}

}  // namespace lumora
