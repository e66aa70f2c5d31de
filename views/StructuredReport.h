// Structured reports: the content tree of an SR document flattened into a list of items in
// document order, the report's own attributes, and the formatted text the report window and
// `lumora-tool report` show (HTML for Qt's rich text, and a plain-text form).
//
// Nothing here needs Qt: the reader and the renderer work on the toolkit's data sets and
// produce UTF-8 strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicom/DICOMObject.h"

namespace lumora {

// Relationship texts of the two item kinds that do not come from the content tree.
inline constexpr const char* kVerifyingObserverRel = "Verifying Observer";
inline constexpr const char* kPredecessorRel = "PredecessorDocumentsSequence";

// One flattened content item. The names are those of the catalogue's report-item table.
struct TKeyImageItem {
  int SeqLevel = 0;
  std::string RelType, ValType;
  std::string Code, SchemeDesignator, CodeMeaning;              // concept name
  std::string CodeCode, CodeSchemeDesignator, CodeCodeMeaning;  // CODE value
  std::string ValueEng, NumericValue, MesUnit, DatumIdo, ContinuityOfContent;
  std::string RefSOPClass, RefSOPInst, PsRefSOPClass, PsRefSOPInst, RefRelType, RefContent;
};

// The text fields of an item by the name of the table field that keeps them.
struct ReportItemField {
  const char* name;
  std::string TKeyImageItem::*member;
};
extern const ReportItemField kReportItemFields[19];

// The report's attributes, as the catalogue's report table names them. Dates are shown as
// yyyy.mm.dd, the content time as hh:mm, person names in display order.
struct ReportHeader {
  std::string InstUID, LelDatum, LelTime, RefPhys, StudyDesc, PatientName, Taj, SzulDatum, Sex,
      StudyUID, SeriesUID, CompletionFlag, CompletionFlagDescription, VerificationFlag;
};

struct ReportHeaderField {
  const char* name;
  std::string ReportHeader::*member;
};
extern const ReportHeaderField kReportHeaderFields[14];

struct StructuredReport {
  ReportHeader header;
  std::vector<TKeyImageItem> items;  // document order; item n is the report list's key "n+1"
  // What the reader passed over (a tree too deep, a reference cycle): one line each.
  std::vector<std::string> notes;
};

// The value of one element as display text: US values in pairs "(a,b)", FL pairs
// "(a.aa,b.bb)", UL values one by one, all joined by " , "; any other VR the trimmed text.
// Empty when the element is absent.
std::string ElementText(const DICOMObject& dataSet, std::uint16_t group, std::uint16_t element);

// Fills `report` from an SR data set: the attributes, then the content tree walked from the
// root, each content item followed by its verifying observers and predecessor documents.
// Person names follow the display order of `hungarian`. Returns the number of items.
std::size_t ReadReport(const DICOMObject& dataSet, StructuredReport& report, bool hungarian);

// Reads an SR file; false with `error` saying why (not DICOM, not a report, no content).
bool LoadReportFile(const std::string& path, StructuredReport& report, bool hungarian,
                    std::string& error);

// "yyyymmdd[hhmmss...]" shown as "yyyy.mm.dd  hh:mm:ss"; "hhmmss" shown as "hh:mm:ss".
std::string DateTimeDisplay(std::string value);
std::string TimeDisplay(std::string value);

// The header captions in the user's language.
struct ReportCaptions {
  std::string patient, contentDate, referringPhysician, completionFlag, verificationFlag;
  static ReportCaptions Of(bool hungarian);
};

// A link in the rendered text: its visible name and the SOP Instance UID it brings forward.
struct ReportLink {
  std::string name, instanceUid;
};

struct RenderedReport {
  std::string html;   // a complete document for Qt's rich text
  std::string plain;  // the same text, paragraphs as lines
  std::vector<ReportLink> links;
};

// The anchors of the HTML carry the referenced SOP Instance UID after this scheme.
inline constexpr const char* kReportLinkScheme = "sop";
// The instance UID a link's target names, or "" when it names none.
std::string LinkInstanceUid(const std::string& href);

RenderedReport RenderReport(const ReportHeader& header, const std::vector<TKeyImageItem>& items,
                            const ReportCaptions& captions);

}  // namespace lumora
