/*
 * Lists every element of a DICOM file in a five-column, read-only grid and copies cells or the
 * whole listing to the clipboard. Fill reads the file with ListFileElements and hands the listing
 * to Model, which the grid asks for cell text as it paints. Each move of the current cell copies
 * that cell's text into a hidden line edit. The grid's event filter sends Ctrl+C from that line
 * edit to the clipboard and Ctrl+P to CopyWholeList. ShowImageInformation picks this dialog or the
 * file information dialog by the image's kind.
 */
#include "viewer/dialogs/DcmInfoForm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "dicom/ElementListing.h"
#include "image/DibAvi.h"
#include "image/DibBase.h"
#include "viewer/dialogs/FileInfoForm.h"

namespace lumora {

namespace {

struct Column {
  const char* title;
  int width;
};
// Titles and starting pixel widths in grid order; the index must match the field order in Cell
// (tag, VR, size, value, name) and headerData's section.
constexpr Column kColumns[] = {
    {"Group, Elem", 70}, {"Type", 48}, {"Size", 57}, {"Value", 400}, {"Field Name", 281}};
constexpr int kPrintedValue = 64;  // characters of a value in the copied list

QString Text(const std::string& s) {
  // Values are bytes as stored: UTF-8 when they are, else read as Latin-1.
  const QString utf8 = QString::fromUtf8(s);
  // Bytes that are not valid UTF-8 decode with replacement characters, so finding one switches to
  // Latin-1, which turns each byte into one character.
  return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(s) : utf8;
}

}  // namespace

// The rows of the listing, read by the grid as it paints: a file of tens of thousands of
// elements opens without making a cell object for each.
class TDcmInfoForm::Model : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void Set(ElementListing listing) {
    beginResetModel();
    listing_ = std::move(listing);
    endResetModel();
  }
  int DeepestLevel() const { return listing_.deepestLevel; }
  // One row more than the listing holds: that row lies past the rows vector, so Cell returns an
  // empty string for each of its columns; 120 elements give 121 rows.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(listing_.rows.size()) + 1;
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 5;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Only display text is supplied; every other role gets an empty QVariant and the view's
    // defaults.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Cell(index.row(), index.column());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal || section < 0 || section >= 5) return {};
    return QString(kColumns[section].title);
  }
  QString Cell(int row, int column) const {
    // Rejects the trailing empty row and the -1 row or column of an invalid index with an empty
    // QString.
    if (row < 0 || std::size_t(row) >= listing_.rows.size() || column < 0 || column >= 5) return {};
    const ElementRow& e = listing_.rows[std::size_t(row)];
    // Field pointers in column order, so the column number picks the field directly; this order
    // must stay in step with kColumns.
    const std::string* cells[] = {&e.tag, &e.vr, &e.size, &e.value, &e.name};
    return Text(*cells[column]);
  }

 private:
  ElementListing listing_;
};

TDcmInfoForm::TDcmInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("DcmInfoForm");
  setWindowTitle("DICOM Info");
  QFont f("System");
  f.setPixelSize(11);
  setFont(f);
  resize(882, 594);
  grid_ = new QTableView(this);
  grid_->setObjectName("StringGrid");
  model_ = new Model(this);
  grid_->setModel(model_);
  // Column 0 gets its final width in Fill, once the nesting depth is known.
  for (int c = 0; c < 5; ++c) grid_->setColumnWidth(c, kColumns[c].width);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(16);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The filter lets eventFilter see Ctrl+C and Ctrl+P before the table's own key handling.
  grid_->installEventFilter(this);
  carrier_ = new QLineEdit(this);
  carrier_->hide();
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // The carrier keeps the text of the last current cell, so Ctrl+C copies it even after
            // the selection is cleared.
            carrier_->setText(model_->Cell(current.row(), current.column()));
          });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
}

bool TDcmInfoForm::Fill(const std::string& path) {
  ElementListing listing;
  std::string why;
  // On failure the reason in why is dropped and the grid keeps what it showed before.
  if (!ListFileElements(path, listing, why)) return false;
  const int deepest = listing.deepestLevel;
  model_->Set(std::move(listing));  // the grid always ends with one empty row
  // Column 0 widens by 14 pixels per nesting level: a deepest level of 2 gives 84 + 28 = 112
  // pixels, against the constructor's 70.
  grid_->setColumnWidth(0, 84 + 14 * deepest);
  return true;
}

QString TDcmInfoForm::CellText(int row, int column) const {
  return model_->Cell(row, column);
}
int TDcmInfoForm::RowCount() const {
  return model_->rowCount();
}

QString TDcmInfoForm::CellCarrierText() const {
  return carrier_->text();
}

// Two passes: the first measures the longest tag and the longest value (titles included) to place
// the tab stops, and the second builds one line per row, with each cell followed by a space and a
// tab.
void TDcmInfoForm::CopyWholeList() {
  const int rows = model_->rowCount();
  auto cell = [this](int r, int c) { return model_->Cell(r, c); };
  qsizetype longestTag = QString(kColumns[0].title).size();
  qsizetype longestValue = QString(kColumns[3].title).size();
  for (int r = 0; r < rows; ++r) {
    longestTag = std::max(longestTag, cell(r, 0).size());
    // The value is capped at kPrintedValue here as at its left() below, so a long value cannot
    // push the last stop far out.
    longestValue = std::max(longestValue, std::min<qsizetype>(cell(r, 3).size(), kPrintedValue));
  }
  QStringList lines;
  QString titles;
  for (const Column& c : kColumns) titles += QString(c.title) + " \t";
  lines << titles << QString();
  for (int r = 0; r < rows; ++r) {
    QString line;
    for (int c = 0; c < 5; ++c)
      line += (c == 3 ? cell(r, c).left(kPrintedValue) : cell(r, c)) + " \t";
    lines << line;
  }
  // Rich text: the lines indented, tab stops after the tag, type, size and value columns.
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextBlockFormat block;
  block.setTextIndent(2);
  block.setLeftMargin(4);
  // The stops allow about 6 pixels per character, with 30 fixed pixels each for type and size; a
  // longest tag of 11 and value of 20 put the stops at 66, 96, 126 and 246.
  const qreal stops[] = {qreal(6 * longestTag), qreal(6 * longestTag + 30),
                         qreal(6 * longestTag + 60), qreal(6 * longestTag + 60 + 6 * longestValue)};
  QList<QTextOption::Tab> tabs;
  for (qreal s : stops) tabs << QTextOption::Tab(s, QTextOption::LeftTab);
  block.setTabPositions(tabs);
  for (int i = 0; i < lines.size(); ++i) {
    // A new document already holds one empty block, so the first line takes the format in place;
    // inserting a block would leave an empty first paragraph.
    if (i == 0)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    cursor.insertText(lines[i]);
  }
  // The clipboard takes ownership of the mime data, which carries both HTML and plain text for the
  // pasting program to choose from.
  auto* mime = new QMimeData;
  mime->setHtml(document.toHtml());
  mime->setText(lines.join('\n'));
  QApplication::clipboard()->setMimeData(mime);
}

bool TDcmInfoForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl with C or P is consumed by returning true; any other key goes on to the grid
    // through QDialog::eventFilter.
    if (key->modifiers() & Qt::ControlModifier) {
      if (key->key() == Qt::Key_C) {
        carrier_->selectAll();
        QApplication::clipboard()->setText(carrier_->text());
        return true;
      }
      if (key->key() == Qt::Key_P) {
        CopyWholeList();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ShowImageInformation(TDibBase* image, QWidget* parent) {
  if (!image) return;
  // A DICOM video shows as a movie, yet its file is DICOM: its elements are listed.
  const auto* video = dynamic_cast<const TDibAvi*>(image);
  if (image->sourceKind == kFileDicom || (video && video->IsDicomVideoFile())) {
    TDcmInfoForm form(parent);
    // When Fill fails the dialog is never shown and nothing is reported.
    if (form.Fill(image->fileName)) form.exec();
    return;
  }
  TFileInfoForm form(parent);
  form.Fill(*image);
  form.exec();
}

}  // namespace lumora
