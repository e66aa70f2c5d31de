/*
 * Builds the viewer main window and keeps its cell layout matched to the page sizes. The
 * constructor makes the tool controller and the pixel pinning object, then the pages, the control
 * panel dock, the menus and the status line, and then a default regular grid with its cell boxes.
 * The layout state (cells_, the reference size, regularGrid_, columns_ and rows_) is written by
 * BuildLayoutFromSettings, BuildGrid and FitCellsToPage. CreateCellBoxes makes one mosaic box and
 * one series box per cell, and PlaceCells scales the rects onto them. Resize events caught in
 * eventFilter drive the refitting, and the dock's layout direction follows where it is docked.
 */
#include "viewer/window/ImageForm.h"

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
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/dialogs/DcmInfoForm.h"
#include "viewer/dialogs/HelpForm.h"
#include "viewer/dialogs/KonvolForm.h"
#include "viewer/dialogs/ScanViewerForm.h"
#include "viewer/dialogs/WindowingForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/NumberedText.h"
#include "viewer/window/OrtViewForm.h"
#include "viewer/window/ShownPixels.h"
#include "viewer/window/ToolController.h"
#include "viewer/window/VolumeViews.h"

namespace lumora {

namespace {

IniFile SettingsFile() {
  // Every call opens a new IniFile on the same path in the settings folder.
  return IniFile(SettingsFolder() / "lumora.ini");
}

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
  // This must exist before BuildControlPanel, which asks it for the tool pages.
  tools_ = std::make_unique<TToolController>(*this);
  shownPixels_ = std::make_unique<TShownPixels>();
  // While cine plays into the active cell, presses neither move the active image nor start
  // a drag.
  tools_->SetCineRunning([this] { return CineRunning(); });
  // The pages come first: BuildControlPanel and the grid below use mosaicPage_, and the menus
  // connect to widgets made by the panel.
  BuildPages();
  BuildControlPanel();
  BuildMenus();
  BuildStatusLine();
  // Until a layout is built the window shows the default grid.
  regularGrid_ = true;
  // The size is 0 by 0 because the pages are not laid out yet; the first resize reaches
  // FitCellsToPage, which remakes this regular grid at the real size.
  cells_ = GridCells(columns_, rows_, 0, 0);
  CreateCellBoxes();
  // The currentChanged connection was made after the tabs were added, so the first tab's selection
  // never reached TabChanged; this call makes up for it.
  TabChanged(kMosaicTab);
}

// Defined here, where the types held by unique_ptr are complete.
TImageForm::~TImageForm() = default;

// ---------------------------------------------------------------- building

void TImageForm::BuildPages() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName("KepLapok");
  // With an auto-filled black Window palette, any part of a page not covered by a cell paints
  // black.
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
  // The order of addTab fixes the tab indices, which must match the Tab enum: mosaic 0, series 1,
  // single 2, 3D 3, search 4.
  pages_->addTab(mosaicPage_, "Mozaik képes");
  pages_->addTab(seriesPage_, "Sorozat képes");
  pages_->addTab(singlePage_, "Egyképes");
  auto* page3d = blackPage("HaromDLap");
  Build3DPage(page3d);
  auto* query = new QWidget;
  query->setObjectName("KeresesLap");
  auto* queryLayout = new QVBoxLayout(query);
  queryLayout->setContentsMargins(0, 0, 0, 0);
  // Below the browser's least size the tab scrolls rather than cut its controls off.
  auto* queryScroll = new QScrollArea(query);
  queryScroll->setObjectName("KeresesGorgeto");
  queryScroll->setFrameShape(QFrame::NoFrame);
  queryScroll->setWidgetResizable(true);
  browser_ = new TStudyBrowser(*this);
  queryScroll->setWidget(browser_);
  queryLayout->addWidget(queryScroll);
  pages_->addTab(page3d, "3D");
  pages_->addTab(query, "Keresés");
  // The browser learns of every tab change, not only changes to its own tab.
  connect(pages_, &QTabWidget::currentChanged, browser_, &TStudyBrowser::ImageTabChanged);
  singleBox_ = new TCellBox(*this, window_, 0, kSingleTab, singlePage_);
  // The name is "PB" followed by window, cell and tab as two digits each; window 1 gives
  // "PB010002".
  singleBox_->setObjectName(QString::asprintf("PB%02d%02d%02d", window_, 0, 2));
  mosaicPage_->installEventFilter(this);
  singlePage_->installEventFilter(this);
  // This is the tab widget's internal page stack. If it is not found, no stack filter is installed
  // and each page is refitted only by its own resize events.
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
  // The tool pages are built by the controller, which holds their state.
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
  SetHintNumber(presetButton, 337);
  // The window values of the active image: the presets and the image's own windows.
  connect(presetButton, &QPushButton::clicked, this, [this] { OpenWindowingDialog(*this); });
  reportButton_ = new QPushButton("SR");
  reportButton_->setObjectName("SrViewGomb");
  SetHintNumber(reportButton_, 657);
  QSizePolicy keepPlace = reportButton_->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);  // the window-preset button stays where it is
  reportButton_->setSizePolicy(keepPlace);
  reportButton_->setVisible(false);
  connect(reportButton_, &QPushButton::clicked, this, &TImageForm::ShowReports);
  topRow->addWidget(presetButton);
  topRow->addWidget(reportButton_);
  pl->addLayout(topRow);
  counter_ = new QLabel("1/1");
  counter_->setObjectName("KepSzamlalo");
  QFont f = counter_->font();
  f.setBold(true);
  f.setPixelSize(16);
  counter_->setFont(f);
  counter_->setStyleSheet("color: blue;");
  pl->addWidget(counter_);

  frameGroup_ = new QGroupBox(" Frame: ");
  frameGroup_->setObjectName("FrameCsoport");
  auto* fl = new QHBoxLayout(frameGroup_);
  frameCounter_ = new QLabel("1/1");
  auto* back = new QToolButton;
  back->setText("<");
  SetHintNumber(back, 344);
  movieButton_ = new QToolButton;
  movieButton_->setObjectName("MoviGomb");
  movieButton_->setText("▶");
  SetHintNumber(movieButton_, 346);
  movieButton_->setCheckable(true);
  connect(movieButton_, &QToolButton::clicked, this, &TImageForm::MovieClicked);
  auto* forward = new QToolButton;
  forward->setText(">");
  SetHintNumber(forward, 345);
  fl->addWidget(frameCounter_);
  fl->addWidget(back);
  fl->addWidget(movieButton_);
  fl->addWidget(forward);
  connect(back, &QToolButton::clicked, this, [this] {
    // ShowFrame checks the range itself: on frame 0 this asks for −1 and gets code 2 back, with
    // nothing shown.
    if (activeImage_) ShowFrame(activeImage_->frameIndex - 1);
  });
  connect(forward, &QToolButton::clicked, this, [this] {
    if (activeImage_) ShowFrame(activeImage_->frameIndex + 1);
  });
  // The group keeps its room while hidden, so that no button below it moves when a
  // multi-frame image becomes active (a second click would land on another button).
  QSizePolicy keepRoom = frameGroup_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  frameGroup_->setSizePolicy(keepRoom);
  frameGroup_->setVisible(false);
  pl->addWidget(frameGroup_);
  seriesCineButton_ = new QToolButton;
  seriesCineButton_->setObjectName("SorozatCineGomb");
  seriesCineButton_->setText("Cine");
  seriesCineButton_->setCheckable(true);
  connect(seriesCineButton_, &QToolButton::clicked, this, &TImageForm::SeriesCineClicked);
  pl->addWidget(seriesCineButton_);
  // One cine panel per window. An image counts as playable only while the catalogue still finds it
  // in this window (index ≥ 0).
  cine_ = std::make_unique<TCineControlForm>(this);
  cine_->SetImageCheck(
      [this](const TDibBase* image) { return dm_.IndexInWindow(window_, image, false) >= 0; });
  connect(cine_.get(), &TCineControlForm::Closed, this, [this] {
    // Releasing the buttons comes first, so that the refresh repaints with paging enabled again.
    StopCine();
    Navigate(kRefresh);
  });

  auto* bar = new QWidget;
  bar->setObjectName("LapozoGombok");
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 0, 0, 0);
  // A hint number of 0 leaves the button without a hint. Each button's click goes straight to its
  // slot.
  const auto button = [&](const char* name, const QString& text, int hint, int row, int col,
                          auto slot) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    if (hint) SetHintNumber(b, hint);
    grid->addWidget(b, row, col);
    connect(b, &QToolButton::clicked, this, slot);
    return b;
  };
  button("ElsoGomb", "|<", 338, 0, 0, [this] { Navigate(kFirst); });
  button("UtolsoGomb", ">|", 339, 0, 1, [this] { Navigate(kLast); });
  button("ElozoGomb", "<", 340, 1, 0, [this] { Navigate(kPrevious); });
  button("KovetkezoGomb", ">", 341, 1, 1, [this] { Navigate(kNext); });
  button("GyorsHatraGomb", "<<", 342, 2, 0, [this] { Navigate(kPageBack); });
  button("GyorsEloreGomb", ">>", 343, 2, 1, [this] { Navigate(kPageForward); });
  seriesBack_ = button("SorozatHatraGomb", "S<", 0, 3, 0, [this] { StepSeries(false); });
  seriesForward_ = button("SorozatEloreGomb", "S>", 0, 3, 1, [this] { StepSeries(true); });
  // The click does nothing here; SetUpLinkButton gives the button its look and behaviour.
  linkButton_ = button("LinkGomb", "", 0, 4, 0, [] {});
  SetUpLinkButton();
  pl->addWidget(bar);
  layout->addWidget(paging);
  layout->addStretch();
  panel_->setWidget(body);
  // Kept so that ArrangeControlPanel can flip the direction later.
  panelLayout_ = layout;
  // Docked along the top or bottom the panel lies flat: tools and paging side by side.
  connect(panel_, &QDockWidget::dockLocationChanged, this, [this] { ArrangeControlPanel(); });
  connect(panel_, &QDockWidget::topLevelChanged, this, [this] { ArrangeControlPanel(); });
  // The dock is added before arranging, so that ControlPanelPosition reads the real area.
  addDockWidget(Qt::RightDockWidgetArea, panel_);
  ArrangeControlPanel();
}

int TImageForm::ControlPanelPosition() const {
  // Floating is checked first, since dockWidgetArea still names an area while the dock floats.
  if (panel_->isFloating()) return 0;
  switch (dockWidgetArea(panel_)) {
    case Qt::BottomDockWidgetArea:
      return 1;
    case Qt::TopDockWidgetArea:
      return 2;
    case Qt::LeftDockWidgetArea:
      return 4;
    default:
      // The right area and anything not listed, including no area, count as 3.
      return 3;
  }
}

void TImageForm::ArrangeControlPanel() {
  const int position = ControlPanelPosition();
  const bool flat = position == 1 || position == 2;
  panelLayout_->setDirection(flat ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // The dock keeps the size it had in the other arrangement: a panel laid flat and docked
  // at a side again would stay as wide as the window. Give it what its contents ask.
  panelLayout_->activate();
  // A floating panel is its own window and is left at its size; resizeDocks applies only to docked
  // ones.
  if (position != 0) {
    const QSize want = panel_->widget()->sizeHint();
    // Laid flat, only the height matters: a content hint of 400×150 sizes a bottom dock to 150 px
    // high.
    if (flat)
      resizeDocks({panel_}, {want.height()}, Qt::Vertical);
    else
      resizeDocks({panel_}, {want.width()}, Qt::Horizontal);
  }
  // Floating, the panel is a small window of its own and needs its caption; docked it is
  // part of this window and goes without.
  panel_->setWindowTitle(position == 0 ? QString::fromStdString(LocalText(427, "Vezérlőpanel"))
                                       : QString());
  // mosaicBoxes_ stays empty until CreateCellBoxes runs in the constructor, after the first call
  // from BuildControlPanel.
  if (!mosaicBoxes_.empty()) Navigate(kRefresh);  // not while the window is being built
}

void TImageForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("File");
  file->setObjectName("FileMenu");
  connect(file->addAction("Aktív kép bezárása"), &QAction::triggered, this,
          &TImageForm::CloseActiveImage);
  connect(file->addAction("Kijelölt képek bezárása"), &QAction::triggered, this,
          &TImageForm::CloseSelectedImages);
  connect(file->addAction("Aktív sorozat bezárása"), &QAction::triggered, this,
          &TImageForm::CloseActiveSeries);
  connect(file->addAction("Minden kép bezárása"), &QAction::triggered, this,
          &TImageForm::CloseAllImages);
  connect(file->addAction("Index"), &QAction::triggered, this, &TImageForm::ShowIndex);
  connect(file->addAction("Import"), &QAction::triggered, this, &TImageForm::Import);
  connect(file->addAction("Film mentése"), &QAction::triggered, this, &TImageForm::SaveMovie);
  refusalAction_ = file->addAction("Nem megjelenített fájlok");
  // It starts disabled, because nothing has been refused before the first load.
  refusalAction_->setEnabled(false);
  connect(refusalAction_, &QAction::triggered, this, &TImageForm::ShowRefusedFiles);
  file->addSeparator();
  // Closing goes through the normal close path, so closeEvent runs.
  connect(file->addAction("Program vége"), &QAction::triggered, this, &QWidget::close);

  QMenu* view = bar->addMenu("Nézet");
  // The paging entries do what their keys (Home, Page Down, Down, Up, Page Up, End) do.
  const struct {
    const char* text;
    NavigateKind kind;
  } paging[] = {{"Első", kFirst},     {"Gyors előre", kPageForward}, {"Előre", kNext},
                {"Hátra", kPrevious}, {"Gyors hátra", kPageBack},    {"Utolsó", kLast}};
  for (const auto& p : paging) {
    QAction* a = view->addAction(p.text);
    // The object name carries the NavigateKind as an integer, for example "Nezet_" followed by
    // that kind's value.
    a->setObjectName(QString("Nezet_%1").arg(int(p.kind)));
    connect(a, &QAction::triggered, this, [this, kind = p.kind] {
      // Menu paging obeys the same lock as the buttons, keys and wheel while a movie plays.
      if (!PagingLocked()) Navigate(kind);
    });
  }
  QMenu* order = view->addMenu("Képek sorrendje");
  const char* orders[] = {"UID", "Szelet pozíció", "NR", "Testrész", "Anatómiai régió"};
  // Indices 0 to 4 follow the same order as the display dialog's order list, so both pass the same
  // value to SetImageOrder.
  for (int i = 0; i < 5; ++i)
    connect(order->addAction(orders[i]), &QAction::triggered, this,
            [this, i] { SetImageOrder(i); });
  AddViewToolItems(view);

  QMenu* edit = bar->addMenu("Szerkeszt");
  connect(edit->addAction("Másol"), &QAction::triggered, this, &TImageForm::CopyActiveToClipboard);
  connect(edit->addAction("Mindet kiválaszt"), &QAction::triggered, this, &TImageForm::SelectAll);
  connect(edit->addAction("Aktívat kiválaszt"), &QAction::triggered, this,
          &TImageForm::SelectActive);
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
  connect(ops->addAction("VRT"), &QAction::triggered, this, [this] { RunVolumeModule(false); });
  connect(ops->addAction("MIP"), &QAction::triggered, this, [this] { RunVolumeModule(true); });
  connect(ops->addAction("Szűrők"), &QAction::triggered, this, [this] { RunFilterMenu(*this); });

  QMenu* settings = bar->addMenu("Beállítások");
  settings->setObjectName("BeallitasokMenu");
  AddDisplaySwitches(settings);
  connect(settings->addAction("Megjelenítés"), &QAction::triggered, this,
          &TImageForm::ShowDisplayDialog);
  connect(settings->addAction("Vezérlőpanel megjelenítése"), &QAction::triggered, this,
          [this] { panel_->show(); });
  QMenu* test = settings->addMenu("Teszt kép");
  const struct {
    const char* text;
    int bytes, bits;
  } depths[] = {{"8/8 bit", 1, 8}, {"16/8 bit", 2, 8}, {"16/10 bit", 2, 10}, {"16/12 bit", 2, 12}};
  // Each entry passes bytes per pixel and bits stored. The base class ignores the call; only an
  // override makes an image.
  for (const auto& d : depths)
    connect(test->addAction(d.text), &QAction::triggered, this,
            [this, d] { MakeTestImage(d.bytes, d.bits); });

  QMenu* language = bar->addMenu("Nyelv");
  // The language chosen here is the one the next start speaks.
  const auto choose = [this](int code) {
    SetLanguage(code);
    // A failed write is only logged; the user sees no message.
    if (!SettingsFile().WriteInteger("Display", "Language", code))
      DebugLogf("The interface language could not be saved in %s",
                (SettingsFolder() / "lumora.ini").string().c_str());
  };
  connect(language->addAction("English"), &QAction::triggered, this,
          [choose] { choose(kLanguageEnglish); });
  connect(language->addAction("Magyar"), &QAction::triggered, this,
          [choose] { choose(kLanguageHungarian); });
  QMenu* dicom = bar->addMenu("DICOM");
  QAction* info = dicom->addAction("DICOM infó");
  info->setObjectName("DICOMinfomenu");
  info->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  connect(info, &QAction::triggered, this, &TImageForm::DICOMinfomenuClick);
  QMenu* send = dicom->addMenu("Küldés szerverre");
  send->setObjectName("KuldesMenu");
  const struct {
    const char* text;
    SendScope scope;
  } scopes[] = {{"Aktív kép", SendScope::kImage},
                {"Aktív sorozat", SendScope::kSeries},
                {"Aktív vizsgálat", SendScope::kStudy},
                {"Minden betöltött kép", SendScope::kAll}};
  for (const auto& sc : scopes)
    connect(send->addAction(sc.text), &QAction::triggered, this,
            [this, scope = sc.scope] { SendToServer(scope); });
  QAction* nodes = dicom->addAction("DICOM csomópontok...");
  nodes->setObjectName("DicomNodesMenu");
  connect(nodes, &QAction::triggered, this, &TImageForm::ShowDicomNodes);

  QMenu* dsa = bar->addMenu("DSA");
  // Each DSA entry is a disabled placeholder.
  for (const char* t : {"Képi aritmetika", "Sztenózis mérés", "Áramlási sebesség mérés",
                        "Higulási sebesség mérés", "Roadmapping"})
    Placeholder(dsa, t);
  connect(bar->addAction("Súgó"), &QAction::triggered, this, &TImageForm::ShowHelp);
  // Left disabled with no action connected.
  bar->addAction("Névjegy")->setEnabled(false);
}

void TImageForm::ShowHelp() {
  // The page is looked up among the program's data files.
  const QString page =
      QString::fromStdString(FindProgramFile(ProgramPart::kData, "lumora-help.html").string());
  // When the page is missing, the same text is logged and shown in a warning, naming the path
  // looked for, and no window opens.
  if (!QFileInfo::exists(page)) {
    const QString why =
        QString::fromStdString(LocalText(944, "A súgó nem található: %1")).arg(page);
    DebugLog(why.toStdString());
    QMessageBox::warning(this, QString::fromStdString(LocalText(285, "Súgó")), why);
    return;
  }
  // One help window, raised when asked again.
  if (!help_) help_ = new THelpForm(page, this);
  // help_ is a QPointer, so once the help form is destroyed it reads null and the next call makes
  // a new one.
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void TImageForm::BuildStatusLine() {
  // Always there, so that the cells keep their size when a load has something to say.
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatuszSor");
  // There is no size grip, so the status line adds nothing beside the cells.
  bar->setSizeGripEnabled(false);
  refusalStatus_ = new QLabel;
  refusalStatus_->setObjectName("NemMegjelenitettSzoveg");
  refusalDetails_ = new QPushButton;
  refusalDetails_->setObjectName("ReszletekGomb");
  // The details button keeps its room while hidden, so the status text does not shift when it
  // appears.
  QSizePolicy keep = refusalDetails_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  refusalDetails_->setSizePolicy(keep);
  connect(refusalDetails_, &QPushButton::clicked, this, &TImageForm::ShowRefusedFiles);
  bar->addWidget(refusalStatus_);
  bar->addWidget(refusalDetails_);
  // The status line starts with the text for the current, empty list.
  UpdateRefusalStatus();
}

void TImageForm::CreateCellBoxes() {
  // Both tabs' boxes are deleted and remade together, so index i always names the same cell on
  // both.
  for (TCellBox* b : mosaicBoxes_) delete b;
  for (TCellBox* b : seriesBoxes_) delete b;
  mosaicBoxes_.clear();
  seriesBoxes_.clear();
  for (int i = 0; i < int(cells_.size()); ++i) {
    mosaicBoxes_.push_back(new TCellBox(*this, window_, i, kMosaicTab, mosaicPage_));
    seriesBoxes_.push_back(new TCellBox(*this, window_, i, kSeriesTab, seriesPage_));
    // Widgets added to a parent that is already visible are not shown on their own, so each box is
    // shown explicitly.
    mosaicBoxes_.back()->show();
    seriesBoxes_.back()->show();
  }
  PlaceCells();
}

void TImageForm::BuildLayoutFromSettings() {
  const LayoutSettings l = ReadLayoutSettings(SettingsFile(), window_);
  // No stored cells means the window takes the whole available screen and a 4 × 3 grid over the
  // mosaic page's current size.
  if (l.cellCount < 1) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      setGeometry(screen->availableGeometry());
    columns_ = 4;
    rows_ = 3;
    regularGrid_ = true;
    referenceWidth_ = mosaicPage_->width();
    referenceHeight_ = mosaicPage_->height();
    cells_ = GridCells(columns_, rows_, mosaicPage_->width(), mosaicPage_->height());
  } else {
    cells_ = l.cells;
    columns_ = l.columns;
    rows_ = l.rows;
    move(l.left, l.top);
    // Each side is at least 100 px: a stored left of 10 and right of 50 gives a width of 100.
    resize(std::max(l.right - l.left, 100), std::max(l.bottom - l.top, 100));
    // The stored cells were laid out over the mosaic tab, which is smaller than the
    // window by the menu, the tabs and the control panel: their own extent is the size
    // they were made for, so they fill the tab whatever its size.
    regularGrid_ = false;
    // If the stored cells reach right 800 and bottom 600 at most, the reference is 800×600, and
    // PlaceCells scales them from that to the page.
    referenceWidth_ = referenceHeight_ = 1;
    for (const CellRect& c : cells_) {
      referenceWidth_ = std::max(referenceWidth_, c.right);
      referenceHeight_ = std::max(referenceHeight_, c.bottom);
    }
  }
  CreateCellBoxes();
}

void TImageForm::BuildGrid(int columns, int rows) {
  // Values below 1 become 1.
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  while (columns_ * rows_ > kMaxCells) rows_ > 1 ? --rows_ : --columns_;
  regularGrid_ = true;
  referenceWidth_ = mosaicPage_->width();
  referenceHeight_ = mosaicPage_->height();
  cells_ = GridCells(columns_, rows_, referenceWidth_, referenceHeight_);
  CreateCellBoxes();
  // The images are shown again in the new cells.
  Navigate(kRefresh);
}

void TImageForm::PlaceCells() {
  const int w = mosaicPage_->width(), h = mosaicPage_->height();
  // The loop stops at the shorter of the two lists, so it is harmless if it runs before the boxes
  // exist.
  for (std::size_t i = 0; i < cells_.size() && i < mosaicBoxes_.size(); ++i) {
    const CellRect r = ScaleCell(cells_[i], w, h, referenceWidth_, referenceHeight_);
    // Scaling can give negative extents, which become 0 rather than an invalid QRect.
    const QRect g(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
    mosaicBoxes_[i]->setGeometry(g);
    seriesBoxes_[i]->setGeometry(g);
  }
}

void TImageForm::FitCellsToPage(QSize page) {
  // An empty size comes from a page not laid out yet; the cells keep their last placement.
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
      // Both sides are rounded down to even: a 1023×767 stack gives a 1022×766 single box.
      singleBox_->setGeometry(0, 0, r.width() & ~1, r.height() & ~1);
    } else if (watched == mosaicPage_) {
      FitCellsToPage(mosaicPage_->size());
    } else if (watched == singlePage_) {
      const QSize s = singlePage_->size();
      singleBox_->setGeometry(0, 0, s.width() & ~1, s.height() & ~1);
    }
  }
  // The event is always passed on, so these resize handlers never consume it.
  return QMainWindow::eventFilter(watched, event);
}

TScanViewerForm* TImageForm::ScoutView() {
  // Made once, on first use, as a child of this window, and reused afterwards.
  if (!scoutView_) scoutView_ = new TScanViewerForm(this);
  return scoutView_;
}

void TImageForm::ScoutToggled(bool on) {
  scoutOn_ = on;
  // Turning the scout off only hides the view; the view itself is kept.
  if (!on) {
    if (scoutView_) scoutView_->hide();
    return;
  }
  // With no images in the current mode the toggle stays on but nothing opens; the state is still
  // recorded above.
  if (dm_.ImageCount(window_, seriesMode_) <= 0) return;
  TScanViewerForm* view = ScoutView();
  // An empty CopyFolder, the base class answer, stands for the system's temporary folder.
  view->SetTempFolder(CopyFolder());
  view->Open(activeImage_, this);
}

void TImageForm::DICOMinfomenuClick() {
  // Does nothing without images in the current mode or without an active image.
  if (dm_.ImageCount(window_, seriesMode_) <= 0 || !activeImage_) return;
  ShowImageInformation(activeImage_, this);
}

}  // namespace lumora
