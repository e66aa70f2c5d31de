/*
 * Shows a local HTML file in a text browser that fills the whole window, with web links sent to
 * the desktop's browser.
 */
#include "viewer/dialogs/HelpForm.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "viewer/settings/Texts.h"

namespace lumora {

THelpForm::THelpForm(const QString& page, QWidget* parent) : QDialog(parent) {
  setObjectName("SugoAblak");
  setWindowTitle(QString::fromStdString(LocalText(285, "Súgó")));
  // The dialog deletes itself when closed, so it must be created on the heap and its pointer not
  // used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("SugoLap");
  browser_->setOpenExternalLinks(true);
  browser_->setSource(QUrl::fromLocalFile(page));
  layout->addWidget(browser_);
  resize(720, 640);
}

}  // namespace lumora
