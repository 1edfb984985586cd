#include "engine/writer/CorvaneFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <utility>

#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/writer/CorvaneFontSubset.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFonts.h"
#include "resources/CorvaneWriterFontData.h"

namespace engine {

namespace {

constexpr TStandardFontName kStandardFonts[14] = {
    {"Courier", "Courier*CourierNew*CourierNewPSMT*CourierNewPS*", "CourierNew"},
    {"Courier-Bold",
     "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*"
     "CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*",
     "CourierNew,Bold"},
    {"Courier-BoldOblique",
     "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
     "CourierNewPS-BoldItalicMT*",
     "CourierNew,BoldItalic"},
    {"Courier-Oblique",
     "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic"},
    {"Helvetica",
     "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
     "Arial"},
    {"Helvetica-Bold",
     "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
     "Arial,Bold"},
    {"Helvetica-BoldOblique",
     "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*"
     "Arial,BoldItalic*Arial-BoldItalicMT*",
     "Arial,BoldItalic"},
    {"Helvetica-Oblique",
     "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*"
     "Arial-ItalicMT*",
     "Arial,Italic"},
    {"Times-Roman", "Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*",
     "TimesNewRoman"},
    {"Times-Bold",
     "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*"
     "TimesNewRomanPS-BoldMT*TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
     "TimesNewRoman,Bold"},
    {"Times-Italic",
     "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
     "TimesNewRomanPS-ItalicMT*",
     "TimesNewRoman,Italic"},
    {"Times-BoldItalic",
     "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*"
     "TimesNewRomanPS-BoldItalic*TimesNewRomanPS-BoldItalicMT*",
     "TimesNewRoman,BoldItalic"},
    {"Symbol", "Symbol*", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats*", "ZapfDingbats"},
};

// Box (left, bottom, right, top), ascent and descent of the standard fonts,
// in thousandths of the em.
struct TStandardMetrics {
  int16_t Left, Bottom, Right, Top, Ascent, Descent;
};
constexpr TStandardMetrics kStandardMetrics[14] = {
    {-28, -250, 628, 805, 629, -157},   {-113, -250, 749, 801, 626, -142},
    {-56, -250, 868, 801, 626, -142},   {-28, -250, 742, 805, 629, -157},
    {-166, -225, 1000, 931, 718, -207}, {-170, -228, 1003, 962, 718, -207},
    {-174, -228, 1114, 962, 718, -207}, {-170, -225, 1116, 931, 718, -207},
    {-168, -218, 1000, 898, 683, -217}, {-168, -218, 1000, 935, 676, -205},
    {-169, -217, 1010, 883, 683, -205}, {-200, -218, 996, 921, 699, -205},
    {-180, -293, 1090, 1010, 699, -205}, {-180, -293, 1090, 1010, 699, -205},
};

// Windows character sets of code pages.
struct TCodePageCharset {
  int32_t CodePage;
  uint8_t Charset;
};
constexpr TCodePageCharset kCodePageCharsets[] = {
    {437, 255},  {850, 255},  {852, 255},  {874, 222},  {932, 128},  {936, 134},
    {949, 129},  {950, 136},  {1250, 238}, {1251, 204}, {1252, 0},   {1253, 161},
    {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130},
};

std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// The face name, style and code page of a name such as "Arial [Bold] {1250}".
struct TFontRequest {
  std::string Face;
  uint8_t Style = 0;
  int32_t CodePage = 0;  // 0: none named
  uint8_t Charset = plat::DEFAULT_CHARSET;
};

std::string Trim(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

TFontRequest ParseFontName(const std::string& name) {
  TFontRequest r;
  std::string face = name;
  const size_t open = face.find('{');
  if (open != std::string::npos) {
    const size_t close = face.find('}', open);
    if (close != std::string::npos) {
      const std::string number = face.substr(open + 1, close - open - 1);
      int32_t value = 0;
      bool digits = !number.empty() && number.size() <= 9;
      for (char c : number) digits = digits && c >= '0' && c <= '9';
      if (digits) value = std::stoi(number);
      r.CodePage = value;
      r.Charset = CodePageCharset(value);
      face = Trim(face.substr(0, open));
    }
  }
  struct Suffix {
    const char* text;
    uint8_t style;
  };
  for (const Suffix& s : {Suffix{" [BoldItalic]", static_cast<uint8_t>(plat::fsBold | plat::fsItalic)},
                          Suffix{" [Bold]", plat::fsBold}, Suffix{" [Italic]", plat::fsItalic}}) {
    const std::string_view suffix(s.text);
    if (face.size() >= suffix.size() && face.compare(face.size() - suffix.size(), suffix.size(), suffix) == 0) {
      face.resize(face.size() - suffix.size());
      r.Style = s.style;
      break;
    }
  }
  r.Face = Trim(face);
  return r;
}

// The descriptor's FontName: the face without blanks and the style.
std::string PDFFontName(const TFontRequest& r) {
  std::string name;
  for (char c : r.Face)
    if (c != ' ') name.push_back(c);
  if (name.empty()) name = "Font";
  const bool bold = r.Style & plat::fsBold, italic = r.Style & plat::fsItalic;
  if (bold && italic) name += ",BoldItalic";
  else if (bold) name += ",Bold";
  else if (italic) name += ",Italic";
  return name;
}

// Font files larger than this are not embedded (the largest CJK fonts stay
// well below it); the font is then written without a program.
constexpr uint32_t kMaxEmbeddedFontBytes = 64u << 20;

// A character as the UTF-16 hexadecimal digits of a ToUnicode map: four, or
// eight for a surrogate pair.
std::string UTF16Hex(char32_t c) {
  if (c <= 0xFFFF) return Hex(c, 4);
  c -= 0x10000;
  return Hex(0xD800 + (c >> 10), 4) + Hex(0xDC00 + (c & 0x3FF), 4);
}

// Calls Take(code point, index, units) for each character of text; a pair
// of surrogates is one character, a lone surrogate stands for itself.
template <typename F>
void ForEachCodePoint(const std::u16string& text, F&& Take) {
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      Take(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), i, size_t{2});
      i += 2;
    } else {
      Take(static_cast<char32_t>(c), i, size_t{1});
      ++i;
    }
  }
}

// ToUnicode CMap text of a two-byte font, code = glyph index; a glyph of
// several characters (a ligature) maps to all of them.
std::string CIDToUnicodeText(const std::map<uint16_t, std::u32string>& used) {
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Glyphs that stand for no character of their own are not listed; the
  // others in blocks of at most 100, as the CMap language asks.
  std::vector<std::string> lines;
  for (const auto& [glyph, chars] : used) {
    if (chars.empty()) continue;
    std::string to;
    for (char32_t c : chars) to += UTF16Hex(c);
    lines.push_back("<" + Hex(glyph, 4) + "> <" + to + ">\n");
  }
  for (size_t at = 0; at < lines.size(); at += 100) {
    const size_t block = std::min<size_t>(100, lines.size() - at);
    text += std::to_string(block) + " beginbfchar\n";
    for (size_t i = at; i < at + block; ++i) text += lines[i];
    text += "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return text;
}

// The face's CFF table: its outlines as a stand-alone CFF program. Empty
// when the face has none or it is larger than the embedding limit.
std::string CFFTable(const plat::TFont& face) {
  constexpr uint32_t kCFF = 0x43464620;  // "CFF "
  const uint32_t size = plat::GetFontData(face, kCFF, 0, nullptr, 0);
  if (size == plat::GDI_ERROR || size < 4 || size > kMaxEmbeddedFontBytes) return {};
  std::string table(size, '\0');
  if (plat::GetFontData(face, kCFF, 0, table.data(), size) != size) return {};
  return table;
}

// A PostScript name fit to stand as a PDF name as it is.
bool ValidPostScriptName(const std::string& name) {
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || std::string_view("[](){}<>/%#").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

const TStandardFontName* StandardFontName(int32_t number) {
  return number >= 1 && number <= 14 ? &kStandardFonts[number - 1] : nullptr;
}

std::string CodePageDifferences(int32_t codePage) {
  for (const auto& d : kCodePageDifferences)
    if (d.CodePage == codePage) return d.Text;
  return {};
}

uint8_t CodePageCharset(int32_t codePage) {
  for (const auto& c : kCodePageCharsets)
    if (c.CodePage == codePage) return c.Charset;
  return plat::DEFAULT_CHARSET;
}

// ---------------------------------------------------------------------------
// Width lookup

void TCorvaneWidthLookup::Add(char16_t value, int32_t width) {
  Codes.push_back(value);
  Widths.push_back(width);
  Sorted = false;
}

void TCorvaneWidthLookup::Sort() {
  std::vector<size_t> order(Codes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so the first width added for a value is the one found.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return Codes[a] < Codes[b]; });
  std::vector<char16_t> codes;
  std::vector<int32_t> widths;
  codes.reserve(order.size());
  widths.reserve(order.size());
  for (size_t i : order) {
    codes.push_back(Codes[i]);
    widths.push_back(Widths[i]);
  }
  Codes = std::move(codes);
  Widths = std::move(widths);
  Sorted = true;
}

int32_t TCorvaneWidthLookup::Lookup(char16_t value) {
  if (!Sorted) Sort();
  auto it = std::lower_bound(Codes.begin(), Codes.end(), value);
  if (it == Codes.end() || *it != value) return 0;
  return Widths[static_cast<size_t>(it - Codes.begin())];
}

// ---------------------------------------------------------------------------
// Font

// What a two-byte (Identity-H) font keeps to write the glyphs it was asked
// for: the installed face, the glyphs used so far with their characters, and
// the objects (widths, ToUnicode) rewritten as new glyphs come in.
struct TPDFFont::TCIDState {
  plat::TFont Face;
  // The characters each glyph used so far stands for.
  std::map<uint16_t, std::u32string> Used;
  std::map<uint16_t, int32_t> Widths;
  std::set<char32_t> Missing;
  // Characters beyond the Basic Multilingual Plane and their glyphs.
  std::map<char32_t, uint16_t> Supplementary;
  TPDFArray* W = nullptr;
  TPDFStream* ToUnicode = nullptr;
  bool Compress = false;
};

// The whole program of a font embedded as a subset, and the glyphs its
// subset holds so far.
struct TPDFFont::TSubsetState {
  std::string Program;
  bool CFF = false;  // a bare CFF program, else an sfnt with TrueType outlines
  plat::TFont Face;
  TPDFStream* File = nullptr;
  std::set<uint16_t> Glyphs;
  std::set<char16_t> Characters;  // of a one-byte font: those looked up
  // The character map of a subset (Unicode to glyph); a font mapped through
  // a symbol map keeps its own.
  std::map<char16_t, uint16_t> Map;
  bool OwnMap = false;
};

TPDFFont::TPDFFont(TPDFStructure* owner, std::string resourceName)
    : Owner(owner), ResourceName(std::move(resourceName)) {}

TPDFFont::~TPDFFont() = default;

TPDFIndRef* TPDFFont::Register(TPDFObject* object) {
  if (!Owner || !Owner->OnNewIndirectObject) return nullptr;
  int32_t number = 0;
  int32_t generation = 0;
  Owner->OnNewIndirectObject(this, number, generation, object);
  return Owner->NewIndRef(number, generation);
}

void TPDFFont::SetEncoding(const std::string& encodingName, const TPDFArray* differences) {
  CodeMap.clear();
  CodeValues.assign(256, 0);
  const bool mac = encodingName == "MacRomanEncoding";
  for (const TLatinGlyph& g : LatinGlyphs()) {
    const int16_t code = mac ? g.MacRoman : g.WinAnsi;
    if (code >= 0 && code <= 255) CodeValues[static_cast<size_t>(code)] = g.Unicode;
  }
  if (!mac) {
    // WinAnsiEncoding also places the no-break space and the soft hyphen at
    // 160 and 173 (ISO 32000-1, Annex D, notes to the Latin table).
    CodeValues[160] = 0x00A0;
    CodeValues[173] = 0x00AD;
  }
  if (differences) {
    int32_t code = 0;
    for (TPDFObject* value : differences->Items()) {
      TPDFObject* item = PDFResolve(value);
      if (auto* n = dynamic_cast<TPDFNumeric*>(item)) {
        code = n->AsInteger();
      } else if (auto* name = dynamic_cast<TPDFName*>(item)) {
        if (code >= 0 && code <= 255) {
          const char32_t u = GlyphNameToUnicode(name->Value());
          CodeValues[static_cast<size_t>(code)] = u <= 0xFFFF ? static_cast<char16_t>(u) : 0;
        }
        ++code;
      }
    }
  }
  for (int code = 0; code <= 255; ++code)
    if (CodeValues[static_cast<size_t>(code)] != 0)
      CodeMap.emplace(CodeValues[static_cast<size_t>(code)], static_cast<uint16_t>(code));
}

std::string TPDFFont::BuildToUnicode(const TPDFArray* differences) {
  std::vector<std::pair<int32_t, uint32_t>> entries;
  if (differences) {
    int32_t code = 0;
    for (TPDFObject* value : differences->Items()) {
      TPDFObject* item = PDFResolve(value);
      if (auto* n = dynamic_cast<TPDFNumeric*>(item)) {
        code = n->AsInteger();
      } else if (auto* name = dynamic_cast<TPDFName*>(item)) {
        if (code >= 0 && code <= 255) entries.emplace_back(code, GlyphNameToUnicode(name->Value()) & 0xFFFF);
        ++code;
      }
    }
  }
  return ToUnicodeCMap(entries);
}

std::string TPDFFont::ToUnicodeCMap(const std::vector<std::pair<int32_t, uint32_t>>& codes) {
  std::string text =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
      "<< /Registry (Adobe)\r\n/Ordering ()\r\n/Supplement 0\r\n>> def\r\n"
      "/CMapName /Adobe--000 def\r\n/CMapType 2 def\r\n1 begincodespacerange\r\n<00> <FF>\r\n"
      "endcodespacerange\r\n";
  // At most 100 codes a block, as the CMap format allows.
  size_t at = 0;
  do {
    const size_t block = std::min<size_t>(100, codes.size() - at);
    text += std::to_string(block) + " beginbfchar\r\n";
    for (size_t i = at; i < at + block; ++i)
      text += "<" + Hex(static_cast<uint32_t>(codes[i].first), 2) + "> <" + Hex(codes[i].second, 4) + ">\r\n";
    text += "\r\nendbfchar\r\n";
    at += block;
  } while (at < codes.size());
  text += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  return text;
}

void TPDFFont::MapCharacter(char16_t value, uint8_t code) { CodeMap.emplace(value, code); }

void TPDFFont::CreateStandardFont(const std::string& name, int32_t number) {
  if (number < 1 || number > 14 || !Owner) return;
  BaseName = name;
  TPDFStructure& s = *Owner;
  FontDictionary = s.NewDictionary();
  FontDictionary->SetValue("Type", s.NewName("Font"));
  FontDictionary->SetValue("Subtype", s.NewName("Type1"));
  FontDictionary->SetValue("BaseFont", s.NewName(name));
  CodeMap.clear();
  CodeValues.clear();
  if (name == "Symbol") {
    FirstChar = 32;
    LastChar = 254;
    Widths.assign(223, 0);
    for (const TSymbolGlyph& g : SymbolGlyphs()) {
      if (g.Code >= 32 && g.Code <= 254) {
        Widths[static_cast<size_t>(g.Code - 32)] = g.Width;
        CodeMap.emplace(g.Unicode, static_cast<uint16_t>(g.Code));
      }
    }
  } else if (name == "ZapfDingbats") {
    FirstChar = 32;
    LastChar = 254;
    Widths.assign(kZapfDingbatsWidths, kZapfDingbatsWidths + 223);
    for (int code = 32; code <= 254; ++code) CodeMap.emplace(static_cast<char16_t>(code), code);
  } else {
    FontDictionary->SetValue("Encoding", s.NewName("WinAnsiEncoding"));
    FirstChar = 24;
    LastChar = 255;
    Widths.assign(232, 0);
    const int16_t* column = kStandardWidths[(number - 1) % 12];
    int32_t space = 0;
    for (int i = 0; i < kLatinGlyphCount; ++i) {
      const TLatinGlyph& g = kLatinGlyphs[i];
      if (g.WinAnsi >= 24 && g.WinAnsi <= 255) Widths[static_cast<size_t>(g.WinAnsi - 24)] = column[i];
      if (g.WinAnsi == 32) space = column[i];
    }
    Widths[160 - 24] = space;
    // The soft hyphen draws as the hyphen.
    Widths[173 - 24] = Widths['-' - 24];
    SetEncoding("WinAnsiEncoding");
  }
  // Widths for every standard font: PDF 2.0 no longer lets readers take
  // them from built-in metrics (ISO 32000-2, 9.6.2.1).
  FontDictionary->SetValue("FirstChar", s.NewNumeric(FirstChar));
  FontDictionary->SetValue("LastChar", s.NewNumeric(LastChar));
  FontDictionary->SetValue("Widths", s.NewIntegerArray(Widths));
  const TStandardMetrics& m = kStandardMetrics[number - 1];
  Ascent = m.Ascent;
  Descent = m.Descent;
  BoxLeft = m.Left;
  BoxBottom = m.Bottom;
  BoxRight = m.Right;
  BoxTop = m.Top;
  Reference = Register(FontDictionary);
  Kind = KindStandard;
}

bool TPDFFont::CreateTrueTypeFont(const std::string& name, bool embed, bool force, bool kerning) {
  RefusalReason.clear();
  BaseName = name;
  const TFontRequest request = ParseFontName(name);
  CodePage = request.CodePage;
  Charset = request.Charset;
  plat::TFont face;
  face.Name = request.Face;
  face.Style = request.Style;
  face.Charset = request.Charset;
  face.Size = 750;  // an em of 1000 screen pixels
  plat::TFontMetrics metrics;
  if (!Owner || request.Face.empty() || !plat::GetFontMetrics(face, metrics)) {
    RefusalReason = "no installed font answers \"" + request.Face + "\"";
    return false;
  }
  const std::string differencesText = request.CodePage != 0 ? CodePageDifferences(request.CodePage) : "";
  // A code page that no one-byte encoding carries is written with two-byte
  // glyph codes; such a font only draws with its program embedded.
  const bool twoByte = request.CodePage != 0 && differencesText.empty() && !metrics.Symbol;
  if (twoByte) embed = true;
  if (embed && !force && plat::EmbeddingRestricted(metrics.FsType)) {
    RefusalReason = "the font \"" + request.Face + "\" may not be embedded: its embedding permission forbids it";
    return false;
  }

  TPDFStructure& s = *Owner;
  // An embedded CFF program is a Type 1 or CIDFont program: its font is
  // named by the program's own PostScript name.
  const bool cffProgram = embed && metrics.CFFOutlines;
  std::string fontName =
      cffProgram && ValidPostScriptName(metrics.PostScriptName) ? metrics.PostScriptName : PDFFontName(request);
  Ascent = metrics.Ascent;
  Descent = metrics.Descent;
  BoxLeft = metrics.BoxLeft;
  BoxBottom = metrics.BoxBottom;
  BoxRight = metrics.BoxRight;
  BoxTop = metrics.BoxTop;

  // Font program. TrueType outlines go in as the sfnt file (FontFile2).
  // CFF outlines go in as the bare CFF table in FontFile3, under the
  // subtype readers expect of a simple font (Type1C) or of a CIDFont
  // (CIDFontType0C); both are older than the whole OpenType file, which
  // stays the fallback for a face without a CFF table. The program is
  // embedded whole, as the TrueType one is.
  const bool cff = metrics.CFFOutlines;
  TPDFIndRef* fileRef = nullptr;
  if (embed) {
    std::string program = cff ? CFFTable(face) : std::string();
    const char* cffSubtype = twoByte ? "CIDFontType0C" : "Type1C";
    if (program.empty()) {
      program = plat::GetFontProgram(face, kMaxEmbeddedFontBytes);
      cffSubtype = "OpenType";
    }
    // A subset starts with glyph 0 alone; text drawn adds its glyphs. A
    // program that cannot be cut (CFF outlines as a whole OpenType file)
    // goes in whole.
    const bool wholeOpenType = cff && std::string_view(cffSubtype) == "OpenType";
    if (Subset && !program.empty() && !wholeOpenType) {
      const std::map<char16_t, uint16_t> none;
      std::string first = cff ? SubsetCFF(program, {}) : SubsetTrueType(program, {}, metrics.Symbol ? nullptr : &none);
      if (!first.empty()) {
        Subset_ = std::make_unique<TSubsetState>();
        Subset_->Program = std::move(program);
        Subset_->CFF = cff;
        Subset_->Face = face;
        Subset_->OwnMap = metrics.Symbol;
        program = std::move(first);
      }
    }
    TPDFStream* file = s.NewStream(program, Compress);
    if (Subset_) Subset_->File = file;
    if (cff) {
      file->Dictionary()->SetValue("Subtype", s.NewName(cffSubtype));
    } else {
      file->Dictionary()->SetValue("Length1", s.NewNumeric(static_cast<double>(program.size())));
    }
    fileRef = Register(file);
  }
  Kind = embed ? KindTrueTypeEmbedded : KindTrueType;
  // A subset is named so (ISO 32000-1, 9.6.4): a tag of its own, "+", the name.
  if (Subset_) fontName = SubsetTag(ResourceName.size() > 8 ? ResourceName.substr(8) : ResourceName) + fontName;

  // Descriptor.
  TPDFDictionary* descriptor = s.NewDictionary();
  descriptor->SetValue("Type", s.NewName("FontDescriptor"));
  descriptor->SetValue("FontName", s.NewName(fontName));
  descriptor->SetValue("FontBBox", s.NewIntegerArray({BoxLeft, BoxBottom, BoxRight, BoxTop}));
  // Symbolic (4) or nonsymbolic (32); FixedPitch (1) only for fonts whose
  // glyphs share one advance; Italic (64) for slanted styles.
  int32_t flags = metrics.Symbol || twoByte ? 4 : 32;
  if (metrics.FixedPitch) flags |= 1;
  if ((request.Style & plat::fsItalic) || metrics.ItalicAngle != 0) flags |= 64;
  descriptor->SetValue("Flags", s.NewNumeric(flags));
  descriptor->SetValue("MissingWidth", s.NewNumeric(750));
  descriptor->SetValue("StemV", s.NewNumeric(0));
  descriptor->SetValue("ItalicAngle", s.NewNumeric(metrics.ItalicAngle));
  descriptor->SetValue("CapHeight", s.NewNumeric(Ascent));
  descriptor->SetValue("Ascent", s.NewNumeric(Ascent));
  descriptor->SetValue("Descent", s.NewNumeric(Descent));
  descriptor->SetValue("MaxWidth", s.NewNumeric(metrics.MaxWidth));
  descriptor->SetValue("AvgWidth", s.NewNumeric(metrics.AvgWidth));
  if (fileRef) descriptor->SetValue(cff ? "FontFile3" : "FontFile2", fileRef);
  TPDFIndRef* descriptorRef = Register(descriptor);

  FontDictionary = s.NewDictionary();
  FontDictionary->SetValue("Type", s.NewName("Font"));

  if (twoByte) {
    // A Type0 font over a CIDFont whose CIDs are the glyph indices of the
    // embedded program (Identity-H, ISO 32000-1, 9.7.4 and 9.7.5): a
    // CIDFontType2 for TrueType outlines; a CIDFontType0 for CFF outlines,
    // whose name-keyed program takes CIDs as glyph indices directly.
    MultiByte_ = true;
    CID_ = std::make_unique<TCIDState>();
    CID_->Face = face;
    CID_->Compress = Compress;
    FontDictionary->SetValue("Subtype", s.NewName("Type0"));
    FontDictionary->SetValue("BaseFont", s.NewName(cffProgram ? fontName + "-Identity-H" : fontName));
    FontDictionary->SetValue("Encoding", s.NewName("Identity-H"));
    TPDFDictionary* cid = s.NewDictionary();
    cid->SetValue("Type", s.NewName("Font"));
    cid->SetValue("Subtype", s.NewName(cffProgram ? "CIDFontType0" : "CIDFontType2"));
    cid->SetValue("BaseFont", s.NewName(fontName));
    TPDFDictionary* info = s.NewDictionary();
    info->SetValue("Registry", s.NewString("Adobe"));
    info->SetValue("Ordering", s.NewString("Identity"));
    info->SetValue("Supplement", s.NewNumeric(0));
    cid->SetValue("CIDSystemInfo", info);
    cid->SetValue("FontDescriptor", descriptorRef);
    cid->SetValue("DW", s.NewNumeric(1000));
    CID_->W = s.NewArray();
    cid->SetValue("W", CID_->W);
    if (!cffProgram) cid->SetValue("CIDToGIDMap", s.NewName("Identity"));
    FontDictionary->SetValue("DescendantFonts", s.NewArrayOf({Register(cid)}));
    CID_->ToUnicode = s.NewStream("", Compress);
    FontDictionary->SetValue("ToUnicode", Register(CID_->ToUnicode));
    UpdateCIDObjects();
    FirstChar = 0;
    LastChar = -1;
    Widths.clear();
    Reference = Register(FontDictionary);
    return true;
  }

  FontDictionary->SetValue("Subtype", s.NewName(cffProgram ? "Type1" : "TrueType"));
  FontDictionary->SetValue("BaseFont", s.NewName(fontName));
  if (metrics.Symbol) {
    CodeMap.clear();
    CodeValues.assign(256, 0);
    for (int code = 0; code <= 255; ++code) {
      CodeValues[static_cast<size_t>(code)] = static_cast<char16_t>(code);
      CodeMap.emplace(static_cast<char16_t>(code), static_cast<uint16_t>(code));
    }
  } else if (request.CodePage == 0) {
    FontDictionary->SetValue("Encoding", s.NewName("WinAnsiEncoding"));
    SetEncoding("WinAnsiEncoding");
    // A subset's program keeps glyphs, not the names readers map codes by:
    // its codes are mapped to their characters.
    if (Subset_) {
      std::vector<std::pair<int32_t, uint32_t>> codes;
      for (size_t code = 32; code < CodeValues.size() && code <= 255; ++code)
        if (CodeValues[code]) codes.emplace_back(static_cast<int32_t>(code), CodeValues[code]);
      FontDictionary->SetValue("ToUnicode", Register(s.NewStream(ToUnicodeCMap(codes), false)));
    }
  } else {
    TPDFDictionary* encoding = s.NewDictionary();
    encoding->SetValue("Type", s.NewName("Encoding"));
    encoding->SetValue("BaseEncoding", s.NewName("WinAnsiEncoding"));
    auto* differences = dynamic_cast<TPDFArray*>(s.ParseText(differencesText));
    if (differences) {
      encoding->SetValue("Differences", differences);
      SetEncoding("WinAnsiEncoding", differences);
      TPDFStream* toUnicode = s.NewStream(BuildToUnicode(differences), false);
      FontDictionary->SetValue("ToUnicode", Register(toUnicode));
    } else {
      CodeMap.clear();
    }
    FontDictionary->SetValue("Encoding", encoding);
  }

  // Widths of the codes 32..255 by the character each code stands for.
  FirstChar = 32;
  LastChar = 255;
  std::u32string chars;
  for (int code = FirstChar; code <= LastChar; ++code)
    chars.push_back(code < static_cast<int>(CodeValues.size()) ? CodeValues[static_cast<size_t>(code)] : 0);
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  plat::GetCharGlyphs(face, chars, glyphs, widths);
  Widths.assign(chars.size(), 0);
  for (size_t i = 0; i < chars.size() && i < widths.size(); ++i) {
    if (chars[i] == 0) continue;
    Widths[i] = widths[i];
    WidthLookup.Add(static_cast<char16_t>(chars[i]), widths[i]);
  }
  if (kerning) {
    std::u32string encodable;
    for (const auto& [value, code] : CodeMap) encodable.push_back(value);
    std::vector<plat::TKerningPair> pairs;
    plat::GetKerningPairs(face, encodable, pairs);
    for (const auto& p : pairs)
      if (p.First <= 0xFFFF && p.Second <= 0xFFFF)
        KerningPairs.push_back({static_cast<int32_t>(p.First << 16 | p.Second), -p.Amount});
    std::sort(KerningPairs.begin(), KerningPairs.end(),
              [](const TKerningPair& a, const TKerningPair& b) {
                return static_cast<uint32_t>(a.Key) < static_cast<uint32_t>(b.Key);
              });
  }
  FontDictionary->SetValue("FirstChar", s.NewNumeric(FirstChar));
  FontDictionary->SetValue("LastChar", s.NewNumeric(LastChar));
  FontDictionary->SetValue("Widths", s.NewIntegerArray(Widths));
  FontDictionary->SetValue("FontDescriptor", descriptorRef);
  Reference = Register(FontDictionary);
  return true;
}

bool TPDFFont::LookupCID(char32_t value, uint16_t& glyph) const {
  if (value <= 0xFFFF) {
    if (auto it = CodeMap.find(static_cast<char16_t>(value)); it != CodeMap.end()) {
      glyph = it->second;
      return true;
    }
  } else if (CID_) {
    if (auto it = CID_->Supplementary.find(value); it != CID_->Supplementary.end()) {
      glyph = it->second;
      return true;
    }
  }
  if (!CID_ || CID_->Missing.count(value) || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
  std::vector<uint16_t> glyphs;
  std::vector<int32_t> widths;
  if (!plat::GetCharGlyphs(CID_->Face, std::u32string(1, value), glyphs, widths) || glyphs.empty() ||
      glyphs[0] == 0) {
    CID_->Missing.insert(value);
    return false;
  }
  glyph = glyphs[0];
  if (value <= 0xFFFF) CodeMap.emplace(static_cast<char16_t>(value), glyph);
  else CID_->Supplementary.emplace(value, glyph);
  if (CID_->Used.emplace(glyph, std::u32string(1, value)).second) {
    CID_->Widths[glyph] = widths[0];
    UpdateCIDObjects();
  }
  return true;
}

void TPDFFont::UpdateCIDObjects() const {
  if (!CID_ || !Owner) return;
  TPDFStructure& s = *Owner;
  // W: runs of consecutive glyphs, each "first [w ...]".
  while (CID_->W->Count() > 0) CID_->W->Delete(CID_->W->Count() - 1);
  TPDFArray* run = nullptr;
  int32_t last = -2;
  for (const auto& [glyph, width] : CID_->Widths) {
    if (!run || glyph != last + 1) {
      CID_->W->Add(s.NewNumeric(glyph));
      run = s.NewArray();
      CID_->W->Add(run);
    }
    run->Add(s.NewNumeric(width));
    last = glyph;
  }
  CID_->ToUnicode->SetData(CIDToUnicodeText(CID_->Used), CID_->Compress);
}

bool TPDFFont::CanEncode(char16_t value) const {
  if (MultiByte_) {
    uint16_t glyph = 0;
    return LookupCID(value, glyph);
  }
  return CodeMap.count(value) != 0;
}

std::u16string TPDFFont::FilterEncodableText(const std::u16string& text) const {
  std::u16string out;
  out.reserve(text.size());
  if (MultiByte_) {
    // Two-byte fonts take every character their face holds, a pair of
    // surrogates as the one character it is.
    ForEachCodePoint(text, [&](char32_t c, size_t at, size_t units) {
      uint16_t glyph = 0;
      if (LookupCID(c, glyph)) out.append(text, at, units);
    });
    return out;
  }
  for (char16_t c : text)
    if (CanEncode(c)) out.push_back(c);
  return out;
}

void TPDFFont::UseGlyphs(const std::u16string& text, const std::string& codes) const {
  if (!Subset_ || !Subset_->File) return;
  TSubsetState& sub = *Subset_;
  const size_t before = sub.Glyphs.size();
  if (MultiByte_) {
    for (size_t i = 0; i + 1 < codes.size(); i += 2)
      sub.Glyphs.insert(static_cast<uint16_t>(static_cast<uint8_t>(codes[i]) << 8 | static_cast<uint8_t>(codes[i + 1])));
  } else {
    // A character draws the glyph the font's character map gives it, as
    // readers find it through the encoding's glyph name.
    std::u32string fresh;
    for (char16_t c : text)
      if (CodeMap.count(c) && sub.Characters.insert(c).second) fresh.push_back(c);
    if (auto space = CodeMap.find(u' '); space != CodeMap.end() && sub.Characters.insert(u' ').second)
      fresh.push_back(u' ');
    std::vector<uint16_t> glyphs;
    std::vector<int32_t> widths;
    if (!fresh.empty() && plat::GetCharGlyphs(sub.Face, fresh, glyphs, widths))
      for (size_t i = 0; i < glyphs.size() && i < fresh.size(); ++i)
        if (glyphs[i] != 0) {
          sub.Glyphs.insert(glyphs[i]);
          sub.Map.emplace(static_cast<char16_t>(fresh[i]), glyphs[i]);
        }
  }
  if (sub.Glyphs.size() == before) return;
  if (MultiByte_ && CID_)
    for (const auto& [glyph, value] : CID_->Used)
      if (value.size() == 1 && value[0] <= 0xFFFF) sub.Map.emplace(static_cast<char16_t>(value[0]), glyph);
  const std::string program = sub.CFF ? SubsetCFF(sub.Program, sub.Glyphs)
                                      : SubsetTrueType(sub.Program, sub.Glyphs, sub.OwnMap ? nullptr : &sub.Map);
  if (program.empty()) return;
  sub.File->SetData(program, Compress);
  if (!sub.CFF) sub.File->Dictionary()->SetValue("Length1", Owner->NewNumeric(static_cast<double>(program.size())));
}

std::string TPDFFont::TextToCodes(const std::u16string& text) const {
  std::string out = MakeCodes(text);
  UseGlyphs(text, out);
  return out;
}

std::string TPDFFont::MakeCodes(const std::u16string& text) const {
  std::string out;
  out.reserve(text.size() * (MultiByte_ ? 2 : 1));
  if (MultiByte_) {
    uint16_t space = 0;
    const bool hasSpace = LookupCID(u' ', space);
    ForEachCodePoint(text, [&](char32_t c, size_t, size_t) {
      uint16_t glyph = 0;
      if (!LookupCID(c, glyph)) {
        if (!hasSpace) return;
        glyph = space;
      }
      out.push_back(static_cast<char>(glyph >> 8));
      out.push_back(static_cast<char>(glyph & 0xFF));
    });
    return out;
  }
  auto space = CodeMap.find(u' ');
  for (char16_t c : text) {
    auto it = CodeMap.find(c);
    if (it != CodeMap.end())
      out.push_back(static_cast<char>(it->second));
    else if (space != CodeMap.end())
      out.push_back(static_cast<char>(space->second));
  }
  return out;
}

int32_t TPDFFont::WidthOfCode(int32_t code) const {
  if (code < FirstChar || code > LastChar) return 0;
  size_t index = static_cast<size_t>(code - FirstChar);
  return index < Widths.size() ? Widths[index] : 0;
}

int32_t TPDFFont::GetCharWidth(char16_t value) {
  if (MultiByte_) {
    uint16_t glyph = 0;
    if (!LookupCID(value, glyph)) return 0;
    auto it = CID_->Widths.find(glyph);
    return it != CID_->Widths.end() ? it->second : 0;
  }
  if (WidthLookup.Count() > 0) return WidthLookup.Lookup(value);
  if (Kind == KindType3) {
    // Characters by their code; bytes of code text by themselves.
    auto it = CodeMap.find(value);
    return WidthOfCode(it != CodeMap.end() ? it->second : value);
  }
  auto it = CodeMap.find(value);
  if (it == CodeMap.end()) return 0;
  return WidthOfCode(it->second);
}

int64_t TPDFFont::TextWidth(const std::u16string& text) {
  int64_t sum = 0;
  if (MultiByte_) {
    ForEachCodePoint(text, [&](char32_t c, size_t, size_t) {
      uint16_t glyph = 0;
      if (!LookupCID(c, glyph)) return;
      if (auto it = CID_->Widths.find(glyph); it != CID_->Widths.end()) sum += it->second;
    });
    return sum;
  }
  for (char16_t c : text) sum += GetCharWidth(c);
  return sum;
}

const plat::TFont* TPDFFont::ShapingFace() const { return MultiByte_ && CID_ ? &CID_->Face : nullptr; }

std::string TPDFFont::ShapedCodes(const std::vector<uint16_t>& glyphs, const std::vector<std::u32string>& texts) {
  std::string out;
  if (!MultiByte_ || !CID_) return out;
  out.reserve(glyphs.size() * 2);
  std::vector<uint16_t> fresh;
  bool grew = false;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const uint16_t glyph = glyphs[i];
    out.push_back(static_cast<char>(glyph >> 8));
    out.push_back(static_cast<char>(glyph & 0xFF));
    if (glyph == 0) continue;
    // A glyph already drawn for a character keeps the characters it was
    // first drawn for.
    const std::u32string text = i < texts.size() ? texts[i] : std::u32string();
    if (auto it = CID_->Used.find(glyph); it == CID_->Used.end()) {
      CID_->Used.emplace(glyph, text);
      fresh.push_back(glyph);
      grew = true;
    } else if (it->second.empty() && !text.empty()) {
      it->second = text;
      grew = true;
    }
  }
  if (!fresh.empty()) {
    std::vector<int32_t> widths;
    if (!plat::GetGlyphWidths(CID_->Face, fresh, widths)) widths.clear();
    for (size_t i = 0; i < fresh.size(); ++i) CID_->Widths[fresh[i]] = i < widths.size() ? widths[i] : 0;
  }
  if (grew) UpdateCIDObjects();
  UseGlyphs(std::u16string(), out);
  return out;
}

int32_t TPDFFont::GlyphWidth(uint16_t glyph) const {
  if (!CID_) return 0;
  auto it = CID_->Widths.find(glyph);
  return it != CID_->Widths.end() ? it->second : 0;
}

int32_t TPDFFont::GetKerning(char16_t first, char16_t second) const {
  // Computed unsigned: a first character above 0x7FFF overflows a signed key.
  int32_t key = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | second);
  for (const auto& pair : KerningPairs)
    if (pair.Key == key) return pair.Amount;
  return 0;
}

}  // namespace engine
