/*
 * Parses the dicomdir options into a DirFilters and two flags, loads the DICOMDIR through
 * TDirTables and prints tab-separated rows: a kind word, the visible grid columns, then a key
 * (study UID or image file path). With --all each study's series and each series' images are
 * filled from the current row's pointer column and printed beneath it. Output is buffered and
 * written to stdout in chunks.
 */
#include "apps/lumora-tool/DicomdirCommand.h"

#include <cstdio>
#include <string>

#include "viewer/browser/DirTables.h"

namespace lumora::tool {

namespace {

// Options that take a value, and where the value goes.
struct ValueOption {
  const char* name;
  // A pointer to member, so the single loop in Dicomdir can store any option's value in its field
  // of the DirFilters.
  std::string DirFilters::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--patient-name", &DirFilters::patientName}, {"--patient-id", &DirFilters::patientId},
    {"--date-from", &DirFilters::studyDateFrom},  {"--date-to", &DirFilters::studyDateTo},
    {"--modalities", &DirFilters::modalities},
};

// One table row: a kind word, then the visible columns in grid order.
void PrintRow(const char* kind, const MemTable& t, const TDirQueryIni& q, std::string& out) {
  out += kind;
  for (int i : q.VisibleInColumnOrder()) {
    out += '\t';
    std::string text = t.AsString(q.ItemDescription(i));
    // A tab or line break inside a value would split the column or the row, so each becomes a
    // space.
    for (char& c : text)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    out += text;
  }
}

int UsageError(const char* why) {
  std::fprintf(stderr, "lumora-tool dicomdir: %s\n", why);
  return kExitUsage;
}

}  // namespace

int Dicomdir(const Args& args) {
  std::string path;
  bool all = false;
  bool icons = true;
  DirFilters filters;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      all = true;
      continue;
    }
    if (a == "--no-icons") {
      icons = false;
      continue;
    }
    bool matched = false;
    for (const ValueOption& o : kValueOptions) {
      if (a != o.name) continue;
      // The value is the next argument; an option in last position is a usage error.
      if (i + 1 >= args.size()) return UsageError("option needs a value");
      filters.*o.field = args[++i];
      matched = true;
    }
    if (matched) continue;
    // A lone "-" is not treated as an option and is taken as the path.
    if (a.size() > 1 && a[0] == '-') return UsageError("unknown option");
    if (!path.empty()) return UsageError("one DICOMDIR at a time");
    path = a;
  }
  if (path.empty()) return UsageError("no DICOMDIR given");

  TDirTables tables;
  tables.Reader().filters = filters;
  tables.Reader().loadIcons = icons;
  MemTable studies, series, images;
  tables.PrepareTables(studies, series, images);
  // ReadDicomDir takes the tables as studies, images, series, an order unlike PrepareTables.
  if (!tables.ReadDicomDir(path, studies, images, series)) {
    std::fprintf(stderr, "lumora-tool dicomdir: %s: no readable DICOMDIR\n", path.c_str());
    return kExitInput;
  }
  std::string out;
  for (studies.First(); !studies.Eof(); studies.Next()) {
    PrintRow("STUDY", studies, tables.StudyQuery(), out);
    out += '\t';
    out += studies.AsString("StudyUID");
    out += '\n';
    if (!all) continue;
    tables.FillSeries(studies.AsInteger("pointer"), studies, series);
    for (series.First(); !series.Eof(); series.Next()) {
      PrintRow("SERIES", series, tables.SeriesQuery(), out);
      out += '\n';
      tables.FillImages(series.AsInteger("pointer"), series, icons, images);
      for (images.First(); !images.Eof(); images.Next()) {
        PrintRow("IMAGE", images, tables.ImageQuery(), out);
        out += '\t';
        out += images.AsString("filepath");
        out += '\n';
      }
    }
    // The buffer is written only between studies, once it passes 65536 bytes, so memory stays near
    // one study's rows plus that.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

}  // namespace lumora::tool
