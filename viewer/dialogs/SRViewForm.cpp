/*
 * Window showing the structured reports held in the catalogue's SRCont table one at a time. Each
 * report's content items come from SRSecCont, matched where the item's SRNR equals the report's
 * NR. Every button moves or edits the table's current row and then calls RenderReport, which fills
 * the patient labels, the counter and the HTML text. A table listener re-renders on outside
 * changes; busy_ silences it while closing deletes rows. Clicked links are reduced to an instance
 * UID and passed to the activator, if one is set.
 */
#include "viewer/dialogs/SRViewForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "platform/DebugLog.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/NumberedText.h"
#include "views/StructuredReport.h"

namespace lumora {

namespace {

QString Caption(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

// The content items of report `nr`, in the order they were filed.
std::vector<TKeyImageItem> ItemsOf(const MemTable& items, std::int64_t nr) {
  // Column indices looked up once; fields runs parallel to kReportItemFields.
  const int srnr = items.FieldIndex("SRNR"), level = items.FieldIndex("SeqLevel");
  std::vector<int> fields;
  for (const ReportItemField& f : kReportItemFields) fields.push_back(items.FieldIndex(f.name));
  std::vector<TKeyImageItem> out;
  for (const MemTable::RowId id : items.VisibleRows()) {
    const auto* owner = std::get_if<std::int64_t>(&items.RowValue(id, srnr));
    // Rows whose SRNR is not an integer, or belongs to another report, are skipped.
    if (!owner || *owner != nr) continue;
    TKeyImageItem& it = out.emplace_back();
    const auto* depth = std::get_if<std::int64_t>(&items.RowValue(id, level));
    // A missing or non-integer level counts as 0, the top level.
    it.SeqLevel = depth ? int(*depth) : 0;
    // Each listed member is set through its member pointer from the text of the matching column.
    for (std::size_t i = 0; i < fields.size(); ++i)
      it.*kReportItemFields[i].member = MemTable::ToText(items.RowValue(id, fields[i]));
  }
  return out;
}

// The label is UTF-8 glyph text, and the minimum size keeps the single glyph clickable.
QToolButton* GlyphButton(const char* name, const char* glyph, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(QString::fromUtf8(glyph));
  b->setMinimumSize(32, 28);
  return b;
}

}  // namespace

TSRViewForm::TSRViewForm(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("SRViewForm");
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);

  closeAll_ = GlyphButton("OsszesBezarGomb", "\u2716\u2716", this);
  close_ = GlyphButton("BezarGomb", "\u2716", this);
  print_ = GlyphButton("NyomtatGomb", "\u2399", this);
  first_ = GlyphButton("ElsoGomb", "|\u25C0", this);
  prior_ = GlyphButton("ElozoGomb", "\u25C0", this);
  next_ = GlyphButton("KovetkezoGomb", "\u25B6", this);
  last_ = GlyphButton("UtolsoGomb", "\u25B6|", this);
  // Shows an empty count until the first render.
  counter_ = new QLabel("0/0", this);
  counter_->setObjectName("KepSzamLabel");
  QFont bold = counter_->font();
  bold.setBold(true);
  counter_->setFont(bold);
  auto* buttons = new QHBoxLayout;
  for (QToolButton* b : {closeAll_, close_, print_, first_, prior_, next_, last_})
    buttons->addWidget(b);
  buttons->addSpacing(12);
  buttons->addWidget(counter_);
  buttons->addStretch(1);

  const auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    return l;
  };
  nameLabel_ = label("NevLabel");
  tajLabel_ = label("TajLabel");
  birthLabel_ = label("SzDLabel");
  dateLabel_ = label("LeldLabel");
  name_ = label("NevDBText");
  taj_ = label("TajDBText");
  birth_ = label("SzDDBText");
  date_ = label("LeldDBText");
  // The value labels are bold and selectable with the mouse, so they can be copied.
  for (QLabel* l : {name_, taj_, birth_, date_}) {
    l->setFont(bold);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  auto* labels = new QGridLayout;
  labels->addWidget(nameLabel_, 0, 0);
  labels->addWidget(name_, 0, 1);
  labels->addWidget(birthLabel_, 0, 2);
  labels->addWidget(birth_, 0, 3);
  labels->addWidget(tajLabel_, 1, 0);
  labels->addWidget(taj_, 1, 1);
  labels->addWidget(dateLabel_, 1, 2);
  labels->addWidget(date_, 1, 3);
  labels->setColumnStretch(1, 1);
  labels->setColumnStretch(3, 1);

  text_ = new QTextBrowser(this);
  text_->setObjectName("LeletRichEdit");
  // Links are ours to follow: they name images, not documents.
  text_->setOpenLinks(false);
  text_->setOpenExternalLinks(false);
  connect(text_, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& url) { LinkClicked(url.toString()); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(labels);
  layout->addWidget(text_, 1);
  resize(640, 720);

  connect(closeAll_, &QToolButton::clicked, this, &TSRViewForm::CloseAllClick);
  connect(close_, &QToolButton::clicked, this, &TSRViewForm::CloseCurrentClick);
  connect(print_, &QToolButton::clicked, this, &TSRViewForm::PrintClick);
  connect(first_, &QToolButton::clicked, this, &TSRViewForm::FirstClick);
  connect(prior_, &QToolButton::clicked, this, &TSRViewForm::PriorClick);
  connect(next_, &QToolButton::clicked, this, &TSRViewForm::NextClick);
  connect(last_, &QToolButton::clicked, this, &TSRViewForm::LastClick);

  // A report filed or closed elsewhere while the window is open shows at once.
  listener_ = dm_.SRCont.AddListener([this](MemTable::Change) {
    // Ignored while closing, and while the window is hidden.
    if (!busy_ && isVisible()) RenderReport();
  });
  ApplyCaptions();
}

TSRViewForm::~TSRViewForm() {
  // Removed so the table never calls back into a destroyed form.
  dm_.SRCont.RemoveListener(listener_);
}

void TSRViewForm::ApplyCaptions() {
  setWindowTitle(Caption(499, "DICOM 3.0 lelet"));
  nameLabel_->setText(Caption(422, "Neve:"));
  tajLabel_->setText(Caption(413, "TAJ:"));
  birthLabel_->setText(Caption(354, "Szül. dátum:"));
  dateLabel_->setText(Caption(500, "Lelet dátum:"));
  // Hint text numbers, one for each button.
  const std::pair<QToolButton*, int> hints[] = {
      {closeAll_, 650}, {close_, 651}, {print_, 652}, {first_, 653},
      {prior_, 654},    {next_, 655},  {last_, 656},
  };
  for (const auto& [button, hint] : hints) SetHintNumber(button, hint);
}

int TSRViewForm::ShowReports() {
  ApplyCaptions();
  // The window opens on the first report; loading leaves the table on the last one filed.
  dm_.SRCont.First();
  RenderReport();
  return exec();
}

void TSRViewForm::ShowRowLabels() {
  // Without a current row, every value label is cleared.
  const bool any = dm_.SRCont.Current().has_value();
  const auto field = [this, any](const char* name) {
    return any ? QString::fromStdString(dm_.SRCont.AsString(name)) : QString();
  };
  name_->setText(field("PatientName"));
  taj_->setText(field("Taj"));
  birth_->setText(field("SzulDatum"));
  date_->setText(field("LelDatum"));
}

void TSRViewForm::RenderReport() {
  MemTable& reports = dm_.SRCont;
  text_->clear();
  ShowRowLabels();
  // With no rows or no current row, only the empty counter and blank text remain.
  if (reports.RecordCount() == 0 || !reports.Current()) {
    counter_->setText("0/0");
    return;
  }
  counter_->setText(
      QString::asprintf("%ld/%zu", reports.RecordNumber() + 1, reports.RecordCount()));
  ReportHeader header;
  // Each header member is filled through its member pointer from the current row's named column.
  for (const ReportHeaderField& f : kReportHeaderFields)
    header.*f.member = reports.AsString(f.name);
  // The items of the current report, matched by its NR.
  const std::vector<TKeyImageItem> items = ItemsOf(dm_.SRSecCont, reports.AsInteger("NR"));
  const RenderedReport rendered = lumora::RenderReport(
      header, items, ReportCaptions::Of(InterfaceLanguage() != kLanguageEnglish));
  // The captions follow the text table, so a changed language shows in the report too.
  text_->setHtml(QString::fromStdString(rendered.html));
  // The text is scrolled to its end after loading.
  text_->moveCursor(QTextCursor::End);
}

void TSRViewForm::LinkClicked(const QString& href) {
  // Links that yield no UID do nothing; others are logged, then passed on only if an activator is
  // set.
  const std::string uid = LinkInstanceUid(href.toStdString());
  if (uid.empty()) return;
  DebugLog(uid);
  if (activator_) activator_(uid);
}

bool TSRViewForm::PrintTo(QPrinter& printer) {
  if (!dm_.SRCont.Current()) return false;
  printer.setDocName("DICOM 3.0 Lelet");
  // A clone is printed so the shown document is not altered by printing; unique_ptr deletes it
  // afterwards.
  const std::unique_ptr<QTextDocument> copy(text_->document()->clone());
  copy->print(&printer);
  return true;
}

void TSRViewForm::CloseAllClick() {
  // busy_ stops a re-render for each deleted row; a single render follows at the end. Items are
  // emptied before their reports.
  busy_ = true;
  dm_.SRSecCont.EmptyTable();
  dm_.SRCont.EmptyTable();
  busy_ = false;
  RenderReport();
}

void TSRViewForm::CloseCurrentClick() {
  MemTable& reports = dm_.SRCont;
  const std::optional<MemTable::RowId> row = reports.Current();
  if (!row) return;
  busy_ = true;
  // Disabled so no click arrives during the processEvents calls below.
  setEnabled(false);
  const std::int64_t nr = reports.AsInteger("NR");
  MemTable& items = dm_.SRSecCont;
  const int srnr = items.FieldIndex("SRNR");
  for (const MemTable::RowId id : items.VisibleRows()) {
    const auto* owner = std::get_if<std::int64_t>(&items.RowValue(id, srnr));
    // An item is deleted only when it belongs to this report and the cursor could be moved onto
    // it.
    if (!owner || *owner != nr || !items.MoveTo(id)) continue;
    items.Delete();
    // Keeps the window responsive between deletions, while busy_ keeps the listener quiet.
    QCoreApplication::processEvents();
  }
  // The cursor returns to the row captured at the start before that report is deleted.
  if (reports.MoveTo(*row)) reports.Delete();
  // Deleting the last row leaves the cursor past the end, so it steps back to the new last row.
  if (reports.Eof() && reports.RecordCount() > 0) reports.Last();
  setEnabled(true);
  busy_ = false;
  RenderReport();
}

void TSRViewForm::PrintClick() {
  if (!dm_.SRCont.Current()) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName("DICOM 3.0 Lelet");
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
  // Re-rendered after the print dialog, whether it was accepted or not.
  RenderReport();
}

void TSRViewForm::FirstClick() {
  dm_.SRCont.First();
  RenderReport();
}

void TSRViewForm::PriorClick() {
  dm_.SRCont.Prior();
  // At the start, Prior leaves the cursor before the first row, so it is put back on the first.
  if (dm_.SRCont.Bof()) dm_.SRCont.First();
  RenderReport();
}

void TSRViewForm::NextClick() {
  dm_.SRCont.Next();
  // Past the end the cursor goes back to the last row, so Next never leaves it off a row.
  if (dm_.SRCont.Eof()) dm_.SRCont.Last();
  RenderReport();
}

void TSRViewForm::LastClick() {
  dm_.SRCont.Last();
  RenderReport();
}

}  // namespace lumora
