// platform/IniFile: Windows profile semantics for the settings files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

// Reads the whole file in binary mode, so the exact bytes come back and CRLF line ends can be
// compared one for one.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes in binary mode so "\r\n" and "\n" reach the file unchanged, letting each test choose the
// line-end style the writer must keep.
void Put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// path_ is declared after dir_ because members are initialised in declaration order, and path_ is
// built from dir_; each test gets a fresh folder.
class Ini : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "lumora.ini";
};

// With no file on disk every Read call returns the caller's default, and no section exists.
TEST_F(Ini, MissingFileHasNoKeys) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Dicom", "LOCALAE", "LUMORA"), "LUMORA");
  EXPECT_EQ(ini.ReadInteger("Display", "IconSize", 128), 128);
  EXPECT_TRUE(ini.ReadBool("Display", "ColorDisp", true));
  EXPECT_FALSE(ini.HasSection("Dicom"));
}

// "DICOM"/"localae" find [Dicom] and LOCALAE; the spaces and the tab around values are trimmed,
// while the inner space of "STATION 1" stays, and JPEG=0 reads as integer 0 and bool false.
TEST_F(Ini, NamesAreCaseInsensitiveAndValuesTrimmed) {
  Put(path_, "[Dicom]\nLOCALAE =  STATION 1  \nJPEG=0\n[display]\niconsize=\t64\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("DICOM", "localae", "x"), "STATION 1");
  EXPECT_EQ(ini.ReadString("dicom", "LocalAE", "x"), "STATION 1");
  EXPECT_EQ(ini.ReadInteger("Display", "IconSize", 128), 64);
  EXPECT_EQ(ini.ReadInteger("Dicom", "JPEG", 1), 0);
  EXPECT_FALSE(ini.ReadBool("Dicom", "JPEG", true));
}

// Only the first '=' splits the line, so LastDir gets "c:\a=b\c"; the empty value is not a number,
// so ReadInteger falls back to 7.
TEST_F(Ini, TheTextAfterTheFirstEqualsSignIsTheValue) {
  Put(path_, "[Path]\nLastDir=c:\\a=b\\c\nEmpty=\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Path", "LastDir", ""), "c:\\a=b\\c");
  // A present key with no value is "", not the default.
  EXPECT_EQ(ini.ReadString("Path", "Empty", "default"), "");
  EXPECT_EQ(ini.ReadInteger("Path", "Empty", 7), 7);
}

// Of the two LOCALAE lines the first one wins; the later [DICOM] is a second section of the same
// name, so its JPEG=5 is never read and the default 1 comes back.
TEST_F(Ini, FirstMatchWins) {
  Put(path_,
      "[Dicom]\nLOCALAE=FIRST\nLOCALAE=SECOND\n[Other]\nX=1\n[DICOM]\nLOCALAE=THIRD\nJPEG=5\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Dicom", "LOCALAE", ""), "FIRST");
  // Only the first section of a name is searched.
  EXPECT_EQ(ini.ReadInteger("Dicom", "JPEG", 1), 1);
}

// Lines starting with ';' are comments, so "; LOCALAE" is no key; the leading mark and CRLF ends
// are stripped, spaces inside and around the brackets of "[ Display ]" are ignored, and "0x40" is
// read as hex, giving 64.
TEST_F(Ini, CommentsCRLFAndByteOrderMark) {
  Put(path_,
      "\xEF\xBB\xBF[Dicom]\r\n; LOCALAE=COMMENTED\r\nLOCALAE=REAL\r\n  [ Display ]  "
      "\r\nIconSize=0x40\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Dicom", "LOCALAE", ""), "REAL");
  EXPECT_EQ(ini.ReadString("Dicom", "; LOCALAE", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Display", "IconSize", 0), 64);
}

// "$ff" is hex for 255 and " 7 " is trimmed to 7; trailing text in "12abc" rejects the whole value
// (default 5), as does the too-large 99999999999 (default 3).
TEST_F(Ini, IntegerForms) {
  Put(path_, "[N]\na=-12\nb=$ff\nc=12abc\nd= 7 \ne=99999999999\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("N", "a", 0), -12);
  EXPECT_EQ(ini.ReadInteger("N", "b", 0), 255);
  EXPECT_EQ(ini.ReadInteger("N", "c", 5), 5);
  EXPECT_EQ(ini.ReadInteger("N", "d", 0), 7);
  EXPECT_EQ(ini.ReadInteger("N", "e", 3), 3);
}

// Rewriting a present key replaces only its line, as "LocalAE=NEW": the file's spelling of the key
// and its CRLF stay, while the indentation, the spaces and the "; note" go.
TEST_F(Ini, WritingAKeyKeepsEveryOtherLine) {
  const std::string before =
      "; Lumora settings\r\n[Path]\r\nLastDir = c:\\\r\n\r\n[Dicom]\r\n  LocalAE = OLD ; "
      "note\r\nJPEG=1\r\n\r\n[Display]\r\nIconSize=128";
  Put(path_, before);
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("DICOM", "LOCALAE", "NEW"));
  EXPECT_EQ(Slurp(path_),
            "; Lumora settings\r\n[Path]\r\nLastDir = "
            "c:\\\r\n\r\n[Dicom]\r\nLocalAE=NEW\r\nJPEG=1\r\n\r\n[Display]\r\nIconSize=128");
  // A new key goes after the section's last key.
  ASSERT_TRUE(ini.WriteInteger("Dicom", "ListenPort", 104));
  // ListenPort lands after JPEG=1, before the blank line that separates sections, and it ends in
  // CRLF like its neighbours.
  EXPECT_EQ(Slurp(path_),
            "; Lumora settings\r\n[Path]\r\nLastDir = "
            "c:\\\r\n\r\n[Dicom]\r\nLocalAE=NEW\r\nJPEG=1\r\nListenPort=104\r\n\r\n[Display]"
            "\r\nIconSize=128");
  // A key in the last section without a final line end.
  ASSERT_TRUE(ini.WriteBool("Display", "ColorDisp", false));
  // The last line had no line end, so one is added before the new key, and the new line gets its
  // own.
  EXPECT_EQ(Slurp(path_),
            "; Lumora settings\r\n[Path]\r\nLastDir = "
            "c:\\\r\n\r\n[Dicom]\r\nLocalAE=NEW\r\nJPEG=1\r\nListenPort=104\r\n\r\n[Display]"
            "\r\nIconSize=128\r\nColorDisp=0\r\n");
  // The same object reads back every value it has written.
  EXPECT_EQ(ini.ReadString("Dicom", "LOCALAE", ""), "NEW");
  EXPECT_EQ(ini.ReadInteger("Dicom", "ListenPort", 0), 104);
  EXPECT_FALSE(ini.ReadBool("Display", "ColorDisp", true));
}

// With no file at all, the first write creates one with "\n" line ends; a new section is appended
// after a blank line.
TEST_F(Ini, WritingANewSectionAndANewFile) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("Dicom", "LOCALAE", "FRESH"));
  EXPECT_EQ(Slurp(path_), "[Dicom]\nLOCALAE=FRESH\n");
  ASSERT_TRUE(ini.WriteString("Path", "LastDir", "/home"));
  EXPECT_EQ(Slurp(path_), "[Dicom]\nLOCALAE=FRESH\n\n[Path]\nLastDir=/home\n");
  // A section that exists with no keys gets its key right after the header.
  Put(path_, "[Empty]\n[Next]\nA=1\n");
  // The file was replaced behind the object's back, yet the write lands in it as it is now on
  // disk.
  ASSERT_TRUE(ini.WriteString("Empty", "K", "V"));
  EXPECT_EQ(Slurp(path_), "[Empty]\nK=V\n[Next]\nA=1\n");
}

// Missing parent folders are not created, so the write reports false.
TEST_F(Ini, WritingIntoAMissingFolderFails) {
  IniFile ini(dir_ / "no" / "such" / "lumora.ini");
  EXPECT_FALSE(ini.WriteString("Dicom", "LOCALAE", "X"));
}

// Deleting removes only the first matching key line of the first matching section; a key
// that is not there changes nothing and still counts as gone.
TEST_F(Ini, DeletingAKeyKeepsEveryOtherLine) {
  // "Windows" and "windows" both match "WINDOWS", but only the first loses its "1" line; the CRLF
  // ends and the missing final line end stay as they were.
  Put(path_, "[Windows]\r\nNumber=2\r\n0=A\r\n1=B\r\n[windows]\r\n1=C\r\n[Other]\r\n1=D");
  IniFile ini(path_);
  ASSERT_TRUE(ini.DeleteKey("WINDOWS", "1"));
  EXPECT_EQ(Slurp(path_), "[Windows]\r\nNumber=2\r\n0=A\r\n[windows]\r\n1=C\r\n[Other]\r\n1=D");
  // The timestamp proves that deleting absent keys or sections leaves the file unwritten.
  const auto stamp = std::filesystem::last_write_time(path_);
  EXPECT_TRUE(ini.DeleteKey("Windows", "7"));
  EXPECT_TRUE(ini.DeleteKey("Missing", "1"));
  EXPECT_EQ(std::filesystem::last_write_time(path_), stamp);
  // Deleting from a file that does not exist reports true and creates no file.
  EXPECT_TRUE(IniFile(dir_ / "none.ini").DeleteKey("Windows", "0"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.ini"));
}

}  // namespace
}  // namespace lumora
