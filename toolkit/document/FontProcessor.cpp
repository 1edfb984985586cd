/*
 * Decides whether the platform has a real match for a requested font and, if so, copies the face's
 * metrics and the widths of the codes. Construction runs Read once, and the status it leaves
 * steers the text measures and the program fetch. With a usable face, text is measured from glyph
 * advances rounded character by character at the font's size. Otherwise it goes through
 * MeasureTextPixels, which lays out whole lines with substitute faces and shaping and, with no
 * font at all, uses built-in Helvetica widths. The encoding helpers supply the character that each
 * code is measured as.
 */
#include "FontProcessor.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "PDAdobeGlyphList.h"
#include "PDBuiltInFontMap.h"
#include "PDEncoding.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatShaping.h"

namespace toolkit {

namespace {

// Font programs larger than this are not embedded.
constexpr uint32_t kMaxProgramBytes = 64u << 20;

// Windows families whose metric-compatible twins the platform finds under
// other names.
constexpr std::string_view kTwinFamilies[] = {"arial", "timesnewroman", "couriernew", "helvetica", "times",
                                              "courier", "symbol", "arialnarrow", "georgia", "verdana",
                                              "tahoma", "trebuchetms", "calibri", "cambria", "segoeui"};

// "Times New-Roman" becomes "timesnewroman". Entries of kTwinFamilies must be written in this
// folded form, or they can never match.
std::string FoldName(std::string_view Name) {
  std::string out;
  for (char c : Name)
    if (c != ' ' && c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// Whether the installed font chosen for Font is the face asked for (or its
// twin), not just the system's default face.
bool FaceFound(const plat::TFont& Font, const plat::TInstalledFont& Match) {
  const std::string asked = FoldName(Font.Name);
  if (asked.empty()) return false;
  if (FoldName(Match.Family) == asked) return true;
  // The matched family is not compared here: a listed name is accepted whatever family the
  // platform chose for it.
  if (std::find(std::begin(kTwinFamilies), std::end(kTwinFamilies), asked) != std::end(kTwinFamilies)) return true;
  // Families of the CJK character sets resolve through the language.
  if (Font.Charset == plat::SHIFTJIS_CHARSET || Font.Charset == plat::HANGEUL_CHARSET ||
      Font.Charset == plat::GB2312_CHARSET || Font.Charset == plat::CHINESEBIG5_CHARSET)
    return true;
  return asked.rfind("ms", 0) == 0 || asked.rfind("sim", 0) == 0;  // MS Mincho, SimSun ...
}

// Under the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

}  // namespace

const std::array<char32_t, 256>& WinAnsiCharacters() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::array<char32_t, 256> chars = EncodingCharacters(etWinAnsi);
  return chars;
}

std::array<char32_t, 256> EncodingCharacters(int32_t EncodingTable) {
  std::array<char32_t, 256> chars{};
  const TznEncodingArray& names = GetEncodingTable(EncodingTable);
  for (size_t c = 0; c < 256; ++c) chars[c] = LookupGlyphUnicode(names[c], EncodingTable == etZapfDingbats);
  return chars;
}

TznFontProcessor::TznFontProcessor(const plat::TFont& Font_, uint8_t& Status_)
    : TznFontProcessor(Font_, WinAnsiCharacters(), Status_) {}

TznFontProcessor::TznFontProcessor(const plat::TFont& Font_, const std::array<char32_t, 256>& Codes,
                                   uint8_t& Status_)
    : Font(Font_) {
  // A failed read does not throw. The object exists either way, and the caller has to look at the
  // status.
  Read(Codes);
  Status_ = Status;
}

void TznFontProcessor::Read(const std::array<char32_t, 256>& Codes) {
  plat::TInstalledFont match;
  // Both early returns leave the metrics at their defaults and the widths at zero.
  if (!plat::MatchInstalledFont(Font, match) || !FaceFound(Font, match)) {
    Status = fpNoFontData;
    return;
  }
  plat::TFontMetrics m;
  if (!plat::GetFontMetrics(Font, m) || m.UnitsPerEm <= 0) {
    Status = fpBadFace;
    return;
  }
  Status = fpOK;
  PostScriptName = m.PostScriptName;
  FamilyName = m.FamilyName;
  StyleName = m.StyleName;
  FaceCount = m.FaceCount;
  GlyphCount = m.GlyphCount;
  Ascent = m.Ascent;
  Descent = m.Descent;
  MissingWidth = m.MaxWidth;
  UnderlinePosition = m.UnderlinePosition;
  UnderlineThickness = m.UnderlineThickness;
  BBox = {static_cast<double>(m.BoxLeft), static_cast<double>(m.BoxBottom), static_cast<double>(m.BoxRight),
          static_cast<double>(m.BoxTop)};
  StemV = m.StemV;
  Symbolic = m.Symbol;
  Flags = (m.FixedPitch ? 1 : 0) + 2 + 32;
  // Widths of the codes as the characters the font's encoding gives them,
  // so that they agree with what a reader draws for each code.
  std::u32string chars;
  // Codes without a character still push their 0, which keeps position and code in step: code 65
  // sits at index 33.
  for (int32_t c = FirstChar; c <= LastChar; ++c) chars.push_back(Codes[static_cast<size_t>(c)]);
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  if (plat::GetCharGlyphs(Font, chars, glyphs, widths) && widths.size() == chars.size())
    for (int32_t c = FirstChar; c <= LastChar; ++c) {
      const size_t i = static_cast<size_t>(c - FirstChar);
      // Glyph 0 means the face lacks the character. Its advance is replaced by 0 so that the
      // placeholder glyph's width is not recorded.
      Widths[static_cast<size_t>(c)] = chars[i] && glyphs[i] ? widths[i] : 0;
    }
}

double TznFontProcessor::TextWidth(const std::u16string& Text) const {
  if (Status != fpOK) {
    double w = 0, h = 0;
    MeasureTextPixels(Font, Text, w, h);
    return w;
  }
  std::u32string chars(Text.begin(), Text.end());
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  if (!plat::GetCharGlyphs(Font, chars, glyphs, widths)) return 0;
  double sum = 0;
  // Each advance is rounded before it is added. Two characters of 556 at size 10 give 6 + 6 = 12,
  // while rounding the sum of 11.12 would give 11.
  for (size_t i = 0; i < widths.size(); ++i)
    if (glyphs[i]) sum += RoundEven(widths[i] * Font.Size / 1000.0);
  return sum;
}

double TznFontProcessor::TextHeight(const std::string& Text) const {
  if (Status != fpOK) {
    double w = 0, h = 0;
    MeasureTextPixels(Font, std::u16string(Text.begin(), Text.end()), w, h);
    return h;
  }
  if (Text.empty()) return 0;
  // Only emptiness of the text matters here. An ascent of 905 and a descent of -212 at size 10
  // give 11.17, rounded to 11.
  return RoundEven((Ascent - Descent) * Font.Size / 1000.0);
}

uint16_t TznFontProcessor::GetGlyphIndex(char32_t Code) const {
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  // A failed query also yields 0, the same answer as for a character the face lacks.
  if (!plat::GetCharGlyphs(Font, std::u32string(1, Code), glyphs, widths) || glyphs.empty()) return 0;
  return glyphs[0];
}

std::vector<int32_t> TznFontProcessor::GlyphWidths(const std::vector<uint16_t>& Glyphs) const {
  std::vector<int32_t> widths;
  // On failure the result still has one entry per glyph, so callers can index it alongside Glyphs.
  if (!plat::GetGlyphWidths(Font, Glyphs, widths)) widths.assign(Glyphs.size(), 0);
  return widths;
}

std::string TznFontProcessor::GetProgram() const {
  return Status == fpOK ? plat::GetFontProgram(Font, kMaxProgramBytes) : std::string();
}

// Both results are set on either path. Width is the sum over all lines, not the widest line, and
// Height is that of one line whatever the text holds.
void MeasureTextPixels(const plat::TFont& Font, const std::u16string& Text, double& Width, double& Height) {
  const double em = Font.PixelsPerEm();
  std::u32string chars(Text.begin(), Text.end());
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  plat::TFontMetrics m;
  if (plat::GetFontMetrics(Font, m) && plat::GetCharGlyphs(Font, chars, glyphs, widths)) {
    // The advances of Part's characters in Face, in thousandths of an em.
    auto plain = [](const plat::TFont& Face, std::u16string_view Part) {
      std::u32string part;
      for (size_t i = 0; i < Part.size();) {
        size_t units = 1;
        // The step is the number of units the code point took, so a surrogate pair is measured as
        // one character.
        part.push_back(plat::CodePointAt(Part, i, units));
        i += units;
      }
      std::vector<uint16_t> g;
      std::vector<int32_t> w;
      double sum = 0;
      if (plat::GetCharGlyphs(Face, part, g, w))
        for (int32_t v : w) sum += v;
      return sum;
    };
    // Each line as it is drawn: its pieces in the faces that show them, a
    // shaped piece as wide as its shaped glyphs; the line breaks as the
    // font's own.
    double sum = 0;
    const std::u16string_view text(Text);
    // Each pass takes one line and the whole run of breaks after it. Text that starts with a break
    // gives an empty line first, but the break itself still moves the loop on.
    for (size_t from = 0; from < text.size();) {
      size_t to = from;
      while (to < text.size() && text[to] != u'\r' && text[to] != u'\n') ++to;
      const std::u16string_view line = text.substr(from, to - from);
      for (const plat::TLinePiece& p : plat::LayOutLine(Font, line)) {
        const plat::TFont face = plat::RunFont(Font, p.Family);
        const std::u16string_view part = line.substr(p.Start, p.Length);
        std::vector<plat::TShapedGlyph> shaped;
        // Shaped advances come in ems and are scaled to the thousandths used by the rest of the
        // sum. If shaping fails, the piece is measured character by character.
        if (p.Shaped && plat::ShapeText(face, part, p.RightToLeft, shaped)) sum += plat::ShapedAdvance(shaped) * 1000;
        else sum += plain(face, part);
      }
      size_t end = to;
      while (end < text.size() && (text[end] == u'\r' || text[end] == u'\n')) ++end;
      sum += plain(Font, text.substr(to, end - to));
      from = end;
    }
    // Rounding happens once, at the end: 1112 thousandths at 16 pixels per em are 17.792, so 18.
    Width = std::round(sum * em / 1000.0);
    Height = std::round((m.Ascent - m.Descent) * em / 1000.0);
    return;
  }
  // No installed font at all: the standard sans-serif widths.
  auto helvetica = TznBuiltInFont::Create("Helvetica");
  const auto& names = GetEncodingTable(etWinAnsi);
  double sum = 0;
  for (char16_t c : Text) {
    // Units below 256 are used directly as WinAnsi codes. Higher ones, and codes whose name has no
    // positive width, count as 556.
    const int32_t w = c < 256 ? helvetica->GetWidth(names[c]) : -1;
    sum += w > 0 ? w : 556;
  }
  Width = std::round(sum * em / 1000.0);
  Height = std::round((helvetica->GetAscent() - helvetica->GetDescent()) * em / 1000.0);
}

}  // namespace toolkit
