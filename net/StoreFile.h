// What a C-STORE requester needs to know of a file before it proposes a
// presentation context for it: SOP class and instance, transfer syntax, and
// the transfer syntaxes it can go out in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {
class DICOMObject;
}

namespace lumora::dimse {

// The UID an element holds, without its padding; empty when the element is missing.
std::string UIDValue(const DICOMObject& dataSet, std::uint16_t group, std::uint16_t element);

struct StoreFile {
  std::string path;
  std::string sopClass;
  std::string sopInstance;
  std::string transferSyntax;
};

// SOP class, instance and transfer syntax of a file: from its meta group when
// it has one, else from the data set. False, with the reason in `why`, when
// the file cannot be read, lacks the UIDs or is in a syntax this toolkit
// cannot send.
bool InspectFile(const std::string& path, StoreFile& file, std::string& why);

// The transfer syntaxes proposed for a file: its own when the toolkit encodes
// it, and implicit VR little endian when the data set can be re-encoded
// (encapsulated pixel data cannot go out in implicit VR).
std::vector<std::string> SyntaxesFor(const std::string& transferSyntax);

}  // namespace lumora::dimse
