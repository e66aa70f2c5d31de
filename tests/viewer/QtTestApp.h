// The one QApplication of a viewer test program, on the offscreen platform: made on first
// use and deleted before the program's static objects go, which it still uses while it
// shuts down. And the fixture of a test that opens a real main window over real files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "dicom/Counters.h"
#include "support/TestSupport.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/MainForm.h"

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

inline const auto* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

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

// A main window with its own catalogue and settings folder; the settings folder and the
// interface language are put back afterwards.
class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtApp();
    SetSettingsFolder(settings_.path());
  }
  void TearDown() override {
    form_.reset();
    dm_.reset();
    SetSettingsFolder({});
    SetInterfaceLanguage(kLanguageHungarian);
  }
  // Shows a new window (of `size` when given, on tab `tab`), loads `files` into it and
  // pages to `page`.
  TMainForm& OpenWindow(const std::vector<std::string>& files, QSize size = {},
                        int tab = TImageForm::kMosaicTab, NavigateKind page = kRefresh) {
    // A window never outlives its catalogue: the old window goes first.
    form_.reset();
    dm_ = std::make_unique<TDM>();
    form_ = std::make_unique<TMainForm>(*dm_);
    if (size.isValid()) form_->resize(size);
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->ImagePages()->setCurrentIndex(tab);
    QApplication::processEvents();
    form_->LoadFiles(files, nullptr);
    form_->Navigate(page);
    return *form_;
  }

  TempDir settings_, images_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace lumora::test
