// Reading structured reports: the report's attributes and the content tree, flattened in
// document order into report items.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dicom/CharacterSet.h"
#include "dicom/DatEl.h"
#include "dicom/DicomCodec.h"
#include "dicom/Dictionary.h"
#include "dicom/ResultCodes.h"
#include "image/DibDcm.h"
#include "platform/DebugLog.h"
#include "views/StructuredReport.h"

namespace lumora {

namespace {

struct Tag {
  std::uint16_t group, element;
};

constexpr Tag kValueType{0x0040, 0xA040};
constexpr Tag kContinuity{0x0040, 0xA050};
constexpr Tag kReferencedSop{0x0008, 0x1199};
constexpr Tag kConceptName{0x0040, 0xA043};
constexpr Tag kConceptCode{0x0040, 0xA168};
constexpr Tag kContentSequence{0x0040, 0xA730};
constexpr Tag kMeasuredValue{0x0040, 0xA300};
constexpr Tag kUnits{0x0040, 0x08EA};

// A deeper tree is a damaged or hostile file; what lies below is passed over.
constexpr int kMaxLevel = 200;

// Strips spaces and NUL bytes only at the two ends, where values are padded, and keeps inner
// blanks. A value made only of padding comes back as "".
std::string Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Takes the VR the element carries when it has one, else the dictionary's VR for its tag. An
// unknown tag gives an empty view, so ElementTextOf shows that element as a trimmed string.
std::string_view VrOf(const DatEl& el) {
  if (el.HasVR()) return std::string_view(el.VR(), 2);
  const DictEntry* entry = LookupTag(el.Group(), el.Element());
  return entry ? std::string_view(entry->vr) : std::string_view();
}

// Binary values as the report shows them: `per` values a group, "(a,b)" for pairs.
template <typename Format>
std::string JoinNumbers(std::size_t count, std::size_t per, Format format) {
  // Groups of `per` values are parenthesised and separated by " , ", for example count 5, per 2
  // gives "(a,b) , (c,d) , (e)". With per 1 the values are joined as "a , b , c" with no
  // parentheses.
  std::string out;
  for (std::size_t i = 0; i < count; i += per) {
    if (i) out += " , ";
    if (per == 1) {
      out += format(i);
      continue;
    }
    out += '(';
    // std::min lets the last group be short when count is not a multiple of per, so a trailing odd
    // value still shows, alone in its parentheses.
    for (std::size_t j = i; j < std::min(count, i + per); ++j) {
      if (j > i) out += ',';
      out += format(j);
    }
    out += ')';
  }
  return out;
}

// US and FL values are shown in pairs and UL values one by one. The count is the value length
// divided by the element size, so trailing bytes that do not make a whole value are dropped; 6
// bytes of US give three values, "(a,b) , (c)". Every other VR is shown as its trimmed string.
std::string ElementTextOf(const DatEl& el) {
  const std::string_view vr = VrOf(el);
  // One buffer serves every formatting lambda; each call copies it into a std::string before the
  // next call writes to it again.
  char buf[48];
  if (vr == "US")
    return JoinNumbers(el.ValueSize() / 2, 2, [&](std::size_t n) {
      std::snprintf(buf, sizeof buf, "%d", int(ValueUS(el, n)));
      return std::string(buf);
    });
  if (vr == "FL")
    return JoinNumbers(el.ValueSize() / 4, 2, [&](std::size_t n) {
      // "%4.2f" keeps two decimals, so 3.14159 shows as "3.14".
      std::snprintf(buf, sizeof buf, "%4.2f", double(ValueFL(el, n)));
      return std::string(buf);
    });
  if (vr == "UL")
    return JoinNumbers(el.ValueSize() / 4, 1, [&](std::size_t n) {
      std::snprintf(buf, sizeof buf, "%u", unsigned(ValueUL(el, n)));
      return std::string(buf);
    });
  return Trimmed(ValueAsString(el));
}

// Tolerates a null data set so chained lookups such as FirstItem(measured, kUnits) need no checks
// of their own. Returns nullptr when the data set is null, or the sequence is absent or has no
// items.
const DICOMObject* FirstItem(const DICOMObject* ds, Tag sequence) {
  if (!ds) return nullptr;
  const DatEl* sq = ds->GetElement(sequence.group, sequence.element);
  return sq && sq->HasItems() ? ItemAt(*sq, 0) : nullptr;
}

// Every item of a sequence element, none when absent.
template <typename Visit>
void ForEachItem(const DICOMObject& ds, Tag sequence, Visit visit) {
  const DatEl* sq = ds.GetElement(sequence.group, sequence.element);
  if (!sq || !sq->HasItems()) return;
  // The loop stops at the first index for which ItemAt gives no item.
  for (std::size_t i = 0; const DICOMObject* item = ItemAt(*sq, i); ++i) visit(*item);
}

class Reader {
 public:
  // Holds references only, so the report and the decoder must outlive the Reader; `hungarian` is
  // passed on to FormatPersonName.
  Reader(StructuredReport& report, const TextDecoder& decoder, bool hungarian)
      : report_(report), decoder_(decoder), hungarian_(hungarian) {}

  // Display text of an element, text values in UTF-8; "" when the data set or element is
  // missing.
  std::string Text(const DICOMObject* ds, Tag tag) const {
    const DatEl* el = ds ? ds->GetElement(tag.group, tag.element) : nullptr;
    if (!el) return {};
    const std::string_view vr = VrOf(*el);
    std::string text = ElementTextOf(*el);
    // The three binary VRs are already formatted as ASCII digits here, so only text values go
    // through the character-set decoder.
    return vr == "US" || vr == "FL" || vr == "UL" ? text : decoder_.ToUtf8(text);
  }
  std::string Name(const DICOMObject* ds, Tag tag) const {
    return FormatPersonName(Text(ds, tag), hungarian_);
  }

  void Header(const DICOMObject& ds) {
    ReportHeader& h = report_.header;
    h.InstUID = Text(&ds, {0x0008, 0x0018});
    h.LelDatum = DateDisplay(Text(&ds, {0x0008, 0x0023}));
    // Keeps only hours and minutes and puts a colon after the hours: "143005" becomes "1430", then
    // "14:30". A value of two characters or fewer stays as it is.
    h.LelTime = Text(&ds, {0x0008, 0x0033}).substr(0, 4);
    if (h.LelTime.size() > 2) h.LelTime.insert(2, ":");
    h.RefPhys = Name(&ds, {0x0008, 0x0090});
    h.StudyDesc = Text(&ds, {0x0008, 0x1030});
    h.PatientName = Name(&ds, {0x0010, 0x0010});
    h.Taj = Text(&ds, {0x0010, 0x0020});
    h.SzulDatum = DateDisplay(Text(&ds, {0x0010, 0x0030}));
    h.Sex = Text(&ds, {0x0010, 0x0040});
    h.StudyUID = Text(&ds, {0x0020, 0x000D});
    h.SeriesUID = Text(&ds, {0x0020, 0x000E});
    h.CompletionFlag = Text(&ds, {0x0040, 0xA491});
    h.CompletionFlagDescription = Text(&ds, {0x0040, 0xA492});
    h.VerificationFlag = Text(&ds, {0x0040, 0xA493});
  }

  // Visits the elements in tag order: the content item of this data set at (0040,A040),
  // every sequence's items one level deeper. Items of sequences that are not content items
  // carry no value type and add nothing themselves.
  void Walk(const DICOMObject& ds, int level, const std::string& inherited) {
    // Beyond kMaxLevel the whole subtree is skipped. deepNoted_ keeps the note to a single entry
    // per read, however many branches are too deep.
    if (level > kMaxLevel) {
      if (!deepNoted_) {
        report_.notes.push_back("content deeper than " + std::to_string(kMaxLevel) +
                                " levels not read");
        DebugLog(report_.notes.back());
      }
      deepNoted_ = true;
      return;
    }
    // A data set without its own Continuity of Content takes the value of the data set around it,
    // so nested items follow their parent's SEPARATE or CONTINUOUS.
    std::string continuity = Text(&ds, kContinuity);
    if (continuity.empty()) continuity = inherited;
    // The data set's cursor is the only state Next() moves; nothing else is changed.
    auto& walked = const_cast<DICOMObject&>(ds);
    std::vector<const DatEl*> elements;
    walked.Rewind();
    while (const DatEl* el = walked.Next()) elements.push_back(el);
    // Sorting by tag fixes the visiting order whatever order Next() returns. Value Type
    // (0040,A040) sorts before Content Sequence (0040,A730), so each content item is recorded
    // before its children, which gives document order. stable_sort keeps elements with equal tags
    // in the order they were read.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const DatEl* a, const DatEl* b) { return a->Tag() < b->Tag(); });
    for (const DatEl* el : elements) {
      if (el->Group() == kValueType.group && el->Element() == kValueType.element)
        ContentItem(ds, level, continuity);
      else if (el->HasItems())
        for (std::size_t i = 0; const DICOMObject* item = ItemAt(*el, i); ++i)
          Walk(*item, level + 1, continuity);
    }
  }

 private:
  // Turns an eight-character "yyyymmdd" into "yyyy.mm.dd". The second dot goes in at 7 because the
  // first insert has shifted the text by one. Shorter values get only the dots that fit: "yyyymm"
  // becomes "yyyy.mm". Values that already contain a dot are left as they are.
  static std::string DateDisplay(std::string date) {
    if (date.empty() || date.find('.') != std::string::npos) return date;
    for (std::size_t at : {4, 7})
      if (date.size() > at) date.insert(at, ".");
    return date;
  }

  // Appends one report item for the content item, with fields filled according to its value type;
  // an unknown type keeps only the common fields. It then appends one item for each verifying
  // observer, one level deeper, and one for each predecessor instance, at the same level.
  void ContentItem(const DICOMObject& ds, int level, const std::string& continuity) {
    TKeyImageItem item;
    item.SeqLevel = level;
    item.RelType = Text(&ds, {0x0040, 0xA010});
    item.ValType = Text(&ds, kValueType);
    item.DatumIdo = Text(&ds, {0x0040, 0xA032});
    item.ContinuityOfContent = continuity;
    const std::string& type = item.ValType;
    // The first Referenced SOP Sequence item serves the IMAGE and WAVEFORM values and also
    // RefSOPClass and RefSOPInst, whatever the value type.
    const DICOMObject* reference = FirstItem(&ds, kReferencedSop);
    if (type == "TEXT") {
      item.ValueEng = Text(&ds, {0x0040, 0xA160});
    } else if (type == "NUM") {
      const DICOMObject* measured = FirstItem(&ds, kMeasuredValue);
      // The number and its units are read only when the measured value has a units item; otherwise
      // all three fields stay empty. ValueEng receives the unit's code value and MesUnit its
      // meaning.
      if (const DICOMObject* unit = FirstItem(measured, kUnits)) {
        item.NumericValue = Text(measured, {0x0040, 0xA30A});
        item.ValueEng = Text(unit, {0x0008, 0x0100});
        item.MesUnit = Text(unit, {0x0008, 0x0104});
      }
    } else if (type == "CODE") {
      const DICOMObject* code = FirstItem(&ds, kConceptCode);
      item.CodeCode = Text(code, {0x0008, 0x0100});
      item.CodeSchemeDesignator = Text(code, {0x0008, 0x0102});
      item.CodeCodeMeaning = Text(code, {0x0008, 0x0104});
    } else if (type == "DATETIME") {
      item.ValueEng = Text(&ds, {0x0040, 0xA120});
    } else if (type == "DATE") {
      item.ValueEng = Text(&ds, {0x0040, 0xA121});
    } else if (type == "TIME") {
      item.ValueEng = Text(&ds, {0x0040, 0xA122});
    } else if (type == "UIDREF") {
      item.ValueEng = Text(&ds, {0x0040, 0xA124});
    } else if (type == "PNAME") {
      item.ValueEng = Name(&ds, {0x0040, 0xA123});
    } else if (type == "IMAGE") {
      item.ValueEng = Text(reference, {0x0008, 0x1160});
      // The Referenced SOP Sequence nested inside the image reference supplies PsRefSOPClass and
      // PsRefSOPInst.
      const DICOMObject* state = FirstItem(reference, kReferencedSop);
      item.PsRefSOPClass = Text(state, {0x0008, 0x1150});
      item.PsRefSOPInst = Text(state, {0x0008, 0x1155});
    } else if (type == "WAVEFORM") {
      item.ValueEng = Text(reference, {0x0040, 0xA0B0});
    } else if (type == "SCOORD") {
      item.ValueEng = Text(&ds, {0x0070, 0x0022});
      item.MesUnit = Text(&ds, {0x0070, 0x0023});
    } else if (type == "TCOORD") {
      item.ValueEng = Text(&ds, {0x0040, 0xA138});
      item.MesUnit = Text(&ds, {0x0040, 0xA130});
    }
    item.RefSOPClass = Text(reference, {0x0008, 0x1150});
    item.RefSOPInst = Text(reference, {0x0008, 0x1155});
    const DICOMObject* conceptName = FirstItem(&ds, kConceptName);
    item.Code = Text(conceptName, {0x0008, 0x0100});
    item.SchemeDesignator = Text(conceptName, {0x0008, 0x0102});
    item.CodeMeaning = Text(conceptName, {0x0008, 0x0104});
    // Only the first item of the Content Sequence supplies RefRelType and RefContent.
    const DICOMObject* child = FirstItem(&ds, kContentSequence);
    item.RefRelType = Text(child, {0x0040, 0xA010});
    item.RefContent = Text(child, {0x0040, 0xDB73});
    report_.items.push_back(std::move(item));

    // Observer items are told apart by the constant kVerifyingObserverRel relationship type.
    // ValType holds the verifying organization and DatumIdo the verification date and time, which
    // the renderer prints together with the name.
    ForEachItem(ds, {0x0040, 0xA073}, [&](const DICOMObject& observer) {
      TKeyImageItem& o = report_.items.emplace_back();
      o.SeqLevel = level + 1;
      o.RelType = kVerifyingObserverRel;
      o.ValType = Text(&observer, {0x0040, 0xA027});
      o.DatumIdo = Text(&observer, {0x0040, 0xA030});
      o.ContinuityOfContent = continuity;
      o.ValueEng = Name(&observer, {0x0040, 0xA075});
      const DICOMObject* code = FirstItem(&observer, {0x0040, 0xA088});
      o.Code = Text(code, {0x0008, 0x0100});
      o.SchemeDesignator = Text(code, {0x0008, 0x0102});
      o.CodeMeaning = Text(code, {0x0008, 0x0104});
    });
    // Predecessor documents are nested as study, then series (0008,1115), then instance. Each
    // referenced instance becomes one item, at the same level as the content item.
    ForEachItem(ds, {0x0040, 0xA360}, [&](const DICOMObject& study) {
      ForEachItem(study, {0x0008, 0x1115}, [&](const DICOMObject& series) {
        ForEachItem(series, kReferencedSop, [&](const DICOMObject& instance) {
          TKeyImageItem& p = report_.items.emplace_back();
          p.SeqLevel = level;
          p.RelType = kPredecessorRel;
          p.ContinuityOfContent = continuity;
          p.RefSOPClass = Text(&instance, {0x0008, 0x1150});
          p.RefSOPInst = Text(&instance, {0x0008, 0x1155});
        });
      });
    });
  }

  StructuredReport& report_;
  const TextDecoder& decoder_;
  bool hungarian_;
  bool deepNoted_ = false;
};

}  // namespace

// Pairs each name with its string member of TKeyImageItem, in this order, so other code can reach
// item fields by name. SeqLevel is not among them.
const ReportItemField kReportItemFields[19] = {
    {"RelType", &TKeyImageItem::RelType},
    {"ValType", &TKeyImageItem::ValType},
    {"Code", &TKeyImageItem::Code},
    {"SchemeDesignator", &TKeyImageItem::SchemeDesignator},
    {"CodeMeaning", &TKeyImageItem::CodeMeaning},
    {"CodeCode", &TKeyImageItem::CodeCode},
    {"CodeSchemeDesignator", &TKeyImageItem::CodeSchemeDesignator},
    {"CodeCodeMeaning", &TKeyImageItem::CodeCodeMeaning},
    {"ValueEng", &TKeyImageItem::ValueEng},
    {"NumericValue", &TKeyImageItem::NumericValue},
    {"MesUnit", &TKeyImageItem::MesUnit},
    {"DatumIdo", &TKeyImageItem::DatumIdo},
    {"ContinuityOfContent", &TKeyImageItem::ContinuityOfContent},
    {"RefSOPClass", &TKeyImageItem::RefSOPClass},
    {"RefSOPInst", &TKeyImageItem::RefSOPInst},
    {"PsRefSOPClass", &TKeyImageItem::PsRefSOPClass},
    {"PsRefSOPInst", &TKeyImageItem::PsRefSOPInst},
    {"RefRelType", &TKeyImageItem::RefRelType},
    {"RefContent", &TKeyImageItem::RefContent},
};

// The same pairing of names with the string members of ReportHeader.
const ReportHeaderField kReportHeaderFields[14] = {
    {"InstUID", &ReportHeader::InstUID},
    {"LelDatum", &ReportHeader::LelDatum},
    {"LelTime", &ReportHeader::LelTime},
    {"RefPhys", &ReportHeader::RefPhys},
    {"StudyDesc", &ReportHeader::StudyDesc},
    {"PatientName", &ReportHeader::PatientName},
    {"Taj", &ReportHeader::Taj},
    {"SzulDatum", &ReportHeader::SzulDatum},
    {"Sex", &ReportHeader::Sex},
    {"StudyUID", &ReportHeader::StudyUID},
    {"SeriesUID", &ReportHeader::SeriesUID},
    {"CompletionFlag", &ReportHeader::CompletionFlag},
    {"CompletionFlagDescription", &ReportHeader::CompletionFlagDescription},
    {"VerificationFlag", &ReportHeader::VerificationFlag},
};

// Unlike Reader::Text, gives the raw display text without conversion to UTF-8, and "" when the
// element is absent.
std::string ElementText(const DICOMObject& dataSet, std::uint16_t group, std::uint16_t element) {
  const DatEl* el = dataSet.GetElement(group, element);
  return el ? ElementTextOf(*el) : std::string();
}

std::size_t ReadReport(const DICOMObject& dataSet, StructuredReport& report, bool hungarian) {
  // Resetting first means nothing from a previous read survives, even if the walk stops early.
  report = {};
  const DatEl* charset = dataSet.GetElement(0x0008, 0x0005);
  // The decoder follows Specific Character Set (0008,0005); it is built from an empty string when
  // that element is absent.
  const TextDecoder decoder(charset ? ValueAsString(*charset) : std::string());
  Reader reader(report, decoder, hungarian);
  reader.Header(dataSet);
  reader.Walk(dataSet, 0, {});
  return report.items.size();
}

bool LoadReportFile(const std::string& path, StructuredReport& report, bool hungarian,
                    std::string& error) {
  DicomCodec codec;
  const std::unique_ptr<DICOMObject> ds = codec.ReadFile(path, false);
  if (!ds) {
    const int why = codec.LastError();
    if (why == rc::kNotDicom)
      error = "not a DICOM file";
    else if (why == rc::kTooDeep)
      error = "data set nested too deep to read (code " + std::to_string(why) + ")";
    else if (why == rc::kUnsupportedSyntax)
      error = "unsupported transfer syntax " + codec.TransferSyntaxUID();
    else if (why == rc::kStreamEnded && codec.TransferSyntaxUID().empty())
      error = std::string("cannot read file (") + std::strerror(errno) + ")";
    else
      error = "truncated or damaged data set (code " + std::to_string(why) + ")";
    return false;
  }
  const std::string modality = ElementText(*ds, 0x0008, 0x0060);
  // The modality must begin with "SR", so an absent or empty modality is rejected.
  if (modality.rfind("SR", 0) != 0) {
    error = "not a structured report (modality \"" + modality + "\")";
    return false;
  }
  // Without a Value Type at the root there is no root content item, and the walk would yield no
  // items.
  if (!ds->GetElement(kValueType.group, kValueType.element)) {
    error = "structured report without content (no value type at its root)";
    return false;
  }
  ReadReport(*ds, report, hungarian);
  return true;
}

// Each insert uses the position left by the earlier inserts. A 14-character "yyyymmddhhmmss"
// becomes "yyyy.mm.dd  hh:mm:ss"; an 8-character date becomes "yyyy.mm.dd" and gets no time part,
// since its dotted length is only 10. Anything after the seconds stays at the end.
std::string DateTimeDisplay(std::string value) {
  const auto before = [&value](std::size_t nth, const char* text) {
    if (value.size() >= nth) value.insert(nth - 1, text);
  };
  before(5, ".");
  before(8, ".");
  if (value.size() > 10) {
    before(11, "  ");
    before(15, ":");
    before(18, ":");
  }
  return value;
}

// "hhmmss" becomes "hh:mm:ss" and "hhmm" becomes "hh:mm"; the second colon goes in only when the
// text, after the first insert, reaches six characters.
std::string TimeDisplay(std::string value) {
  for (std::size_t nth : {3, 6})
    if (value.size() >= nth) value.insert(nth - 1, ":");
  return value;
}

}  // namespace lumora
