/*
 * Builds the study browser tab and runs its searches: a filter box, three source pages (Dicom
 * Query, DicomDIR, File import) and linked grids for studies, series and images plus an icon grid,
 * all showing the in-memory tables StudyDataSet, SeriesDataSet and ImageDataSet. A query click
 * gathers the filters and either passes them to QueryStudies on the query page or fills the tables
 * from a DICOMDIR through dir_, with the grids unbound while the tables change. A row change in
 * the study or series grid refills the lists below it. Switching pages by hand empties the tables
 * and sets the date boxes; a page set from code through SetSourcePageQuietly skips that.
 * ApplyLanguage reapplies captions and rebinds the grids each time the tab is shown.
 */
#include "viewer/browser/StudyBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "image/DibBase.h"
#include "platform/DebugLog.h"
#include "viewer/browser/BrowserDrives.h"
#include "viewer/browser/BrowserGrid.h"
#include "viewer/browser/RollFilmForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/NumberedText.h"

namespace lumora {

// Order sets the filter checkboxes: index i sits at column i % 4 and row i / 4 of the modality
// box, and ModalityFilter joins checked entries in this order.
const std::array<const char*, TStudyBrowser::kModalityCount> TStudyBrowser::kModalities = {
    "CR", "XA", "DX", "RG", "CT", "MR", "US", "RF", "SC", "OT", "SR", "PR", "KO", "NM", "ES", "PT"};

namespace {

constexpr int kGroupWidth = 989, kGroupHeight = 560, kMinGroupWidth = 941;
// Entry data of the DICOMDIR drive list that asks for a folder.
const QString kChooseFolder = QStringLiteral("\x01choose");

// Returns LocalText's result for a text number as a QString; the second argument is passed through
// unchanged as the fallback text.
QString Text(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}

// Grid titles in the interface language when the lists have the built-in column counts.
struct TitleTexts {
  // The visible column count for which text numbers apply.
  int columns;
  // Text number of the first visible column's title; later columns count up from here.
  int first;
};
// For example, the study list has 9 titles starting at 352, so its third visible column looks up
// text 354.
constexpr TitleTexts kStudyTitles{9, 352}, kSeriesTitles{4, 361}, kImageTitles{6, 365};

// Builds one grid column per visible query item in column order, keyed by the item's description,
// with the item's width and the caption "description:".
std::vector<MemTableModel::Column> GridColumns(const TDirQueryIni& q, TitleTexts titles) {
  std::vector<MemTableModel::Column> columns;
  const std::vector<int> order = q.VisibleInColumnOrder();
  // Translation applies only when the visible count matches exactly; hiding or adding one column
  // falls back to the built-in captions for every column of that list.
  const bool translate = int(order.size()) == titles.columns;
  for (std::size_t c = 0; c < order.size(); ++c) {
    const QueryItem& item = q.Item(order[c]);
    QString caption = QString::fromStdString(item.description + ":");
    if (translate)
      caption = QString::fromStdString(LocalText(titles.first + int(c), caption.toStdString()));
    columns.push_back({QString::fromStdString(item.description), caption, item.width});
  }
  return columns;
}

// The availability column in grid order: the item's position among the visible ones.
int GridAvailabilityColumn(const TDirQueryIni& q) {
  // Returns the position among the visible items, not the item's own index, because the grid only
  // holds visible columns; -1 when the item with group 0x0008 and element 0x0056 is hidden or
  // absent.
  const std::vector<int> order = q.VisibleInColumnOrder();
  for (std::size_t c = 0; c < order.size(); ++c)
    if (q.Item(order[c]).group == 0x0008 && q.Item(order[c]).element == 0x0056) return int(c);
  return -1;
}

// A 22 by 22 tool button showing a glyph, with a hint number; the caller connects its click and
// places it.
QToolButton* SmallButton(QWidget* parent, const char* name, const QString& glyph, int hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(glyph);
  SetHintNumber(b, hint);
  b->resize(22, 22);
  return b;
}

}  // namespace

// Construction order matters: widgets exist before the tables are prepared and bound, and
// ApplyLanguage reads dicomdirDrives_ and birthDate_, so it must follow BuildFilterBox and
// BuildSourcePages.
TStudyBrowser::TStudyBrowser(TImageForm& form, QWidget* parent)
    : QWidget(parent), form_(form), dir_(std::make_unique<TDirTables>()) {
  setObjectName("StudyBrowser");
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  group_ = new QGroupBox(this);
  group_->setObjectName("KeresesCsoport");
  group_->setGeometry(0, 0, kGroupWidth, kGroupHeight);
  // Narrower or lower than this the query button and the icon grid would be cut off; the
  // tab scrolls instead.
  setMinimumSize(kMinGroupWidth + 10, kGroupHeight);
  // Blocking yes/no question; returns true only when Yes is pressed.
  ask = [this](const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // Window-modal warning that returns at once; the box deletes itself when closed, so nothing has
  // to keep it.
  tell = [this](const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
  BuildFilterBox();
  BuildSourcePages();
  BuildLists();
  // Created after the lists and before the tables are prepared, sharing the image window form_.
  rollFilm_ = std::make_unique<TRollFilmForm>(form_);
  dir_->PrepareTables(StudyDataSet, SeriesDataSet, ImageDataSet);
  BindGrids();
  // Sets the first page without running a page reaction, so the tables stay as prepared and both
  // date boxes keep their unchecked start.
  SetSourcePageQuietly(kQueryPage);
  ApplyLanguage();
  PlaceControls();
}

TStudyBrowser::~TStudyBrowser() {
  // The grids' models listen to the tables, which go before the child widgets.
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_}) g->Unbind();
}

// ---------------------------------------------------------------- building

void TStudyBrowser::BuildFilterBox() {
  // Fixed pixel geometry throughout; each caption pushed to captions_ is set again by
  // ApplyLanguage, so the text given here is only the built-in one.
  filterBox_ = new QGroupBox(group_);
  filterBox_->setObjectName("SzuroCsoport");
  filterBox_->setGeometry(10, 10, 644, 157);
  captions_.push_back({filterBox_, 291, " Szűrő: "});

  struct Field {
    QLineEdit** edit;
    const char* name;
    int number;
    const char* caption;
    int maxLength;
  };
  // Each entry fills a member pointer through the edit field, which is why the loop writes to
  // *f.edit; the last number is the maximum length typed.
  const Field fields[] = {{&patientName_, "PatientName", 292, "Beteg neve:", 64},
                          {&patientId_, "PatientID", 293, "TAJ:", 64},
                          {&accession_, "AccesNum", 294, "Naplószám:", 16},
                          {&studyId_, "StudyID", 295, "Vizsg. ID:", 16},
                          {&refPhys_, "RefPhys", 296, "Orvos neve:", 64},
                          {&birthDate_, "DatumMaskEdit", 354, "Szül. dátum:", 10}};
  // Rows are 22 pixels apart, starting at 16, so the sixth field sits at 126.
  int y = 16;
  for (const Field& f : fields) {
    auto* label = new QLabel(filterBox_);
    label->setGeometry(6, y + 2, 72, 16);
    captions_.push_back({label, f.number, f.caption});
    auto* edit = new QLineEdit(filterBox_);
    edit->setObjectName(f.name);
    edit->setGeometry(80, y, 148, 20);
    edit->setMaxLength(f.maxLength);
    label->setBuddy(edit);
    // Enter in any filter field runs the query, as the window's default button would.
    connect(edit, &QLineEdit::returnPressed, this, &TStudyBrowser::KeresGombClick);
    *f.edit = edit;
    y += 22;
  }
  // The filter clears the red background that BirthDateFilter sets on an invalid date when the
  // field gets focus.
  birthDate_->installEventFilter(this);

  auto* modalityBox = new QGroupBox(" Modality: ", filterBox_);
  modalityBox->setObjectName("ModalityCsoport");
  modalityBox->setGeometry(234, 8, 194, 110);
  all_ = new QCheckBox(modalityBox);
  all_->setObjectName("CheckBoxAll");
  all_->setGeometry(8, 16, 120, 18);
  // Checked before the toggled signal is connected, so the slot does not run at setup; the boxes
  // start disabled below instead.
  all_->setChecked(true);
  captions_.push_back({all_, 304, "Minden"});
  for (int i = 0; i < kModalityCount; ++i) {
    auto* box = new QCheckBox(kModalities[std::size_t(i)], modalityBox);
    box->setObjectName(QString("Modality%1").arg(kModalities[std::size_t(i)]));
    // Four boxes per row of 46 by 18 pixels: index 5 lands at column 1, row 1, that is at x 54, y
    // 54.
    box->setGeometry(8 + (i % 4) * 46, 36 + (i / 4) * 18, 46, 18);
    box->setEnabled(false);
    modalities_[std::size_t(i)] = box;
  }
  // Checking All only disables the single boxes; their ticks are kept and ModalityFilter ignores
  // them while All is on.
  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    for (QCheckBox* b : modalities_) b->setEnabled(!on);  // the ticks stay, ignored
  });

  wildcard_ = new QCheckBox(filterBox_);
  wildcard_->setObjectName("WildcardCheckBox");
  wildcard_->setGeometry(236, 120, 194, 18);
  wildcard_->setChecked(true);
  captions_.push_back({wildcard_, 307, "Névtöredék keresése"});
  loadIcons_ = new QCheckBox(filterBox_);
  loadIcons_->setObjectName("IconLetoltCheckBox");
  loadIcons_->setGeometry(236, 137, 194, 18);
  loadIcons_->setChecked(true);
  captions_.push_back({loadIcons_, 308, "Ikonképek letöltése"});

  auto* dateBox = new QGroupBox(filterBox_);
  dateBox->setObjectName("DatumCsoport");
  dateBox->setGeometry(432, 8, 206, 108);
  captions_.push_back({dateBox, 297, " Dátum: "});
  // Both pickers start on the day the browser is built, and stay disabled until their checkbox is
  // ticked.
  const QDate today = QDate::currentDate();
  // Captures by reference so it can assign the members passed in; it runs only inside this method,
  // while all referenced locals still exist.
  const auto picker = [&](QCheckBox*& box, QDateEdit*& date, const char* name, int number,
                          const char* caption, int top) {
    box = new QCheckBox(dateBox);
    box->setObjectName(name);
    box->setGeometry(8, top, 56, 20);
    captions_.push_back({box, number, caption});
    date = new QDateEdit(today, dateBox);
    date->setObjectName(QString(name) + "Date");
    date->setCalendarPopup(true);
    date->setDisplayFormat("yyyy.MM.dd");
    date->setGeometry(66, top, 112, 20);
    date->setEnabled(false);
    QDateEdit* d = date;
    connect(box, &QCheckBox::toggled, d, &QWidget::setEnabled);
  };
  picker(fromBox_, fromDate_, "TolCheckBox", 302, "-Tól", 16);
  picker(toBox_, toDate_, "IgCheckBox", 303, "-Ig", 38);
  auto* todayButton = new QPushButton(dateBox);
  todayButton->setObjectName("MaGomb");
  todayButton->setGeometry(8, 62, 56, 20);
  captions_.push_back({todayButton, 298, "Ma"});
  auto* yesterday = new QPushButton(dateBox);
  yesterday->setObjectName("TegnapGomb");
  yesterday->setGeometry(66, 62, 80, 20);
  captions_.push_back({yesterday, 299, "Tegnap"});
  auto* back = new QPushButton(dateBox);
  back->setObjectName("VisszaGomb");
  back->setGeometry(8, 84, 92, 20);
  captions_.push_back({back, 300, "Visszamenőleg"});
  daysBack_ = new QSpinBox(dateBox);
  daysBack_->setObjectName("NapEdit");
  // Going back is limited to 0 to 7 days, starting at 2.
  daysBack_->setRange(0, 7);
  daysBack_->setValue(2);
  daysBack_->setGeometry(104, 84, 44, 20);
  auto* days = new QLabel(dateBox);
  days->setGeometry(152, 86, 50, 16);
  captions_.push_back({days, 301, "nap."});
  // Today and Yesterday give one-day ranges; Back runs from the spin box's days before today up to
  // today, so with 2 it covers three days.
  connect(todayButton, &QPushButton::clicked, this, [this] { SetDateRange(0, 0); });
  connect(yesterday, &QPushButton::clicked, this, [this] { SetDateRange(1, 1); });
  connect(back, &QPushButton::clicked, this, [this] { SetDateRange(daysBack_->value(), 0); });

  auto* keyLabel = new QLabel(filterBox_);
  captions_.push_back({keyLabel, 466, "Kulcskép:"});
  keyLabel->setGeometry(434, 124, 56, 16);
  keyImages_ = new QComboBox(filterBox_);
  keyImages_->setObjectName("KulcskepLista");
  keyImages_->setGeometry(490, 122, 72, 20);
  keyLabel->setBuddy(keyImages_);
  queryButton_ = new QPushButton(filterBox_);
  queryButton_->setObjectName("KeresGomb");
  queryButton_->setGeometry(568, 118, 70, 30);
  captions_.push_back({queryButton_, 305, "Keresés"});
  connect(queryButton_, &QPushButton::clicked, this, &TStudyBrowser::KeresGombClick);

  targetGroup_ = new QGroupBox(group_);
  targetGroup_->setObjectName("BetoltesCsoport");
  targetGroup_->setGeometry(10, 167, 173, 57);
  captions_.push_back({targetGroup_, 309, " Képek betöltése "});
  const struct {
    int number;
    const char* caption;
  } targets[] = {{310, "Képernyőre"}, {311, "File-ba"}, {312, "Hálózatra"}};
  // Three radio buttons in two columns: the third wraps to the second row at x 8.
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(targetGroup_);
    r->setGeometry(8 + (i % 2) * 84, 16 + (i / 2) * 18, 84, 18);
    r->setChecked(i == 0);
    captions_.push_back({r, targets[i].number, targets[i].caption});
  }
  // Images load to the screen only: a choice that could never be changed is not shown.
  targetGroup_->setEnabled(false);
  targetGroup_->hide();
}

void TStudyBrowser::BuildSourcePages() {
  // Tabs are added at the end of this method in the order Dicom Query, DicomDIR, File import, and
  // the page indices compared elsewhere follow that order.
  sources_ = new QTabWidget(group_);
  sources_->setObjectName("ForrasLapok");
  sources_->setTabPosition(QTabWidget::West);
  sources_->setGeometry(7, 230, 181, 320);

  auto* query = new QWidget;
  query->setObjectName("DicomQueryLap");
  auto* serverLabel = new QLabel(query);
  serverLabel->setGeometry(6, 8, 120, 16);
  captions_.push_back({serverLabel, 314, "Szerver:"});
  serverChoice_ = new QComboBox(query);
  serverChoice_->setObjectName("SzerverLista");
  serverChoice_->setGeometry(6, 28, 112, 22);
  serverLabel->setBuddy(serverChoice_);
  serverButton_ = new QPushButton("...", query);
  serverButton_->setObjectName("SzerverGomb");
  serverButton_->setGeometry(122, 28, 28, 22);
  SetHintNumber(serverButton_, 901);
  connect(serverButton_, &QPushButton::clicked, this, &TStudyBrowser::SzerverGombClick);
  queryBar_ = new QProgressBar(query);
  queryBar_->setObjectName("LetoltesProgress");
  queryBar_->setGeometry(6, 60, 145, 16);
  queryBar_->hide();
  // Fills the server list at build time; ImageTabChanged refills it each time the query tab is
  // opened.
  RefillServers();

  auto* dicomdir = new QWidget;
  dicomdir->setObjectName("DicomDirLap");
  auto* driveLabel = new QLabel("Drive:", dicomdir);
  driveLabel->setGeometry(6, 8, 120, 16);
  dicomdirDrives_ = new QComboBox(dicomdir);
  dicomdirDrives_->setObjectName("DicomDirDrive");
  dicomdirDrives_->setGeometry(6, 28, 145, 22);
  driveLabel->setBuddy(dicomdirDrives_);
  seriesBar_ = new QProgressBar(dicomdir);
  seriesBar_->setObjectName("SorozatProgress");
  seriesBar_->setGeometry(6, 60, 145, 16);
  seriesBar_->hide();
  imageBar_ = new QProgressBar(dicomdir);
  imageBar_->setObjectName("KepProgress");
  imageBar_->setGeometry(6, 80, 145, 16);
  imageBar_->hide();
  // Built before the activated signal is connected, so filling the list here does not run
  // DicomdirDriveChosen.
  RefillDicomdirDrives();
  connect(dicomdirDrives_, QOverload<int>::of(&QComboBox::activated), this,
          &TStudyBrowser::DicomdirDriveChosen);

  auto* import = new QWidget;
  import->setObjectName("FileImportLap");
  auto* importLabel = new QLabel("Drive:", import);
  importLabel->setGeometry(6, 4, 120, 16);
  importDrives_ = new QComboBox(import);
  importDrives_->setObjectName("ImportDrive");
  importDrives_->setGeometry(6, 20, 145, 22);
  importLabel->setBuddy(importDrives_);
  importFolders_ = new QListWidget(import);
  importFolders_->setObjectName("ImportMappak");
  importFolders_->setGeometry(6, 46, 145, 100);
  importFiles_ = new QListWidget(import);
  importFiles_->setObjectName("ImportFileok");
  importFiles_->setGeometry(6, 150, 145, 110);
  importFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  importButton_ = new QPushButton("Import", import);
  importButton_->setObjectName("ImportGomb");
  importButton_->setGeometry(6, 264, 70, 22);
  importBar_ = new QProgressBar(import);
  importBar_->setObjectName("ImportProgress");
  importBar_->setGeometry(6, 292, 145, 14);
  importBar_->hide();
  // The home folder is always the first import drive, followed by each mounted volume root.
  importDrives_->addItem(QDir::homePath(), QDir::homePath());
  for (const std::string& root : MountedVolumeRoots())
    importDrives_->addItem(QString::fromStdString(root), QString::fromStdString(root));
  connect(importDrives_, QOverload<int>::of(&QComboBox::activated), this,
          &TStudyBrowser::ImportDriveChosen);
  connect(importFolders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // Item data holds a name relative to importFolder_, so activating an entry opens that
    // subfolder under the current folder.
    SetImportFolder(QDir(importFolder_).absoluteFilePath(item->data(Qt::UserRole).toString()));
  });
  connect(importButton_, &QPushButton::clicked, this, &TStudyBrowser::ImportGombClick);
  SetImportFolder(QDir::homePath());

  sources_->addTab(query, "Dicom Query");
  sources_->addTab(dicomdir, "DicomDIR");
  sources_->addTab(import, "File import");
  connect(sources_, &QTabWidget::currentChanged, this, &TStudyBrowser::SourcePageChanged);
}

void TStudyBrowser::BuildLists() {
  gridStudy_ = new TBrowserGrid(group_);
  gridStudy_->setObjectName("GridStudy");
  gridSeries_ = new TBrowserGrid(group_);
  gridSeries_->setObjectName("GridSeries");
  gridImage_ = new TBrowserGrid(group_);
  gridImage_->setObjectName("GridImage");
  iconGrid_ = new TIconGrid(group_);
  iconGrid_->setObjectName("IconGrid");
  gridImage_->SetCompanion(iconGrid_);
  // Row changes reach the browser through these callbacks, which fill the lists below on the query
  // or DicomDIR page.
  gridStudy_->rowChanged = [this] { StudyRowChanged(); };
  gridSeries_->rowChanged = [this] { SeriesRowChanged(); };
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_})
    g->showAvailability = [this] { return DicomdirPageShown(); };
  connect(gridStudy_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TStudyBrowser::GridStudyTitleClick);

  // One pop-up item per list, running its load.
  const struct {
    QWidget* view;
    int number;
    const char* caption;
    std::function<void()> run;
  } menus[] = {{gridStudy_, 443, "Vizsgálat visszatöltése", [this] { StudyBetoltGombClick(); }},
               {gridSeries_, 444, "Sorozat visszatöltése", [this] { SeriesBetoltGombClick(); }},
               {gridImage_, 445, "Képek visszatöltése", [this] { ImagesBetoltGombClick(); }},
               {iconGrid_, 445, "Képek visszatöltése", [this] { ImagesBetoltGombClick(); }}};
  // The table of menus is local, so each slot captures copies of its view, text number, caption
  // and action instead of the entry.
  for (const auto& m : menus) {
    m.view->setContextMenuPolicy(Qt::CustomContextMenu);
    const int number = m.number;
    const char* caption = m.caption;
    const auto run = m.run;
    QWidget* view = m.view;
    connect(view, &QWidget::customContextMenuRequested, this,
            [view, number, caption, run](const QPoint& at) {
              // The menu is built and localised on each request, so its text follows the current
              // interface language.
              QMenu menu;
              QAction* a = menu.addAction(Text(number, caption));
              if (menu.exec(view->mapToGlobal(at)) == a) run();
            });
  }

  const struct {
    const char* name;
    const char* glyph;
    int hint;
    std::function<void()> run;
  } study[] = {{"StudyJelolGomb", "✓", 801, [this] { StudyJelolGombClick(); }},
               {"StudyBetoltGomb", "⇩", 443, [this] { StudyBetoltGombClick(); }},
               {"StudyJelolallGomb", "✓✓", 802, [this] { StudyJelolallGombClick(); }},
               {"StudyRollGomb", "▤", 803, [this] { StudyRollGombClick(); }}},
    series[] = {{"SeriesJelolGomb", "✓", 801, [this] { SeriesJelolGombClick(); }},
                {"SeriesBetoltGomb", "⇩", 444, [this] { SeriesBetoltGombClick(); }},
                {"SeriesJelolallGomb", "✓✓", 802, [this] { SeriesJelolallGombClick(); }},
                {"SeriesRollGomb", "▤", 803, [this] { SeriesRollGombClick(); }}},
    image[] = {{"ImageJelolGomb", "✓", 801, [this] { ImageJelolGombClick(); }},
               {"ImagesBetoltGomb", "⇩", 445, [this] { ImagesBetoltGombClick(); }}};
  // Generic over the three tables; it makes one button per slot of the button array, so the table
  // needs at least that many entries.
  const auto make = [this](const auto& table, auto& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      buttons[i] =
          SmallButton(group_, table[i].name, QString::fromUtf8(table[i].glyph), table[i].hint);
      connect(buttons[i], &QToolButton::clicked, this, table[i].run);
    }
  };
  make(study, studyButtons_);
  make(series, seriesButtons_);
  make(image, imageButtons_);
}

void TStudyBrowser::PlaceControls() {
  // The group box follows the width of the tab (never narrower than the design allows);
  // the icon grid keeps to its right edge, the buttons 25 pixels left of it, and the
  // three lists take the room up to the buttons.
  int width = this->width() - 10;
  if (width < kMinGroupWidth) width = kMinGroupWidth;
  group_->setGeometry(0, 0, width, kGroupHeight);
  // With the design width 989 the icon grid starts at 989 - 281 - 7 = 701; a tab narrower than the
  // minimum gives 941 and so 653.
  const int iconLeft = width - 281 - (kGroupWidth - 982);
  iconGrid_->setGeometry(iconLeft, 14, 281, 528);
  const int buttonLeft = iconLeft - 64;  // 637 beside the icon grid at 701
  const int studyY[] = {173, 201, 235, 263}, seriesY[] = {343, 374, 412, 440},
            imageY[] = {477, 511};
  for (int i = 0; i < 4; ++i) studyButtons_[std::size_t(i)]->move(buttonLeft, studyY[i]);
  for (int i = 0; i < 4; ++i) seriesButtons_[std::size_t(i)]->move(buttonLeft - 1, seriesY[i]);
  for (int i = 0; i < 2; ++i) imageButtons_[std::size_t(i)]->move(buttonLeft - 1, imageY[i]);
  // At the design width the lists are 637 - 194 = 443 pixels wide, stopping 4 pixels short of the
  // buttons.
  const int gridWidth = buttonLeft - 190 - 4;
  gridStudy_->setGeometry(190, 171, gridWidth, 166);
  gridSeries_->setGeometry(190, 341, gridWidth, 130);
  gridImage_->setGeometry(189, 474, gridWidth, 78);
}

void TStudyBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TStudyBrowser::showEvent(QShowEvent* event) {
  // Runs on every show, so a language changed while the tab was hidden takes effect when it next
  // opens.
  ApplyLanguage();
  QWidget::showEvent(event);
}

void TStudyBrowser::ApplyLanguage() {
  for (const Caption& c : captions_) {
    // Number 0 means the caption has no text number, and the built-in text is used as it is.
    const QString text = c.number ? Text(c.number, c.hungarian) : QString::fromUtf8(c.hungarian);
    // Checkboxes, radio buttons and push buttons all go through QAbstractButton; widgets of any
    // other type keep their text.
    if (auto* b = qobject_cast<QAbstractButton*>(c.widget))
      b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(c.widget))
      l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(c.widget))
      g->setTitle(text);
  }
  // The choosing entry is found by its data, not its position, because the number of drives and
  // folders before it varies.
  if (const int at = dicomdirDrives_->findData(kChooseFolder); at >= 0)
    dicomdirDrives_->setItemText(at, Text(804, "Mappa választása..."));
  // The birth date is typed in the order the language writes dates.
  const QString mask = InterfaceLanguage() == kLanguageEnglish ? "00.00.0000;_" : "0000.00.00;_";
  // Only a changed mask clears the field, so reopening the tab in the same language keeps a typed
  // date.
  if (birthDate_->inputMask() != mask) {
    birthDate_->setInputMask(mask);
    birthDate_->clear();
  }
  // Rebinding picks up the grid titles in the current language.
  BindGrids();
}

// ---------------------------------------------------------------- lists

void TStudyBrowser::BindGrids() {
  // Availability columns are set before binding, from the same visible-column order that
  // GridColumns uses.
  gridStudy_->availabilityColumn = GridAvailabilityColumn(dir_->StudyQuery());
  gridSeries_->availabilityColumn = GridAvailabilityColumn(dir_->SeriesQuery());
  gridImage_->availabilityColumn = GridAvailabilityColumn(dir_->ImageQuery());
  gridStudy_->Bind(&StudyDataSet, GridColumns(dir_->StudyQuery(), kStudyTitles));
  gridSeries_->Bind(&SeriesDataSet, GridColumns(dir_->SeriesQuery(), kSeriesTitles));
  auto imageColumns = GridColumns(dir_->ImageQuery(), kImageTitles);
  // The icon column is appended after every visible image column: with 6 visible columns it is
  // column 6.
  const int iconColumn = int(imageColumns.size());
  imageColumns.push_back({"IconImage", "IconImage", 0});
  gridImage_->Bind(&ImageDataSet, std::move(imageColumns), iconColumn);
}

bool TStudyBrowser::DicomdirPageShown() const {
  return sources_->currentIndex() == kDicomdirPage;
}

void TStudyBrowser::StudyRowChanged() {
  // On the query page the series come from QuerySeries; the table fill below is for the DicomDIR
  // page only, and it needs an open study table.
  if (QueryPageShown()) {
    QuerySeries();
    return;
  }
  if (!DicomdirPageShown() || !StudyDataSet.Active()) return;
  // The lower grids are unbound while their tables are refilled, so their models, which listen to
  // the tables, see only the finished result after Rebind.
  gridSeries_->Unbind();
  gridImage_->Unbind();
  // The study row's "pointer" value tells dir_ where in the DICOMDIR that study's series are.
  dir_->FillSeries(StudyDataSet.AsInteger("pointer"), StudyDataSet, SeriesDataSet);
  SeriesDataSet.First();
  if (!SeriesDataSet.IsEmpty())
    dir_->FillImages(SeriesDataSet.AsInteger("pointer"), SeriesDataSet, loadIcons_->isChecked(),
                     ImageDataSet);
  else if (ImageDataSet.Active())
    ImageDataSet.EmptyTable();  // no series, so no images either
  // First is called again after the image fill so the first series is current when the series grid
  // rebinds.
  SeriesDataSet.First();
  gridSeries_->Rebind();
  gridImage_->Rebind();
}

void TStudyBrowser::SeriesRowChanged() {
  if (QueryPageShown()) {
    QueryImages();
    return;
  }
  if (!DicomdirPageShown() || !SeriesDataSet.Active()) return;
  // Same unbind, fill, rebind order as for a study row, one level lower.
  gridImage_->Unbind();
  dir_->FillImages(SeriesDataSet.AsInteger("pointer"), SeriesDataSet, loadIcons_->isChecked(),
                   ImageDataSet);
  ImageDataSet.First();
  gridImage_->Rebind();
}

void TStudyBrowser::EmptyTables() {
  // Tables not yet open are skipped.
  for (MemTable* t : {&StudyDataSet, &SeriesDataSet, &ImageDataSet})
    if (t->Active()) t->EmptyTable();
}

void TStudyBrowser::GridStudyTitleClick(int column) {
  // Without a bound model there are no columns, and every click is ignored by the range check.
  const auto& columns =
      gridStudy_->Model() ? gridStudy_->Model()->Columns() : std::vector<MemTableModel::Column>{};
  if (column < 0 || column >= int(columns.size())) return;
  // The column's field name picks the index: a column keyed "PatientName" sorts by the index
  // "PatientName_Index"; when the table has no such index the order stays and only a log line is
  // written.
  const std::string index = columns[std::size_t(column)].field.toStdString() + "_Index";
  if (StudyDataSet.SetCurrentIndex(index) != TableResult::Ok)
    DebugLogf("No index %s", index.c_str());
  gridStudy_->FollowTable();
}

// ---------------------------------------------------------------- marks

void TStudyBrowser::Mark(TBrowserGrid* grid) {
  MemTable& t = *grid->Table();
  if (!t.Active() || !t.Current()) return;
  // The mark is toggled as 1 - mark, so 0 becomes 1 and 1 becomes 0.
  const std::int64_t mark = t.AsInteger("Kivalasztva");
  // Any failing step of edit, set and post cancels the edit, so a row is never left half edited.
  if (t.Edit() != TableResult::Ok ||
      t.SetValue("Kivalasztva", std::int64_t(1 - mark)) != TableResult::Ok ||
      t.Post() != TableResult::Ok) {
    t.Cancel();
    DebugLog("Mark not stored");
  }
  grid->FollowTable();
}

void TStudyBrowser::MarkAll(TBrowserGrid* grid) {
  MemTable& t = *grid->Table();
  if (!t.Active()) return;
  // Unbound, the lists below do not follow the rows the marking passes over.
  grid->Unbind();
  // Every visible row is set to 1 rather than toggled, so rows already marked stay marked.
  for (MemTable::RowId id : t.VisibleRows()) {
    t.MoveTo(id);
    if (t.Edit() != TableResult::Ok ||
        t.SetValue("Kivalasztva", std::int64_t(1)) != TableResult::Ok ||
        t.Post() != TableResult::Ok) {
      t.Cancel();
      DebugLog("Mark not stored");
    }
  }
  // Marking moved the current row to the last visible row; the table goes back to its first row
  // before rebinding.
  t.First();
  grid->Rebind();
  // The first row is current again: its lower levels are shown.
  if (grid == gridStudy_) StudyRowChanged();
  if (grid == gridSeries_) SeriesRowChanged();
}

void TStudyBrowser::StudyJelolGombClick() {
  Mark(gridStudy_);
}
void TStudyBrowser::SeriesJelolGombClick() {
  Mark(gridSeries_);
}
void TStudyBrowser::ImageJelolGombClick() {
  Mark(gridImage_);
}
void TStudyBrowser::StudyJelolallGombClick() {
  MarkAll(gridStudy_);
}
void TStudyBrowser::SeriesJelolallGombClick() {
  MarkAll(gridSeries_);
}

// ---------------------------------------------------------------- query

std::string TStudyBrowser::ModalityFilter() const {
  // All checked gives an empty filter; with All off and no box ticked the filter is empty too.
  if (all_->isChecked()) return {};
  std::string filter;
  for (std::size_t i = 0; i < modalities_.size(); ++i)
    if (modalities_[i]->isChecked()) filter += std::string(kModalities[i]) + "\\";
  if (!filter.empty()) filter.pop_back();
  return filter;
}

std::string TStudyBrowser::NameFilter() const {
  std::string name = patientName_->text().toStdString();
  // With the wildcard box ticked the name is searched as a prefix: "Kov" becomes "Kov*", and an
  // empty name becomes "*".
  if (wildcard_->isChecked()) name += "*";
  return name;
}

std::string TStudyBrowser::BirthDateFilter() {
  // Blank mask positions show as '_'; turning them into spaces lets trimmed() drop them from each
  // part.
  const QString text = birthDate_->displayText().replace('_', ' ');
  // A field without any digit from 1 to 9, empty or all zeros, means no birth date filter and is
  // not checked further.
  if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c >= '1' && c <= '9'; }))
    return {};
  const bool english = InterfaceLanguage() == kLanguageEnglish;
  // Parts are cut by position in the mask: year at 0, month at 5, day at 8 in "yyyy.MM.dd", and
  // day at 0, month at 3, year at 6 in the English "dd.MM.yyyy".
  QString year = text.mid(english ? 6 : 0, 4).trimmed();
  QString month = text.mid(english ? 3 : 5, 2).trimmed();
  QString day = text.mid(english ? 0 : 8, 2).trimmed();
  // One-digit parts are padded and written back: "1980.3_.5_" shows as "1980.03.05" and the filter
  // becomes "19800305".
  if (month.size() < 2 || day.size() < 2) {
    if (month.size() < 2) month.prepend('0');
    if (day.size() < 2) day.prepend('0');
    birthDate_->setText(english ? day + "." + month + "." + year : year + "." + month + "." + day);
  }
  // An impossible date such as month 13 colours the field red and leaves the birth date out of the
  // query; eventFilter clears the colour on the next focus.
  if (!QDate(year.toInt(), month.toInt(), day.toInt()).isValid()) {
    birthDate_->setStyleSheet("background: red;");
    return {};
  }
  return (year + month + day).toStdString();
}

bool TStudyBrowser::eventFilter(QObject* watched, QEvent* event) {
  // Returns the base class's answer, so the focus event still reaches the field.
  if (watched == birthDate_ && event->type() == QEvent::FocusIn) birthDate_->setStyleSheet({});
  return QWidget::eventFilter(watched, event);
}

void TStudyBrowser::KeresGombClick() {
  // An unticked date box gives an empty bound, so that end of the date range is open.
  const std::string from =
      fromBox_->isChecked() ? fromDate_->date().toString("yyyyMMdd").toStdString() : "";
  const std::string to =
      toBox_->isChecked() ? toDate_->date().toString("yyyyMMdd").toStdString() : "";
  const std::string modalities = ModalityFilter();
  // Kept for the roll-film panel and stored before the busy check, so it changes even when the
  // query is then ignored.
  lastModalities_ = QString::fromStdString(modalities);
  const std::string birth = BirthDateFilter();
  // busy_ is set while a DICOMDIR is read; the read processes events, so a second click or Enter
  // arriving during it is dropped here.
  if (busy_) {
    DebugLog("Query ignored while a load is running");
    return;
  }
  // On the query page the filters are passed in this order: name, ID, accession, study ID,
  // physician, birth date, from, to, modalities.
  if (QueryPageShown()) {
    QueryStudies({NameFilter(), patientId_->text().toStdString(), accession_->text().toStdString(),
                  studyId_->text().toStdString(), refPhys_->text().toStdString(), birth, from, to,
                  modalities});
    return;
  }
  // The File import page runs no query, and the choosing entry gives no root.
  if (!DicomdirPageShown()) return;
  const QString root = DicomdirRoot();
  if (root.isEmpty()) return;
  busy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Grids are unbound before PrepareTables and rebound by BindGrids, so no model reads a table
  // while it is rebuilt and refilled.
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_}) g->Unbind();
  dir_->PrepareTables(StudyDataSet, SeriesDataSet, ImageDataSet);
  DirFilters& f = dir_->Reader().filters;
  // Resetting first keeps no filter from an earlier read; unticked fields stay at the empty
  // default.
  f = DirFilters{};
  f.studyDateFrom = from;
  f.studyDateTo = to;
  f.modalities = modalities;
  f.patientName = NameFilter();
  f.patientId = patientId_->text().toStdString();
  f.accessionNumber = accession_->text().toStdString();
  f.studyId = studyId_->text().toStdString();
  f.referringPhysician = refPhys_->text().toStdString();
  f.birthDate = birth;
  dir_->Reader().loadIcons = loadIcons_->isChecked();
  // Lets the interface repaint and take input during a long read; the busy_ flag and the wait
  // cursor cover that time.
  dir_->Reader().processMessages = [] { QCoreApplication::processEvents(); };
  if (!dir_->ReadDicomDir(root.toStdString(), StudyDataSet, ImageDataSet, SeriesDataSet))
    DebugLogf("No readable DICOMDIR in %s", root.toStdString().c_str());
  // Each table is put on its first row before binding, so the grids open at the top.
  StudyDataSet.First();
  SeriesDataSet.First();
  ImageDataSet.First();
  BindGrids();
  QApplication::restoreOverrideCursor();
  busy_ = false;
}

void TStudyBrowser::ReadStartupDisc(const QString& root) {
  // Selects the disc's root in the drive list, adding it as a chosen folder when no entry holds it
  // yet.
  SelectDicomdirDrive(root);
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_}) g->Unbind();
  dir_->PrepareTables(StudyDataSet, SeriesDataSet, ImageDataSet);
  DirFilters& f = dir_->Reader().filters;
  f = DirFilters{};
  // A startup read filters only by the upper study date, taken from the To picker whether or not
  // its box is ticked; the patient fields and modalities are not applied.
  f.studyDateTo = toDate_->date().toString("yyyyMMdd").toStdString();
  dir_->Reader().loadIcons = loadIcons_->isChecked();
  dir_->Reader().processMessages = [] { QCoreApplication::processEvents(); };
  if (!dir_->ReadDicomDir(root.toStdString(), StudyDataSet, ImageDataSet, SeriesDataSet))
    DebugLogf("No readable DICOMDIR in %s", root.toStdString().c_str());
  StudyDataSet.First();
  SeriesDataSet.First();
  BindGrids();
}

// ---------------------------------------------------------------- dates

void TStudyBrowser::SetDateBoxes(bool checked) {
  fromBox_->setChecked(checked);
  toBox_->setChecked(checked);
}

void TStudyBrowser::SetDateRange(int daysBackFrom, int daysBackTo) {
  // A date button also ticks both boxes, which enables both pickers through their toggled
  // connections.
  SetDateBoxes(true);
  const QDate today = QDate::currentDate();
  // Days back are subtracted from today: SetDateRange(1, 1) gives yesterday for both ends.
  fromDate_->setDate(today.addDays(-daysBackFrom));
  toDate_->setDate(today.addDays(-daysBackTo));
}

// ---------------------------------------------------------------- source pages

void TStudyBrowser::SetSourcePageQuietly(SourcePage page) {
  // The flag only lasts for the setCurrentIndex call, so currentChanged fired inside it skips the
  // reactions while sourcePage_ is still updated.
  quietPageChange_ = true;
  sources_->setCurrentIndex(page);
  sourcePage_ = page;
  quietPageChange_ = false;
}

void TStudyBrowser::SourcePageReaction(int page) {
  // Pages other than these two have no reaction.
  if (page == kDicomdirPage) {
    EmptyTables();
    SetDateBoxes(false);
  } else if (page == kQueryPage) {
    EmptyTables();
    SetDateBoxes(true);
  }
}

void TStudyBrowser::SourcePageChanged(int page) {
  // Both the page being left and the page being shown react: going from Dicom Query to DicomDIR
  // empties the tables twice and leaves both date boxes unticked; going from DicomDIR to File
  // import empties the tables and unticks the boxes.
  if (!quietPageChange_) {
    SourcePageReaction(sourcePage_);  // the page being left
    SourcePageReaction(page);         // the page being shown
  }
  sourcePage_ = page;
  // Availability display depends on the page, so every grid is repainted.
  for (TBrowserGrid* g : {gridStudy_, gridSeries_, gridImage_}) g->viewport()->update();
}

void TStudyBrowser::RefillDicomdirDrives() {
  // The selection is remembered by its data, because clearing and refilling change the positions.
  const QString current = dicomdirDrives_->currentData().toString();
  dicomdirDrives_->clear();
  for (const std::string& root : RemovableMediaRoots())
    dicomdirDrives_->addItem(QString::fromStdString(root), QString::fromStdString(root));
  // Folders chosen earlier stay listed after the removable media roots, each only once, and the
  // choosing entry always comes last.
  for (const QString& folder : chosenFolders_)
    if (dicomdirDrives_->findData(folder) < 0) dicomdirDrives_->addItem(folder, folder);
  dicomdirDrives_->addItem(Text(804, "Mappa választása..."), kChooseFolder);
  const int at = dicomdirDrives_->findData(current);
  // A vanished drive, or the choosing entry, falls back to index 0; with no drives and no folders
  // that is the choosing entry itself.
  dicomdirDrives_->setCurrentIndex(at >= 0 && current != kChooseFolder ? at : 0);
}

void TStudyBrowser::SelectDicomdirDrive(const QString& root) {
  // A root already in the list is only selected; otherwise it is remembered in chosenFolders_ and
  // the list is rebuilt so it appears.
  if (dicomdirDrives_->findData(root) < 0) {
    if (!chosenFolders_.contains(root)) chosenFolders_.append(root);
    RefillDicomdirDrives();
  }
  dicomdirDrives_->setCurrentIndex(dicomdirDrives_->findData(root));
}

void TStudyBrowser::ClearPatientFilters() {
  // Each field is cleared, including the birth date, whose mask positions stay.
  for (QLineEdit* e : {patientName_, patientId_, accession_, studyId_, refPhys_, birthDate_})
    if (e) e->clear();
}

QString TStudyBrowser::DicomdirRoot() const {
  const QString root = dicomdirDrives_->currentData().toString();
  // The choosing entry is not a location, so it gives an empty root and KeresGombClick stops.
  return root == kChooseFolder ? QString() : root;
}

void TStudyBrowser::DicomdirDriveChosen(int index) {
  // Another disc is most likely another patient's: a name copied from the image shown would
  // hide every study it holds, so choosing a DICOMDIR lists it whole.
  if (dicomdirDrives_->itemData(index).toString() != kChooseFolder) {
    ClearPatientFilters();
    return;
  }
  // The dialog opens at the home folder each time.
  const QString folder = QFileDialog::getExistingDirectory(this, "DICOMDIR", QDir::homePath());
  // A cancelled dialog leaves the choosing entry selected; refilling moves the selection to the
  // first entry.
  if (folder.isEmpty()) {
    RefillDicomdirDrives();  // back to a drive rather than the choosing entry
    return;
  }
  SelectDicomdirDrive(folder);
  ClearPatientFilters();
}

// ---------------------------------------------------------------- tab

void TStudyBrowser::ImageTabChanged(int tab) {
  // Only the mosaic and single-image tabs are remembered as the tab to go back to; other tabs
  // leave returnTab_ as it was.
  if (tab == TImageForm::kMosaicTab) returnTab_ = TImageForm::kMosaicTab;
  if (tab == TImageForm::kSingleTab) returnTab_ = TImageForm::kSingleTab;
  if (tab != TImageForm::kQueryTab) return;
  // Opening the query tab clears the key image choice and refreshes the drives and servers, since
  // media and servers may have changed while another tab was open.
  keyImages_->clear();
  RefillDicomdirDrives();
  RefillServers();
  // The name is copied only when the nameCopy setting is on and an image is active; choosing a
  // DICOMDIR drive clears it again.
  if (form_.Settings().nameCopy && form_.ActiveImage())
    patientName_->setText(QString::fromStdString(form_.ActiveImage()->patientName));
}

}  // namespace lumora
