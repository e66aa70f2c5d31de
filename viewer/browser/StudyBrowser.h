// The "Keresés" tab of the viewer window: the filter box, the linked study, series and
// image lists of a DICOMDIR (with the icon view of the images), mark and load buttons,
// and the three source pages "Dicom Query", "DicomDIR" and "File import". Loading
// always goes to the screen through the catalogue's LoadFile.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/QueryRetrieve.h"
#include "platform/MemTable.h"
#include "viewer/browser/DirTables.h"
#include "viewer/settings/DicomNodes.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace lumora {

class TBrowserGrid;
class TIconGrid;
class TImageForm;
class TRollFilmForm;

class TStudyBrowser : public QWidget {
  Q_OBJECT
 public:
  enum SourcePage { kQueryPage = 0, kDicomdirPage = 1, kImportPage = 2 };
  static constexpr int kModalityCount = 16;
  static const std::array<const char*, kModalityCount> kModalities;

  explicit TStudyBrowser(TImageForm& form, QWidget* parent = nullptr);
  ~TStudyBrowser() override;

  // The tables behind the three lists (fields and filling: net/DirTables).
  MemTable StudyDataSet, SeriesDataSet, ImageDataSet;
  TDirTables& Dir() { return *dir_; }

  // ---- operations of the buttons ----
  void KeresGombClick();
  void StudyJelolGombClick();
  void SeriesJelolGombClick();
  void ImageJelolGombClick();
  void StudyJelolallGombClick();
  void SeriesJelolallGombClick();
  // Load the marked (or else the current) studies, series or images to the screen.
  // `first` and `second` are further bars that follow the study and image counts (the
  // splash form's at start-up). False when nothing could be started.
  bool StudyBetoltGombClick(QProgressBar* first = nullptr, QProgressBar* second = nullptr);
  bool SeriesBetoltGombClick();
  bool ImagesBetoltGombClick();
  void ImportGombClick();
  void StudyRollGombClick();
  void SeriesRollGombClick();
  void GridStudyTitleClick(int column);

  // ---- loading from the DICOMDIR page ----
  // The files of image rows, in order: the one way from DICOMDIR rows to files. Rows
  // whose file is not below the DICOMDIR are listed among the files not shown.
  std::vector<std::string> ImageRowFiles(MemTable& images,
                                         const std::vector<MemTable::RowId>& rows);
  // The files of the marked (or else the current) studies of the DICOMDIR page: every
  // image of every series, study by study, in the lists' order. `bars` follow the marked
  // studies, or the current study's series.
  std::vector<std::string> MarkedStudyFiles(const std::vector<QProgressBar*>& bars = {});
  void MarkAllStudies();
  // Loads the marked (or else the current) studies of the DICOMDIR page with one
  // LoadFiles call (`progress`, or the browser's image bar, follows it). False when there
  // is nothing to load or a load is under way.
  bool LoadMarkedStudies(QProgressBar* progress = nullptr);

  // ---- start-up ----
  // Chooses a source page without the reactions of a page change.
  void SetSourcePageQuietly(SourcePage page);
  void SetDateBoxes(bool checked);
  // Selects `root` in the DICOMDIR drive list, adding it when it is not there.
  void SelectDicomdirDrive(const QString& root);
  // Lists the DICOMDIR below `root` with the start-up filters: studies dated up to the
  // to-picker's date, no other filter, icons as the check box says.
  void ReadStartupDisc(const QString& root);

  // ---- window state ----
  // The modality filter of the last query ("CT\MR", or empty for all).
  const QString& LastModalityFilter() const { return lastModalities_; }
  // The image tab shown after a load: 0 mosaic, 2 single image.
  int ReturnTab() const { return returnTab_; }
  // The viewer's tab changed: entering the browser, or the image tab to return to.
  void ImageTabChanged(int tab);
  // Re-captions the controls and the grid titles in the interface language.
  void ApplyLanguage();

  // ---- filters as the query reads them ----
  std::string ModalityFilter() const;
  // The birth-date field as "yyyymmdd"; pads a one-digit month or day in the field,
  // turns it red and gives "" when the date is not valid.
  std::string BirthDateFilter();
  // The name filter: the field as typed, with "*" when fragments are searched.
  std::string NameFilter() const;

  // Asks a Yes/No question; the load operations ask before closing shown images.
  // Replaceable (tests answer without a window).
  std::function<bool(const QString& title, const QString& text)> ask;
  // Tells the outcome of a network operation that did not go as asked; by default a
  // message box that does not block the window. Replaceable.
  std::function<void(const QString& title, const QString& text)> tell;

  // ---- the "Dicom Query" page ----
  // The server list again from the settings file, keeping the chosen node when it is there.
  void RefillServers();
  // The server "..." button: the nodes dialog, then the server list again.
  void SzerverGombClick();
  // The node chosen on the query page; false when there is none.
  bool ChosenNode(DicomNode& node) const;
  // The last network message told (empty when the last operation went well).
  const QString& LastNetworkMessage() const { return lastNetworkMessage_; }

  // ---- controls (for the main window and tests) ----
  QLineEdit* PatientName() const { return patientName_; }
  QLineEdit* PatientId() const { return patientId_; }
  QLineEdit* AccessionNumber() const { return accession_; }
  QLineEdit* StudyId() const { return studyId_; }
  QLineEdit* ReferringPhysician() const { return refPhys_; }
  QLineEdit* BirthDate() const { return birthDate_; }
  QCheckBox* AllModalities() const { return all_; }
  QCheckBox* Modality(int i) const { return modalities_[std::size_t(i)]; }
  QCheckBox* FromBox() const { return fromBox_; }
  QCheckBox* ToBox() const { return toBox_; }
  QDateEdit* FromDate() const { return fromDate_; }
  QDateEdit* ToDate() const { return toDate_; }
  QSpinBox* DaysBack() const { return daysBack_; }
  QCheckBox* Wildcard() const { return wildcard_; }
  QCheckBox* LoadIcons() const { return loadIcons_; }
  QPushButton* QueryButton() const { return queryButton_; }
  QPushButton* ServerButton() const { return serverButton_; }
  QComboBox* ServerChoice() const { return serverChoice_; }
  QProgressBar* QueryProgress() const { return queryBar_; }
  QTabWidget* SourcePages() const { return sources_; }
  QComboBox* DicomdirDrives() const { return dicomdirDrives_; }
  QComboBox* ImportDrives() const { return importDrives_; }
  QListWidget* ImportFolders() const { return importFolders_; }
  QListWidget* ImportFiles() const { return importFiles_; }
  QProgressBar* SeriesProgress() const { return seriesBar_; }
  QProgressBar* ImageProgress() const { return imageBar_; }
  QProgressBar* ImportProgress() const { return importBar_; }
  TBrowserGrid* GridStudy() const { return gridStudy_; }
  TBrowserGrid* GridSeries() const { return gridSeries_; }
  TBrowserGrid* GridImage() const { return gridImage_; }
  TIconGrid* IconGrid() const { return iconGrid_; }
  TRollFilmForm* RollFilm() const { return rollFilm_.get(); }
  // The folder the file import page lists.
  QString ImportFolder() const { return importFolder_; }
  void SetImportFolder(const QString& folder);
  // The DICOMDIR drive list's entries again: the removable media mounted now, the
  // folders chosen before, and the entry that asks for a folder.
  void RefillDicomdirDrives();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildFilterBox();
  void BuildSourcePages();
  void BuildLists();
  void PlaceControls();
  void SourcePageChanged(int page);
  void SourcePageReaction(int page);
  void EmptyTables();
  void BindGrids();
  void StudyRowChanged();
  void SeriesRowChanged();
  void Mark(TBrowserGrid* grid);
  void MarkAll(TBrowserGrid* grid);
  bool DicomdirPageShown() const;
  QString DicomdirRoot() const;
  void DicomdirDriveChosen(int index);
  // Empties the fields that name a patient (name, ID, accession, study ID, physician, birth).
  void ClearPatientFilters();
  void SetDateRange(int daysBackFrom, int daysBackTo);
  bool AskDeletePrevious();
  // Loads files of the DICOMDIR page in one go, `progress` (or the image bar) following.
  void LoadDicomdirFiles(const std::vector<std::string>& files, QProgressBar* progress = nullptr);
  void FinishLoad();
  void ShowRollFilm(const std::vector<std::string>& studies,
                    const std::vector<std::string>& series);
  void FillImportFolders();
  void ImportDriveChosen(int index);

  // The query page (StudyBrowserQuery.cpp).
  bool QueryPageShown() const;
  struct QueryFilters {
    std::string name, patientId, accession, studyId, physician, birth, dateFrom, dateTo, modalities;
  };
  void QueryStudies(const QueryFilters& filters);
  void QuerySeries();
  void QueryImages();
  // Runs a C-FIND at `level` on the chosen node; the matches in `matches`. False (and the
  // user told why) when it failed or was cancelled.
  bool RunFind(qr::Level level, const std::vector<qr::Key>& keys,
               std::vector<std::unique_ptr<DICOMObject>>& matches);
  // Retrieves every request (the unique keys of one study, series or image each) from the
  // chosen node into a fresh folder below the viewer's temporary folder, then loads what
  // arrived; files that failed are listed with the files not shown.
  bool RetrieveAndLoad(qr::Level level, const std::vector<std::vector<qr::Key>>& requests);
  void Tell(const QString& text);

  struct Caption {
    QWidget* widget;
    int number;  // text number, 0 when the caption has no translation
    const char* hungarian;
  };

  TImageForm& form_;
  std::unique_ptr<TDirTables> dir_;
  std::vector<Caption> captions_;
  QString lastModalities_;
  int returnTab_ = 0;
  int sourcePage_ = kQueryPage;
  bool quietPageChange_ = false;
  bool busy_ = false;  // a load or query is running (the event loop turns meanwhile)
  QString importFolder_;
  QStringList chosenFolders_;

  QGroupBox* group_ = nullptr;
  QGroupBox* filterBox_ = nullptr;
  QLineEdit *patientName_ = nullptr, *patientId_ = nullptr, *accession_ = nullptr,
            *studyId_ = nullptr, *refPhys_ = nullptr, *birthDate_ = nullptr;
  QCheckBox* all_ = nullptr;
  std::array<QCheckBox*, kModalityCount> modalities_{};
  QCheckBox *fromBox_ = nullptr, *toBox_ = nullptr;
  QDateEdit *fromDate_ = nullptr, *toDate_ = nullptr;
  QSpinBox* daysBack_ = nullptr;
  QCheckBox *wildcard_ = nullptr, *loadIcons_ = nullptr;
  QComboBox* keyImages_ = nullptr;
  QPushButton* queryButton_ = nullptr;
  QGroupBox* targetGroup_ = nullptr;
  QTabWidget* sources_ = nullptr;
  QPushButton* serverButton_ = nullptr;
  QComboBox* serverChoice_ = nullptr;
  QProgressBar* queryBar_ = nullptr;
  QString lastNetworkMessage_;
  int retrieveCount_ = 0;  // names the retrieve folders
  QComboBox* dicomdirDrives_ = nullptr;
  QProgressBar *seriesBar_ = nullptr, *imageBar_ = nullptr;
  QComboBox* importDrives_ = nullptr;
  QListWidget *importFolders_ = nullptr, *importFiles_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QProgressBar* importBar_ = nullptr;
  TBrowserGrid *gridStudy_ = nullptr, *gridSeries_ = nullptr, *gridImage_ = nullptr;
  TIconGrid* iconGrid_ = nullptr;
  // Buttons beside the lists: study mark, load, mark all, roll film; series the same;
  // image mark, load.
  std::array<QToolButton*, 4> studyButtons_{}, seriesButtons_{};
  std::array<QToolButton*, 2> imageButtons_{};
  std::unique_ptr<TRollFilmForm> rollFilm_;
};

}  // namespace lumora
