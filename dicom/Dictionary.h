// Compiled-in data dictionary of the standard's public attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

struct DictEntry {
  std::uint16_t group;
  std::uint16_t element;
  char vr[3];        // two VR characters and a NUL; empty for item and delimiter tags
  const char* name;  // attribute name ("retired" for the few retired rows kept)
};

// The record for a tag, or nullptr. (FFFF,FFFF) finds the end record.
const DictEntry* LookupTag(std::uint16_t group, std::uint16_t element);

// The keyword of a record, made of its name as the standard makes keywords:
// "Patient's Name" is PatientName, "Modalities in Study" ModalitiesInStudy.
std::string KeywordOf(const DictEntry& entry);
// The record of a keyword (letters compared without case), or nullptr;
// retired records have no keyword.
const DictEntry* LookupKeyword(std::string_view keyword);

// All records in tag order, the end record last.
const DictEntry* DictionaryBegin();
std::size_t DictionarySize();  // without the end record

// The name of a storage SOP class, or the UID itself.
std::string_view SopClassName(std::string_view uid);

}  // namespace lumora
