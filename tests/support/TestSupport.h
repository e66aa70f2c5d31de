// Helpers shared by the tests: locating real test data, running peer tools,
// temporary folders and whole-file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// True in the AddressSanitizer build, whose quarantine keeps freed memory resident: bounds
// on resident size are checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Folder of pydicom's bundled test files (asked of Debian's python3), or empty.
std::filesystem::path PydicomDataDir();
// A file of that folder by name (searched recursively), or empty when absent.
std::filesystem::path PydicomFile(const std::string& name);
std::filesystem::path SourceDir();
std::string ToolPath();  // lumora-tool built beside the tests

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command could not run
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a shell command line; stdout and stderr captured separately.
CommandResult Run(const std::string& commandLine);
// False when the program is not on the PATH; with LUMORA_REQUIRE_PEERS=1 (as ./test.sh
// runs) a missing peer also fails the test that asked, so a run cannot pass by skipping.
bool HaveProgram(const std::string& name);
bool PeersRequired();
std::string Quote(const std::string& s);
// Debian's python3 (the one that sees pydicom and NumPy) as a command line, with the shared
// fixture module tests/support/dicom_fixtures.py importable.
std::string Python();

// A fresh folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p);
void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

// pydicom's MR_small.dcm under the transfer syntax UID kUnknownSyntax, which no one defines
// (as long as the real one, so the meta group stays intact), written into `dir`; its path.
inline constexpr const char* kUnknownSyntax = "1.2.840.99999.1.2.1";
std::filesystem::path UnknownSyntaxFile(const std::filesystem::path& dir);

}  // namespace lumora::test
