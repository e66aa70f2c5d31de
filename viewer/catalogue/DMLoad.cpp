// LoadFile: from a path to a filed object. Images go to ImgCont; presentation states and
// structured reports carry no pixels and are filed from what their headers say.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "dicom/DICOMObject.h"
#include "dicom/DatEl.h"
#include "dicom/DicomCodec.h"
#include "image/DibAvi.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "image/PixelCache.h"
#include "platform/DebugLog.h"
#include "platform/TextUtil.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "views/StructuredReport.h"

namespace lumora {

namespace {

struct Tag {
  std::uint16_t group, element;
};

// UIDs are padded with a zero byte, texts with spaces.

const DICOMObject* FirstItem(const DICOMObject& ds, Tag sequence) {
  const DatEl* sq = ds.GetElement(sequence.group, sequence.element);
  return sq && sq->HasItems() ? ItemAt(*sq, 0) : nullptr;
}

// The trimmed text of an element reached through the first items of the sequences before
// it; "" when any step is missing.
std::string Text(const DICOMObject& ds, std::initializer_list<Tag> path) {
  const DICOMObject* at = &ds;
  const Tag* last = path.end() - 1;
  for (const Tag* t = path.begin(); t != last && at; ++t) at = FirstItem(*at, *t);
  if (!at) return {};
  const DatEl* el = at->GetElement(last->group, last->element);
  return el ? std::string(Trim(ValueAsString(*el))) : std::string();
}

int Integer(const std::string& text) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    return used == text.size() ? int(v) : 0;
  } catch (...) {
    return 0;
  }
}

// The attributes a presentation state or report row needs, read as the image loader reads
// them for images: accession number, else study ID; the person name in display order.
void ReadIdentity(const DICOMObject& ds, TDibBase& o) {
  o.sopInstanceUid = Text(ds, {{0x0008, 0x0018}});
  o.studyUid = Text(ds, {{0x0020, 0x000D}});
  o.seriesUid = Text(ds, {{0x0020, 0x000E}});
  o.patientName = FormatPersonName(Text(ds, {{0x0010, 0x0010}}), Display().hungarian);
  o.patientId = Text(ds, {{0x0010, 0x0020}});
  o.birthDate = Text(ds, {{0x0010, 0x0030}});
  o.seriesNumber = Integer(Text(ds, {{0x0020, 0x0011}}));
  o.instanceNumber = Integer(Text(ds, {{0x0020, 0x0013}}));
  const std::string accession = Text(ds, {{0x0008, 0x0050}});
  o.accessionNumber = Integer(accession.empty() ? Text(ds, {{0x0020, 0x0010}})
                                                : accession.substr(0, accession.find('\\')));
  o.referencedSeriesUid = Text(ds, {{0x0008, 0x1115}, {0x0020, 0x000E}});
  o.referencedInstanceUid = Text(ds, {{0x0008, 0x1115}, {0x0008, 0x1140}, {0x0008, 0x1155}});
}

bool IsDicomdir(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name == "DICOMDIR";
}

// Why a DICOM file gave no image: a transfer syntax whose frames cannot be read here, a
// file that does not read as DICOM at all or holds nothing past its file meta group (cut
// short), else what the loader says.
LoadRefusal DicomRefusal(const std::string& path, const TDibDcm& image) {
  DicomCodec scan;
  scan.ScanFile(path);
  const std::string syntax(Trim(scan.TransferSyntaxUID()));
  if (!syntax.empty() && scan.TransferSyntax() == kTsUnknown)
    return {kRefusedTransferSyntax, TransferSyntaxLabel(syntax)};
  const std::unique_ptr<DICOMObject> whole = DicomCodec().ReadFile(path, false);
  if (whole) {
    whole->RemoveGroup(0x0002);
    whole->Rewind();
  }
  if (!whole || !whole->Next()) return {kRefusedNotDicom, {}};
  return {0, image.LastError().empty() ? std::string("no image") : image.LastError()};
}

// The movie reader's words without the file name it starts with: the list names the file.
std::string MovieReason(const std::string& path, const std::string& error) {
  const std::string prefix = path + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

}  // namespace

TDibBase* TDM::LoadFile(const std::string& path, const LoadTarget& target, LoadRefusal* refusal) {
  LoadRefusal ignored;
  LoadRefusal& why = refusal ? *refusal : ignored;
  why = {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    why = {kRefusedNotFound, {}};
    return nullptr;
  }
  // A folder from a disc holds its DICOMDIR beside the images: an index, not a failure,
  // noted for whoever reads the debug output.
  if (IsDicomdir(path)) {
    DebugLogf("DICOMDIR skipped: %s", path.c_str());
    return nullptr;
  }
  const FileKind kind = DetectFileKind(path);
  std::unique_ptr<TDibBase> object;
  if (kind == kFileBitmap || kind == kFileJpeg) {
    object = std::make_unique<TDibBase>();
  } else if (kind == kFileDicom) {
    object = std::make_unique<TDibDcm>();
  } else if (kind == kFileMovie) {
    object = std::make_unique<TDibAvi>();
  } else {
    why = {kRefusedNotImage, {}};
    return nullptr;
  }
  int loaded = object->Load(path, 0, true);
  // DICOM video: the movie reader decodes what the DICOM loader cannot.
  if (kind == kFileDicom && (loaded != 0 || !object->pixelMap) && IsDicomVideo(path)) {
    object = std::make_unique<TDibAvi>();
    loaded = object->Load(path, 0, true);
  }
  const std::string modality = object->modality;
  if (modality == "PR") {
    FilePresentationState(path, std::move(object), target.window);
    return nullptr;
  }
  if (modality == "SR") {
    FileReport(path, target.window);
    return nullptr;
  }
  if (modality == "KO") return nullptr;
  if (loaded != 0 || !object->pixelMap) {
    const auto* dicom = dynamic_cast<const TDibDcm*>(object.get());
    const auto* movie = dynamic_cast<const TDibAvi*>(object.get());
    why = dicom   ? DicomRefusal(path, *dicom)
          : movie ? LoadRefusal{kRefusedMovieUnreadable, MovieReason(path, movie->LastError())}
                  : LoadRefusal{kRefusedPicture, {}};
    return nullptr;
  }

  TPixelMap& map = *object->pixelMap;
  const auto fit = [&map](int w, int h, double current) {
    if (w <= 4 || h <= 4 || map.Width() <= 0 || map.Height() <= 0) return current;
    return std::min(double(w - 4) / map.Width(), double(h - 4) / (map.Height() * map.Aspect()));
  };
  map.SetRememberedZooms(fit(target.singleWidth, target.singleHeight, map.SingleModeZoom()),
                         fit(target.cellWidth, target.cellHeight, map.GridModeZoom()));
  TDibBase* image = object.get();
  if (!InsertImage(path, target.window, std::move(object))) return nullptr;
  ApplyStatesTo(*image);
  // Shown, but listed with the files not shown whole.
  if (image->rowsPromised > 0)
    why = {0, "damaged, shown incomplete: " + std::to_string(image->rowsPresent) + " of " +
                  std::to_string(image->rowsPromised) + " rows"};
  // The catalogue's images share the pixel budget; one loaded past it keeps its header,
  // window and thumbnail and gives its pixels back until it is shown.
  TPixelCache& cache = TPixelCache::Shared();
  cache.Admit(image);
  cache.Trim();
  return image;
}

TDibBase* TDM::PresentationState(MemTable::RowId row) const {
  const auto it = states_.find(row);
  return it == states_.end() ? nullptr : it->second.get();
}

void TDM::FilePresentationState(const std::string& path, std::unique_ptr<TDibBase> state,
                                int window) {
  const std::unique_ptr<DICOMObject> ds = DicomCodec().ReadFile(path, false);
  if (!ds) return;
  ReadIdentity(*ds, *state);
  state->fileName = path;
  // The same state loaded twice is filed once.
  if (PRCont.Locate({"InstUID"}, {state->sopInstanceUid})) return;
  const TDibBase& s = *state;
  PRCont.Insert();
  const std::pair<const char*, FieldValue> values[] = {
      {"FileName", path},
      {"WndInstance", std::int64_t(window)},
      {"AccessNum", std::int64_t(s.accessionNumber)},
      {"SerialNum", std::int64_t(s.seriesNumber)},
      {"ImageNumber", std::int64_t(s.instanceNumber)},
      {"StudyUID", s.studyUid},
      {"SeriesUID", s.seriesUid},
      {"InstUID", s.sopInstanceUid},
      {"PatientName", s.patientName},
      {"Taj", s.patientId},
      {"RefSOPInsUID", s.referencedInstanceUid},
  };
  for (const auto& [field, value] : values) PRCont.SetValue(field, value);
  if (PRCont.Post() != TableResult::Ok) {
    PRCont.Cancel();
    DebugLogf("Insert hiba %s", path.c_str());
    return;
  }
  TDibBase& filed = *(states_[*PRCont.Current()] = std::move(state));
  if (filed.referencedInstanceUid.empty()) {
    DebugLogf("presentation state %s references no image: %s", filed.sopInstanceUid.c_str(),
              path.c_str());
    return;
  }
  bool met = false;
  for (const MemTable::RowId id : RowIdsInOrder()) {
    const auto* uid = std::get_if<std::string>(&ImgCont.RowValue(id, instField_));
    if (!uid || *uid != filed.referencedInstanceUid || !rowInfo_[id].image) continue;
    met = true;
    if (applier_) applier_(filed, *rowInfo_[id].image);
  }
  // Applied when the image arrives, if it ever does.
  if (!met)
    DebugLogf("presentation state %s waits for image %s", filed.sopInstanceUid.c_str(),
              filed.referencedInstanceUid.c_str());
}

void TDM::ApplyStatesTo(TDibBase& image) {
  if (!applier_ || image.sopInstanceUid.empty()) return;
  const int ref = PRCont.FieldIndex("RefSOPInsUID");
  for (const MemTable::RowId id : PRCont.VisibleRows()) {
    const auto* uid = std::get_if<std::string>(&PRCont.RowValue(id, ref));
    TDibBase* state = PresentationState(id);
    if (uid && *uid == image.sopInstanceUid && state) applier_(*state, image);
  }
}

void TDM::FileReport(const std::string& path, int window) {
  const std::unique_ptr<DICOMObject> ds = DicomCodec().ReadFile(path, false);
  if (!ds) return;
  TDibDcm identity;
  ReadIdentity(*ds, identity);
  StructuredReport report;
  ReadReport(*ds, report, Display().hungarian);
  for (const std::string& note : report.notes) DebugLogf("%s: %s", path.c_str(), note.c_str());
  SRCont.Append();
  SRCont.SetValue("WndInstance", std::int64_t(window));
  SRCont.SetValue("AccessNum", std::int64_t(identity.accessionNumber));
  SRCont.SetValue("FileName", path);
  for (const ReportHeaderField& f : kReportHeaderFields)
    SRCont.SetValue(f.name, report.header.*f.member);
  if (SRCont.Post() != TableResult::Ok) {
    SRCont.Cancel();
    DebugLogf("Insert hiba %s", path.c_str());
    return;
  }
  // One row per item in document order, under the report's number.
  const std::int64_t nr = SRCont.AsInteger("NR");
  for (const TKeyImageItem& item : report.items) {
    SRSecCont.Append();
    SRSecCont.SetValue("SRNR", nr);
    SRSecCont.SetValue("SeqLevel", std::int64_t(item.SeqLevel));
    for (const ReportItemField& f : kReportItemFields) SRSecCont.SetValue(f.name, item.*f.member);
    if (SRSecCont.Post() != TableResult::Ok) SRSecCont.Cancel();
  }
}

TDibBase* TDM::ReloadImage(const TDibBase* image, const LoadTarget& target) {
  const MemTable::RowId* found = RowIdOf(image);
  if (!found) return nullptr;
  const MemTable::RowId oldId = *found;
  const int window = WindowOfRow(oldId);
  std::vector<int> positions;
  if (window >= 0 && window < kWindowCount)
    for (const auto& e : seriesLists_[std::size_t(window)]) positions.push_back(e->position);
  LoadTarget into = target;
  into.window = window;
  TDibBase* fresh = LoadFile(image->fileName, into);
  if (!fresh) return nullptr;
  const MemTable::RowId newId = rowOf_.at(fresh);
  // The new object moves into the old row and the old object into the new row, which then
  // goes as any removed image does.
  std::swap(rowInfo_[oldId].image, rowInfo_[newId].image);
  rowOf_[fresh] = oldId;
  rowOf_[image] = newId;
  cache_.valid = false;
  for (SeriesList& list : seriesLists_)
    for (auto& e : list)
      if (e->image == image) e->image = fresh;
  RemoveImage(image);
  if (window >= 0 && window < kWindowCount) {
    SeriesList& list = seriesLists_[std::size_t(window)];
    for (std::size_t i = 0; i < list.size() && i < positions.size(); ++i)
      list[i]->position = std::clamp(positions[i], 0, std::max(list[i]->count - 1, 0));
  }
  return fresh;
}

}  // namespace lumora
