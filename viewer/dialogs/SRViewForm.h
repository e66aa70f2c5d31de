// "DICOM 3.0 lelet": the loaded structured reports one at a time as formatted text, with
// paging between them, closing one or all, printing, and links that bring the images a
// report cites forward in the viewer.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPrinter;
class QTextBrowser;
class QToolButton;

namespace lumora {

class TDM;

class TSRViewForm : public QDialog {
  Q_OBJECT
 public:
  // Called with the SOP Instance UID of a clicked link.
  using ImageActivator = std::function<void(const std::string& instanceUid)>;

  explicit TSRViewForm(TDM& dm, QWidget* parent = nullptr);
  ~TSRViewForm() override;

  void SetImageActivator(ImageActivator activator) { activator_ = std::move(activator); }
  // Captions in the interface language, then the current report; shown modally.
  int ShowReports();
  // Rebuilds the text of the current report row (none: counter "0/0", empty text).
  void RenderReport();
  // The text printed as the document "DICOM 3.0 Lelet" (nothing without a report).
  bool PrintTo(QPrinter& printer);
  // A link target of the text: what a click on it does.
  void LinkClicked(const QString& href);

  // Buttons, left to right.
  void CloseAllClick();
  void CloseCurrentClick();
  void PrintClick();
  void FirstClick();
  void PriorClick();
  void NextClick();
  void LastClick();

  QTextBrowser* Text() const { return text_; }
  QLabel* Counter() const { return counter_; }

 private:
  void ApplyCaptions();
  void ShowRowLabels();

  TDM& dm_;
  ImageActivator activator_;
  int listener_ = -1;
  bool busy_ = false;  // closing: the table's change notices wait for the end
  QTextBrowser* text_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel *nameLabel_ = nullptr, *tajLabel_ = nullptr, *birthLabel_ = nullptr, *dateLabel_ = nullptr;
  QLabel *name_ = nullptr, *taj_ = nullptr, *birth_ = nullptr, *date_ = nullptr;
  QToolButton *closeAll_ = nullptr, *close_ = nullptr, *print_ = nullptr, *first_ = nullptr,
              *prior_ = nullptr, *next_ = nullptr, *last_ = nullptr;
};

}  // namespace lumora
