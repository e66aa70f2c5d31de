#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace lumora::test {

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string JsonLine(const std::filesystem::path& dir, const ImageSpec& s) {
  std::ostringstream o;
  o << "{\"file\": " << JsonString((dir / s.file).string()) << ", \"rows\": " << s.rows
    << ", \"columns\": " << s.columns << ", \"frames\": " << s.frames << ", \"bits\": " << s.bits
    << ", \"signed\": " << (s.isSigned ? 1 : 0) << ", \"pixels\": " << JsonString(s.pixels)
    << ", \"attributes\": [";
  for (std::size_t i = 0; i < s.attributes.size(); ++i)
    o << (i ? ", [" : "[") << JsonString(s.attributes[i].first) << ", "
      << JsonString(s.attributes[i].second) << "]";
  o << "]}\n";
  return o.str();
}

}  // namespace

bool WriteImages(const std::filesystem::path& dir, const std::vector<ImageSpec>& images) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path table = dir / "images.jsonl";
  {
    std::ofstream out(table, std::ios::binary);
    for (const ImageSpec& s : images) out << JsonLine(dir, s);
  }
  const CommandResult r =
      Run(Python() + " " + Quote((SourceDir() / "tests" / "support" / "write_images.py").string()) +
          " < " + Quote(table.string()));
  std::filesystem::remove(table);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0;
}

}  // namespace lumora::test
