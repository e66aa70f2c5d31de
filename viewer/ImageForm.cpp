/*
 * The viewer's main window builds three image pages (mosaic, series and single), a 3D page, a
 * query page, a dockable control panel, the menus and a status line, and maps cell boxes onto
 * images held by dm_ through the paging state page_. Navigate is the central refresh: it
 * recomputes page_ from the image count, picks activeImage_, updates the counters and frame
 * controls, then asks every cell box to repaint, and each box calls back into PaintCell. LoadFiles
 * feeds dm_ one file at a time inside a RefusalScope, which collects the files not shown for the
 * status line. eventFilter keeps the cell geometry in step with the page stack, and the menu
 * commands change dm_ or selection flags and then call Navigate(kRefresh).
 */
#include "viewer/ImageForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "image/Captions.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/Catalogue.h"
#include "viewer/CellWidget.h"
#include "viewer/CineControlForm.h"
#include "viewer/DisplayForm.h"
#include "viewer/LoadRefusal.h"
#include "viewer/StudyBrowser.h"
#include "viewer/Texts.h"
#include "viewer/Tools.h"

namespace lumora {

namespace {

// Each caller opens its own copy: Import, BuildLayoutFromSettings and ApplyDisplayDialog each read
// or write through a fresh IniFile.
IniFile SettingsFile() { return IniFile(SettingsFolder() / "lumora.ini"); }

// Menu entries whose behaviour arrives with later work are shown but disabled, so that
// they never look as if they had done something.
QAction* Placeholder(QMenu* menu, const QString& text) {
  QAction* a = menu->addAction(text);
  a->setEnabled(false);
  return a;
}

}  // namespace

TImageForm::TImageForm(TDM& dm, int windowNumber, QWidget* parent)
    : QMainWindow(parent), dm_(dm), window_(windowNumber) {
  setObjectName(QString("ImageForm%1").arg(window_));
  setAcceptDrops(true);
  // Created before BuildControlPanel, which asks it for the general and measure tool pages.
  tools_ = std::make_unique<TToolController>(*this);
  // While cine plays into the active cell, presses neither move the active image nor start
  // a drag.
  tools_->SetCineRunning([this] { return CineRunning(); });
  // The order matters: the cell boxes and the page filters need the pages from BuildPages, and
  // TabChanged below shows or hides the series buttons made by BuildControlPanel.
  BuildPages();
  BuildControlPanel();
  BuildMenus();
  BuildStatusLine();
  // Until a layout is built the window shows the default grid.
  regularGrid_ = true;
  // With a size of 0 x 0 the cells have no area yet; the first Resize seen by eventFilter fits
  // them to the page.
  cells_ = GridCells(columns_, rows_, 0, 0);
  CreateCellBoxes();
  // Called directly so that seriesMode_, the visibility of the series buttons and the first
  // Navigate are all set before any tab signal arrives.
  TabChanged(kMosaicTab);
}

TImageForm::~TImageForm() = default;

// ---------------------------------------------------------------- building

void TImageForm::BuildPages() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName("KepLapok");
  const auto blackPage = [](const char* name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    w->setPalette(p);
    return w;
  };
  mosaicPage_ = blackPage("MozaikLap");
  seriesPage_ = blackPage("SorozatLap");
  singlePage_ = blackPage("EgykepLap");
  // currentIndex() is compared against kMosaicTab, kSeriesTab and kSingleTab, and TabChanged
  // ignores paging for any index above kSingleTab, so the 3D and query tabs must stay after these
  // three.
  pages_->addTab(mosaicPage_, "Mozaik képes");
  pages_->addTab(seriesPage_, "Sorozat képes");
  pages_->addTab(singlePage_, "Egyképes");
  auto* page3d = blackPage("HaromDLap");
  auto* query = new QWidget;
  query->setObjectName("KeresesLap");
  auto* queryLayout = new QVBoxLayout(query);
  queryLayout->setContentsMargins(0, 0, 0, 0);
  browser_ = new TStudyBrowser(*this, query);
  queryLayout->addWidget(browser_);
  pages_->addTab(page3d, "3D");
  pages_->addTab(query, "Keresés");
  connect(pages_, &QTabWidget::currentChanged, browser_, &TStudyBrowser::ImageTabChanged);
  // The single-page box always has tag 0; ImageIndexOfBox gives it page_.active whatever its tag.
  singleBox_ = new TCellBox(*this, window_, 0, kSingleTab, singlePage_);
  // Renamed because the constructor's page flag is only 1 for page 1 and 0 for everything else;
  // here the last field becomes 02.
  singleBox_->setObjectName(QString::asprintf("PB%02d%02d%02d", window_, 0, 2));
  // Lets eventFilter see the Resize events of these pages so that cells and the single box follow
  // their size.
  mosaicPage_->installEventFilter(this);
  singlePage_->installEventFilter(this);
  // The tab widget's own stack of pages, found as a direct QStackedWidget child; if none is found,
  // only the two page filters keep the sizes up to date.
  pageStack_ = pages_->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (pageStack_) pageStack_->installEventFilter(this);
  setCentralWidget(pages_);
  connect(pages_, &QTabWidget::currentChanged, this, [this](int i) { TabChanged(i); });
}

void TImageForm::BuildControlPanel() {
  panel_ = new QDockWidget(this);
  panel_->setObjectName("Vezerlopanel");
  panel_->setWindowTitle("Vezérlőpanel");
  panel_->setAllowedAreas(Qt::AllDockWidgetAreas);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* tools = new QTabWidget;
  tools->setObjectName("EszkozLapok");
  tools->addTab(tools_->BuildGeneralPage(), "Általános");
  tools->addTab(tools_->BuildMeasurePage(), "Mérések");
  tools->setMinimumHeight(120);
  layout->addWidget(tools);

  auto* paging = new QWidget;
  paging->setObjectName("LapozoPanel");
  auto* pl = new QVBoxLayout(paging);
  pl->setContentsMargins(0, 0, 0, 0);
  auto* topRow = new QHBoxLayout;
  auto* presetButton = new QPushButton("W");
  presetButton->setObjectName("AblakGomb");
  presetButton->setToolTip("Ablak értékek");
  presetButton->setEnabled(false);
  reportButton_ = new QPushButton("SR");
  reportButton_->setObjectName("LeletGomb");
  // Shown by Navigate only while dm_ holds SR records.
  reportButton_->setEnabled(false);
  reportButton_->setVisible(false);
  topRow->addWidget(presetButton);
  topRow->addWidget(reportButton_);
  pl->addLayout(topRow);
  // Navigate replaces this text with the position and the count.
  counter_ = new QLabel("1/1");
  counter_->setObjectName("KepSzamlalo");
  QFont f = counter_->font();
  f.setBold(true);
  f.setPixelSize(16);
  counter_->setFont(f);
  counter_->setStyleSheet("color: blue;");
  pl->addWidget(counter_);

  // Navigate shows the group only when the active image has two or more frames.
  frameGroup_ = new QGroupBox(" Frame: ");
  frameGroup_->setObjectName("FrameCsoport");
  auto* fl = new QHBoxLayout(frameGroup_);
  frameCounter_ = new QLabel("1/1");
  auto* back = new QToolButton;
  back->setText("<");
  back->setToolTip("Frame hátra");
  movieButton_ = new QToolButton;
  movieButton_->setObjectName("MoviGomb");
  movieButton_->setText("▶");
  movieButton_->setToolTip("Movi lejátszás");
  movieButton_->setCheckable(true);
  connect(movieButton_, &QToolButton::clicked, this, &TImageForm::MovieClicked);
  auto* forward = new QToolButton;
  forward->setText(">");
  forward->setToolTip("Frame előre");
  fl->addWidget(frameCounter_);
  fl->addWidget(back);
  fl->addWidget(movieButton_);
  fl->addWidget(forward);
  connect(back, &QToolButton::clicked, this, [this] {
    // ShowFrame refuses a frame before the first or past the last with a nonzero code, so pressing
    // at either end leaves the frame unchanged.
    if (activeImage_) ShowFrame(activeImage_->frameIndex - 1);
  });
  connect(forward, &QToolButton::clicked, this, [this] {
    if (activeImage_) ShowFrame(activeImage_->frameIndex + 1);
  });
  frameGroup_->setVisible(false);
  pl->addWidget(frameGroup_);
  seriesCineButton_ = new QToolButton;
  seriesCineButton_->setObjectName("SorozatCineGomb");
  seriesCineButton_->setText("Cine");
  seriesCineButton_->setCheckable(true);
  connect(seriesCineButton_, &QToolButton::clicked, this, &TImageForm::SeriesCineClicked);
  pl->addWidget(seriesCineButton_);
  cine_ = std::make_unique<TCineControlForm>(this);
  // Cine counts an image only while dm_ still finds it in this window.
  cine_->SetImageCheck([this](const TDibBase* image) { return dm_.IndexInWindow(window_, image, false) >= 0; });
  connect(cine_.get(), &TCineControlForm::Closed, this, [this] {
    // Closing the cine form stops playback and repaints the page it left behind.
    StopCine();
    Navigate(kRefresh);
  });

  auto* bar = new QWidget;
  bar->setObjectName("LapozoGombok");
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 0, 0, 0);
  // The helper captures the grid by reference and is only used inside this method, while the grid
  // is still alive.
  const auto button = [&](const char* name, const QString& text, const QString& hint, int row,
                          int col, auto slot) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    grid->addWidget(b, row, col);
    connect(b, &QToolButton::clicked, this, slot);
    return b;
  };
  button("ElsoGomb", "|<", "Első képre", 0, 0, [this] { Navigate(kFirst); });
  button("UtolsoGomb", ">|", "Utolsó képre", 0, 1, [this] { Navigate(kLast); });
  button("ElozoGomb", "<", "Előző képre", 1, 0, [this] { Navigate(kPrevious); });
  button("KovetkezoGomb", ">", "Következő képre", 1, 1, [this] { Navigate(kNext); });
  button("GyorsHatraGomb", "<<", "Előző lapra", 2, 0, [this] { Navigate(kPageBack); });
  button("GyorsEloreGomb", ">>", "Következő lapra", 2, 1, [this] { Navigate(kPageForward); });
  seriesBack_ = button("SorozatHatraGomb", "S<", "", 3, 0, [this] {
    // These buttons act only in series mode, and TabChanged hides them on every other tab.
    if (!seriesMode_) return;
    dm_.SeriesStepBack(window_, page_.active);
    Navigate(kRefresh);
  });
  seriesForward_ = button("SorozatEloreGomb", "S>", "", 3, 1, [this] {
    if (!seriesMode_) return;
    dm_.SeriesStepForward(window_, page_.active);
    Navigate(kRefresh);
  });
  linkButton_ = button("LinkGomb", "∞", "", 4, 0, [] {});
  linkButton_->setCheckable(true);
  linkButton_->setEnabled(false);
  pl->addWidget(bar);
  layout->addWidget(paging);
  layout->addStretch();
  panel_->setWidget(body);
  // Kept so that ArrangeControlPanel can switch the direction of the panel's layout later.
  panelLayout_ = layout;
  // Docked along the top or bottom the panel lies flat: tools and paging side by side.
  connect(panel_, &QDockWidget::dockLocationChanged, this, [this] { ArrangeControlPanel(); });
  connect(panel_, &QDockWidget::topLevelChanged, this, [this] { ArrangeControlPanel(); });
  addDockWidget(Qt::RightDockWidgetArea, panel_);
  // mosaicBoxes_ is still empty here, so this call lays out the panel without running Navigate.
  ArrangeControlPanel();
}

int TImageForm::ControlPanelPosition() const {
  // Position codes: 0 floating, 1 bottom, 2 top, 4 left, and 3 for the right or any other area.
  if (panel_->isFloating()) return 0;
  switch (dockWidgetArea(panel_)) {
    case Qt::BottomDockWidgetArea: return 1;
    case Qt::TopDockWidgetArea: return 2;
    case Qt::LeftDockWidgetArea: return 4;
    default: return 3;
  }
}

void TImageForm::ArrangeControlPanel() {
  const int position = ControlPanelPosition();
  // Only codes 1 and 2, the bottom and top docks, count as flat.
  const bool flat = position == 1 || position == 2;
  panelLayout_->setDirection(flat ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Floating, the panel is a small window of its own and needs its caption; docked it is
  // part of this window and goes without.
  panel_->setWindowTitle(position == 0 ? QString::fromStdString(LocalText(427, "Vezérlőpanel")) : QString());
  if (!mosaicBoxes_.empty()) Navigate(kRefresh);  // not while the window is being built
}

void TImageForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("File");
  file->setObjectName("FileMenu");
  connect(file->addAction("Aktív kép bezárása"), &QAction::triggered, this, &TImageForm::CloseActiveImage);
  connect(file->addAction("Kijelölt képek bezárása"), &QAction::triggered, this,
          &TImageForm::CloseSelectedImages);
  connect(file->addAction("Aktív sorozat bezárása"), &QAction::triggered, this,
          &TImageForm::CloseActiveSeries);
  connect(file->addAction("Minden kép bezárása"), &QAction::triggered, this, &TImageForm::CloseAllImages);
  Placeholder(file, "Index");
  connect(file->addAction("Import"), &QAction::triggered, this, &TImageForm::Import);
  refusalAction_ = file->addAction("Nem megjelenített fájlok");
  refusalAction_->setEnabled(false);
  connect(refusalAction_, &QAction::triggered, this, &TImageForm::ShowRefusedFiles);
  file->addSeparator();
  connect(file->addAction("Program vége"), &QAction::triggered, this, &QWidget::close);

  QMenu* view = bar->addMenu("Nézet");
  for (const char* t : {"Első", "Gyors előre", "Előre", "Hátra", "Gyors hátra", "Utolsó"})
    Placeholder(view, t);
  QMenu* order = view->addMenu("Képek sorrendje");
  const char* orders[] = {"UID", "Szelet pozíció", "NR", "Testrész", "Anatómiai régió"};
  // The indices 0 to 4 follow this list, and FillDisplayDialog matches the same range against
  // TDM::ImageOrderIndex.
  for (int i = 0; i < 5; ++i)
    connect(order->addAction(orders[i]), &QAction::triggered, this, [this, i] { SetImageOrder(i); });
  AddViewToolItems(view);

  QMenu* edit = bar->addMenu("Szerkeszt");
  Placeholder(edit, "Másol");
  connect(edit->addAction("Mindet kiválaszt"), &QAction::triggered, this, &TImageForm::SelectAll);
  connect(edit->addAction("Aktívat kiválaszt"), &QAction::triggered, this, &TImageForm::SelectActive);
  connect(edit->addAction("Aktív sorozatot kiválaszt"), &QAction::triggered, this,
          &TImageForm::SelectActiveSeries);
  connect(edit->addAction("Kiválasztás megfordítása"), &QAction::triggered, this,
          &TImageForm::InvertSelection);
  connect(edit->addAction("Kiválasztás megszüntetése"), &QAction::triggered, this,
          &TImageForm::ClearSelection);
  AddCopySubmenus(edit);

  QMenu* ops = bar->addMenu("Műveletek");
  AddImageOperations(ops);
  AddMeasureMenus(ops);
  for (const char* t : {"VRT", "MIP", "Szűrők"}) Placeholder(ops, t);

  QMenu* settings = bar->addMenu("Beállítások");
  settings->setObjectName("BeallitasokMenu");
  AddDisplaySwitches(settings);
  connect(settings->addAction("Megjelenítés"), &QAction::triggered, this, &TImageForm::ShowDisplayDialog);
  connect(settings->addAction("Vezérlőpanel megjelenítése"), &QAction::triggered, this,
          [this] { panel_->show(); });
  QMenu* test = settings->addMenu("Teszt kép");
  const struct {
    const char* text;
    int bytes, bits;
  } depths[] = {{"8/8 bit", 1, 8}, {"16/8 bit", 2, 8}, {"16/10 bit", 2, 10}, {"16/12 bit", 2, 12}};
  for (const auto& d : depths)
    connect(test->addAction(d.text), &QAction::triggered, this,
            [this, d] { MakeTestImage(d.bytes, d.bits); });

  QMenu* language = bar->addMenu("Nyelv");
  connect(language->addAction("English"), &QAction::triggered, this,
          [this] { SetLanguage(kLanguageEnglish); });
  connect(language->addAction("Magyar"), &QAction::triggered, this,
          [this] { SetLanguage(kLanguageHungarian); });
  QMenu* dsa = bar->addMenu("DSA");
  for (const char* t : {"Képi aritmetika", "Sztenózis mérés", "Áramlási sebesség mérés",
                        "Higulási sebesség mérés", "Roadmapping"})
    Placeholder(dsa, t);
  connect(bar->addAction("Súgó"), &QAction::triggered, this, [] {
    // The help page is looked for next to the executable; if it is missing or cannot be opened,
    // the only trace is a log line.
    const QString page = QCoreApplication::applicationDirPath() + "/lumora-help.html";
    if (!QFileInfo::exists(page) || !QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
      DebugLogf("Help not opened: %s", page.toStdString().c_str());
  });
  bar->addAction("Névjegy")->setEnabled(false);
}

void TImageForm::BuildStatusLine() {
  // Always there, so that the cells keep their size when a load has something to say.
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatuszSor");
  bar->setSizeGripEnabled(false);
  refusalStatus_ = new QLabel;
  refusalStatus_->setObjectName("NemMegjelenitettSzoveg");
  refusalDetails_ = new QPushButton;
  refusalDetails_->setObjectName("ReszletekGomb");
  QSizePolicy keep = refusalDetails_->sizePolicy();
  // With the size kept while hidden, the status bar does not change height when the Details button
  // appears, so the cells above it do not move.
  keep.setRetainSizeWhenHidden(true);
  refusalDetails_->setSizePolicy(keep);
  connect(refusalDetails_, &QPushButton::clicked, this, &TImageForm::ShowRefusedFiles);
  bar->addWidget(refusalStatus_);
  bar->addWidget(refusalDetails_);
  // refused_ is empty at this point, so the label is blank and the button hidden.
  UpdateRefusalStatus();
}

void TImageForm::CreateCellBoxes() {
  // The old boxes are deleted before new ones are made, one mosaic box and one series box per
  // cell, each with its index as tag.
  for (TCellBox* b : mosaicBoxes_) delete b;
  for (TCellBox* b : seriesBoxes_) delete b;
  mosaicBoxes_.clear();
  seriesBoxes_.clear();
  for (int i = 0; i < int(cells_.size()); ++i) {
    mosaicBoxes_.push_back(new TCellBox(*this, window_, i, kMosaicTab, mosaicPage_));
    seriesBoxes_.push_back(new TCellBox(*this, window_, i, kSeriesTab, seriesPage_));
    mosaicBoxes_.back()->show();
    seriesBoxes_.back()->show();
  }
  PlaceCells();
}

void TImageForm::BuildLayoutFromSettings() {
  const LayoutSettings l = ReadLayoutSettings(SettingsFile(), window_);
  // Without stored cells the window fills the screen's available area with a 4 x 3 grid fitted to
  // the page.
  if (l.cellCount < 1) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    columns_ = 4;
    rows_ = 3;
    regularGrid_ = true;
    // Using the page's own size as the reference means ScaleCell starts from the grid as it was
    // just built.
    referenceWidth_ = mosaicPage_->width();
    referenceHeight_ = mosaicPage_->height();
    cells_ = GridCells(columns_, rows_, mosaicPage_->width(), mosaicPage_->height());
  } else {
    cells_ = l.cells;
    columns_ = l.columns;
    rows_ = l.rows;
    move(l.left, l.top);
    resize(std::max(l.right - l.left, 100), std::max(l.bottom - l.top, 100));
    // The stored cells were laid out over the mosaic tab, which is smaller than the
    // window by the menu, the tabs and the control panel: their own extent is the size
    // they were made for, so they fill the tab whatever its size.
    regularGrid_ = false;
    // The reference starts at 1 so that cells with no extent never leave a zero reference for
    // ScaleCell.
    referenceWidth_ = referenceHeight_ = 1;
    for (const CellRect& c : cells_) {
      referenceWidth_ = std::max(referenceWidth_, c.right);
      referenceHeight_ = std::max(referenceHeight_, c.bottom);
    }
  }
  CreateCellBoxes();
}

void TImageForm::BuildGrid(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  while (columns_ * rows_ > kMaxCells) rows_ > 1 ? --rows_ : --columns_;
  regularGrid_ = true;
  referenceWidth_ = mosaicPage_->width();
  referenceHeight_ = mosaicPage_->height();
  cells_ = GridCells(columns_, rows_, referenceWidth_, referenceHeight_);
  CreateCellBoxes();
  Navigate(kRefresh);
}

void TImageForm::PlaceCells() {
  const int w = mosaicPage_->width(), h = mosaicPage_->height();
  // Bounded by both sizes, since cells_ and the box lists are resized at different moments.
  for (std::size_t i = 0; i < cells_.size() && i < mosaicBoxes_.size(); ++i) {
    const CellRect r = ScaleCell(cells_[i], w, h, referenceWidth_, referenceHeight_);
    // A cell scaled to a negative size is clamped to an empty rectangle; the mosaic and series
    // boxes of the same tag share one geometry.
    const QRect g(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
    mosaicBoxes_[i]->setGeometry(g);
    seriesBoxes_[i]->setGeometry(g);
  }
}

void TImageForm::FitCellsToPage(QSize page) {
  // Pages have no area before their first layout, and a grid rebuilt then would have zero-sized
  // cells.
  if (page.width() <= 0 || page.height() <= 0) return;
  if (regularGrid_) {
    // A regular grid is made again for the new size rather than scaled, so that its
    // cells stay equal and keep filling the tab exactly.
    referenceWidth_ = page.width();
    referenceHeight_ = page.height();
    cells_ = GridCells(columns_, rows_, referenceWidth_, referenceHeight_);
  }
  PlaceCells();
}

bool TImageForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == pageStack_) {
      // Every image page has the size of the page stack, but the stack lays out only the
      // page on show; a hidden page would keep the size it was made with (a few pixels)
      // until first opened, and images loaded meanwhile would be fitted to that. The
      // pages, their cells and the single box follow the stack whichever page shows.
      const QRect r = pageStack_->contentsRect();
      for (QWidget* page : {mosaicPage_, seriesPage_, singlePage_})
        if (page->geometry() != r) page->setGeometry(r);
      FitCellsToPage(r.size());
      // Width and height are rounded down to even numbers, so 801 x 601 becomes 800 x 600.
      singleBox_->setGeometry(0, 0, r.width() & ~1, r.height() & ~1);
    } else if (watched == mosaicPage_) {
      FitCellsToPage(mosaicPage_->size());
    } else if (watched == singlePage_) {
      const QSize s = singlePage_->size();
      singleBox_->setGeometry(0, 0, s.width() & ~1, s.height() & ~1);
    }
  }
  // The event is passed on, so the watched widget still handles its own resize.
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- paging

int TImageForm::CellCountShown() const {
  // The single page shows one image, and the others show every cell.
  return pages_->currentIndex() == kSingleTab ? 1 : CellCount();
}

int TImageForm::ImageCountShown() const { return dm_.ImageCount(window_, seriesMode_); }

int TImageForm::FirstShownIndex() const {
  // On the single page the only image shown is the active one.
  return pages_->currentIndex() == kSingleTab ? page_.active : page_.first;
}

QString TImageForm::CounterText() const { return counter_->text(); }
QString TImageForm::FrameCounterText() const { return frameCounter_->text(); }
bool TImageForm::FrameGroupShown() const { return !frameGroup_->isHidden(); }

void TImageForm::Navigate(int kind) {
  const int count = dm_.ImageCount(window_, seriesMode_);
  // NavigateIndex works out the new first and active indices from the kind of step, the image
  // count and the cells per page.
  page_ = NavigateIndex(page_, kind, count, CellCount());
  counter_->setText(QString::fromStdString(lumora::CounterText(page_, count)));
  // activeImage_ is null when the window holds no images.
  activeImage_ = count > 0 ? dm_.ImageInWindow(window_, page_.active, seriesMode_) : nullptr;
  const int frames = activeImage_ ? activeImage_->FrameCount() : 0;
  // The frame counter is one-based: frame index 0 of 12 frames reads "1/12".
  if (frames >= 2) frameCounter_->setText(QString::asprintf("%d/%d", activeImage_->frameIndex + 1, frames));
  frameGroup_->setVisible(frames >= 2);
  reportButton_->setVisible(dm_.SRCont.RecordCount() > 0);
  RepaintCells();
  // DrawCellFrames repaints the cells of a grid page again so that the frame colours follow the
  // new active image.
  DrawCellFrames();
}

void TImageForm::SetActiveIndex(int index) {
  const int count = dm_.ImageCount(window_, seriesMode_);
  // The index is clamped into the image range, so 15 with 10 images becomes 9, and any index with
  // no images becomes 0.
  page_.active = count <= 0 ? 0 : std::clamp(index, 0, count - 1);
  Navigate(kRefresh);
}

void TImageForm::RepaintCells() {
  if (pages_->currentIndex() == kSingleTab) {
    singleBox_->update();
    return;
  }
  // CellBoxes(1) gives the series boxes and CellBoxes(0) the mosaic boxes.
  for (TCellBox* b : CellBoxes(pages_->currentIndex() == kSeriesTab ? 1 : 0)) b->update();
}

int TImageForm::ShowFrame(int frame) {
  // Return codes: 3 means no active image, 2 a negative frame, 1 a frame past the last, and 0 that
  // the frame is shown.
  if (!activeImage_) return 3;
  if (frame < 0) return 2;
  if (frame >= activeImage_->FrameCount()) return 1;
  activeImage_->GoToFrame(frame);
  frameCounter_->setText(QString::asprintf("%d/%d", activeImage_->frameIndex + 1,
                                           activeImage_->FrameCount()));
  if (pages_->currentIndex() == kSingleTab) {
    singleBox_->update();
  } else if (CellCount() > 0) {
    // Only the active image's cell is repainted; with 12 cells, active index 14 repaints cell 2.
    CellBoxes(seriesMode_ ? 1 : 0)[page_.active % CellCount()]->update();
  }
  return 0;
}

void TImageForm::TabChanged(int index) {
  // Cine is stopped first, because mosaic and series mode count images differently.
  StopCine();
  seriesMode_ = index == kSeriesTab;
  seriesBack_->setVisible(seriesMode_);
  seriesForward_->setVisible(seriesMode_);
  linkButton_->setVisible(seriesMode_);
  // On the 3D and query tabs the paging is left as it was.
  if (index > kSingleTab) return;
  if (activeImage_) {
    const int rank = dm_.IndexInWindow(window_, activeImage_, seriesMode_);
    if (!seriesMode_) {
      // A negative rank means the image is not among this mode's images, so the active index
      // stays.
      if (rank >= 0) page_.active = rank;
    } else {
      // In series mode the active index counts series: find the active image's one.
      const int n = dm_.ImageCount(window_, true);
      // The first series whose listed image has the active image's series UID becomes the active
      // index.
      for (int i = 0; i < n; ++i) {
        const TDibBase* s = dm_.ImageInWindow(window_, i, true);
        if (s && s->seriesUid == activeImage_->seriesUid) {
          page_.active = i;
          break;
        }
      }
    }
  }
  Navigate(kRefresh);
}

// ---------------------------------------------------------------- painting

int TImageForm::ImageIndexOfBox(const TCellBox& box) const {
  // Grid cells count from the first image on the page, so with page_.first 12 the cell with tag 3
  // shows image 15.
  return box.Page() == kSingleTab ? page_.active : page_.first + box.Tag();
}

QColor TImageForm::FrameColor(const TCellBox& box) const {
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  // A cell past the last image gets a black frame, which is no different from the background.
  if (index < 0 || index >= dm_.ImageCount(window_, series)) return Qt::black;
  const TDibBase* image = dm_.ImageInWindow(window_, index, series);
  const bool active = index == page_.active;
  // Green marks the active image when selected and blue any other selected image; yellow marks the
  // active image when not selected, and black the rest.
  if (image && image->selected) return active ? QColor(0, 255, 0) : QColor(0, 0, 255);
  return active ? QColor(Qt::yellow) : QColor(Qt::black);
}

void TImageForm::PaintCell(TCellBox& box, QPainter& painter) {
  const int w = box.width(), h = box.height();
  painter.fillRect(box.rect(), Qt::black);
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  const int count = dm_.ImageCount(window_, series);
  TDibBase* image = index >= 0 && index < count ? dm_.ImageInWindow(window_, index, series) : nullptr;
  // The image goes in a bitmap 4 pixels smaller than the box and is drawn at (2, 2), leaving a
  // 2-pixel margin for the frame; boxes of 4 pixels or less get no image.
  if (image && image->pixelMap && w > 4 && h > 4) {
    TPixelMap& map = *image->pixelMap;
    // One bitmap_ is shared by every cell and resized for each paint.
    bitmap_.Resize(w - 4, h - 4);
    bitmap_.Clear();
    map.SetViewport(w - 4, h - 4, box.Page());
    QPoint lens;
    // While the magnifier lies in this box, the part under the lens is rendered through the image
    // coordinates of the lens point.
    if (tools_->MagnifierIn(box, &lens)) {
      const ImagePoint at = map.ScreenToImage(lens.x(), lens.y());
      map.RenderMagnifier(bitmap_, lens.x(), image->sourceKind, lens.y(), at.x, at.y);
    } else {
      map.Render(bitmap_, image->sourceKind, !dragging_);
    }
    image->DrawGraphElements(bitmap_);
    tools_->DrawPreview(box, bitmap_);
    if (captionsOn_) DrawCaptions(bitmap_, *image, box.font());
    // Selection box in the top-right corner: filled white when selected, a white
    // outline around black otherwise.
    const auto fill = [this](int l, int t, int r, int b, std::uint8_t v) {
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) bitmap_.SetPixel(x, y, v, v, v);
    };
    // With a box 100 pixels wide the white square covers x 79 to 95 and y 0 to 16 of the 96-pixel
    // bitmap; unselected, its inside from 81 to 93 and 2 to 14 is blacked out, leaving a 2-pixel
    // white outline.
    fill(w - 21, 0, w - 4, 17, 255);
    if (!image->selected) fill(w - 19, 2, w - 6, 15, 0);
    // The QImage wraps bitmap_'s bytes without copying them, with the bitmap's own stride, so it
    // must be drawn before bitmap_ changes again.
    const QImage view(bitmap_.Bytes(), bitmap_.Width(), bitmap_.Height(),
                      qsizetype(bitmap_.Stride()), QImage::Format_BGR888);
    painter.drawImage(2, 2, view);
    // The tool overlay is drawn with the painter over the image, in box coordinates.
    tools_->DrawOverlay(box, painter);
  }
  // Only grid cells get a frame: two 1-pixel rectangles fill the 2-pixel margin around the image.
  if (box.Page() != kSingleTab) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FrameColor(box), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.drawRect(1, 1, w - 3, h - 3);
  }
}

void TImageForm::DrawCellFrames() {
  // The frames are drawn with each cell; a repaint of every cell of the page shows them.
  const int tab = pages_->currentIndex();
  // The 3D and query tabs have no cells to repaint.
  if (tab == kMosaicTab || tab == kSeriesTab)
    for (TCellBox* b : CellBoxes(tab)) b->update();
}

void TImageForm::CellPressed(TCellBox& box, QMouseEvent* event) { tools_->Press(box, event); }

TDibBase* TImageForm::ImageOfBox(const TCellBox& box) const {
  const bool series = box.Page() == kSeriesTab;
  const int index = ImageIndexOfBox(box);
  // Empty cells give null.
  if (index < 0 || index >= dm_.ImageCount(window_, series)) return nullptr;
  return dm_.ImageInWindow(window_, index, series);
}

void TImageForm::SetCaptionFrom(const TDibBase& image) {
  // With no patient name the window falls back to fallbackCaption_.
  setWindowTitle(image.patientName.empty() ? fallbackCaption_
                                           : QString::fromStdString(image.patientName));
}

void TImageForm::CellDropped(const QString& sourceName, TCellBox& target) {
  // "PB", two digits of window, two of cell, two of tab.
  bool okWindow = false, okCell = false;
  // For "PB010401" this gives window 1 and cell 4; any name that is not 8 characters long gives -1
  // and fails the checks below.
  const int sourceWindow = sourceName.size() == 8 ? sourceName.mid(2, 2).toInt(&okWindow) : -1;
  const int sourceCell = sourceName.size() == 8 ? sourceName.mid(4, 2).toInt(&okCell) : -1;
  if (!sourceName.startsWith("PB") || !okWindow || !okCell) return;
  if (sourceWindow != window_) {
    // This program opens one viewer window; images never come from another.
    DebugLogf("Drop from window %d ignored", sourceWindow);
    return;
  }
  const bool series = target.Page() == kSeriesTab;
  const int count = dm_.ImageCount(window_, series);
  // Both indices are taken from the current page, since the source cell is on the page the drop
  // landed on.
  const int from = page_.first + sourceCell, to = page_.first + target.Tag();
  // The source or target cell is past the last image.
  if (from < 0 || from >= count || to < 0 || to >= count) return;  // an empty cell
  dm_.SwapCustomOrder(window_, from, to);
  // After the swap the custom ordering is made the current one, so that the new order is what gets
  // shown.
  dm_.ImgCont.SetCurrentIndex("CustomNRindex");
  // The dropped image becomes active at its new place.
  page_.active = to;
  Navigate(kRefresh);
}

// ---------------------------------------------------------------- loading

LoadTarget TImageForm::Target() const {
  LoadTarget t;
  t.window = window_;
  // The loader is given the size of the first mosaic cell and of the single box, so that new
  // images can be fitted to them; with no boxes the cell size keeps LoadTarget's defaults.
  if (!mosaicBoxes_.empty()) {
    t.cellWidth = mosaicBoxes_[0]->width();
    t.cellHeight = mosaicBoxes_[0]->height();
  }
  t.singleWidth = singleBox_->width();
  t.singleHeight = singleBox_->height();
  return t;
}

int TImageForm::LoadFiles(const std::vector<std::string>& paths, QProgressBar* progress) {
  // The tools drop any images they hold before dm_ starts changing.
  tools_->ForgetImages();
  if (progress) {
    progress->setRange(0, int(paths.size()));
    progress->setValue(0);
    progress->show();
  }
  // The outermost scope clears the list of files not shown at its start and updates the status
  // line once at its end.
  RefusalScope report(*this);
  int loaded = 0;
  // The page is shown as soon as the first image arrives and then a few times a second,
  // so a long folder can be looked at while it loads; more often would spend the time
  // on repainting instead of loading.
  constexpr qint64 kRefreshMs = 250;
  QElapsedTimer sinceRefresh;
  sinceRefresh.start();
  TDibDcm::LoadBatch batch(paths);
  for (const std::string& path : paths) {
    // processEvents below can run closeEvent, which sets closing_.
    if (closing_) break;  // the window went away while the event loop ran
    LoadRefusal why;
    // A failed load whose LoadRefusal reports no refusal is passed over without an entry in the
    // list.
    if (dm_.LoadFile(path, Target(), &why)) {
      // The page is refreshed on the first image and then at most every 250 ms, so 40 images
      // loaded within one second bring about five refreshes.
      if (++loaded == 1 || sinceRefresh.elapsed() >= kRefreshMs) {
        Navigate(kRefresh);
        sinceRefresh.restart();
      }
    } else if (why.Refused()) {
      RefuseFile(path, why);
    }
    if (progress) progress->setValue(progress->value() + 1);
    // Keeps the window responsive and lets a close arrive during the load.
    QCoreApplication::processEvents();
  }
  // Last refresh, so that images loaded after the final timed refresh are shown too.
  if (loaded > 0 && !closing_) Navigate(kRefresh);
  return loaded;
}

TImageForm::RefusalScope::RefusalScope(TImageForm& form) : form_(form) {
  // Only the outermost scope clears; a nested scope only raises the depth, from 1 to 2 for
  // example, and keeps the entries already gathered.
  if (form_.refusalDepth_++ > 0) return;
  form_.refused_.clear();
  form_.UpdateRefusalStatus();
}

TImageForm::RefusalScope::~RefusalScope() {
  // Only when the outermost scope ends does the status line show the final count.
  if (--form_.refusalDepth_ == 0) form_.UpdateRefusalStatus();
}

void TImageForm::RefuseFile(const std::string& path, const LoadRefusal& why) {
  DebugLogf("File not loaded: %s: %s", path.c_str(), RefusalText(why).c_str());
  refused_.push_back({path, why});
  // Outside a load (a single file handed over) the line follows at once.
  if (refusalDepth_ == 0) UpdateRefusalStatus();
}

QString TImageForm::RefusalStatusText() const {
  const std::size_t n = refused_.size();
  // No files refused leaves the label empty; one file gets its own singular text, and more fill in
  // the count.
  if (n == 0) return {};
  if (n == 1) return QString::fromStdString(LocalText(601, "1 fájl nem jelent meg"));
  return QString::fromStdString(LocalText(600, "%1 fájl nem jelent meg")).arg(n);
}

void TImageForm::UpdateRefusalStatus() {
  // Also reached through ApplyLanguage and RefuseFile, which may run before BuildStatusLine has
  // made the label.
  if (!refusalStatus_) return;
  refusalStatus_->setText(RefusalStatusText());
  refusalDetails_->setText(QString::fromStdString(LocalText(602, "Részletek...")));
  refusalDetails_->setVisible(!refused_.empty());
  refusalAction_->setEnabled(!refused_.empty());
  // A list that is already open is refilled so that it matches the count on the status line.
  if (refusedForm_ && refusedForm_->isVisible()) refusedForm_->Fill(refused_);
}

void TImageForm::ShowRefusedFiles() {
  if (refused_.empty()) return;
  // The form is made once, with this window as its parent, and reused after that.
  if (!refusedForm_) refusedForm_ = new TRefusedFilesForm(this);
  refusedForm_->Fill(refused_);
  refusedForm_->show();
  refusedForm_->raise();
  refusedForm_->activateWindow();
}

void TImageForm::Import() {
  IniFile ini = SettingsFile();
  QString dir = QString::fromStdString(ini.ReadString("Path", "LastDir", ""));
  // A stored folder that no longer exists falls back to the home folder.
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::homePath();
  const QStringList filters = {"Minden file (*)", "DICOM (*.dcm *.DCM)", "Képek (*.bmp *.jpg *.jpeg)",
                               "AVI (*.avi)"};
  // The stored filter index is clamped to the four entries, so a value out of range from the
  // settings file cannot index past the list.
  const int filterIndex = std::clamp(ini.ReadInteger("Path", "LastFilter", 0), 0, int(filters.size()) - 1);
  QString chosenFilter = filters[filterIndex];
  const QStringList files = QFileDialog::getOpenFileNames(this, "Import", dir, filters.join(";;"),
                                                          &chosenFilter);
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  if (QFileInfo(files.first()).fileName().toUpper() != "DICOMDIR")
    for (const QString& f : files) paths.push_back(f.toStdString());
  LoadFiles(paths, nullptr);
  // The folder and the filter are remembered for the next import.
  if (!ini.WriteString("Path", "LastDir", QFileInfo(files.first()).absolutePath().toStdString()) ||
      !ini.WriteInteger("Path", "LastFilter", int(std::max<qsizetype>(filters.indexOf(chosenFilter), 0))))
    DebugLog("Write inifile error!");
  Navigate(kLast);
}

void TImageForm::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted; dropEvent then keeps the local files among them.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TImageForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  LoadFiles(paths, nullptr);
  Navigate(kLast);
}

void TImageForm::closeEvent(QCloseEvent* event) {
  // Tells a LoadFiles loop still running inside processEvents to stop at its next file.
  closing_ = true;
  StopCine();  // also ends a cine rendering in progress
  QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- menu commands

void TImageForm::CloseActiveImage() {
  if (!activeImage_) return;
  dm_.RemoveImage(activeImage_);
  activeImage_ = nullptr;
  // The print table is emptied because it may refer to closed images.
  dm_.PrintCont.EmptyTable();
  // When the removed image was the last one, the active index now equals the count: with 10 images
  // and index 9 active, the count falls to 9 and the view moves to the new last image.
  Navigate(page_.active == dm_.ImageCount(window_, seriesMode_) ? kLast : kRefresh);
}

void TImageForm::CloseSelectedImages() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  dm_.RemoveSelected();
  QApplication::restoreOverrideCursor();
  activeImage_ = nullptr;
  dm_.PrintCont.EmptyTable();
  Navigate(kRefresh);
}

void TImageForm::CloseActiveSeries() {
  if (!activeImage_) return;
  dm_.RemoveSeries(window_, activeImage_->seriesUid);
  activeImage_ = nullptr;
  Navigate(kRefresh);
}

void TImageForm::CloseAllImages() {
  dm_.ClearImages();
  activeImage_ = nullptr;
  dm_.PrintCont.EmptyTable();
  Navigate(kRefresh);
}

namespace {
template <typename F>
void ForEachImage(TDM& dm, int window, F f) {
  // Images are walked in plain (non-series) indexing, and null entries are skipped.
  const int n = dm.ImageCount(window, false);
  for (int i = 0; i < n; ++i)
    if (TDibBase* image = dm.ImageInWindow(window, i, false)) f(*image);
}
}  // namespace

void TImageForm::SelectAll() {
  ForEachImage(dm_, window_, [](TDibBase& i) { i.selected = true; });
  Navigate(kRefresh);
}

void TImageForm::ClearSelection() {
  ForEachImage(dm_, window_, [](TDibBase& i) { i.selected = false; });
  Navigate(kRefresh);
}

void TImageForm::InvertSelection() {
  ForEachImage(dm_, window_, [](TDibBase& i) { i.selected = !i.selected; });
  Navigate(kRefresh);
}

void TImageForm::SelectActive() {
  // This toggles the active image's selection rather than setting it.
  if (activeImage_) activeImage_->selected = !activeImage_->selected;
  Navigate(kRefresh);
}

void TImageForm::SelectActiveSeries() {
  if (activeImage_) {
    const std::string uid = activeImage_->seriesUid;
    ForEachImage(dm_, window_, [&uid](TDibBase& i) {
      // Images of the series are added to the selection; selected images of other series stay
      // selected.
      if (i.seriesUid == uid) i.selected = true;
    });
  }
  Navigate(kRefresh);
}

void TImageForm::SetImageOrder(int order) {
  dm_.SetImageOrder(order);
  Navigate(kRefresh);
}


// ---------------------------------------------------------------- language and settings

namespace {
// The Hungarian caption a control was built with is kept in a property, so switching
// languages back and forth always starts from it.
QString Translated(QObject* o, const char* key, const QString& current) {
  // The first call stores the caption as it stands; later calls always start from that stored
  // Hungarian text, whatever the control currently shows.
  QVariant hu = o->property(key);
  if (!hu.isValid()) {
    o->setProperty(key, current);
    hu = current;
  }
  const std::string text = hu.toString().toStdString();
  // The text number is found from the Hungarian caption, and LocalText is given that number along
  // with the Hungarian text.
  return QString::fromStdString(LocalText(TextNumberOfHungarian(text), text));
}

void TranslateMenu(QMenu* menu) {
  menu->setTitle(Translated(menu, "huTitle", menu->title()));
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (a->menu()) {
      TranslateMenu(a->menu());
    } else {
      a->setText(Translated(a, "huText", a->text()));
    }
  }
}

void TranslateTabs(QTabWidget* tabs) {
  for (int i = 0; i < tabs->count(); ++i)
    tabs->setTabText(i, Translated(tabs, ("huTab" + std::to_string(i)).c_str(), tabs->tabText(i)));
}
}  // namespace

void TImageForm::ApplyLanguage() {
  for (QAction* a : menuBar()->actions()) {
    if (a->menu()) {
      TranslateMenu(a->menu());
    } else {
      a->setText(Translated(a, "huText", a->text()));
    }
  }
  for (QTabWidget* tabs : findChildren<QTabWidget*>()) TranslateTabs(tabs);
  for (QGroupBox* g : findChildren<QGroupBox*>()) g->setTitle(Translated(g, "huTitle", g->title()));
  // Only tool tips are translated here; buttons without a tool tip are left as they are.
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (!b->toolTip().isEmpty()) b->setToolTip(Translated(b, "huHint", b->toolTip()));
  // Resets the floating panel's caption and passes it through LocalText again.
  ArrangeControlPanel();
  UpdateRefusalStatus();
  if (browser_) browser_->ApplyLanguage();  // its labels come from its own table of texts
}

void TImageForm::SetLanguage(int code) {
  // The language is set before ApplyLanguage reads every caption again.
  SetInterfaceLanguage(code);
  Display().hungarian = code == kLanguageHungarian;
  ApplyMeasureOptions(settings_);
  ApplyLanguage();
}

void TImageForm::showEvent(QShowEvent* event) {
  // Runs on every show; because Translated stores each original caption, repeated calls give the
  // same result.
  ApplyLanguage();
  QMainWindow::showEvent(event);
}

void TImageForm::FillDisplayDialog(TDisplayForm& d) const {
  const std::string current = dm_.ImgCont.CurrentIndex();
  int order = TDM::kDefaultImageOrder;
  // Any current ordering that matches none of the five leaves the default order selected.
  for (int i = 0; i < 5; ++i)
    if (current == TDM::ImageOrderIndex(i)) order = i;
  d.RowsEdit()->setValue(rows_);
  d.ColumnsEdit()->setValue(columns_);
  d.Monitor()->button(settings_.colorDisplay ? 0 : 1)->setChecked(true);
  d.LineEnds()->setChecked(settings_.lineEnds);
  d.Jpeg()->setChecked(settings_.jpeg == 1);
  // Divisor 1 selects button 0 and divisor 2 button 1; any other value selects button 2.
  d.Vrt()->button(settings_.vrtDivisor == 1 ? 0 : settings_.vrtDivisor == 2 ? 1 : 2)->setChecked(true);
  d.Order()->setCurrentIndex(order);
}

bool TImageForm::ApplyDisplayDialog(const TDisplayForm& d) {
  const std::string before = dm_.ImgCont.CurrentIndex();
  settings_.colorDisplay = d.Monitor()->checkedId() == 0;
  settings_.lineEnds = d.LineEnds()->isChecked();
  ApplyMeasureOptions(settings_);
  settings_.jpeg = d.Jpeg()->isChecked() ? 1 : 0;
  // Button id 0 gives divisor 1 and id 1 gives divisor 2; any other id gives 4.
  settings_.vrtDivisor = d.Vrt()->checkedId() == 0 ? 1 : d.Vrt()->checkedId() == 1 ? 2 : 4;
  // BuildGrid clamps the values and makes the grid regular again, so the layout written below is
  // that grid.
  BuildGrid(d.ColumnsEdit()->value(), d.RowsEdit()->value());

  IniFile ini = SettingsFile();
  bool ok = ini.WriteBool("Display", "ColorDisp", settings_.colorDisplay);
  // The write comes before "&& ok", so every value is still written after an earlier write has
  // failed.
  ok = ini.WriteBool("Display", "CelzoKocka", settings_.lineEnds) && ok;
  ok = ini.WriteInteger("Display", "VrtOsztas", settings_.vrtDivisor) && ok;
  ok = ini.WriteInteger("Display", "DefIndex", d.Order()->currentIndex()) && ok;
  ok = ini.WriteInteger("Dicom", "JPEG", settings_.jpeg) && ok;
  LayoutSettings l;
  l.cellCount = CellCount();
  l.cells = cells_;
  l.columns = columns_;
  l.rows = rows_;
  l.left = x();
  l.top = y();
  l.right = x() + width();
  l.bottom = y() + height();
  ok = WriteLayoutSettings(ini, window_, l) && ok;
  if (!ok) DebugLog("Write inifile error!");
  // The images are reordered only when the chosen ordering differs from the one in force before
  // the dialog.
  if (TDM::ImageOrderIndex(d.Order()->currentIndex()) != before) dm_.SetImageOrder(d.Order()->currentIndex());
  // Zooms are fitted again because the cell size may have changed with the grid.
  FitAllToCells();
  Navigate(kRefresh);
  return ok;
}

void TImageForm::ShowDisplayDialog() {
  TDisplayForm dialog(this);
  FillDisplayDialog(dialog);
  if (dialog.exec() == QDialog::Accepted) ApplyDisplayDialog(dialog);
}

void TImageForm::FitAllToCells() {
  const LoadTarget t = Target();
  const auto fit = [](int w, int h, const TPixelMap& map, double current) {
    // A box of 4 pixels or less, or an image with no size, keeps its current zoom.
    if (w <= 4 || h <= 4 || map.Width() <= 0 || map.Height() <= 0) return current;
    // The zoom fits the image inside the box less its 4-pixel border: a 204 x 154 cell and a 400 x
    // 300 image give min(200/400, 150/300) = 0.5.
    return std::min(double(w - 4) / map.Width(), double(h - 4) / map.Height());
  };
  ForEachImage(dm_, window_, [&](TDibBase& image) {
    if (!image.pixelMap) return;
    TPixelMap& map = *image.pixelMap;
    // The single-page zoom comes first, then the grid zoom, both fitted from Target's sizes.
    map.SetRememberedZooms(fit(t.singleWidth, t.singleHeight, map, map.SingleModeZoom()),
                           fit(t.cellWidth, t.cellHeight, map, map.GridModeZoom()));
  });
}

}  // namespace lumora
