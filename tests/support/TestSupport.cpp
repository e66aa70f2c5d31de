/*
 * Shell and file helpers for the tests: commands run through popen with stdout captured in memory
 * and stderr collected in a temporary file, and Quote wraps arguments for a POSIX shell. The peer
 * checks add a test failure only when LUMORA_REQUIRE_PEERS is exactly "1"; otherwise they only
 * report absence. The source and tool paths come from environment variables first and from
 * build-time macros second. TempDir owns a uniquely named folder under the system temporary
 * directory and deletes it with all its contents on destruction.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace lumora::test {

namespace fs = std::filesystem;

// The PYTHONPATH prefix applies only to this one command and lets scripts import modules kept in
// tests/support.
std::string Python() {
  return "PYTHONPATH=" + Quote((SourceDir() / "tests" / "support").string()) + " /usr/bin/python3";
}

// Single quotes stop all shell expansion; an embedded quote closes, escapes and reopens, so it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CommandResult Run(const std::string& commandLine) {
  CommandResult r;
  // mkstemp fills in the XXXXXX and creates the file, giving a unique name; the descriptor is
  // closed because the shell reopens the file for stderr.
  char errName[] = "/tmp/lumora-test-stderr-XXXXXX";
  int fd = mkstemp(errName);
  if (fd < 0) return r;
  close(fd);
  // The parentheses make the redirection cover the whole command line, pipes and && included.
  std::string full = "(" + commandLine + ") 2>" + Quote(errName);
  FILE* p = popen(full.c_str(), "r");
  if (p) {
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // A command ended by a signal reports -1; if popen itself fails, status keeps its initial
    // value.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::ifstream e(errName, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  std::remove(errName);
  return r;
}

bool PeersRequired() {
  const char* v = std::getenv("LUMORA_REQUIRE_PEERS");
  return v && std::string(v) == "1";
}

bool HaveProgram(const std::string& name) {
  const bool have = Run("command -v " + Quote(name) + " >/dev/null").status == 0;
  if (!have && PeersRequired()) ADD_FAILURE() << "peer program missing: " << name;
  return have;
}

fs::path PydicomDataDir() {
  // The static runs python only once per process, while the missing-data failure is still added on
  // each call when peers are required.
  static fs::path dir = [] {
    CommandResult r =
        Run("/usr/bin/python3 -c 'import os, pydicom; "
            "print(os.path.join(os.path.dirname(pydicom.__file__), \"data\"))'");
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (r.status != 0 || s.empty() || !fs::is_directory(s)) return fs::path();
    return fs::path(s);
  }();
  if (dir.empty() && PeersRequired())
    ADD_FAILURE() << "pydicom's test data missing (python3-pydicom)";
  return dir;
}

fs::path PydicomFile(const std::string& name) {
  fs::path root = PydicomDataDir();
  if (root.empty()) return {};
  // Returns the first file of that name met in the recursive walk, or an empty path when pydicom's
  // data is absent or holds no such file.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() == name) return e.path();
  return {};
}

fs::path SourceDir() {
  if (const char* s = std::getenv("LUMORA_SOURCE_DIR")) return s;
  return LUMORA_SOURCE_DIR_PATH;
}

std::string ToolPath() {
  if (const char* s = std::getenv("LUMORA_TOOL")) return s;
  return LUMORA_TOOL_PATH;
}

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false for a name already taken, so up to 100 random names are tried
  // before throwing.
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("lumora-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path UnknownSyntaxFile(const std::filesystem::path& dir) {
  std::vector<std::uint8_t> b = ReadBytes(PydicomFile("MR_small.dcm"));
  const std::string from = "1.2.840.10008.1.2.1", to = kUnknownSyntax;
  // Only the first 400 bytes, or the whole file if it is shorter, are searched for the UID text; a
  // missing pydicom file reads as no bytes and so yields an empty path.
  const auto head = b.begin() + std::ptrdiff_t(std::min<std::size_t>(b.size(), 400));
  const auto at = std::search(b.begin(), head, from.begin(), from.end());
  if (at == head) return {};
  // The new UID text is copied over the old one in place, starting at the match.
  std::copy(to.begin(), to.end(), at);
  const std::filesystem::path out = dir / "unknown_syntax.dcm";
  WriteBytes(out, b);
  return out;
}

}  // namespace lumora::test
