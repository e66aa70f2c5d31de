// A test suite whose files are made by one fixture script (Python over pydicom, importing
// tests/support/dicom_fixtures.py), in a folder of the suite's own, alongside peer tools run
// in that folder. `Suite` names its script as `static inline const char* const kScript`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumora::test {

template <typename Suite>
class FixtureScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    std::ofstream(*dir_ / "fixtures.py") << Suite::kScript;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Fails the test when a peer tool or pydicom's test files are missing.
  static void RequirePeers(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
      ASSERT_TRUE(HaveProgram(tool)) << tool << " is a test peer and must be installed";
    ASSERT_FALSE(PydicomDataDir().empty()) << "pydicom's test files are needed";
  }

  static std::filesystem::path P(const std::string& name) { return *dir_ / name; }

  // Runs the fixture script over the given command lines.
  static void Fixtures(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    std::ofstream(P("commands.txt")) << all;
    const CommandResult r = test::Run("cd " + Quote(dir_->path().string()) + " && " + Python() +
                                      " fixtures.py < commands.txt");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs a peer's command line in the suite's folder.
  static void Peer(const std::string& command) {
    const CommandResult r = test::Run("cd " + Quote(dir_->path().string()) + " && " + command);
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
  }

  static inline std::unique_ptr<TempDir> dir_;
};

}  // namespace lumora::test
