// Reads a DICOMDIR level by level for the study browser: the studies (with
// the patient and study filters), then on demand the series of one study and
// the images of one series, each call reopening the file. Records are read
// with a small element reader of its own (explicit VR little or big endian,
// implicit VR little endian, as the file's meta group says; a deflated one is
// inflated first, as every data set is, and read in memory) and followed through
// their offsets; when the offsets cannot be followed the records are read in
// file order instead. The reader fills plain rows; the browser's tables are
// filled from them (viewer/browser/DirTables), so this folder stays free of the table
// layer and of Qt.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class DICOMObject;
class TextDecoder;
enum class DataSetEncoding;

// How a record value becomes a text (the query definitions' item type).
enum DirTextType : int {
  kDirTextPlain = 0,
  kDirTextNumber = 1,
  kDirTextDate = 2,
  kDirTextTime = 3
};

struct DirColumn {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  int type = kDirTextPlain;
};

// The value of (group,element) as the column type shows it, in the record's
// own bytes (not yet decoded to UTF-8).
std::string DirItemText(const DICOMObject& record, std::uint16_t group, std::uint16_t element,
                        int type);
// "20040315" -> "2004.03.15" (left alone when empty or already holding '.').
std::string DottedDate(std::string value);
// "134501.123" -> "13:45:01" (cut at '.', ':' added only when none is there).
std::string ColonTime(std::string value);
// Cuts the first ESC - A and the first ESC ( B out of a person name.
std::string RemoveNameEscapes(std::string value);
// A filter with '*' compares only the characters before its last character;
// otherwise the whole value must equal the filter. Case-sensitive.
bool WildcardMatch(std::string_view value, std::string_view filter);
// A person name (family^given^middle^prefix^suffix) against a wildcard filter typed or
// copied in any of the forms people write it: as stored, with spaces for the carets,
// "family, given middle" or "given middle family" (how the viewer shows names).
bool PersonNameMatch(std::string_view value, std::string_view filter);

// Search filters; an empty text is no filter.
struct DirFilters {
  std::string patientName;  // wildcard; UTF-8, against the decoded name less its padding
  std::string patientId;
  std::string accessionNumber;
  std::string studyId;
  std::string referringPhysician;  // wildcard
  std::string studyDateFrom;       // YYYYMMDD, compared as text
  std::string studyDateTo;
  std::string modalities;  // codes separated by backslashes
  std::string birthDate;
};

// An icon enlarged or copied into 128 x 128 palette pixels.
struct DirIcon {
  static constexpr int kSize = 128;
  std::vector<std::uint8_t> pixels;          // kSize * kSize palette indices, rows top first
  std::array<std::uint32_t, 256> palette{};  // 0xRRGGBB
  int sourceRows = 0;
  int sourceColumns = 0;
  // The picture as an 8-bit palette BMP file.
  std::vector<std::uint8_t> ToBmp() const;
};

struct DirStudyRow {
  std::vector<std::string> texts;  // per study column, UTF-8
  std::string studyUid;
  std::uint32_t pointer = 0;  // where the study's series are read from
};

struct DirSeriesRow {
  std::vector<std::string> texts;
  std::uint32_t pointer = 0;  // where the series' images are read from
};

struct DirImageRow {
  std::vector<std::string> texts;
  std::string fileId;          // (0004,1500) as stored, backslash-separated
  std::filesystem::path file;  // the existing file it names; empty when refused or missing
  std::optional<DirIcon> icon;
};

class TDcmDirReader {
 public:
  TDcmDirReader(std::vector<DirColumn> studyColumns, std::vector<DirColumn> seriesColumns,
                std::vector<DirColumn> imageColumns);
  ~TDcmDirReader();

  DirFilters filters;
  bool loadIcons = true;
  // Diagnostic lines (refused file IDs, broken records); none when unset.
  std::function<void(std::string_view)> log;
  // Called before each patient record, so that a window can stay responsive.
  std::function<void()> processMessages;

  // Reads the studies of the DICOMDIR at `path` (a file, or a folder holding a
  // file named DICOMDIR in any case). Rows read before a failure are kept.
  // False when there is no DICOMDIR or it is not a DICOM file.
  bool ReadStudies(const std::filesystem::path& path, std::vector<DirStudyRow>& rows);
  // Only after the study list is complete; reopens the file.
  bool ReadSeries(std::uint32_t pointer, std::vector<DirSeriesRow>& rows);
  // Only after a series list is complete; reopens the file.
  bool ReadImages(std::uint32_t pointer, bool withIcons, std::vector<DirImageRow>& rows);

  bool StudyListComplete() const { return studyListComplete_; }
  bool SeriesListComplete() const { return seriesListComplete_; }
  bool SequentialMode() const { return sequential_; }
  const std::filesystem::path& DicomdirPath() const { return dicomdirPath_; }

  // Resolves a backslash-separated file ID below `root`: each component is
  // matched without regard to case, an ISO 9660 version suffix (";1") is
  // tolerated; absolute IDs, "..", and IDs that lead outside `root` give an
  // empty path with the reason in `why`.
  static std::filesystem::path ResolveFileId(const std::filesystem::path& root,
                                             std::string_view fileId, std::string* why);

  // Finds the file named DICOMDIR (any case) in a folder; the path itself
  // when it is a file.
  static std::filesystem::path FindDicomdir(const std::filesystem::path& path);

 private:
  class File;
  struct Nav;
  std::string Decode(const DICOMObject& record, std::string bytes);
  std::vector<std::string> Texts(const DICOMObject& record, const std::vector<DirColumn>& cols);
  bool WalkStudies(File& file, std::uint32_t start, std::vector<DirStudyRow>& rows, bool* broken);
  bool StudyHasModality(File& file, const Nav& study);
  bool SkipSubtree(File& file, int depth);
  void Log(const std::string& line) const;

  std::vector<DirColumn> studyColumns_, seriesColumns_, imageColumns_;
  std::filesystem::path dicomdirPath_;
  std::string fileSetCharset_;
  // How the records are encoded, and where their sequence ends when its
  // length is defined; kept for the series and image reads.
  DataSetEncoding encoding_{};
  std::optional<std::uint64_t> recordsEnd_;
  std::map<std::string, std::unique_ptr<TextDecoder>> decoders_;
  // A deflated DICOMDIR inflated once, read in place of the file by every later call.
  std::shared_ptr<const std::vector<std::uint8_t>> image_;
  bool sequential_ = false;
  bool studyListComplete_ = false;
  bool seriesListComplete_ = false;
};

}  // namespace lumora
