/*
 * Reads and rewrites a settings file made of sections and key lines. Every public call loads the
 * whole file again into a vector of Line, each holding its text and its own line end. FindSection
 * then finds the first matching header and FindKey the first matching key under it. The call
 * either extracts that value or edits the vector and hands it to Save. Save writes all lines to a
 * temporary file beside the target and renames it over the target, so lines that were not touched
 * keep their bytes and line ends. Apart from the path, nothing is kept between calls.
 */
#include "platform/IniFile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/TextUtil.h"

namespace lumora {

namespace {

// Only 'A'..'Z' are lowered, so every other byte, including each byte of a UTF-8 sequence, must
// match exactly; names of different lengths never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" (white space allowed around and inside the brackets): the name.
bool SectionHeader(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  // Text after the first ']' is ignored, so "[Main] ; note" names "Main"; "[]" gives an empty
  // name, and "[Main" with no ']' is no header.
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// "key=value": the key and the value, both trimmed. Comment lines (';' or
// '#' first) and lines without '=' are no keys.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  // A line starting with '[' is never a key, even a malformed one like "[a=b", so FindKey never
  // reads a header as a key.
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  // Only the first '=' splits, so "k=a=b" gives the value "a=b"; "=v" has an empty key and is
  // rejected.
  return !key.empty();
}

// Takes an optional sign, then decimal digits, or hexadecimal digits after "0x"/"0X" or "$". "0x"
// alone is not taken as hex, because it needs more than two characters, so it fails on 'x'; a lone
// sign or a lone "$" fails as empty.
bool ParseInteger(std::string_view text, int& out) {
  text = Trim(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * base + d;
    // Stopping as soon as the magnitude passes UINT_MAX keeps the long long from overflowing.
    // "4294967296" fails here, while "3000000000" gets past this check and is rejected by the
    // decimal range check below.
    if (v > (long long)UINT_MAX) return false;
  }
  // The sign is applied after parsing, so "-0x1" gives -1, which becomes 0xFFFFFFFF as 32 bits and
  // then -1 as an int.
  if (negative) v = -v;
  if (base == 10) {
    // A decimal value must fit an int: "-2147483648" passes and "2147483648" fails.
    if (v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
  } else {
    // Hexadecimal values cover the 32 bits: "$FFFFFFFF" is -1.
    out = static_cast<int>(static_cast<std::uint32_t>(v));
  }
  return true;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

// A missing or unreadable file gives no lines, which reads as a file without sections. Lines split
// on '\n', and a trailing '\r' moves into the line end. Only a file not ending in a newline has a
// last line with end "", and a file ending in "\n" gets no extra empty line.
std::vector<IniFile::Line> IniFile::Load() const {
  std::vector<Line> lines;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t nl = all.find('\n', pos);
    Line l;
    if (nl == std::string::npos) {
      l.text = all.substr(pos);
      pos = all.size();
    } else {
      l.text = all.substr(pos, nl - pos);
      l.end = "\n";
      if (!l.text.empty() && l.text.back() == '\r') {
        l.text.pop_back();
        l.end = "\r\n";
      }
      pos = nl + 1;
    }
    lines.push_back(std::move(l));
  }
  // A UTF-8 byte order mark is no part of the first line's text.
  if (!lines.empty() && lines[0].text.compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].text.erase(0, 3);
  return lines;
}

// The requested name is trimmed before comparing, and the first matching header wins over any
// later one with the same name.
long IniFile::FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionHeader(lines[i].text, name) && SameName(name, Trim(section))) return long(i);
  }
  return -1;
}

long IniFile::FindKey(const std::vector<Line>& lines, long header, std::string_view key,
                      long* last) {
  if (last) *last = header;
  // The walk stops at the next header and skips blank and comment lines without moving `last`. A
  // key added later therefore goes right after the last real key line, ahead of any trailing
  // comments or blank lines. `header` must be a valid index; callers pass only FindSection results
  // that are >= 0.
  for (std::size_t i = std::size_t(header) + 1; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionHeader(lines[i].text, name)) break;
    std::string_view k, v;
    if (!KeyLine(lines[i].text, k, v)) continue;
    if (last) *last = long(i);
    if (SameName(k, Trim(key))) return long(i);
  }
  return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  std::vector<Line> lines = Load();
  long header = FindSection(lines, section);
  if (header < 0) return std::string(fallback);
  long at = FindKey(lines, header, key, nullptr);
  if (at < 0) return std::string(fallback);
  std::string_view k, v;
  // Parses the found line again to get its trimmed value; the line is known to be a key line.
  KeyLine(lines[std::size_t(at)].text, k, v);
  return std::string(v);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  std::vector<Line> lines = Load();
  long header = FindSection(lines, section);
  return header >= 0 && FindKey(lines, header, key, nullptr) >= 0;
}

bool IniFile::HasSection(std::string_view section) const {
  return FindSection(Load(), section) >= 0;
}

// Loads the file twice, once in HasKey and once in ReadString; a value such as "12abc" or "" is
// not a number and gives `fallback`.
int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  if (!HasKey(section, key)) return fallback;
  int v;
  return ParseInteger(ReadString(section, key, ""), v) ? v : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  if (!HasKey(section, key)) return fallback;
  int v;
  // "1", "-1" and "0x10" are true and "0" is false; words such as "true" or "yes" are not numbers
  // and give `fallback`.
  return ParseInteger(ReadString(section, key, ""), v) ? v != 0 : fallback;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::vector<Line> lines = Load();
  // New lines take the file's own line end.
  std::string eol = "\r\n";
  // The first line that has an end decides the end of new lines; when no line has one (an empty
  // file or a single unterminated line), "\n" is used.
  bool any = false;
  for (const Line& l : lines)
    if (!l.end.empty()) {
      eol = l.end;
      any = true;
      break;
    }
  if (!any) eol = "\n";
  // The key and the value are trimmed before writing, since reading trims them anyway.
  const std::string keyLine = std::string(Trim(key)) + "=" + std::string(Trim(value));

  long header = FindSection(lines, section);
  if (header < 0) {
    // Before a new section is appended, an unterminated last line gets an end so the header does
    // not join it, and a blank line separates the section from text above. Example: the file "a=1"
    // with no newline becomes "a=1\n", "\n", "[S]\n", "k=v\n".
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({"", eol});
    lines.push_back({"[" + std::string(Trim(section)) + "]", eol});
    lines.push_back({keyLine, eol});
  } else {
    long last = header;
    long at = FindKey(lines, header, key, &last);
    if (at >= 0) {
      // The key keeps its own spelling; only its value changes.
      std::string_view k, v;
      KeyLine(lines[std::size_t(at)].text, k, v);
      // `k` is the trimmed key, so leading indentation and spaces around '=' are dropped from this
      // line; its line end stays.
      lines[std::size_t(at)].text = std::string(k) + "=" + std::string(Trim(value));
    } else {
      // The line the new key follows must end first, otherwise the two would be written as one
      // line.
      if (lines[std::size_t(last)].end.empty()) lines[std::size_t(last)].end = eol;
      lines.insert(lines.begin() + last + 1, Line{keyLine, eol});
    }
  }

  return Save(lines);
}

bool IniFile::Save(const std::vector<Line>& lines) const {
  std::string bytes;
  // Keep a byte order mark the file had.
  {
    // Load removed the mark from the first line's text, so the file on disk is checked and the
    // mark put back in front; a new file has none.
    std::ifstream in(path_, std::ios::binary);
    char bom[3] = {};
    if (in && in.read(bom, 3) && bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF')
      bytes = "\xEF\xBB\xBF";
  }
  for (const Line& l : lines) bytes += l.text + l.end;

  std::filesystem::path tmp = path_;
  // The temporary file sits in the target's directory with the process id appended, so the rename
  // stays on one file system and two processes do not share a temporary name.
  tmp += ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    // A failed open, write or flush leaves the target untouched; after a failed write or flush the
    // temporary file is removed.
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path_, ec);
  // On a failed rename the temporary file is removed and the target keeps its old contents.
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  std::vector<Line> lines = Load();
  const long header = FindSection(lines, section);
  // A missing section or key already counts as gone: the call returns true without writing.
  const long at = header < 0 ? -1 : FindKey(lines, header, key, nullptr);
  if (at < 0) return true;
  // Only the key line is removed; comments and blank lines around it stay.
  lines.erase(lines.begin() + at);
  return Save(lines);
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  // The value is written in decimal, which ReadInteger reads back; -5 becomes "-5".
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // The value is stored as "1" or "0", which ReadBool reads back as true or false.
  return WriteString(section, key, value ? "1" : "0");
}

}  // namespace lumora
