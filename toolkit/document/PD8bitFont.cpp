/*
 * Makes single-byte PDF fonts in two directions: from a font description for writing, and from an
 * existing font dictionary for reading. For writing, CreateFromFont settles glyph names,
 * characters and OutWidths from an installed face or a standard font, EncodeText turns text into
 * codes, and BuildDictionary writes the font objects. UseCodes has to be called before
 * BuildDictionary, because the subset is cut there and later calls return at once. For reading,
 * CreateFromDictionary fills the glyph names and ReadWidths that GetCharInfo and GetCodeWidth
 * answer from. OutWidths are in thousandths of an em, whereas ReadWidths are already scaled to
 * text space.
 */
#include "PD8bitFont.h"

#include <algorithm>
#include <cmath>

#include "PDAdobeGlyphList.h"
#include "PDBuiltInFontMap.h"
#include "PDDocument.h"
#include "PDStdFontMap.h"
#include "engine/fonts/CorvaneTrueType.h"
#include "engine/writer/CorvaneFontSubset.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "platform/PlatFontMetrics.h"
#include "resources/CorvaneToolkitFontData.h"

namespace toolkit {

namespace {

// Strips spaces only, not tabs or line ends. A string of nothing but spaces becomes empty.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The encoding table and name of a description's Encoding byte.
int32_t DescriptionTable(uint8_t Encoding, std::string& Name) {
  // The high bit is masked off, so 0x81 selects the same table as 1. An unknown value still gets
  // the WinAnsi table but an empty name.
  switch (Encoding & 0x7F) {
    case 0: Name = "WinAnsiEncoding"; return etWinAnsi;
    case 1: Name = "MacRomanEncoding"; return etMacRoman;
    case 2: Name = "MacExpertEncoding"; return etMacExpert;
    case 3: Name = "StandardEncoding"; return etStandard;
    case 4: Name = "PDFDocEncoding"; return etPDFDoc;
    default: Name.clear(); return etWinAnsi;
  }
}

plat::TFont PlatformFont(const TznFont& Font) {
  plat::TFont f;
  f.Name = Font.GetName();
  f.Size = Font.GetSize();
  f.Style = Font.GetStyle();
  f.Charset = Font.GetName() == "Symbol" ? plat::SYMBOL_CHARSET : plat::DEFAULT_CHARSET;
  return f;
}

// The standard font a face falls back to: by the face map with the style
// written as the map writes it, else the sans-serif family.
std::string FallbackStandardFont(const plat::TFont& Font) {
  // Bold "Times New Roman" is looked up as "TimesNewRoman,Bold" first and then as "TimesNewRoman".
  // The second lookup loses the style, so it is tried only when the styled name is not in the map.
  std::string face;
  for (char c : Font.Name)
    if (c != ' ') face.push_back(c);
  const bool bold = Font.Style & plat::fsBold, italic = Font.Style & plat::fsItalic;
  const std::string suffix = bold && italic ? ",BoldItalic" : bold ? ",Bold" : italic ? ",Italic" : "";
  std::string_view standard = FaceToStandardFont(face + suffix);
  if (standard.empty()) standard = FaceToStandardFont(face);
  if (!standard.empty()) return std::string(standard);
  return bold && italic ? "Helvetica-BoldOblique" : bold ? "Helvetica-Bold" : italic ? "Helvetica-Oblique" : "Helvetica";
}

// Fixed width, upper case, low 16 bits only: 0x41 gives "0041" and 0x20AC gives "20AC". Callers
// with larger values must split them first.
std::string Hex4(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
  return s;
}

std::unique_ptr<TznPDArray> RealArray(std::initializer_list<double> Values) {
  auto a = TznPDArray::Create(nullptr);
  for (double v : Values) a->Add(TznPDReal::Create(v));
  return a;
}

}  // namespace

uint8_t UnicodeToSymbolCode(uint16_t Value) {
  const auto* first = engine::kSymbolUnicodeCodes;
  const auto* last = first + engine::kSymbolUnicodeCount;
  // The binary search relies on the table being sorted by ascending Unicode value. 0 is returned
  // for a value that has no code.
  const auto* it = std::lower_bound(first, last, Value,
                                    [](const engine::TUnicodeCode& row, uint16_t v) { return row.Unicode < v; });
  return it != last && it->Unicode == Value ? it->Code : 0;
}

TznPD8bitFont::~TznPD8bitFont() = default;

int32_t TznPD8bitFont::GetGDIFlags(const plat::TFont& Font) {
  plat::TFontMetrics m;
  // Without metrics the answer is nonsymbolic even for Symbol, which is why UseStandardMetrics
  // corrects the bits afterwards for the fonts with their own encoding.
  if (!plat::GetFontMetrics(Font, m)) return ffNonsymbolic;
  const bool symbol = Font.Name == "Symbol" || m.Symbol;
  int32_t flags = 0;
  if (m.FixedPitch) flags += ffFixedPitch;
  if (m.Serif) flags += ffSerif;
  // Exactly one of the two bits is set, never both.
  flags += symbol ? ffSymbolic : ffNonsymbolic;
  if ((Font.Style & plat::fsItalic) || m.ItalicAngle != 0) flags += ffItalic;
  return flags;
}

// Turns the font into an unembedded Type 1 font with built-in metrics. GlyphNames must already
// hold the chosen encoding's names, since the widths are looked up through them.
void TznPD8bitFont::UseStandardMetrics(const std::string& StandardName, const plat::TFont& Font) {
  auto builtIn = TznBuiltInFont::Create(StandardName);
  BaseFont = StandardName;
  Kind = fkType1;
  Flags = GetGDIFlags(Font);
  const bool own = StandardName == "Symbol" || StandardName == "ZapfDingbats";
  if (own) {
    // These two have only their own encoding.
    GlyphNames = builtIn->GetGlyphNames();
    // With an empty name BuildDictionary writes no Encoding entry, which leaves the font's
    // built-in encoding in force.
    EncodingName.clear();
    Flags = (Flags & ~ffNonsymbolic) | ffSymbolic;
  }
  const TznPDRect& box = builtIn->GetBBox();
  SetBBox(box.GetLeft(), box.GetBottom(), box.GetRight(), box.GetTop());
  Ascent = builtIn->GetAscent();
  Descent = builtIn->GetDescent();
  FirstChar = 32;
  LastChar = 255;
  // Widths by the glyph names of the encoding the dictionary names, so
  // that each code's width is that of the glyph a reader shows for it.
  for (size_t c = 0; c < 256; ++c) {
    // A name the metrics do not know must not leave a negative number in the Widths array, so it
    // becomes 0.
    const int32_t w = builtIn->GetWidth(GlyphNames[c]);
    OutWidths[c] = w > 0 ? w : 0;
  }
  // Worked out again because the glyph names may just have been replaced by the font's own.
  // Otherwise EncodeText and the ToUnicode map would still follow the earlier encoding.
  for (size_t c = 0; c < 256; ++c) CodeChars[c] = LookupGlyphUnicode(GlyphNames[c], StandardName == "ZapfDingbats");
}

std::unique_ptr<TznPD8bitFont> TznPD8bitFont::CreateFromFont(TznPDDocument* Document, const TznFont& Font,
                                                             TznPDElement* Owner) {
  auto font = std::make_unique<TznPD8bitFont>(Document, nullptr, Owner, std::string());
  const plat::TFont tfont = PlatformFont(Font);
  font->Kind = fkTrueType;
  if (Font.GetFontData()) font->SetFontData(*Font.GetFontData());
  const int32_t table = DescriptionTable(Font.GetEncoding(), font->EncodingName);
  font->GlyphNames = GetEncodingTable(table);
  font->EncodingSet = true;
  font->CodeChars = EncodingCharacters(table);
  // This path returns before a Processor exists, so the other methods have to test the pointer
  // before using it.
  if (StandardFontIndex(tfont.Name) >= 0) {
    font->UseStandardMetrics(tfont.Name, tfont);
    return font;
  }
  // The code characters are passed in so that each width belongs to the character this font's
  // encoding gives the code, not to the WinAnsi default.
  font->Processor = std::make_unique<TznFontProcessor>(tfont, font->CodeChars, font->ProcessorStatus);
  if (font->ProcessorStatus != fpOK) {
    const std::string standard = FallbackStandardFont(tfont);
    font->Log = "Font \"" + tfont.Name + "\" not found: standard font " + standard + " used";
    // The processor is dropped so that BuildDictionary takes neither program nor glyph indices
    // from it. ProcessorStatus keeps the reason for the failure.
    font->Processor.reset();
    font->UseStandardMetrics(standard, tfont);
    return font;
  }
  const TznFontProcessor& p = *font->Processor;
  font->BaseFont = p.GetPostScriptName();
  // A face without a PostScript name uses the requested name with its spaces removed: "My Font"
  // becomes "MyFont".
  if (font->BaseFont.empty()) {
    for (char c : tfont.Name)
      if (c != ' ') font->BaseFont.push_back(c);
  }
  font->Flags = p.GetFlags();
  const auto& box = p.GetBBox();
  font->SetBBox(box[0], box[1], box[2], box[3]);
  font->ItalicAngle = p.GetItalicAngle();
  font->Ascent = p.GetAscent();
  font->Descent = p.GetDescent();
  font->StemV = p.GetStemV();
  font->UnderlinePosition = p.GetUnderlinePosition();
  font->UnderlineThickness = p.GetUnderlineThickness();
  font->FirstChar = p.GetFirstChar();
  font->LastChar = p.GetLastChar();
  font->MissingWidth = p.GetMissingWidth();
  for (size_t c = 0; c < 256; ++c) font->OutWidths[c] = p.GetWidths()[c];
  return font;
}

// Writes the program stream and links it to the descriptor. It may also change Kind and set
// ProgramCut and ProgramGlyphNames, so it has to run before the font dictionary's Subtype,
// BaseFont and Encoding are written.
void TznPD8bitFont::WriteFontFile(TznPDDictionary* Descriptor, const std::string& Bytes) {
  TznPDBaseDoc& base = *Document->GetBaseDoc();
  auto dict = TznPDDictionary::Create(&base);
  std::string data = Bytes;
  const char* key = "FontFile2";
  ProgramGlyphNames.clear();
  // "OTTO" is the signature of an OpenType file with CFF outlines. Anything else is written as
  // TrueType under FontFile2.
  if (Bytes.compare(0, 4, "OTTO") == 0) {
    // CFF outlines make a Type 1 font: the bare CFF table of a name-keyed
    // program, else the whole OpenType program.
    key = "FontFile3";
    // Set first as the fallback. It stays if the CFF table is missing, unreadable, CID-keyed or
    // without glyph names, and then the whole file is embedded.
    Kind = fkType1COT;
    engine::TPDFTrueTypeParser sfnt;
    sfnt.DirectoryOnly = true;
    sfnt.LoadFromString(Bytes);
    const int32_t t = sfnt.FindTable("CFF ");
    engine::TPDFType1Decoder cff;
    if (t >= 0 && static_cast<size_t>(t) < sfnt.Directory.size() && cff.LoadCFFData(Bytes) && !cff.IsCIDFont &&
        cff.GlyphNames.Count() > 0) {
      const engine::TPDFTTDirectoryEntry& e = sfnt.Directory[static_cast<size_t>(t)];
      // The length is compared with the space left after the offset instead of adding the two,
      // which could overflow. The offset test comes first so that the subtraction cannot wrap.
      if (e.Offset > 0 && e.Offset < Bytes.size() && e.Length <= Bytes.size() - e.Offset) {
        data = Bytes.substr(e.Offset, e.Length);
        Kind = fkType1C;
        // Stored in glyph order, so that ProgramEncoding can use a glyph index directly as the
        // position of its name.
        for (int32_t g = 0; g < cff.GlyphNames.Count(); ++g) ProgramGlyphNames.push_back(cff.GlyphNames[g]);
        if (!SubsetGlyphs.empty()) {
          std::string cut = engine::SubsetCFF(data, SubsetGlyphs);
          // An empty result means no subset could be made. The full table is then kept and
          // ProgramCut stays unset, so the font name gets no subset tag.
          if (!cut.empty()) {
            data = std::move(cut);
            ProgramCut = true;
          }
        }
      }
    }
    dict->Add("Subtype", TznPDName::Create(Kind == fkType1C ? "Type1C" : "OpenType"));
  } else if (!SubsetGlyphs.empty()) {
    std::string cut = engine::SubsetTrueType(Bytes, SubsetGlyphs, &SubsetMap);
    if (!cut.empty()) {
      data = std::move(cut);
      ProgramCut = true;
    }
    // Length1 is the size of the program before compression, so it is taken after the cut has
    // replaced the data.
    dict->Add("Length1", TznPDInteger::Create(static_cast<int32_t>(data.size())));
  } else {
    dict->Add("Length1", TznPDInteger::Create(static_cast<int32_t>(Bytes.size())));
  }
  std::unique_ptr<TznPDIndirectRef> ref;
  // The writer compresses it and sets Length and Filter.
  CreateIndirectStream(base, MemoryDataStream(data), std::move(dict), false, &ref);
  Descriptor->Add(key, std::move(ref));
  // The font keeps the complete program, even when the stream holds only a subset.
  FontData = Bytes;
}

std::unique_ptr<TznPDBaseObject> TznPD8bitFont::ProgramEncoding() {
  // A Type 1 font finds its glyphs by name: each code names the glyph the
  // face gives its character, so the page shows what was measured.
  static constexpr std::pair<const char*, int32_t> kBases[] = {
      {"WinAnsiEncoding", etWinAnsi}, {"MacRomanEncoding", etMacRoman}, {"MacExpertEncoding", etMacExpert},
      {"StandardEncoding", etStandard}};
  // The starting choice also serves encodings that are not in the list, such as PDFDocEncoding.
  // Their codes are then described as differences from WinAnsi.
  std::pair<const char*, int32_t> base = kBases[0];
  for (const auto& b : kBases)
    if (EncodingName == b.first) base = b;
  const TznEncodingArray& baseNames = GetEncodingTable(base.second);
  TznPDBaseDoc& doc = *Document->GetBaseDoc();
  auto differences = TznPDArray::Create(&doc);
  // Chosen so that the first difference can never look like the continuation of a run, which
  // forces its code to be written.
  int32_t last = -2;
  for (int32_t c = FirstChar; c <= LastChar; ++c) {
    std::string name = GlyphNames[static_cast<size_t>(c)];
    const char32_t u = CodeChars[static_cast<size_t>(c)];
    if (Processor && u != 0) {
      const uint16_t gid = Processor->GetGlyphIndex(u);
      // Glyph 0 or an index past the name list keeps the encoding's own name for the code.
      if (gid > 0 && gid < ProgramGlyphNames.size()) name = ProgramGlyphNames[gid];
    }
    if (name.empty() || name == baseNames[static_cast<size_t>(c)]) continue;
    // A number is written only where a run starts. Differences at 65, 66 and 70 give 65, two
    // names, 70, one name.
    if (c != last + 1) differences->Add(TznPDInteger::Create(c));
    differences->Add(TznPDName::Create(name));
    last = c;
  }
  // The plain name is enough only if nothing differs and the font's encoding is the base itself.
  // Otherwise a dictionary is needed even with no differences, to state the base.
  if (differences->GetCount() == 0 && EncodingName == base.first) return TznPDName::Create(EncodingName);
  auto encoding = TznPDDictionary::Create(&doc);
  encoding->Add("Type", TznPDName::Create("Encoding"));
  encoding->Add("BaseEncoding", TznPDName::Create(base.first));
  if (differences->GetCount() > 0) encoding->Add("Differences", std::move(differences));
  return encoding;
}

// Writes the descriptor, the program, the font dictionary and the ToUnicode map, in that order,
// because embedding can still change the kind and name that the dictionary records. A second call
// does nothing, and neither does a call on a font read from a dictionary.
void TznPD8bitFont::BuildDictionary() {
  if (Dictionary || !Document) return;
  TznPDBaseDoc& base = *Document->GetBaseDoc();
  // Decided before embedding starts, while Kind and BaseFont still have the values the font was
  // created with.
  const bool standard = Kind == fkType1 && StandardFontIndex(BaseFont) >= 0;

  std::unique_ptr<TznPDIndirectRef> descRef;
  TznPDDictionary* desc = CreateIndirectDictionary(base, &descRef);
  desc->Add("Type", TznPDName::Create("FontDescriptor"));
  desc->Add("FontName", TznPDName::Create(BaseFont));
  desc->Add("Flags", TznPDInteger::Create(Flags));
  desc->Add("FontBBox", RealArray({BBox->GetLeft(), BBox->GetBottom(), BBox->GetRight(), BBox->GetTop()}));
  desc->Add("ItalicAngle", TznPDInteger::Create(ItalicAngle));
  desc->Add("Ascent", TznPDReal::Create(Ascent));
  desc->Add("Descent", TznPDReal::Create(Descent));
  desc->Add("StemV", TznPDReal::Create(StemV));
  desc->Add("MissingWidth", TznPDInteger::Create(MissingWidth));
  if (!standard) {
    std::string program;
    // Program data attached to the font is preferred to the installed face's.
    if (const auto& data = GetFontData()) {
      program = *data;
    } else if (Processor) {
      plat::TFontMetrics m;
      // For a face whose licence bits forbid embedding, the program stays empty. The font is then
      // written with its descriptor alone, and the log says why.
      if (plat::GetFontMetrics(Processor->GetFont(), m) && plat::EmbeddingRestricted(m.FsType))
        Log = "Font \"" + BaseFont + "\" may not be embedded";
      else
        program = Processor->GetProgram();
    }
    // A subset keeps the glyphs of the codes drawn (their characters'
    // glyphs in the face), numbered as in the whole program.
    SubsetGlyphs.clear();
    SubsetMap.clear();
    // If no codes were recorded, the glyph set stays empty and WriteFontFile embeds the whole
    // program.
    if (SubsetProgram && Processor && !UsedCodes.empty())
      for (uint8_t code : UsedCodes) {
        const char32_t u = CodeChars[code];
        const uint16_t glyph = u != 0 ? Processor->GetGlyphIndex(u) : 0;
        // Codes without a character, or with one the face lacks, add nothing to the subset.
        if (glyph == 0) continue;
        SubsetGlyphs.insert(glyph);
        // The map's key is a single 16-bit unit, so characters above U+FFFF keep their glyph in
        // the subset but get no map entry.
        if (u <= 0xFFFF) SubsetMap.emplace(static_cast<char16_t>(u), glyph);
      }
    if (!program.empty()) WriteFontFile(desc, program);
    // A cut program needs a tagged name. The tag comes from the name and the glyph numbers, so the
    // same subset of the same face gets the same tag in each run.
    if (ProgramCut) {
      std::string seed;
      for (uint16_t g : SubsetGlyphs) seed += Hex4(g);
      // This is the 32-bit FNV-1a hash: exclusive-or with the byte first, then multiply, wrapping
      // modulo 2^32.
      uint32_t hash = 2166136261u;
      for (char c : BaseFont + seed) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
      BaseFont = engine::SubsetTag(Hex4(hash >> 16) + Hex4(hash & 0xFFFF)) + BaseFont;
      // The descriptor was given the untagged name above. It has to be replaced, since FontName
      // and the dictionary's BaseFont must agree.
      desc->SetValue("FontName", TznPDName::Create(BaseFont));
    }
  }

  // A dictionary reserved earlier is filled in place. A new one is created only if there is none.
  TznPDDictionary* dict = Reserved ? Reserved : CreateIndirectDictionary(base);
  dict->Add("Type", TznPDName::Create("Font"));
  // Has to be read after WriteFontFile, which is where a font created as TrueType can turn out to
  // have CFF outlines. Both CFF kinds are then written with the Subtype Type1.
  const bool cff = Kind == fkType1C || Kind == fkType1COT;
  dict->Add("Subtype", TznPDName::Create(cff ? std::string("Type1") : std::string(FontKindName(Kind))));
  if (!ResourceName.empty()) dict->Add("Name", TznPDName::Create(ResourceName));
  dict->Add("BaseFont", TznPDName::Create(BaseFont));
  if (cff) dict->Add("Encoding", ProgramEncoding());
  else if (!EncodingName.empty()) dict->Add("Encoding", TznPDName::Create(EncodingName));
  dict->Add("FirstChar", TznPDInteger::Create(FirstChar));
  dict->Add("LastChar", TznPDInteger::Create(LastChar));
  auto widths = TznPDArray::Create(&base);
  // One entry for each code from FirstChar to LastChar inclusive, so 224 for the range 32 to 255.
  // A reader finds a width by its distance from FirstChar.
  for (int32_t c = FirstChar; c <= LastChar; ++c) widths->Add(TznPDReal::Create(OutWidths[static_cast<size_t>(c)]));
  dict->Add("Widths", std::move(widths));
  dict->Add("FontDescriptor", std::move(descRef));

  // Text is found again through a ToUnicode map of the codes in use.
  std::string map;
  int32_t count = 0;
  for (int32_t c = FirstChar; c <= LastChar; ++c) {
    const char32_t u = CodeChars[static_cast<size_t>(c)];
    // Characters beyond U+FFFF are left out because each entry has room for just four hex digits.
    if (u == 0 || u > 0xFFFF) continue;
    // The code is a single byte, so the first two of its four digits are cut off: code 65 for "A"
    // gives <41> <0041>.
    map += "<" + Hex4(static_cast<uint32_t>(c)).substr(2) + "> <" + Hex4(u) + ">\n";
    ++count;
  }
  if (count > 0) {
    std::string text =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // Blocks of at most 100 entries, as the CMap language asks.
    size_t at = 0;
    while (at < map.size()) {
      size_t end = at;
      int32_t n = 0;
      // Every entry ends in a line feed, so the search always finds one and each step moves past a
      // whole entry. A full set of 224 entries is split into blocks of 100, 100 and 24.
      while (end < map.size() && n < 100) {
        end = map.find('\n', end) + 1;
        ++n;
      }
      text += std::to_string(n) + " beginbfchar\n" + map.substr(at, end - at) + "endbfchar\n";
      at = end;
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    std::unique_ptr<TznPDIndirectRef> mapRef;
    CreateIndirectStream(base, MemoryDataStream(text), nullptr, false, &mapRef);
    dict->Add("ToUnicode", std::move(mapRef));
  }
  // Set last. From here on the guard at the top treats the font as written.
  Dictionary = dict;
}

bool TznPD8bitFont::CanEncode(const std::u16string& Text) const {
  for (char16_t ch : Text) {
    // 0 marks a code that has no character, so a NUL in the text would otherwise match an empty
    // slot. It is skipped and does not make the text unencodable.
    if (ch == 0) continue;
    if (std::find(CodeChars.begin() + 32, CodeChars.end(), static_cast<char32_t>(ch)) == CodeChars.end()) return false;
  }
  return true;
}

void TznPD8bitFont::UseCodes(const std::string& Codes) {
  // The cast keeps codes from 128 up in the range 0 to 255 where plain char is signed.
  for (char c : Codes) UsedCodes.insert(static_cast<uint8_t>(c));
}

std::string TznPD8bitFont::EncodeText(const std::u16string& Text) const {
  std::string out;
  for (char16_t ch : Text) {
    // The search starts at code 32, so control codes are never produced. If several codes share a
    // character, the lowest wins. In WinAnsi the euro sign gives 0x80, and a character with no
    // code becomes a question mark.
    auto it = std::find(CodeChars.begin() + 32, CodeChars.end(), static_cast<char32_t>(ch));
    out.push_back(it == CodeChars.end() ? '?' : static_cast<char>(it - CodeChars.begin()));
  }
  return out;
}

uint16_t TznPD8bitFont::GlyphUnicode(const std::string& Name) const {
  // Dingbats glyph names need their own lookup, chosen by the font's name. The result is cut to 16
  // bits.
  return static_cast<uint16_t>(LookupGlyphUnicode(Name, Contains(BaseFont, "ZapfDingbats")));
}

// Collects what is needed to read text shown in an existing font. Built-in metrics are set first,
// then the descriptor is read, then names and widths, since each step depends on what the earlier
// ones found. Owner and ResourceName are only passed on to the constructor.
std::unique_ptr<TznPD8bitFont> TznPD8bitFont::CreateFromDictionary(TznPDDocument* Document, uint8_t Kind,
                                                                   const std::string& BaseFont,
                                                                   const std::string& ResourceName,
                                                                   TznPDDictionary* Dictionary, TznPDElement* Owner) {
  auto font = std::make_unique<TznPD8bitFont>(Document, Dictionary, Owner, ResourceName);
  font->BaseFont = BaseFont;
  font->Kind = Kind;
  // Standard name through the face map, else the name itself.
  const std::string trimmed = Trim(BaseFont);
  std::string candidate = trimmed;
  // Either column may match and the first hit wins. The metrics then go by the standard name,
  // while BaseFont takes the face name.
  for (const TznStdFontMapEntry& e : kStdFontMap)
    if (e.FaceName == trimmed || e.StandardName == trimmed) {
      candidate = std::string(e.StandardName);
      font->BaseFont = std::string(e.FaceName);
      break;
    }
  // Stays null for a font that is not standard, and several choices below turn on that.
  std::unique_ptr<TznBuiltInFont> builtIn =
      StandardFontIndex(candidate) >= 0 ? TznBuiltInFont::Create(candidate) : nullptr;
  auto useBuiltInBox = [&] {
    // Built-in metrics are in thousandths, while fonts being read use text space units: 718
    // becomes 0.718.
    font->Ascent = builtIn->GetAscent() * 0.001;
    font->Descent = builtIn->GetDescent() * 0.001;
    const TznPDRect& b = builtIn->GetBBox();
    font->SetBBox(b.GetLeft() * 0.001, b.GetBottom() * 0.001, b.GetRight() * 0.001, b.GetTop() * 0.001);
  };
  if (builtIn) {
    useBuiltInBox();
  } else {
    font->Ascent = 0.95;
    font->Descent = -0.35;
  }
  font->ReadDescriptor(Dictionary);
  // With no embedded program the name is all there is to tell the style. "TimesNewRomanPS-BoldMT"
  // is reduced to "TimesNewRomanBold", which sets Bold and is then looked up among the standard
  // names.
  if (!font->FontName.empty() && !font->HasFontFile()) {
    std::string n;
    for (char c : font->FontName)
      if (c != ',' && c != '+' && c != '-') n.push_back(c);
    if (size_t p = n.find("PS"); p != std::string::npos) n.erase(p, 2);
    if (size_t p = n.find("MT"); p != std::string::npos) n.erase(p, 2);
    font->Bold = Contains(n, "Bold");
    font->Italic = Contains(n, "Italic");
    if (const int32_t i = StandardFontIndex(n); i >= 0) font->FontName = std::string(kStandardTrueTypeNames[static_cast<size_t>(i)]);
  }
  // Repeated because ReadDescriptor has run in between: for a standard font with an embedded
  // program the built-in box and heights take precedence over the descriptor's.
  if (builtIn && font->HasFontFile()) useBuiltInBox();
  if (!builtIn) font->FontMatrix = TznPDMatrix::CreateFromArray(Dictionary->GetValue("FontMatrix"));

  // Glyph names.
  bool taken = false;
  // Both names are tested because the map lookup may have replaced the font's BaseFont by a face
  // name.
  if (Contains(font->BaseFont, "ZapfDingbats") || Contains(BaseFont, "ZapfDingbats")) {
    font->GlyphNames = GetEncodingTable(etZapfDingbats);
    font->EncodingSet = taken = true;
  }
  TznPDBaseObject* enc = Dictionary->GetValue("Encoding");
  // Encoding is either a name or a dictionary. In a dictionary the name to look at is its
  // BaseEncoding, which may be absent.
  TznPDBaseObject* encName = enc && enc->IsDictionary() ? static_cast<TznPDDictionary*>(enc)->GetValue("BaseEncoding") : enc;
  if (encName && encName->IsName()) {
    const std::string& n = static_cast<TznPDName*>(encName)->GetValue();
    // Stays -1 for any name other than the three below, and the defaults further down then choose
    // the glyph names.
    int32_t table = -1;
    if (n == "MacRomanEncoding") {
      table = etMacRoman;
      font->MacRoman = true;
    } else if (n == "MacExpertEncoding") {
      table = etMacExpert;
    } else if (n == "WinAnsiEncoding") {
      table = etWinAnsi;
    }
    if (table >= 0) {
      font->GlyphNames = GetEncodingTable(table);
      font->EncodingSet = taken = true;
    }
  }
  if (!taken) {
    if (builtIn && !font->HasFontFile()) {
      font->GlyphNames = builtIn->GetGlyphNames();
      font->EncodingSet = true;
    } else if (Kind == fkTrueType) {
      // EncodingSet is deliberately left alone here. GetCharInfo therefore reports raw codes for
      // such a TrueType font unless Differences sets the flag.
      font->GlyphNames = GetEncodingTable(etWinAnsi);
    } else if (!font->IsSymbolic()) {
      font->GlyphNames = GetEncodingTable(etStandard);
    }
  }
  // Applied after the base names are in place, because the differences overwrite single entries of
  // them.
  if (enc && enc->IsDictionary()) {
    TznPDBaseObject* diff = static_cast<TznPDDictionary*>(enc)->GetValue("Differences");
    if (diff && diff->IsArray()) {
      font->EncodingSet = font->DifferencesSet = true;
      auto* a = static_cast<TznPDArray*>(diff);
      // A number sets the position and each name after it takes the next code, so 65 /A /B 200 /x
      // fills 65, 66 and 200. Names outside 0 to 255 are skipped but still counted. The 64-bit
      // counter cannot overflow when it steps past the largest 32-bit integer.
      int64_t code = 0;
      for (int32_t i = 0; i < a->GetCount(); ++i) {
        TznPDBaseObject* item = a->GetItem(i);
        if (!item) continue;
        if (item->IsInteger()) {
          code = static_cast<TznPDInteger*>(item)->GetValue();
        } else if (item->IsName()) {
          if (code >= 0 && code <= 255) font->GlyphNames[static_cast<size_t>(code)] = static_cast<TznPDName*>(item)->GetValue();
          ++code;
        }
      }
    }
  }

  // Widths.
  font->ReadWidths.fill(font->MissingWidth * 0.001);
  auto intEntry = [&](std::string_view Key, int32_t Outside) {
    TznPDBaseObject* v = Dictionary->GetValue(Key);
    if (!v || !v->IsInteger()) return 0;
    const int32_t n = static_cast<TznPDInteger*>(v)->GetValue();
    // Keeps both bounds inside the 256-entry tables they index: a FirstChar out of range becomes 0
    // and a LastChar out of range becomes 255.
    return n < 0 || n > 255 ? Outside : n;
  };
  font->FirstChar = intEntry("FirstChar", 0);
  font->LastChar = intEntry("LastChar", 255);
  // Type 3 widths are in the font's own glyph space and are scaled by its matrix. For other kinds
  // they are in thousandths, so 500 becomes 0.5.
  const double scale = Kind == fkType3 ? font->FontMatrix->A : 0.001;
  TznPDBaseObject* w = Dictionary->GetValue("Widths");
  if (w && w->IsArray()) {
    auto* a = static_cast<TznPDArray*>(w);
    // Fixed pitch is assumed until some width differs from the first, and the loop then clears the
    // flag.
    font->Flags |= ffFixedPitch;
    // A short array ends the range early: FirstChar 32 with 10 widths stops at 41. An empty array
    // puts LastChar below FirstChar, and the loop does not run.
    font->LastChar = std::min(font->LastChar, font->FirstChar + a->GetCount() - 1);
    double first = 0;
    for (int32_t c = font->FirstChar; c <= font->LastChar; ++c) {
      double v = 0;
      if (!NumberValue(a->GetItem(c - font->FirstChar), v)) continue;
      font->ReadWidths[static_cast<size_t>(c)] = v * scale;
      if (c == font->FirstChar)
        first = v;
      else if (v != first)
        font->Flags &= ~ffFixedPitch;
    }
  } else {
    std::unique_ptr<TznBuiltInFont> metrics;
    if (!builtIn) {
      const char* family[3][4] = {{"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"},
                                  {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"},
                                  {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"}};
      // With neither widths nor a standard name, the style flags choose the metrics. A bold italic
      // serif font takes row 1, column 2 + 1 = 3, which is Times-BoldItalic.
      const int row = font->IsFixedPitch() ? 0 : font->IsSerif() ? 1 : 2;
      const int face = (font->IsBold() ? 2 : 0) + (font->IsItalic() ? 1 : 0);
      metrics = TznBuiltInFont::Create(family[row][face]);
    }
    // One of the two is always present, since the substitute is created exactly when there is no
    // built-in font.
    const TznBuiltInFont& m = builtIn ? *builtIn : *metrics;
    for (size_t c = 0; c < 256; ++c) {
      const int32_t v = m.GetWidth(font->GlyphNames[c]);
      // Names the metrics lack keep the missing width.
      if (v >= 0) font->ReadWidths[c] = v * 0.001;
    }
  }
  font->ReadToUnicode(Dictionary->GetValue("ToUnicode"));
  return font;
}

TznCharInfo TznPD8bitFont::GetCharInfo(const std::string& Text, int32_t Position) const {
  TznCharInfo info;
  // Positions count from 1. One outside the text returns the default record, in which OK has not
  // been set here.
  if (Position < 1 || static_cast<size_t>(Position) > Text.size()) return info;
  const uint8_t code = static_cast<uint8_t>(Text[static_cast<size_t>(Position - 1)]);
  info.Width = ReadWidths[code];
  info.Used = 1;
  info.OK = true;
  const std::string& name = GlyphNames[code];
  const bool symbolFont = Contains(BaseFont, "Symbol");
  // Relies on the Type 1 kinds, including both CFF ones, having consecutive values.
  if (Kind >= fkType1 && Kind <= fkType1COT) {
    // A symbolic font's code without a glyph name has nothing to look up, so the code itself is
    // reported.
    if (IsSymbolic() && name.empty()) {
      info.Value = code;
      return info;
    }
    info.GlyphName = name;
    info.Value = !symbolFont || DifferencesSet ? GlyphUnicode(name) : code;
    if (symbolFont && !HasFontFile()) info.Value = UnicodeToSymbolCode(info.Value);
    return info;
  }
  // The code is translated through its glyph name only if an encoding is known and the font is
  // neither symbolic nor embedded. In the other cases the raw code is returned.
  if (!EncodingSet || IsSymbolic() || symbolFont || Embedding != emNone)
    info.Value = code;
  else
    info.Value = GlyphUnicode(name);
  return info;
}

double TznPD8bitFont::GetCodeWidth(int32_t Code) const {
  // The width is in text space units, ready to be multiplied by a font size. Codes outside the
  // table give 0.
  return Code >= 0 && Code < 256 ? ReadWidths[static_cast<size_t>(Code)] : 0.0;
}

double TznPD8bitFont::TextWidth(const std::string& Text, const plat::TFont& Font) const {
  std::u16string wide;
  for (char c : Text) {
    const char32_t u = CodeChars[static_cast<uint8_t>(c)];
    // A code without a character is measured as the character of the same number, so the text
    // keeps its length.
    wide.push_back(static_cast<char16_t>(u ? u : static_cast<uint8_t>(c)));
  }
  if (Processor && ProcessorStatus == fpOK) return Processor->TextWidth(wide);
  double w = 0, h = 0;
  MeasureTextPixels(Font, wide, w, h);
  // The measure is in pixels at 96 per inch and a point is 1/72 inch, hence the factor: 16 pixels
  // are 12 points.
  return w * 0.75;
}

double TznPD8bitFont::TextHeight(const std::string& Text, const plat::TFont& Font) const {
  if (Processor && ProcessorStatus == fpOK) return Processor->TextHeight(Text);
  double w = 0, h = 0;
  MeasureTextPixels(Font, std::u16string(Text.begin(), Text.end()), w, h);
  return h * 0.75;
}

// Gives the extra space per character that makes text drawn with the dictionary's widths as long
// as its measured width. Two characters of 556 at size 10 measure 12 points with a usable face but
// add up to 11.12, so each gets 0.44. The early return for empty text also avoids a division by
// zero.
double TznPD8bitFont::CharSpacing(const std::string& Text, const plat::TFont& Font) const {
  if (Text.empty()) return 0;
  double sum = 0;
  for (char c : Text) sum += OutWidths[static_cast<uint8_t>(c)];
  const double r = TextWidth(Text, Font) - sum * Font.Size / 1000.0;
  // Differences this small are floating-point noise and are returned as an exact 0.
  if (std::fabs(r) < 0.0001) return 0;
  return r / static_cast<double>(Text.size());
}

}  // namespace toolkit
