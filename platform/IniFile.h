// Settings files with the semantics of the Windows profile functions, so that
// settings files written on Windows read the same here: section and key names compared
// without regard to ASCII case, the first matching section and the first
// matching key in it win, the value is the text after the first '=' with
// surrounding white space removed, a missing file has no keys, and writing a
// key keeps every other line of the file as it was. Plain C++, no Qt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }

  // The value, or `fallback` when the section or key is missing. A present
  // key with an empty value gives "".
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value as a decimal (optionally signed) or "0x"/"$" hexadecimal
  // integer; `fallback` when missing or not a number.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // An integer value other than 0 is true; `fallback` when missing or not a
  // number.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

  // Sets the key in the first matching section (replacing the first matching
  // key line, or adding one after the section's last key), adding the section
  // at the end when there is none. Every other line is kept byte for byte.
  // The file is replaced whole (temporary file and rename). False when it
  // cannot be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  // Removes the first matching key line of the first matching section; true when the key
  // is gone afterwards (also when it was never there and nothing had to be written).
  bool DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;  // without the line end
    std::string end;   // "\n", "\r\n" or "" (last line without one)
  };
  std::vector<Line> Load() const;
  // Replaces the file with `lines` (keeping a byte order mark it had); false on failure.
  bool Save(const std::vector<Line>& lines) const;
  // Index of the first line of the first matching section's header, or -1.
  static long FindSection(const std::vector<Line>& lines, std::string_view section);
  // Index of the matching key line inside the section starting at `header`,
  // or -1; `last` receives the index of the section's last key line (or the
  // header when it has none).
  static long FindKey(const std::vector<Line>& lines, long header, std::string_view key,
                      long* last);

  std::filesystem::path path_;
};

}  // namespace lumora
