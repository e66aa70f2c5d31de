// The one QApplication of a viewer test program, on the offscreen platform: made on first
// use and deleted before the program's static objects go, which it still uses while it
// shuts down.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace lumora::test {

inline QApplication*& QtAppInstance() {
  static QApplication* app = nullptr;
  return app;
}

class QtAppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete QtAppInstance();
    QtAppInstance() = nullptr;
  }
};

inline const auto* const kQtAppEnvironment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

inline QApplication& QtApp() {
  static int argc = 1;
  static char name[] = "lumora_viewer_test";
  static char* argv[] = {name, nullptr};
  if (!QtAppInstance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QtAppInstance() = new QApplication(argc, argv);
  }
  return *QtAppInstance();
}

}  // namespace lumora::test
