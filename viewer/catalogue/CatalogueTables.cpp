/*
 * Declares the fields and indexes of the catalogue's five in-memory tables and opens each one.
 * Field and Index wrap FieldDef and IndexDef so the definitions can be written as brace lists.
 * AddFields and AddIndexes pass each definition to the table in list order. The shared index
 * constants let the image, presentation-state and report tables declare the same NR, accession
 * number, study UID, file name and study indexes under the same names.
 */
#include "viewer/catalogue/CatalogueTables.h"

#include <initializer_list>

namespace lumora {

namespace {

using F = FieldType;

// Short forms of the definitions: a size only for text, a direction only when descending.
struct Field {
  // The size defaults to 0, and the lists below give one only to String fields.
  Field(const char* name, FieldType type, int size = 0) : def{name, type, size} {}
  FieldDef def;
};

struct Index {
  // Only the name, the field list and the descending flag come from the caller. The remaining
  // IndexDef members are filled with an empty value and false.
  Index(const char* name, std::initializer_list<std::string> fields, bool descending = false)
      : def{name, fields, descending, {}, false} {}
  IndexDef def;
};

// Each Define function calls this before Open, as the header requires the table to be closed.
void AddFields(MemTable& t, std::initializer_list<Field> fields) {
  for (const Field& f : fields) t.AddField(f.def);
}

void AddIndexes(MemTable& t, std::initializer_list<Index> indexes) {
  for (const Index& i : indexes) t.AddIndex(i.def);
}

// The indexes that the image, presentation-state and report tables share.
const Index kNR{"NRindex", {"NR"}};
const Index kAccessNum{"AccessNumindex", {"AccessNum"}};
const Index kStudyUID{"StudyUIDindex", {"StudyUID"}};
const Index kFileName{"FileNameindex", {"FileName"}};
// Orders by study, then series, then image number. The image and presentation tables start on this
// index.
const Index kStudy{"Studyindex", {"StudyUID", "SeriesUID", "ImageNumber"}};

}  // namespace

// CustomNR holds a user order, WndInstanceOld a saved copy of WndInstance, and BodyPartSorted and
// PosValSorted the rank numbers.
void DefineImageTable(MemTable& t) {
  AddFields(
      t,
      {{"NR", F::AutoInc},           {"CustomNR", F::Integer},       {"FileName", F::String, 80},
       {"WndInstance", F::Integer},  {"WndInstanceOld", F::Integer}, {"AccessNum", F::Integer},
       {"SerialNum", F::Integer},    {"ImageNumber", F::Integer},    {"FrameNumber", F::Integer},
       {"StudyUID", F::String, 64},  {"SeriesUID", F::String, 64},   {"InstUID", F::String, 64},
       {"BodyPart", F::String, 18},  {"BodyPartSorted", F::Integer}, {"PosValSorted", F::Integer},
       {"Anatomic", F::String, 18},  {"PatientName", F::String, 80}, {"Taj", F::String, 12},
       {"SzulDatum", F::String, 12}, {"IconImage", F::Graphic},      {"ImgXpos", F::Float},
       {"Selected", F::Boolean}});
  // BodyPartSortedindex orders by body-part rank and then by view-position rank, so the
  // projections of one region stay together. ImgXpos gets both an ascending and a descending
  // index.
  AddIndexes(t, {kNR,
                 {"WndInstanceindex", {"WndInstance"}},
                 kAccessNum,
                 kStudyUID,
                 {"SeriesUIDindex", {"SeriesUID"}},
                 kFileName,
                 {"ImgXposindex", {"ImgXpos"}},
                 {"BodyPartindex", {"BodyPart"}},
                 {"BodyPartSortedindex", {"BodyPartSorted", "PosValSorted"}},
                 {"Anatomicindex", {"Anatomic"}},
                 {"CustomNRindex", {"CustomNR"}},
                 {"ImgXposindexDesc", {"ImgXpos"}, true},
                 kStudy});
  // In each function that sets one, the current index is chosen only after Open.
  t.Open();
  t.SetCurrentIndex("Studyindex");
}

// The print table gets fields only. No index is added here and no current index is set.
void DefinePrintTable(MemTable& t) {
  AddFields(
      t,
      {{"NR", F::AutoInc},           {"CustomNR", F::Integer},     {"FileName", F::String, 80},
       {"WndInstance", F::Integer},  {"AccessNum", F::Integer},    {"SerialNum", F::Integer},
       {"ImageNumber", F::Integer},  {"FrameNumber", F::Integer},  {"StudyUID", F::String, 64},
       {"SeriesUID", F::String, 64}, {"InstUID", F::String, 64},   {"PatientName", F::String, 80},
       {"Taj", F::String, 12},       {"SzulDatum", F::String, 12}, {"IconImage", F::Graphic},
       {"ZoomFactor", F::Float},     {"WindowWidth", F::Integer},  {"WindowCenter", F::Integer},
       {"ActivePointX", F::Integer}, {"ActivePointY", F::Integer}, {"PalettaPol", F::Boolean}});
  t.Open();
}

// RefSOPInsUID ties a presentation state to an image's SOP instance UID. The catalogue deletes the
// row once no image with that UID remains.
void DefinePresentationTable(MemTable& t) {
  AddFields(t, {{"NR", F::AutoInc},
                {"CustomNR", F::Integer},
                {"FileName", F::String, 80},
                {"WndInstance", F::Integer},
                {"AccessNum", F::Integer},
                {"SerialNum", F::Integer},
                {"ImageNumber", F::Integer},
                {"FrameNumber", F::Integer},
                {"StudyUID", F::String, 64},
                {"SeriesUID", F::String, 64},
                {"InstUID", F::String, 64},
                {"PatientName", F::String, 80},
                {"Taj", F::String, 12},
                {"SzulDatum", F::String, 12},
                {"IconImage", F::Graphic},
                {"RefSOPInsUID", F::String, 64}});
  AddIndexes(t, {kNR, kAccessNum, kStudyUID, kFileName, kStudy});
  t.Open();
  t.SetCurrentIndex("Studyindex");
}

// The report table starts on NRindex. Its NR is the value that rows of the report item table carry
// in SRNR.
void DefineReportTable(MemTable& t) {
  AddFields(t, {{"NR", F::AutoInc},
                {"WndInstance", F::Integer},
                {"InstUID", F::String, 64},
                {"PatientName", F::String, 80},
                {"Taj", F::String, 12},
                {"SzulDatum", F::String, 12},
                {"LelDatum", F::String, 12},
                {"LelTime", F::String, 8},
                {"StudyDesc", F::String, 64},
                {"StudyUID", F::String, 64},
                {"AccessNum", F::Integer},
                {"SeriesUID", F::String, 64},
                {"FileName", F::String, 80},
                {"Sex", F::String, 1},
                {"RefPhys", F::String, 80},
                {"CompletionFlag", F::String, 10},
                {"CompletionFlagDescription", F::String, 64},
                {"VerificationFlag", F::String, 12}});
  AddIndexes(t, {kNR, kAccessNum, kStudyUID, kFileName});
  t.Open();
  t.SetCurrentIndex("NRindex");
}

// Only NRindex is added, so finding the items of one report means scanning SRNR across all rows.
void DefineReportItemTable(MemTable& t) {
  AddFields(t, {{"NR", F::AutoInc},
                {"SRNR", F::Integer},
                {"SeqLevel", F::Integer},
                {"RelType", F::String, 32},
                {"ValType", F::String, 16},
                {"NumericValue", F::String, 8},
                {"ValueEng", F::Memo},
                {"Code", F::String, 12},
                {"CodeMeaning", F::String, 36},
                {"SchemeDesignator", F::String, 12},
                {"CodeCode", F::String, 12},
                {"CodeCodeMeaning", F::String, 36},
                {"CodeSchemeDesignator", F::String, 12},
                {"DatumIdo", F::String, 16},
                {"MesUnit", F::String, 12},
                {"ContinuityOfContent", F::String, 12},
                {"RefRelType", F::String, 32},
                {"RefContent", F::String, 32},
                {"RefSOPInst", F::String, 64},
                {"RefSOPClass", F::String, 64},
                {"PsRefSOPInst", F::String, 64},
                {"PsRefSOPClass", F::String, 64}});
  AddIndexes(t, {kNR});
  t.Open();
  t.SetCurrentIndex("NRindex");
}

}  // namespace lumora
