// lumora-tool find, move, get: the query/retrieve requesters of the toolkit
// against a real PACS, with keys named by their DICOM keywords.
#include "net/QueryRetrieve.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/lumora-tool/Commands.h"
#include "apps/lumora-tool/JsonModel.h"
#include "apps/lumora-tool/NetCommon.h"
#include "dicom/CharacterSet.h"
#include "dicom/Dictionary.h"
#include "net/PDU.h"

namespace lumora::tool {

namespace {

// Called AE title used by NodeOf whenever --aec is absent or empty.
constexpr const char* kDefaultCalled = "ANY-SCP";
// Default for timeoutSeconds; a --timeout value from 1 to 86400 replaces it.
constexpr int kDefaultTimeoutSeconds = 50;

// Filled by ParseArgs: the first two non-option arguments go into positional as HOST and PORT, and
// every later one becomes a key. model starts as "study", so ParseModel succeeds without --model.
struct QrOptions {
  std::vector<std::string> positional;
  std::vector<qr::Key> keys;
  std::string aet, aec, level, model = "study", dest, port, out;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  bool json = false;
};

// Lets ParseArgs set a string option through a member pointer. --timeout and --json have null
// fields because ParseArgs handles them before it reaches this table.
struct OptionRow {
  const char* name;
  std::string QrOptions::*field;  // null for --json and --timeout
};
constexpr OptionRow kOptions[] = {
    {"--aet", &QrOptions::aet},     {"--aec", &QrOptions::aec},   {"--level", &QrOptions::level},
    {"--model", &QrOptions::model}, {"--dest", &QrOptions::dest}, {"--port", &QrOptions::port},
    {"--out", &QrOptions::out},     {"--timeout", nullptr},       {"--json", nullptr},
};

// "0010,0010" or "(0010,0010)" or "00100010": a tag in hexadecimal.
bool ParseTag(std::string text, std::uint16_t& group, std::uint16_t& element) {
  // Parentheses are stripped only as a matching pair, so "(0010,0010" stays unparsed and is
  // rejected.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    text = text.substr(1, text.size() - 2);
  // A comma is accepted only between the group and the element: "0010,0010" becomes "00100010".
  if (text.size() == 9 && text[4] == ',') text.erase(4, 1);
  // Exactly eight hex digits remain, so the strtoul result fits in 32 bits: "00100010" gives v =
  // 0x00100010, which is group 0x0010 and element 0x0010.
  if (text.size() != 8) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
  group = std::uint16_t(v >> 16);
  element = std::uint16_t(v & 0xFFFF);
  return true;
}

// KEY=VALUE or KEY (a return key); KEY a keyword or a tag.
bool ParseKey(const char* command, const std::string& text, qr::Key& key) {
  // Without '=', substr(0, npos) takes the whole text as the name and the value stays empty, which
  // makes a return key.
  const std::size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  key.value = eq == std::string::npos ? "" : text.substr(eq + 1);
  // The name is tried as a dictionary keyword first and parsed as a tag only if that lookup fails.
  if (const DictEntry* d = LookupKeyword(name)) {
    key.group = d->group;
    key.element = d->element;
    return true;
  }
  if (ParseTag(name, key.group, key.element)) return true;
  std::fprintf(stderr, "lumora-tool %s: \"%s\" is no DICOM keyword or tag\n", command,
               name.c_str());
  return false;
}

bool ParseArgs(const char* command, const Args& args, const std::vector<std::string>& allowed,
               QrOptions& o) {
  // Options may appear anywhere, before, between or after HOST, PORT and the keys.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "--" is not treated as an option; it counts as a positional argument or a key.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool known = false;
      // Each command passes its own allowed list, so an option in kOptions is still rejected where
      // that command does not list it.
      for (const std::string& k : allowed) known |= k == a;
      if (!known) {
        std::fprintf(stderr, "lumora-tool %s: %s is not an option of this command\n", command,
                     a.c_str());
        return false;
      }
      if (a == "--json") {
        o.json = true;
        continue;
      }
      // Every option except --json consumes the next argument as its value, even if that argument
      // starts with "--".
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "lumora-tool %s: %s needs a value\n", command, a.c_str());
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--timeout") {
        char* end = nullptr;
        long s = std::strtol(v.c_str(), &end, 10);
        // The *end test rejects trailing text such as "5s", and the empty test rejects "".
        if (v.empty() || *end || s < 1 || s > 86400) {
          std::fprintf(stderr, "lumora-tool %s: --timeout needs seconds from 1 to 86400\n",
                       command);
          return false;
        }
        o.timeoutSeconds = int(s);
        continue;
      }
      // A repeated option overwrites its earlier value, so the last occurrence wins.
      for (const OptionRow& row : kOptions)
        if (a == row.name && row.field) o.*row.field = v;
    } else if (o.positional.size() < 2) {
      o.positional.push_back(a);
    } else {
      qr::Key key;
      if (!ParseKey(command, a, key)) return false;
      o.keys.push_back(std::move(key));
    }
  }
  // AE titles are checked only when given; empty ones get defaults later, in NodeOf, SelfOf or
  // Move.
  for (const std::string* t : {&o.aet, &o.aec, &o.dest}) {
    if (!t->empty() && !ul::IsValidAETitle(*t)) {
      std::fprintf(stderr,
                   "lumora-tool %s: AE title \"%s\" is not printable text of 1 to 16 characters\n",
                   command, t->c_str());
      return false;
    }
  }
  // This rejects fewer than two positional arguments as well as a PORT outside 1 to 65535.
  if (o.positional.size() != 2 || !ValidPort(o.positional[1])) {
    std::fprintf(stderr, "lumora-tool %s: HOST and PORT are needed first\n", command);
    return false;
  }
  return true;
}

bool ParseModel(const char* command, const std::string& text, qr::Model& model) {
  if (text == "study" || text == "patient") {
    model = text == "study" ? qr::Model::kStudyRoot : qr::Model::kPatientRoot;
    return true;
  }
  std::fprintf(stderr, "lumora-tool %s: --model is study or patient\n", command);
  return false;
}

// For move and get: the level is the key QueryRetrieveLevel, as with the
// dcmtk requesters; it leaves the keys.
bool TakeLevel(const char* command, QrOptions& o, qr::Level& level) {
  // Only the first (0008,0052) key counts. If its value does not parse, the loop breaks and
  // reports the error instead of trying later duplicates. The key is erased so that the level
  // travels separately from the other keys, and the function returns at once after the erase.
  for (auto k = o.keys.begin(); k != o.keys.end(); ++k) {
    if (k->group != 0x0008 || k->element != 0x0052) continue;
    if (!qr::ParseLevel(k->value, level)) break;
    o.keys.erase(k);
    return true;
  }
  std::fprintf(stderr, "lumora-tool %s: QueryRetrieveLevel=STUDY|SERIES|IMAGE is needed\n",
               command);
  return false;
}

// Fields in order: empty first field, called title, HOST, PORT.
qr::Node NodeOf(const QrOptions& o) {
  return {"", o.aec.empty() ? kDefaultCalled : o.aec, o.positional[0], o.positional[1]};
}

qr::LocalAE SelfOf(const QrOptions& o) {
  qr::LocalAE self;
  // The settings file is read only when --aet is absent.
  self.aeTitle = o.aet.empty() ? LocalTitleFromSettings() : o.aet;
  self.timeoutSeconds = o.timeoutSeconds;
  return self;
}

// Every requester failure prints the outcome message and exits with kExitInput.
int Failed(const char* command, const qr::Outcome& out) {
  std::fprintf(stderr, "lumora-tool %s: %s\n", command, out.message.c_str());
  return kExitInput;
}

// One line per file and the counts, on stderr, while a retrieve runs.
qr::ProgressFn PrintProgress(const char* command) {
  return [command](const qr::Progress& p) {
    // A successful entry with no file name prints nothing. A failed entry prints the file name,
    // when there is one, followed by its message.
    if (p.file.empty() && p.fileOk) return;
    if (p.fileOk)
      std::fprintf(stderr, "lumora-tool %s: received %s\n", command, p.file.c_str());
    else
      std::fprintf(stderr, "lumora-tool %s: %s%s%s\n", command, p.file.c_str(),
                   p.file.empty() ? "" : ": ", p.fileMessage.c_str());
  };
}

// "Keyword=value" for the plain output, texts in UTF-8 from the character set the match
// names; tabs and line breaks in values become spaces so that a match stays one line.
std::string PlainLine(DICOMObject& match) {
  std::string line;
  // SpecificCharacterSet, when present with a value, selects how text values are converted to
  // UTF-8.
  const DatEl* charset = match.GetElement(0x0008, 0x0005);
  const TextDecoder text(charset && charset->HasValue() ? ValueAsString(*charset) : std::string());
  // Rewind resets the element walk before the loop reads elements with Next.
  match.Rewind();
  while (DatEl* el = match.Next()) {
    // Elements in groups 0000 and 0002 are left out of the line.
    if (el->Group() == 0x0000 || el->Group() == 0x0002) continue;
    const DictEntry* d = LookupTag(el->Group(), el->Element());
    std::string name;
    // Elements with no dictionary entry, no name, or a retired entry are written as a tag, for
    // example "0009,1001=...".
    if (d && d->name && std::string_view(d->name) != "retired") name = KeywordOf(*d);
    if (name.empty()) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%04X,%04X", el->Group(), el->Element());
      name = tag;
    }
    const std::string_view vr = el->ResolveVR();
    std::string value;
    // Checks run in this order: sequences first, then US and UL as numbers, then the listed binary
    // VRs (any VR starting with 'O', and UN, SS, SL, FL, FD, AT) as "(binary)", and finally text
    // decoded to UTF-8.
    if (vr == "SQ" || el->Items())
      value = "(sequence)";
    else if (vr == "US")
      value = el->HasValue() ? std::to_string(ValueUS(*el)) : "";
    else if (vr == "UL")
      value = el->HasValue() ? std::to_string(ValueUL(*el)) : "";
    else if (vr.size() == 2 && (vr[0] == 'O' || vr == "UN" || vr == "SS" || vr == "SL" ||
                                vr == "FL" || vr == "FD" || vr == "AT"))
      value = "(binary)";
    else if (el->HasValue())
      value = text.ToUtf8(ValueAsString(*el));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    // Trailing padding was trimmed first, so it never turns into trailing spaces here. After this
    // replacement, tabs can only appear as field separators.
    for (char& c : value)
      if (c == '\t' || c == '\n' || c == '\r' || c == '\0') c = ' ';
    if (!line.empty()) line += '\t';
    line += name + "=" + value;
  }
  return line;
}

}  // namespace

// Only find accepts --level and --json; move and get take the level from the keys instead.
int Find(const Args& args) {
  static constexpr const char* kUsage =
      "usage: lumora-tool find HOST PORT [--aet A] [--aec C] --level STUDY|SERIES|IMAGE "
      "[--model study|patient] [--timeout S] KEY=VALUE... [--json]\n";
  QrOptions o;
  qr::Model model;
  qr::Level level;
  if (!ParseArgs("find", args, {"--aet", "--aec", "--level", "--model", "--timeout", "--json"},
                 o) ||
      !ParseModel("find", o.model, model))
    return std::fputs(kUsage, stderr), kExitUsage;
  if (!qr::ParseLevel(o.level, level)) {
    std::fprintf(stderr, "lumora-tool find: --level is PATIENT, STUDY, SERIES or IMAGE\n%s",
                 kUsage);
    return kExitUsage;
  }
  // The JSON array is collected in memory and written once the query returns, so it is written
  // even when the query then fails.
  std::string json = o.json ? "[" : "";
  int matches = 0;
  // Returns true for every match. In plain mode each match is printed as soon as it arrives.
  auto onMatch = [&](std::unique_ptr<DICOMObject> match) {
    if (o.json) {
      // Every match except the first is preceded by ",\n".
      json += matches ? ",\n" : "\n";
      AppendJsonModel(json, *match, true);
    } else {
      std::printf("%s\n", PlainLine(*match).c_str());
    }
    ++matches;
    return true;
  };
  qr::Outcome out = qr::Find(NodeOf(o), SelfOf(o), model, level, o.keys, onMatch);
  if (o.json) {
    // With no matches the output is "[]\n".
    json += matches ? "\n]\n" : "]\n";
    std::fwrite(json.data(), 1, json.size(), stdout);
  }
  // A failed flush of stdout exits with kExitInput before the query outcome is even checked.
  if (std::fflush(stdout) != 0) return kExitInput;
  if (out.result) return Failed("find", out);
  // The count goes to stderr so that stdout holds only the matches.
  std::fprintf(stderr, "lumora-tool find: %d matches\n", matches);
  return kExitOk;
}

int Move(const Args& args) {
  static constexpr const char* kUsage =
      "usage: lumora-tool move HOST PORT [--aet A] [--aec C] --dest AE [--port P --out DIR] "
      "[--model study|patient] [--timeout S] QueryRetrieveLevel=L KEY=VALUE...\n";
  QrOptions o;
  qr::Model model;
  qr::Level level;
  if (!ParseArgs("move", args,
                 {"--aet", "--aec", "--dest", "--port", "--out", "--model", "--timeout"}, o) ||
      !ParseModel("move", o.model, model) || !TakeLevel("move", o, level))
    return std::fputs(kUsage, stderr), kExitUsage;
  qr::LocalAE self = SelfOf(o);
  // Without --dest, the destination is our own calling title, which means receiving the files
  // ourselves.
  if (o.dest.empty()) o.dest = self.aeTitle;
  // For example, "--aet ME --dest ME" receives and therefore needs --port and --out, while "--dest
  // OTHER" without --out only asks the node to send elsewhere.
  const bool receive = !o.out.empty() || o.dest == self.aeTitle;
  if (!receive) {
    // This sends the retrieve to another AE; nothing is stored locally.
    qr::Outcome out = qr::MoveTo(NodeOf(o), self, model, level, o.keys, o.dest);
    if (out.result) return Failed("move", out);
    if (!out.message.empty()) std::fprintf(stderr, "lumora-tool move: %s\n", out.message.c_str());
    std::printf("%s:%s: moved to %s\n", o.positional[0].c_str(), o.positional[1].c_str(),
                o.dest.c_str());
    return kExitOk;
  }
  // An empty --port fails ValidPort, so both options are required together.
  if (o.out.empty() || !ValidPort(o.port)) {
    std::fprintf(stderr, "lumora-tool move: receiving needs --port P and --out DIR\n%s", kUsage);
    return kExitUsage;
  }
  // We are the destination: the node sends to the title it was asked for.
  self.aeTitle = o.dest;
  // atoi sees only text that ValidPort has already accepted, 1 to 65535.
  self.storePort = std::atoi(o.port.c_str());
  // Files are written under o.out, and each one is reported by PrintProgress as it arrives.
  qr::Retrieved got = qr::Move(NodeOf(o), self, model, level, o.keys, o.out, PrintProgress("move"));
  if (got.outcome.result) return Failed("move", got.outcome);
  if (!got.outcome.message.empty())
    std::fprintf(stderr, "lumora-tool move: %s\n", got.outcome.message.c_str());
  std::printf("%s:%s: %zu files received into %s\n", o.positional[0].c_str(),
              o.positional[1].c_str(), got.files.size(), o.out.c_str());
  return kExitOk;
}

int Get(const Args& args) {
  static constexpr const char* kUsage =
      "usage: lumora-tool get HOST PORT [--aet A] [--aec C] --out DIR [--model study|patient] "
      "[--timeout S] QueryRetrieveLevel=L KEY=VALUE...\n";
  QrOptions o;
  qr::Model model;
  qr::Level level;
  if (!ParseArgs("get", args, {"--aet", "--aec", "--out", "--model", "--timeout"}, o) ||
      !ParseModel("get", o.model, model) || !TakeLevel("get", o, level))
    return std::fputs(kUsage, stderr), kExitUsage;
  // Get always stores locally, so --out is required.
  if (o.out.empty()) {
    std::fprintf(stderr, "lumora-tool get: --out DIR is needed\n%s", kUsage);
    return kExitUsage;
  }
  // No storePort is set here, unlike move's receiving path.
  qr::Retrieved got =
      qr::Get(NodeOf(o), SelfOf(o), model, level, o.keys, o.out, PrintProgress("get"));
  if (got.outcome.result) return Failed("get", got.outcome);
  if (!got.outcome.message.empty())
    std::fprintf(stderr, "lumora-tool get: %s\n", got.outcome.message.c_str());
  std::printf("%s:%s: %zu files received into %s\n", o.positional[0].c_str(),
              o.positional[1].c_str(), got.files.size(), o.out.c_str());
  return kExitOk;
}

}  // namespace lumora::tool
