// The formatted text of a structured report: a header with the patient, dates, physician and
// flags, the verifying observers and predecessor documents, then the content items, each
// SEPARATE item on lines of its own and CONTINUOUS items run together into paragraphs.
#include <string_view>

#include "dicom/Dictionary.h"
#include "views/StructuredReport.h"

namespace lumora {

namespace {

// Writes the same runs into HTML for Qt's rich text and into plain text. A new line starts a
// new paragraph.
class ReportWriter {
 public:
  // The plain text starts empty while the HTML opens a document. pre-wrap makes Qt keep tabs and
  // runs of spaces as they were written.
  explicit ReportWriter(RenderedReport& out) : out_(out) {
    out_.html =
        "<html><head><meta charset=\"utf-8\"></head>"
        "<body style=\"white-space: pre-wrap;\">";
  }
  // Must be called once, after the last write; RenderReport does so.
  void Finish() { out_.html += "</body></html>"; }

  // Both tests look only at the plain text. It receives every written character, link names
  // included, but no markup.
  bool Empty() const { return out_.plain.empty(); }
  bool AtParagraphStart() const { return out_.plain.empty() || out_.plain.back() == '\n'; }

  // Empty text writes nothing, not even the bold or underline tags.
  void Write(std::string_view text, bool bold = false, bool underline = false) {
    if (text.empty()) return;
    if (bold) out_.html += "<b>";
    if (underline) out_.html += "<u>";
    Escape(text);
    if (underline) out_.html += "</u>";
    if (bold) out_.html += "</b>";
  }
  void Bold(std::string_view text) { Write(text, true); }
  void NewLine() {
    out_.html += "<br>";
    out_.plain += '\n';
  }
  // A link needs a name and a UID of at least two characters each.
  void Link(std::string_view name, const std::string& uid) {
    // A rejected link leaves nothing in either output. A written link is also recorded in
    // out_.links, and its href is "<scheme>:<uid>", which LinkInstanceUid takes apart again.
    if (name.size() < 2 || uid.size() < 2) return;
    out_.html += "<a href=\"";
    out_.html += kReportLinkScheme;
    out_.html += ':';
    // Only the double quote, which would end the attribute, is replaced, with %22; every other
    // character of the UID is copied as it is.
    for (char c : uid) out_.html += c == '"' ? std::string_view("%22") : std::string_view(&c, 1);
    out_.html += "\">";
    Escape(name);
    out_.html += "</a>";
    out_.links.push_back({std::string(name), uid});
  }

 private:
  // A CR, an LF or a CRLF pair each become one NewLine, so "a\r\nb" breaks once and "a\n\nb"
  // twice. Other characters go to the plain text unchanged and to the HTML with &, <, > and "
  // escaped.
  void Escape(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        NewLine();
        continue;
      }
      out_.plain += c;
      switch (c) {
        case '&':
          out_.html += "&amp;";
          break;
        case '<':
          out_.html += "&lt;";
          break;
        case '>':
          out_.html += "&gt;";
          break;
        case '"':
          out_.html += "&quot;";
          break;
        default:
          out_.html += c;
      }
    }
  }

  RenderedReport& out_;
};

bool IsOneOf(const std::string& value, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (value == s) return true;
  return false;
}

// The patient caption carries its own trailing space, so the name follows it directly, while the
// other captions get a space added here. The verification flag line has no line break after it;
// FirstPass starts each entry with one.
void Header(ReportWriter& w, const ReportHeader& h, const ReportCaptions& c) {
  w.Bold(c.patient);
  w.Write(h.PatientName + " " + h.SzulDatum + " " + h.Taj);
  w.NewLine();
  w.Bold(c.contentDate);
  w.Write(" " + h.LelDatum + " " + h.LelTime);
  w.NewLine();
  w.Bold(c.referringPhysician);
  w.Write(" " + h.RefPhys);
  w.NewLine();
  w.Bold(c.completionFlag);
  w.Write(" " + h.CompletionFlag + " ");
  if (!h.CompletionFlagDescription.empty()) {
    w.NewLine();
    w.Write("\t" + h.CompletionFlagDescription);
    w.NewLine();
    w.NewLine();
  }
  w.Bold(c.verificationFlag);
  w.Write(" " + h.VerificationFlag);
}

// Observers and predecessor documents.
void FirstPass(ReportWriter& w, const std::vector<TKeyImageItem>& items) {
  // Writes only observer and predecessor items, each starting on a new line; the observer line is
  // a tab, the date and time, the organization and the name.
  for (const TKeyImageItem& item : items) {
    if (item.RelType == kVerifyingObserverRel) {
      w.NewLine();
      w.Write("\t" + DateTimeDisplay(item.DatumIdo) + " " + item.ValType + " " + item.ValueEng);
    } else if (item.RelType == kPredecessorRel) {
      w.NewLine();
      w.NewLine();
      w.Bold("Predecessor Document ");
      // When the class name or the UID is shorter than two characters, Link writes nothing and the
      // bold label stands alone.
      w.Link(SopClassName(item.RefSOPClass), item.RefSOPInst);
      w.NewLine();
    }
  }
  w.NewLine();
}

// A bold concept name on its own line, then optionally a value on its own line.
void Labelled(ReportWriter& w, const std::string& conceptName, const std::string& value) {
  if (!conceptName.empty()) {
    w.Bold(conceptName);
    w.NewLine();
  }
  if (!value.empty()) {
    w.Write(value);
    w.NewLine();
  }
}

// Value types not handled here, for example WAVEFORM, or COMPOSITE without both a class and an
// instance UID, write nothing.
void SeparateItem(ReportWriter& w, const TKeyImageItem& item) {
  const std::string& type = item.ValType;
  if (IsOneOf(type, {"DATETIME", "DATE"})) {
    Labelled(w, item.CodeMeaning, item.ValueEng.empty() ? "" : DateTimeDisplay(item.ValueEng));
  } else if (type == "TIME") {
    Labelled(w, item.CodeMeaning, item.ValueEng.empty() ? "" : TimeDisplay(item.ValueEng));
  } else if (IsOneOf(type, {"PNAME", "UIDREF", "TEXT", "CONTAINER"})) {
    Labelled(w, item.CodeMeaning, item.ValueEng);
    // A container with a first child adds a line with that child's relationship type and the
    // observation date and time.
    if (type == "CONTAINER" && !item.RefRelType.empty()) {
      w.Write(item.RefRelType + " (" + DateTimeDisplay(item.DatumIdo) + ")");
      w.NewLine();
    }
  } else if (type == "CODE") {
    Labelled(w, item.CodeMeaning, item.CodeCodeMeaning);
  } else if (type == "NUM") {
    Labelled(w, item.CodeMeaning, {});
    // The number and a space are written on the line that Labelled then fills with the unit and
    // ends, so "12" and "mm" show as "12 mm".
    if (!item.NumericValue.empty()) w.Write(item.NumericValue + " ");
    Labelled(w, {}, item.ValueEng);
  } else if (IsOneOf(type, {"SCOORD", "TCOORD"})) {
    Labelled(w, item.CodeMeaning, {});
    // For spatial and temporal coordinates MesUnit holds the graphic or range type, written before
    // the coordinate values.
    if (!item.MesUnit.empty()) w.Write(item.MesUnit + " ");
    Labelled(w, {}, item.ValueEng);
  } else if (type == "IMAGE" ||
             (type == "COMPOSITE" && !item.RefSOPClass.empty() && !item.RefSOPInst.empty())) {
    w.Link(SopClassName(item.RefSOPClass), item.RefSOPInst);
  }
}

// Continuous items run on in one paragraph, values underlined (text values plain), a space
// between them except before a value beginning with "." and at a paragraph's start.
void ContinuousItem(ReportWriter& w, const TKeyImageItem& item, bool running) {
  // The first item of a run starts a new line unless the output is empty, and puts its bold
  // concept name on a line of its own; later items of the run show no name.
  if (!running) {
    if (!w.Empty()) w.NewLine();
    if (!item.CodeMeaning.empty()) {
      w.Bold(item.CodeMeaning);
      w.NewLine();
    }
  }
  // No space at a paragraph's start, or when the value begins with "." ("found" then "." gives
  // "found."). Measured values get the space in every other case.
  const bool spaced = running && !w.AtParagraphStart();
  if (!item.NumericValue.empty()) {
    if (spaced) w.Write(" ");
    w.Write(item.NumericValue + " " + item.ValueEng, false, true);
    return;
  }
  const std::string& value = item.ValType == "CODE" ? item.CodeCodeMeaning : item.ValueEng;
  if (value.empty()) return;
  if (spaced && value.front() != '.') w.Write(" ");
  w.Write(value, false, item.ValType != "TEXT");
}

// Skips the items FirstPass has written. `running` is true while the items just written were
// continuous. Any continuity other than "SEPARATE", including an empty one, counts as continuous.
void SecondPass(ReportWriter& w, const std::vector<TKeyImageItem>& items) {
  bool running = false;
  for (const TKeyImageItem& item : items) {
    if (item.RelType == kVerifyingObserverRel || item.RelType == kPredecessorRel) continue;
    if (item.ContinuityOfContent == "SEPARATE") {
      // Ends a running paragraph, then leaves a blank line before the separate item unless nothing
      // has been written yet.
      if (running) w.NewLine();
      running = false;
      if (!w.Empty()) w.NewLine();
      SeparateItem(w, item);
    } else {
      ContinuousItem(w, item, running);
      running = true;
    }
  }
}

}  // namespace

ReportCaptions ReportCaptions::Of(bool hungarian) {
  if (hungarian) return {"Beteg: ", "Lelet dátum:", "Leletező orvos:", "Státusz:", "Ellenőrzés:"};
  return {"Patient: ", "Content date:", "Referring Physician:", "Completion Flag:",
          "Verification Flag:"};
}

// Gives "" unless the href starts with "<scheme>:" and has at least one character after it.
std::string LinkInstanceUid(const std::string& href) {
  const std::string prefix = std::string(kReportLinkScheme) + ":";
  if (href.size() <= prefix.size() || href.compare(0, prefix.size(), prefix) != 0) return {};
  return href.substr(prefix.size());
}

// Writes the header, then the observers and predecessors, then the content, building the HTML and
// the plain text together; Finish closes the HTML last.
RenderedReport RenderReport(const ReportHeader& header, const std::vector<TKeyImageItem>& items,
                            const ReportCaptions& captions) {
  RenderedReport out;
  ReportWriter w(out);
  Header(w, header, captions);
  FirstPass(w, items);
  SecondPass(w, items);
  w.Finish();
  return out;
}

}  // namespace lumora
