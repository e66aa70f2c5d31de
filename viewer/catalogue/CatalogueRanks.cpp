/*
 * Turns free-text body part and view position values into integer ranks by their place in two
 * fixed tables, so that sorting on the ranks puts images from head to foot and projections in a
 * set sequence. Both public functions pass their input through Normalised, which trims the ends
 * and upper-cases it. They then look it up with Find, which scans every entry before the table's
 * terminator. A blank input ranks 0, a listed one ranks at its position, and an unlisted one ranks
 * at the table size, after every listed entry. BodyPartRank turns to the code meaning only when
 * the body part is non-blank and unlisted.
 */
#include "viewer/catalogue/CatalogueRanks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace lumora {

namespace {

// Head to foot. The digits are group markers: they take positions so that regions stay
// apart, and no body part is ever one of them. Hungarian words stand beside the English
// ones because local modalities write them. The last entry ends the table.
constexpr std::array<std::string_view, 194> kBodyParts{"WHOLEBODY",
                                                       "ENTIRE BODY",
                                                       "1",
                                                       "BRAIN",
                                                       "CEREBELLUM",
                                                       "CHEEK",
                                                       "CIRCLEOFWILLIS",
                                                       "CIRCLE OF WILLIS",
                                                       "EAR",
                                                       "EYE",
                                                       "EYELID",
                                                       "FACE",
                                                       "FACIAL BONES",
                                                       "HEAD",
                                                       "IAC",
                                                       "INTERNAL AUDITORY CANAL",
                                                       "JAW",
                                                       "JAW REGION",
                                                       "ALLKAPOCS",
                                                       "ARCCSONTOK",
                                                       "MANDIBLE",
                                                       "MAXILLA",
                                                       "MOUTH",
                                                       "NOSE",
                                                       "NASAL BONES",
                                                       "ORRCSONTOK",
                                                       "SINUSES",
                                                       "SINUS",
                                                       "ORBIT",
                                                       "ORBITAL REGION",
                                                       "SCALP",
                                                       "SCLERA",
                                                       "SCULL",
                                                       "KOPONYA",
                                                       "SELLA TURCICA",
                                                       "TMJ",
                                                       "TONGUE",
                                                       "ZYGOMA",
                                                       "ZYGOMATIC ARCH",
                                                       "ZYGOMATIC ARCHES",
                                                       "JAROMIVEK",
                                                       "2",
                                                       "CAROTID",
                                                       "CAROTID ARTERY",
                                                       "CSPINE",
                                                       "C GERINC",
                                                       "CERVICAL SPINE",
                                                       "CTSPINE",
                                                       "CERVICO-THORATIC SPINE",
                                                       "LARYNX",
                                                       "NECK",
                                                       "PAROTID",
                                                       "PAROTID GLAND",
                                                       "PHARYNX",
                                                       "SUBMANDIBULAR",
                                                       "SUBMANDIBULAR GLAND",
                                                       "THYROID",
                                                       "TRACHEA",
                                                       "3",
                                                       "BREAST",
                                                       "BRONCHUS",
                                                       "CHEST",
                                                       "MELLKAS",
                                                       "ESOPHAGUS",
                                                       "LUNG",
                                                       "MEDIASTINUM",
                                                       "RIB",
                                                       "RIBS",
                                                       "BORD",
                                                       "BORDA",
                                                       "STERNUM",
                                                       "STERNOCLAVICULAR",
                                                       "STERNOCLAVICUL",
                                                       "SZEGYCSONT",
                                                       "THYMUS",
                                                       "4",
                                                       "AXILLA",
                                                       "CLAVICLE",
                                                       "KULCSCSONT",
                                                       "SCAPULA",
                                                       "LAPOCKA",
                                                       "SHOULDER",
                                                       "VALL",
                                                       "5",
                                                       "HUMERUS",
                                                       "FELKARCSONT",
                                                       "6",
                                                       "ELBOW",
                                                       "KONYOK",
                                                       "7",
                                                       "FOREARM",
                                                       "ALKAR",
                                                       "8",
                                                       "WRIST",
                                                       "WRIST JOINT",
                                                       "CSUKL",
                                                       "CSUKLO",
                                                       "9",
                                                       "FINGER",
                                                       "UJJ",
                                                       "HAND",
                                                       "THUMB",
                                                       "HUVELYKUJJ",
                                                       "KEZFEJ",
                                                       "10",
                                                       "BACK",
                                                       "SPINE",
                                                       "TSPINE",
                                                       "T GERINC",
                                                       "THORACIC SPINE",
                                                       "TLSPINE",
                                                       "T L GERINC",
                                                       "THORACO-LUMBAR SPINE",
                                                       "GERINC",
                                                       "11",
                                                       "LSPINE",
                                                       "LUMBAR SPINE",
                                                       "L GERINC",
                                                       "LSSPINE",
                                                       "LUMBO-SACRAL SPINE",
                                                       "LUMBOSACRAL JUNC",
                                                       "LUMBOSAC JUNC",
                                                       "12",
                                                       "COCCYX",
                                                       "SSPINE",
                                                       "SACRUM",
                                                       "KERESZTCSONT",
                                                       "SACROILIAC JNTS",
                                                       "13",
                                                       "ABDOMEN",
                                                       "HAS",
                                                       "ABDOMENPELVIS",
                                                       "ABDOMEN AND PELVIS",
                                                       "ADRENAL",
                                                       "ADRENAL GLAND",
                                                       "CHESTABDOMEN",
                                                       "CHEST AND ABDOMEN",
                                                       "CHEST ABDOMEN AND PELVIS",
                                                       "CHESTABDPELVIS",
                                                       "COLON",
                                                       "DUODENUM",
                                                       "GALLBLADDER",
                                                       "GALL BLADDER",
                                                       "ILEUM",
                                                       "JEJUNUM",
                                                       "LIVER",
                                                       "PANCREAS",
                                                       "SPLEEN",
                                                       "STOMACH",
                                                       "URETER",
                                                       "14",
                                                       "OVARY",
                                                       "PELVIS",
                                                       "MEDENCE",
                                                       "PENIS",
                                                       "PROSTATE",
                                                       "RECTUM",
                                                       "SCROTUM",
                                                       "TESTIS",
                                                       "URETHRA",
                                                       "UTERUS",
                                                       "VAGINA",
                                                       "VULVA",
                                                       "15",
                                                       "FEMUR",
                                                       "COMBCSONT",
                                                       "CSIPO",
                                                       "HIP",
                                                       "HIP JOINT",
                                                       "THIGH",
                                                       "FAROKCSONTCSIGOL",
                                                       "16",
                                                       "KNEE",
                                                       "TERD",
                                                       "PATELLA",
                                                       "TERDKALACS",
                                                       "17",
                                                       "LEG",
                                                       "TIBIA",
                                                       "TIBIAFIBULA",
                                                       "TIBIA FIBULA",
                                                       "18",
                                                       "ANKLE",
                                                       "ANKLE JOIN",
                                                       "BOKA",
                                                       "CALCANEUS",
                                                       "19",
                                                       "FOOT",
                                                       "LAB",
                                                       "TOE",
                                                       "TOES",
                                                       "LABUJJAK",
                                                       "SAROKCSONT",
                                                       "UTOLSO"};

// Projection names in their sort order; the rank of a match is its position here, so "AP" ranks 0
// and "PA" ranks 2. Like the body-part table it ends with the terminator, which Find never
// matches, so the known projections occupy positions 0 to 10.
constexpr std::array<std::string_view, 12> kViewPositions{
    "AP",    "AP FERD BEL FORG", "PA",  "LL",  "RL",    "RLD", "LLD",
    "OLDAL", "OLDALSO",          "RLO", "LLO", "UTOLSO"};

// A short initialiser list would leave empty entries at the end; the terminator must be last.
static_assert(kBodyParts.back() == "UTOLSO" && kViewPositions.back() == "UTOLSO");

// Trims spaces, tabs, carriage returns and line feeds at both ends and upper-cases what is left,
// so "  head\n" becomes "HEAD". Inner whitespace is kept as it is, so a value with a doubled inner
// space matches no table entry. Other control characters such as a vertical tab are not trimmed
// either.
std::string Normalised(const std::string& text) {
  // npos here means the text is empty or all whitespace. That gives the empty string, which both
  // rank functions treat as blank.
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const std::size_t e = text.find_last_not_of(" \t\r\n");
  // e is searched for only after b is known to exist, so e is at least b and the length e - b + 1
  // is at least one.
  std::string out = text.substr(b, e - b + 1);
  // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
  // for which its behaviour is undefined.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Position of `word` before the terminator, or -1. The terminator itself never matches.
template <std::size_t N>
int Find(const std::array<std::string_view, N>& table, const std::string& word) {
  // The search range stops one short of the array's end, so the terminator can never match. Its
  // iterator doubles as the not-found sentinel.
  const auto end = table.end() - 1;
  // A linear scan comparing each string_view with the std::string by content. The first match
  // wins, so a word listed twice would take its earlier position.
  const auto it = std::find(table.begin(), end, word);
  // A hit in the body-part table lies in 0 to 192, and one in the view table in 0 to 10, because
  // the terminators sit at 193 and 11.
  return it == end ? -1 : int(it - table.begin());
}

}  // namespace

// Examples: "head" ranks 13 without the code meaning being read. An unlisted body part with code
// meaning "Brain" ranks 3. An unlisted body part with an unlisted meaning ranks 194.
int BodyPartRank(const std::string& bodyPart, const std::string& codeMeaning) {
  const std::string part = Normalised(bodyPart);
  // A blank body part ranks 0, the same as the first entry, and the code meaning is not consulted
  // at all.
  if (part.empty()) return 0;
  // A listed body part decides the rank on its own, even when the code meaning names another
  // region.
  if (int i = Find(kBodyParts, part); i >= 0) return i;
  const std::string meaning = Normalised(codeMeaning);
  // An unlisted body part whose code meaning is blank also ranks 0, not the table size, so it
  // sorts with the first entry.
  if (meaning.empty()) return 0;
  // The meaning is matched against the same head-to-foot table, after the same trimming and
  // upper-casing as the body part.
  if (int i = Find(kBodyParts, meaning); i >= 0) return i;
  // 194 is above every index Find can return, so images whose body part and meaning are both
  // unlisted sort after all listed regions.
  return int(kBodyParts.size());
}

// Same scheme as BodyPartRank with a single input. " pa" ranks 2, a blank value ranks 0 alongside
// AP, and an unlisted projection ranks 12, after all known ones.
int ViewPositionRank(const std::string& viewPosition) {
  const std::string view = Normalised(viewPosition);
  // A blank view position shares rank 0 with AP.
  if (view.empty()) return 0;
  if (int i = Find(kViewPositions, view); i >= 0) return i;
  // 12 exceeds every position Find can return for this table, so unknown projections come last.
  return int(kViewPositions.size());
}

}  // namespace lumora
