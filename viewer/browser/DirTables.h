// Fills the study browser's three tables from a DICOMDIR: defines their
// fields and indexes from the query definitions and copies the reader's rows
// into them. The tables belong to the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "dicom/DcmDirReader.h"
#include "net/QueryDefinitions.h"
#include "platform/MemTable.h"

namespace lumora {

class TDirTables {
 public:
  // Query definitions from beside the program or the settings folder;
  // diagnostic lines go to DebugLog.
  TDirTables();
  TDirTables(TDirQueryIni study, TDirQueryIni series, TDirQueryIni image);
  TDirTables(const TDirTables&) = delete;  // the reader's log refers to this object
  TDirTables& operator=(const TDirTables&) = delete;

  const TDirQueryIni& StudyQuery() const { return study_; }
  const TDirQueryIni& SeriesQuery() const { return series_; }
  const TDirQueryIni& ImageQuery() const { return image_; }
  TDcmDirReader& Reader() { return reader_; }

  // Closes the tables, defines their fields and indexes, opens them empty.
  void PrepareTables(MemTable& studies, MemTable& series, MemTable& images) const;
  // Fills the studies, then the series of the current study, then the images
  // of the current series. False when there is no readable DICOMDIR.
  bool ReadDicomDir(const std::filesystem::path& path, MemTable& studies, MemTable& images,
                    MemTable& series);
  void FillSeries(std::int64_t studyPointer, MemTable& studies, MemTable& series);
  void FillImages(std::int64_t seriesPointer, MemTable& series, bool withIcons, MemTable& images);

 private:
  TDirQueryIni study_, series_, image_;
  TDcmDirReader reader_;
  std::set<std::string, std::less<>> logged_;  // the reader's lines about this DICOMDIR
};

}  // namespace lumora
