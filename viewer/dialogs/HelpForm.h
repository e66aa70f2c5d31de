// "Súgó": the help page in a window of its own, so that help needs no web browser on the
// machine (a patient's laptop often has none set up for local files).
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace lumora {

class THelpForm : public QDialog {
  Q_OBJECT
 public:
  // Shows `page` (an HTML file); links to other pages of the same folder open in the window,
  // links to the web in the desktop's browser.
  explicit THelpForm(const QString& page, QWidget* parent = nullptr);

  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

}  // namespace lumora
