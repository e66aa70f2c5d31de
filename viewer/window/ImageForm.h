// The viewer window: the images of one catalogue window in a mosaic, series or single
// layout, paging through them, with the control panel and the main menu.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dicom/MovieFile.h"
#include "image/Bitmap24.h"
#include "viewer/dialogs/RefusedFilesForm.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/ViewerSettings.h"

class QAction;
class QBoxLayout;
class QDockWidget;
class QGroupBox;
class QImage;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace lumora {

class TCellBox;
class TOrtPaintBox;
class TOrtViewForm;
class TVolumeViews;
class TDM;
class TDibBase;
class TDisplayForm;
class TStudyBrowser;
class TCineControlForm;
class TShownPixels;
class TSRViewForm;
class TScanViewerForm;
struct LoadTarget;
class TToolController;

class TImageForm : public QMainWindow {
  Q_OBJECT
 public:
  // Tabs of the image page control; the index is also the pixel map's viewport mode.
  enum Tab { kMosaicTab = 0, kSeriesTab = 1, kSingleTab = 2, k3DTab = 3, kQueryTab = 4 };

  TImageForm(TDM& dm, int windowNumber, QWidget* parent = nullptr);
  ~TImageForm() override;

  // ---- layout ----
  // The layout section of this window in the settings file; the default 4 x 3 grid
  // over the screen's work area when it holds no cells.
  void BuildLayoutFromSettings();
  // A regular grid over the mosaic tab's current size.
  void BuildGrid(int columns, int rows);
  int CellCount() const { return int(cells_.size()); }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const std::vector<CellRect>& CellRects() const { return cells_; }
  // The cell boxes of the mosaic (page 0) or series (page 1) tab, and the single box.
  const std::vector<TCellBox*>& CellBoxes(int page) const {
    return page == 1 ? seriesBoxes_ : mosaicBoxes_;
  }
  TCellBox* SingleBox() const { return singleBox_; }

  // ---- paging ----
  void Navigate(NavigateKind kind);
  void SetActiveIndex(int index);
  // "Súgó": the help page in its own window, or a message naming the page that is missing.
  void ShowHelp();
  QWidget* HelpWindow() const { return help_; }
  // Makes the first image (in the window's order) read from one of `files` the active one,
  // so that what just arrived is shown; nothing changes when none of them loaded.
  void ShowFirstOf(const std::vector<std::string>& files);
  // ---- structured reports ----
  // The report window over the catalogue's reports, shown modally; the button follows.
  void ShowReports();
  // Makes the image with this SOP Instance UID the active one when this window shows it.
  bool ActivateImage(const std::string& instanceUid);
  int ActiveIndex() const { return page_.active; }
  int FirstShown() const { return page_.first; }
  int CellCountShown() const;
  // Images (or series, in series mode) the window pages through.
  int ImageCountShown() const;
  int FirstShownIndex() const;
  TDibBase* ActiveImage() const { return activeImage_; }
  bool SeriesMode() const { return seriesMode_; }
  QString CounterText() const;
  // The frame counter, and whether its group shows (multi-frame active image only).
  QString FrameCounterText() const;
  bool FrameGroupShown() const;
  // Series mode: the active series one image on or back, or every series of the window
  // while the link button is down; the cells are repainted.
  void StepSeries(bool forward);
  bool SeriesLinked() const;
  QToolButton* LinkButton() const { return linkButton_; }
  // "Másol": the active image as its cell shows it (window, zoom, rotation, graphics,
  // captions; the cell less its frame) to the clipboard as a picture.
  void CopyActiveToClipboard();
  QImage ActiveCellPicture() const;
  // 0 shown, 1 beyond the last frame, 2 negative, 3 no active image.
  int ShowFrame(int frame);
  int WindowNumber() const { return window_; }
  TDM& Catalogue() { return dm_; }
  QTabWidget* ImagePages() const { return pages_; }
  // The "Keresés" tab: the study browser.
  TStudyBrowser* Browser() const { return browser_; }

  // ---- loading ----
  // Where LoadFile fits new images: the first cell and the single-image box.
  LoadTarget Target() const;
  // Loads the files one by one, letting the event loop run between them and advancing
  // `progress` when given; a file that shows nothing is logged, listed among the files
  // not shown and skipped. Returns the number of images loaded.
  int LoadFiles(const std::vector<std::string>& paths, QProgressBar* progress);

  // ---- files not shown ----
  // One load as the user started it (a folder, a drop, an import, a disc), however many
  // LoadFiles calls it makes: the files it does not show are gathered while the outermost
  // scope lasts, which empties the list when it begins and puts the count on the status
  // line when it ends.
  class RefusalScope {
   public:
    explicit RefusalScope(TImageForm& form);
    ~RefusalScope();
    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;

   private:
    TImageForm& form_;
  };
  void RefuseFile(const std::string& path, const LoadRefusal& why);
  const std::vector<RefusedFile>& RefusedFiles() const { return refused_; }
  // The status line: "N fájl nem jelent meg", empty when the last load showed everything.
  QString RefusalStatusText() const;
  // Opens (or brings forward) the list of the files not shown, with their reasons.
  void ShowRefusedFiles();
  TRefusedFilesForm* RefusedFilesForm() const { return refusedForm_; }

  // ---- called by the cell boxes ----
  void PaintCell(TCellBox& box, QPainter& painter);
  void DrawCellFrames();
  void CellPressed(TCellBox& box, QMouseEvent* event);
  // The image a cell shows, or none for an empty cell.
  TDibBase* ImageOfBox(const TCellBox& box) const;
  // The cell showing the active image on the current tab, or none.
  TCellBox* ActiveBox() const;
  // A press made the cell's image the active one: counter, frame group, frames, caption.
  void ActivateBox(TCellBox& box);
  void SetCaptionFrom(const TDibBase& image);
  // While set, cells render on the pixel map's fast path.
  void SetDragging(bool on) { dragging_ = on; }
  bool Dragging() const { return dragging_; }
  TToolController& Tools() { return *tools_; }

  // ---- tools on the active image (each ends with Navigate(kRefresh)) ----
  void FitActiveToWindow();
  void OriginalSize();
  void NormalizeActive();
  void InvertActive();
  // Loads the active image's file again in place of the image.
  void ReloadActive();
  void RotateActive(bool clockwise);
  void MirrorActive(bool horizontal);
  // Removes the first graphic element of the active image that a press selected.
  void DeleteSelectedElement();
  // "Mérések törlése": every graphic element of the active image.
  void ClearMeasurements();
  // Presentation states: `state` applied to `image` with this window's geometry (what the
  // catalogue does when a state and its image meet); the applied state of `image` removed;
  // the "Prezentáció" dialog of the active image (the presentation buttons).
  void ApplyPresentation(TDibBase& state, TDibBase& image);
  void RemovePresentationOf(TDibBase& image);
  void OpenPresentation();
  // "Távolság hitelesítése": the next line on the active image calibrates it, unless its
  // spacing came from its file (then a message says so).
  void BeginCalibration();
  // What the "Szerkeszt" submenus copy, and to which images.
  enum class CopyWhat { kWindow, kOwnWindow, kZoom, kPosition, kFit };
  enum class CopyTo { kAll, kSelected, kActiveSeries };
  void CopyToImages(CopyWhat what, CopyTo to);
  // The "Beállítások" switches.
  bool CaptionsOn() const { return captionsOn_; }
  void SetCaptions(bool on);
  void SetOverlay(bool on);
  void SetGrayWedge(bool on);
  // A cell named `sourceName` ("PB" window cell tab) was dropped on `target`: within this
  // window the two images swap places in the custom order, which becomes current.
  void CellDropped(const QString& sourceName, TCellBox& target);

  // ---- menu commands ----
  void CloseActiveImage();
  void CloseSelectedImages();
  void CloseActiveSeries();
  void CloseAllImages();
  void SelectAll();
  void SelectActive();
  void SelectActiveSeries();
  void InvertSelection();
  void ClearSelection();
  void SetImageOrder(int order);
  void Import();
  // "Index": every image of the catalogue in a modal list; the chosen one becomes active
  // when this window shows it (in series mode its series, showing it).
  void ShowIndex();
  // Makes the image the active one (in series mode its series, its cell showing it); false
  // when this window does not show it.
  bool MakeImageActive(const TDibBase* image);
  // "Film mentése": the active multi-frame image, else the active image's series, as a
  // movie; asks for the codec, then the file. SaveMovieTo writes without asking: "" when
  // written, else why not.
  void SaveMovie();
  std::string SaveMovieTo(const std::string& file, int fps, const MovieCodecChoice& choice);

  // ---- control panel ----
  // 0 floating, 1 docked at the bottom, 2 top, 3 right (the start), 4 left.
  int ControlPanelPosition() const;

  // ---- settings and language ----
  ViewerSettings& Settings() { return settings_; }
  // Re-captions menus, tabs, group boxes and hints in the interface language.
  void ApplyLanguage();
  // 1038 Hungarian, 1033 English.
  void SetLanguage(int code);
  void ShowDisplayDialog();
  void FillDisplayDialog(TDisplayForm& dialog) const;
  // What OK does: the new grid, the settings written, the order made current, every
  // image fitted to its cell. False when the settings file could not be written.
  bool ApplyDisplayDialog(const TDisplayForm& dialog);
  // Fits every image of the window to the current cell and single-box sizes.
  void FitAllToCells();

  // "Teszt kép": the main window makes and loads a test image; other windows do nothing.
  virtual void MakeTestImage(int /*bytes*/, int /*bitsStored*/) {}

  // ---- cine ----
  // The cine panel (one per window) and the two buttons that start and end playback: the
  // movie button of the frame group (the active image's frames) and the series-cine
  // button (the images of the active image's series).
  TCineControlForm* Cine() const { return cine_.get(); }

  // ---- scout view and image information ----
  // The scout view of this window (made hidden on first use); while the control panel's
  // toggle is down it gets every new active image.
  TScanViewerForm* ScoutView();
  void ScoutToggled(bool on);
  bool ScoutOn() const { return scoutOn_; }
  // Where the scout view writes its copies; empty for the system's temporary folder.
  virtual std::string CopyFolder() const { return {}; }
  // "DICOM infó": the element list or the file information of the active image, modal.
  void DICOMinfomenuClick();

  // ---- sending (ImageFormSend.cpp) ----
  enum class SendScope { kImage, kSeries, kStudy, kAll };
  // The files the images of a scope were loaded from, each once, in catalogue order;
  // `notFromFile` counts the images of the scope that have no file to send.
  std::vector<std::string> FilesToSend(SendScope scope, int* notFromFile);
  // "Küldés szerverre": those files to the node of that title (chosen by the user when
  // empty), with progress; the summary of what was stored is told and kept.
  void SendToServer(SendScope scope, const std::string& nodeTitle = {});
  const QString& LastSendSummary() const { return lastSendSummary_; }
  // "DICOM csomópontok...": the nodes dialog, then the browser's server list again.
  void ShowDicomNodes();
  QToolButton* MovieButton() const { return movieButton_; }
  QToolButton* SeriesCineButton() const { return seriesCineButton_; }
  bool CineRunning() const;
  // While a movie plays in the active cell the paging buttons are off, and so are the
  // paging keys and wheel.
  bool PagingLocked() const;

  // Text shown as the caption when a clicked image has no patient name.
  void SetFallbackCaption(const QString& text) { fallbackCaption_ = text; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool closing_ = false;

 private:
  void BuildPages();
  void BuildControlPanel();
  void BuildMenus();
  void SetUpLinkButton();
  void ArrangeControlPanel();
  void CreateCellBoxes();
  void PlaceCells();
  // The regular grid made again for a mosaic page of that size (other layouts scaled),
  // and the cells placed.
  void FitCellsToPage(QSize page);
  void TabChanged(int index);
  // The "3D" tab (ImageFormOrtView.cpp).
  void Build3DPage(QWidget* page);
  void Open3DViews();
  void Close3DViews();
  void RunVolumeModule(bool mip);

 public:
  // The volume windows opened by "VRT" and "MIP" (made on first use), and the module they
  // load (tests hand over to another one).
  TVolumeViews& VolumeViews();
  void SetVolumeModule(std::string path) { volumeModule_ = std::move(path); }

 private:
  void RepaintCells();
  void MovieClicked();
  void SeriesCineClicked();
  // What both cine buttons do first: release `own` when `other` holds the panel, stop a
  // running cine, or set the panel up over the active cell at the window's position plus
  // `offset`. True when the panel is ready for its files.
  bool BeginCine(QToolButton* own, QToolButton* other, QPoint offset);
  QPoint CinePanelPosition(const QWidget& canvas, QSize panel, QPoint offset) const;
  // Releases both cine buttons, enables paging again and closes a running cine panel.
  void StopCine();
  void SetPagingEnabled(bool on);
  // The cell box showing the active image on the current image tab, or none.
  TCellBox* CineCanvas() const;
  // The tool entries of the "Nézet", "Szerkeszt", "Műveletek" and "Beállítások" menus.
  void AddViewToolItems(QMenu* view);
  void AddCopySubmenus(QMenu* edit);
  void AddImageOperations(QMenu* ops);
  void AddDisplaySwitches(QMenu* settings);
  // The "ROI" submenu and "Távolság hitelesítése".
  void AddMeasureMenus(QMenu* ops);
  // Fits one image to the cell it shows in (cell = index mod cell count) or the single box.
  void FitToItsCell(TDibBase& image, int index);
  int ImageIndexOfBox(const TCellBox& box) const;
  void BuildStatusLine();
  void UpdateRefusalStatus();
  QColor FrameColor(const TCellBox& box) const;
  // Pins the images on screen and the active one in the pixel budget and decodes the
  // released images of the next pages ahead (ImageFormPixels.cpp).
  void KeepShownPixels();
  // Pins the series of the 3-D views (none when empty).
  void PinVolumeSeries(const std::string& seriesUid);

  TDM& dm_;
  int window_;
  std::vector<CellRect> cells_;
  int referenceWidth_ = 0, referenceHeight_ = 0;  // mosaic tab size the cells were made for
  bool regularGrid_ = true;  // cells made by BuildGrid rather than read from the settings
  int columns_ = 4, rows_ = 3;
  PageState page_;
  TDibBase* activeImage_ = nullptr;
  std::unique_ptr<TShownPixels> shownPixels_;
  int loadDepth_ = 0;  // LoadFiles calls under way
  QString lastSendSummary_;
  bool seriesMode_ = false;
  bool dragging_ = false;
  bool captionsOn_ = true;
  std::unique_ptr<TToolController> tools_;
  QString fallbackCaption_;
  QPointer<QDialog> help_;  // the help window while it is open
  Bitmap24 bitmap_;         // reused by every cell paint
  ViewerSettings settings_;

  QTabWidget* pages_ = nullptr;
  QStackedWidget* pageStack_ = nullptr;  // the tab widget's own stack of pages
  TStudyBrowser* browser_ = nullptr;
  QWidget* mosaicPage_ = nullptr;
  QWidget* seriesPage_ = nullptr;
  QWidget* singlePage_ = nullptr;
  std::vector<TCellBox*> mosaicBoxes_, seriesBoxes_;
  TCellBox* singleBox_ = nullptr;
  QDockWidget* panel_ = nullptr;
  QBoxLayout* panelLayout_ = nullptr;
  QLabel* counter_ = nullptr;
  QGroupBox* frameGroup_ = nullptr;
  QLabel* frameCounter_ = nullptr;
  QPushButton* reportButton_ = nullptr;
  TSRViewForm* reportView_ = nullptr;  // made on first use, a child of this window
  QToolButton* seriesBack_ = nullptr;
  QToolButton* seriesForward_ = nullptr;
  QToolButton* linkButton_ = nullptr;
  QToolButton* movieButton_ = nullptr;
  QToolButton* seriesCineButton_ = nullptr;
  std::vector<RefusedFile> refused_;  // by the last load, in load order
  int refusalDepth_ = 0;              // RefusalScope nesting
  QLabel* refusalStatus_ = nullptr;
  QPushButton* refusalDetails_ = nullptr;
  QAction* refusalAction_ = nullptr;          // "Nem megjelenített fájlok" of the File menu
  TRefusedFilesForm* refusedForm_ = nullptr;  // made on first use, owned as a child
  TScanViewerForm* scoutView_ = nullptr;      // a child window of this one
  bool scoutOn_ = false;
  std::array<TOrtPaintBox*, 4> ortBoxes_{};
  std::unique_ptr<TOrtViewForm> ortView_;      // while the "3D" tab shows a series
  std::unique_ptr<TVolumeViews> volumeViews_;  // the "VRT" and "MIP" windows, made on first use
  std::string volumeModule_;                   // empty: libviv5.so among the program's parts
  std::unique_ptr<TCineControlForm> cine_;     // last: goes first, while the cells still exist
};

}  // namespace lumora
