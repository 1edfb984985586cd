/*
 * Handles composite fonts in two directions: reading a Type0 font so that character codes yield a
 * value and a width, and producing an Identity-H font over an installed face. A font that is read
 * is filled once from its dictionaries, and GetCharInfo then takes each code through the CMap, the
 * widths and the CID-to-glyph table. For output, EncodeText and EncodeGlyphs gather the used
 * glyphs with their advances and characters, and BuildDictionary writes the font objects from
 * them. Text therefore has to be encoded before BuildDictionary runs.
 */
#include "PDCIDFont.h"

#include <cmath>
#include <map>
#include <set>

#include "PD8bitFont.h"
#include "PDDocument.h"
#include "engine/writer/CorvaneFontSubset.h"
#include "platform/PlatExceptions.h"
#include "platform/PlatFontMetrics.h"

namespace toolkit {

namespace {

// Bounds on what a file can make us hold.
constexpr size_t kMaxWidthEntries = 1u << 20;
constexpr uint32_t kMaxProgramBytes = 64u << 20;

// A hex string holds its digits, which are turned into bytes here. The cast is unchecked, so the
// caller must have tested IsString.
std::string TextOfString(TznPDBaseObject* Obj) {
  auto* s = static_cast<TznPDString*>(Obj);
  if (!s->IsHex()) return s->GetValue();
  return HexToAnsiStr(s->GetValue());
}

// Fills from the last digit back, giving four upper-case digits with leading zeros: 0x1F becomes
// 001F. Bits above the low 16 are dropped.
std::string Hex4(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
  return s;
}

// A character as the UTF-16 digits of a ToUnicode map (a surrogate pair
// beyond the Basic Multilingual Plane).
std::string UTF16Hex(char32_t c) {
  if (c <= 0xFFFF) return Hex4(c);
  // For U+1F600 the rest is 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200
  // give DE00, so the result is D83DDE00.
  c -= 0x10000;
  return Hex4(0xD800 + (c >> 10)) + Hex4(0xDC00 + (c & 0x3FF));
}

// The characters of a text, a pair of surrogates taken as one.
std::u32string CodePoints(const std::u16string& Text) {
  std::u32string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // The bound on i + 1 is tested before the next unit is read. A surrogate without its partner
    // is kept as a character of its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

TznPDCIDFont::~TznPDCIDFont() = default;

// Does not return nullptr for a damaged font: at the first missing or unfit entry it hands back
// the font as filled so far. Each of these early returns leaves CMap unset, and GetCharInfo then
// gives an info without OK and GetCodeWidth gives 0. Widths, CIDToGIDMap and ToUnicode are read
// only once a CMap exists.
std::unique_ptr<TznPDCIDFont> TznPDCIDFont::CreateFromDictionary(TznPDDocument* Document, const std::string& BaseFont,
                                                                 const std::string& ResourceName,
                                                                 TznPDDictionary* Type0, TznPDElement* Owner) {
  auto font = std::make_unique<TznPDCIDFont>(Document, Type0, Owner, ResourceName);
  font->BaseFont = BaseFont;
  font->Ascent = 0.95;
  font->Descent = -0.35;
  TznPDBaseObject* list = Type0->GetValue("DescendantFonts");
  if (!list || !list->IsArray()) return font;
  TznPDDictionary* desc = DictionaryOf(static_cast<TznPDArray*>(list)->GetItem(0));
  if (!desc || !desc->IsDictionary()) return font;
  TznPDBaseObject* sub = desc->GetValue("Subtype");
  if (sub && sub->IsNameEqual("CIDFontType0"))
    font->Kind = fkCIDFontType0;
  else if (sub && sub->IsNameEqual("CIDFontType2"))
    font->Kind = fkCIDFontType2;
  else
    return font;
  font->ReadDescriptor(desc);
  TznPDDictionary* info = DictionaryOf(desc->GetValue("CIDSystemInfo"));
  if (!info) return font;
  TznPDBaseObject* registry = info->GetValue("Registry");
  TznPDBaseObject* ordering = info->GetValue("Ordering");
  TznPDBaseObject* supplement = info->GetValue("Supplement");
  if (!registry || !registry->IsString() || !ordering || !ordering->IsString() || !supplement ||
      !supplement->IsInteger())
    return font;
  // Registry Adobe and Ordering Japan1 give Adobe-Japan1-UCS2. Supplement has to be present but
  // takes no part in the name.
  const std::string ucs2 = TextOfString(registry) + "-" + TextOfString(ordering) + "-UCS2";
  TznPDBaseObject* encoding = Type0->GetValue("Encoding");
  if (!encoding || !encoding->IsName()) return font;
  font->CMap = CreateCMap(ucs2, static_cast<TznPDName*>(encoding)->GetValue(),
                          Document ? Document->GetCMapFolder() : std::string());
  if (!font->CMap) return font;
  // Widths are thousandths in the file and fractions of the em here, so a DW of 500 becomes 0.5.
  // Without an integer DW the initial 1.0 stays.
  if (TznPDBaseObject* dw = desc->GetValue("DW"); dw && dw->IsInteger())
    font->DW = static_cast<TznPDInteger*>(dw)->GetValue() * 0.001;
  if (TznPDBaseObject* w = desc->GetValue("W"); w && w->IsArray()) {
    auto* a = static_cast<TznPDArray*>(w);
    const int32_t n = a->GetCount();
    int32_t p = 0;
    // W mixes two forms, "first last width" and "first [widths]". From 1 3 500 10 [600 700], CIDs
    // 1 to 3 get 0.5, CID 10 gets 0.6 and CID 11 gets 0.7. The size check bounds what a huge array
    // can make us hold.
    while (p + 1 < n && font->Widths.size() < kMaxWidthEntries) {
      TznPDBaseObject* first = a->GetItem(p);
      TznPDBaseObject* second = a->GetItem(p + 1);
      if (first && first->IsInteger() && second && second->IsInteger()) {
        double v = 0;
        if (NumberValue(a->GetItem(p + 2), v))
          font->Widths.push_back({static_cast<uint16_t>(static_cast<TznPDInteger*>(first)->GetValue()),
                                  static_cast<uint16_t>(static_cast<TznPDInteger*>(second)->GetValue()), v * 0.001});
        p += 3;
      } else if (first && first->IsInteger() && second && second->IsArray()) {
        int32_t cid = static_cast<TznPDInteger*>(first)->GetValue();
        auto* inner = static_cast<TznPDArray*>(second);
        for (int32_t i = 0; i < inner->GetCount() && font->Widths.size() < kMaxWidthEntries; ++i) {
          double v = 0;
          if (!NumberValue(inner->GetItem(i), v)) continue;
          font->Widths.push_back({static_cast<uint16_t>(cid), static_cast<uint16_t>(cid), v * 0.001});
          ++cid;
        }
        p += 2;
      } else {
        // Neither form starts here, so one item is skipped and reading resumes at the next.
        ++p;
      }
    }
  }
  if (font->Kind == fkCIDFontType2) {
    TznPDBaseObject* map = desc->GetValue("CIDToGIDMap");
    // Without a stream, as with the name Identity, CIDToGID stays unset and GetCharInfo looks up
    // no table.
    if (map && map->IsStream()) {
      const std::string bytes = StreamBytes(static_cast<TznPDStream*>(map));
      std::vector<uint16_t> table;
      table.reserve(bytes.size() / 2);
      // Entries are big-endian pairs placed by CID: a stream starting with 00 2A sends CID 0 to
      // glyph 42. An odd last byte is ignored.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        table.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1])));
      font->CIDToGID = std::move(table);
    }
  }
  font->ReadToUnicode(Type0->GetValue("ToUnicode"));
  return font;
}

// The first range that holds the code wins, so the earlier entry counts where ranges overlap, and
// DW covers codes in no range. An output font has no Widths until BuildDictionary fills them, and
// until then each code gets DW.
double TznPDCIDFont::GetCodeWidth(int32_t Code) const {
  if (!CMap || CMap->IsVertical()) return 0;
  for (const TCIDWidths& w : Widths)
    if (w.First <= Code && Code <= w.Last) return w.Width;
  return DW;
}

TznCharInfo TznPDCIDFont::GetCharInfo(const std::string& Text, int32_t Position) const {
  TznCharInfo info;
  if (!CMap) return info;
  const bool program = GetFontData().has_value() && !GetFontData()->empty();
  int32_t used = 2;
  uint16_t value = CMap->MapCode(Text, Position, program, used);
  info.Used = used;
  // Taken before value is replaced below, because the widths go by the mapped code and not by a
  // glyph index or a ToUnicode character.
  info.Width = GetCodeWidth(value);
  // The table goes before ToUnicode: when it is present, the second branch is not tried even for a
  // font without a program.
  if (Kind == fkCIDFontType2 && CIDToGID) {
    // A CID beyond the table names no glyph of the program.
    if (value >= CIDToGID->size()) throw plat::EListError("List index out of bounds (" + std::to_string(value) + ")");
    value = (*CIDToGID)[value];
  } else if (!program && ToUnicode) {
    value = static_cast<uint16_t>(ToUnicode->Lookup(value) & 0xFFFF);
  }
  info.Value = value;
  info.OK = true;
  return info;
}

std::unique_ptr<TznPDCIDFont> TznPDCIDFont::CreateFromFont(TznPDDocument* Document, const TznFont& Font,
                                                           TznPDElement* Owner) {
  plat::TFont tfont;
  tfont.Name = Font.GetName();
  tfont.Size = Font.GetSize();
  tfont.Style = Font.GetStyle();
  uint8_t status = fpNoFontData;
  auto processor = std::make_unique<TznFontProcessor>(tfont, status);
  // The constructor reports through status. The nullptr makes CreateOutputFont fall back to the
  // simple font.
  if (status != fpOK) return nullptr;
  // The null dictionary matters: BuildDictionary does its work only while Dictionary is unset.
  auto font = std::make_unique<TznPDCIDFont>(Document, nullptr, Owner, std::string());
  font->Kind = fkCIDFontType2;
  font->BaseFont = processor->GetPostScriptName();
  // A face without a PostScript name takes its own name less the spaces, so Times New Roman
  // becomes TimesNewRoman.
  if (font->BaseFont.empty())
    for (char c : tfont.Name)
      if (c != ' ') font->BaseFont.push_back(c);
  font->Flags = processor->GetFlags();
  const auto& box = processor->GetBBox();
  font->SetBBox(box[0], box[1], box[2], box[3]);
  font->Ascent = processor->GetAscent();
  font->Descent = processor->GetDescent();
  font->StemV = processor->GetStemV();
  font->MissingWidth = processor->GetMissingWidth();
  font->DW = 1.0;
  // Under Identity-H a two-byte code is itself the CID, which agrees with the Encoding that
  // BuildDictionary writes.
  font->CMap = CreateCMap("", "Identity-H", std::string());
  font->Processor = std::move(processor);
  // An empty program set on the description asks for the font unembedded.
  if (Font.GetFontData() && Font.GetFontData()->empty()) font->WithoutProgram = true;
  return font;
}

std::string TznPDCIDFont::EncodeText(const std::u16string& Text) {
  std::string codes;
  if (!Processor) return codes;
  std::vector<uint16_t> fresh;
  for (char32_t ch : CodePoints(Text)) {
    const uint16_t glyph = Processor->GetGlyphIndex(ch);
    // High byte first, as Identity-H reads it: glyph 0x0123 becomes the bytes 01 23.
    codes.push_back(static_cast<char>(glyph >> 8));
    codes.push_back(static_cast<char>(glyph & 0xFF));
    // Glyph 0 is written to the codes but not recorded. The emplace succeeds only for a new glyph,
    // so one reached from two characters keeps the first, and its advance is fetched once.
    if (glyph && UsedGlyphs.emplace(glyph, std::u32string(1, ch)).second) fresh.push_back(glyph);
  }
  if (!fresh.empty()) {
    const std::vector<int32_t> widths = Processor->GlyphWidths(fresh);
    // If fewer advances come back than were asked for, the remaining glyphs get 0.
    for (size_t i = 0; i < fresh.size(); ++i) GlyphAdvance[fresh[i]] = i < widths.size() ? widths[i] : 0;
  }
  return codes;
}

std::string TznPDCIDFont::EncodeGlyphs(const std::vector<uint16_t>& Glyphs, const std::vector<std::u32string>& Texts) {
  std::string codes;
  if (!Processor) return codes;
  std::vector<uint16_t> fresh;
  for (size_t i = 0; i < Glyphs.size(); ++i) {
    const uint16_t glyph = Glyphs[i];
    codes.push_back(static_cast<char>(glyph >> 8));
    codes.push_back(static_cast<char>(glyph & 0xFF));
    if (glyph == 0) continue;
    // Texts may be shorter than Glyphs; the glyphs past its end count as standing for no
    // character.
    const std::u32string text = i < Texts.size() ? Texts[i] : std::u32string();
    // A glyph keeps the characters it was first drawn for.
    if (auto it = UsedGlyphs.find(glyph); it == UsedGlyphs.end()) {
      UsedGlyphs.emplace(glyph, text);
      fresh.push_back(glyph);
    } else if (it->second.empty()) {
      // A glyph recorded without characters takes those of a later use, so that ToUnicode can list
      // it after all.
      it->second = text;
    }
  }
  if (!fresh.empty()) {
    const std::vector<int32_t> widths = Processor->GlyphWidths(fresh);
    for (size_t i = 0; i < fresh.size(); ++i) GlyphAdvance[fresh[i]] = i < widths.size() ? widths[i] : 0;
  }
  return codes;
}

// Knows only glyphs recorded by EncodeText or EncodeGlyphs and gives 0 for others, glyph 0
// included; TextWidth asks the processor instead.
int32_t TznPDCIDFont::GlyphWidth(uint16_t Glyph) const {
  auto it = GlyphAdvance.find(Glyph);
  return it != GlyphAdvance.end() ? it->second : 0;
}

// Measuring records nothing, so text that is only measured adds no glyphs to the subset, W or
// ToUnicode.
double TznPDCIDFont::TextWidth(const std::u16string& Text, double Size) const {
  if (!Processor) return 0;
  double sum = 0;
  for (char32_t ch : CodePoints(Text)) {
    const uint16_t glyph = Processor->GetGlyphIndex(ch);
    auto it = GlyphAdvance.find(glyph);
    const int32_t w = it != GlyphAdvance.end() ? it->second : Processor->GlyphWidths({glyph})[0];
    // Advances are thousandths of the em: 500 at size 12 adds 6 points.
    sum += w * Size / 1000.0;
  }
  return sum;
}

// Does its work once, since it sets Dictionary at the end, and skips fonts read from a file, which
// have no Processor. The objects are built from the inside out, descriptor, descendant, ToUnicode
// and then the Type0 dictionary, because each reference must exist before the object that holds
// it.
void TznPDCIDFont::BuildDictionary() {
  if (Dictionary || !Document || !Processor) return;
  TznPDBaseDoc& base = *Document->GetBaseDoc();
  plat::TFontMetrics m;
  const bool restricted = plat::GetFontMetrics(Processor->GetFont(), m) && plat::EmbeddingRestricted(m.FsType);
  // From here on an empty program means an unembedded font: subsetting and the font file entry are
  // skipped, and as cff is then false the descendant is a CIDFontType2.
  std::string program =
      restricted || WithoutProgram ? std::string() : plat::GetFontProgram(Processor->GetFont(), kMaxProgramBytes);
  if (restricted) Log = "Font \"" + BaseFont + "\" may not be embedded";
  // A face with CFF outlines is an OpenType program of a CIDFontType0
  // font; a TrueType face goes into FontFile2 (ISO 32000-1, 9.9).
  const bool cff = program.compare(0, 4, "OTTO") == 0;
  // A TrueType program keeps only the glyphs the text drew (a face of
  // East Asian scripts holds tens of thousands), and is named as a subset
  // (ISO 32000-1, 9.6.4).
  if (!cff && !program.empty()) {
    std::set<uint16_t> glyphs;
    std::map<char16_t, uint16_t> characters;
    std::string seed;
    // The map is ordered by glyph, so the seed, and with it the hash below, does not depend on the
    // order in which the text used the glyphs.
    for (const auto& [glyph, text] : UsedGlyphs) {
      glyphs.insert(glyph);
      // The key is one UTF-16 unit, so ligatures and characters beyond U+FFFF are left out here;
      // their outlines are still requested through glyphs.
      if (text.size() == 1 && text[0] <= 0xFFFF) characters.emplace(static_cast<char16_t>(text[0]), glyph);
      seed += Hex4(glyph);
    }
    // The codes already handed out are glyph indices and CIDToGIDMap is Identity, so the subset
    // must keep the face's glyph numbering.
    std::string subset = engine::SubsetTrueType(program, glyphs, &characters);
    // When no subset comes back, the whole program is embedded under the untagged name.
    if (!subset.empty()) {
      program = std::move(subset);
      // FNV-1a in unsigned 32-bit arithmetic, where overflow just wraps. BaseFont has to get its
      // tag before the dictionaries below are written, as FontName and both BaseFont entries must
      // agree.
      uint32_t hash = 2166136261u;
      for (char c : BaseFont + seed) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
      BaseFont = engine::SubsetTag(Hex4(hash >> 16) + Hex4(hash & 0xFFFF)) + BaseFont;
    }
  }
  std::unique_ptr<TznPDIndirectRef> descRef;
  TznPDDictionary* desc = CreateIndirectDictionary(base, &descRef);
  desc->Add("Type", TznPDName::Create("FontDescriptor"));
  desc->Add("FontName", TznPDName::Create(BaseFont));
  desc->Add("Flags", TznPDInteger::Create(Flags));
  auto box = TznPDArray::Create(&base);
  for (double v : {BBox->GetLeft(), BBox->GetBottom(), BBox->GetRight(), BBox->GetTop()}) box->Add(TznPDReal::Create(v));
  desc->Add("FontBBox", std::move(box));
  desc->Add("ItalicAngle", TznPDInteger::Create(ItalicAngle));
  desc->Add("Ascent", TznPDReal::Create(Ascent));
  desc->Add("Descent", TznPDReal::Create(Descent));
  desc->Add("StemV", TznPDReal::Create(StemV));
  if (!program.empty()) {
    auto fileDict = TznPDDictionary::Create(&base);
    // A FontFile3 stream names its format in Subtype, while FontFile2 needs the length of the
    // uncompressed program in Length1.
    if (cff) fileDict->Add("Subtype", TznPDName::Create("OpenType"));
    else fileDict->Add("Length1", TznPDInteger::Create(static_cast<int32_t>(program.size())));
    std::unique_ptr<TznPDIndirectRef> fileRef;
    CreateIndirectStream(base, MemoryDataStream(program), std::move(fileDict), false, &fileRef);
    desc->Add(cff ? "FontFile3" : "FontFile2", std::move(fileRef));
    FontData = program;
    Embedding = emEmbedded;
  }

  std::unique_ptr<TznPDIndirectRef> cidRef;
  TznPDDictionary* cid = CreateIndirectDictionary(base, &cidRef);
  cid->Add("Type", TznPDName::Create("Font"));
  cid->Add("Subtype", TznPDName::Create(cff ? "CIDFontType0" : "CIDFontType2"));
  cid->Add("BaseFont", TznPDName::Create(BaseFont));
  auto info = TznPDDictionary::Create(&base);
  info->Add("Registry", TznPDString::Create("Adobe", false));
  info->Add("Ordering", TznPDString::Create("Identity", false));
  info->Add("Supplement", TznPDInteger::Create(0));
  cid->Add("CIDSystemInfo", std::move(info));
  cid->Add("FontDescriptor", std::move(descRef));
  // Equals the 1.0 that the object holds in DW. Glyph 0 is not recorded and so has no entry in W;
  // it takes this width.
  cid->Add("DW", TznPDInteger::Create(1000));
  // CIDToGIDMap belongs to CIDFontType2 only; Identity fits because the CIDs are already glyph
  // indices.
  if (!cff) cid->Add("CIDToGIDMap", TznPDName::Create("Identity"));
  // W: each used glyph with its advance, consecutive glyphs sharing one
  // array.
  auto w = TznPDArray::Create(&base);
  // Filled again along with W, so that GetCodeWidth agrees with what is written.
  Widths.clear();
  for (auto it = GlyphAdvance.begin(); it != GlyphAdvance.end();) {
    w->Add(TznPDInteger::Create(it->first));
    auto run = TznPDArray::Create(&base);
    uint16_t next = it->first;
    // Glyphs 5, 6 and 9 with advances 500, 600 and 700 give 5 [500 600] 9 [700]. After glyph 65535
    // next wraps to 0, but the iterator is at the end by then.
    while (it != GlyphAdvance.end() && it->first == next) {
      run->Add(TznPDInteger::Create(it->second));
      Widths.push_back({it->first, it->first, it->second * 0.001});
      ++it;
      ++next;
    }
    w->Add(std::move(run));
  }
  cid->Add("W", std::move(w));

  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = UsedGlyphs.begin();
  while (it != UsedGlyphs.end()) {
    std::string block;
    int32_t n = 0;
    // A bfchar block may hold at most 100 entries, so 250 listed glyphs make blocks of 100, 100
    // and 50. Entries are collected first because their count stands before them, and a block left
    // without entries is not written.
    for (; it != UsedGlyphs.end() && n < 100; ++it) {
      // A glyph that stands for no character of its own is not listed.
      if (it->second.empty()) continue;
      std::string to;
      // The characters of a ligature are joined: f and i give 00660069.
      for (char32_t c : it->second) to += UTF16Hex(c);
      block += "<" + Hex4(it->first) + "> <" + to + ">\n";
      ++n;
    }
    if (n > 0) text += std::to_string(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  std::unique_ptr<TznPDIndirectRef> mapRef;
  CreateIndirectStream(base, MemoryDataStream(text), nullptr, false, &mapRef);

  TznPDDictionary* type0 = Reserved ? Reserved : CreateIndirectDictionary(base, nullptr);
  type0->Add("Type", TznPDName::Create("Font"));
  type0->Add("Subtype", TznPDName::Create("Type0"));
  if (!ResourceName.empty()) type0->Add("Name", TznPDName::Create(ResourceName));
  type0->Add("BaseFont", TznPDName::Create(BaseFont));
  type0->Add("Encoding", TznPDName::Create("Identity-H"));
  auto descendants = TznPDArray::Create(&base);
  descendants->Add(std::move(cidRef));
  type0->Add("DescendantFonts", std::move(descendants));
  type0->Add("ToUnicode", std::move(mapRef));
  Dictionary = type0;
}

std::unique_ptr<TznPDFont> CreateOutputFont(TznPDDocument* Document, const TznFont& Font, TznPDElement* Owner,
                                            const std::u16string& Text) {
  // Made first because it serves both as the preferred result and as the fallback when the
  // composite font cannot be made, even though it cannot carry the whole text then.
  auto simple = TznPD8bitFont::CreateFromFont(Document, Font, Owner);
  if (simple->CanEncode(Text)) return simple;
  // Text the one-byte encoding cannot carry goes through glyph indices.
  if (auto composite = TznPDCIDFont::CreateFromFont(Document, Font, Owner)) return composite;
  return simple;
}

}  // namespace toolkit
