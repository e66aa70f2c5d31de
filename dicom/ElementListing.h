// Every data element of a file as rows of text, items of sequences right after the sequence
// that holds them, depth first: what the DICOM information dialog lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

class DICOMObject;

struct ElementRow {
  int level = 0;      // 0 for the top data set, 1 inside a sequence's items, and so on
  std::string tag;    // "(0010,0010)" at level 0; "--" x (level - 1) + ">>(gggg,eeee)" deeper
  std::string vr;     // from the dictionary; empty for a tag not in it
  std::string size;   // the value length in bytes, decimal (a sequence's as if written with
                      // defined lengths in the file's encoding)
  std::string value;  // the value as text (see ElementValueText)
  std::string name;   // from the dictionary; empty for a tag not in it
};

struct ElementListing {
  std::vector<ElementRow> rows;
  int deepestLevel = 0;
};

// Appends the rows of `dataSet` (walked in its own order) at `level`.
void ListElements(DICOMObject& dataSet, int level, ElementListing& out, bool explicitVR = true);

// The whole file, group 0002 included. False (and `why` naming the reason) when the file
// cannot be read as DICOM.
bool ListFileElements(const std::string& path, ElementListing& out, std::string& why);

// The value column of one element from its first 255 bytes: by the dictionary's VR, "US"
// and "SS" the first 16-bit word as an unsigned number, "UL" the first 32-bit word unsigned,
// "SL" signed; any other VR, and a tag the dictionary lacks, the bytes as text up to the
// first NUL. Control characters show as '.', so binary values stay on one line. Group
// lengths (gggg,0000) are UL by definition and show their number.
std::string ElementValueText(const std::string& dictionaryVR, std::uint16_t element,
                             const std::uint8_t* data, std::size_t size);

}  // namespace lumora
