#include "engine/fonts/CorvaneFontLoader.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/CorvaneContentKey.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "engine/fonts/CorvaneStandardFonts.h"
#include "engine/fonts/FontLimits.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "engine/fonts/CorvaneType3Rasterizer.h"
#include "resources/CorvaneResources.h"
#include "resources/CorvaneToolkitFontData.h"
#include "resources/CorvaneWriterFontData.h"

namespace engine {

namespace {

// Type0 fonts name one descendant; a descendant that is itself a Type0 font
// is not followed, so a font pointing at itself cannot recurse.
constexpr int32_t kMaxFontNesting = 1;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int32_t RoundToInt(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::nearbyint(v);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

const TPDFNumeric* AsNumber(const TPDFObject* o) { return dynamic_cast<const TPDFNumeric*>(o); }
const TPDFName* AsName(const TPDFObject* o) { return dynamic_cast<const TPDFName*>(o); }

// Ascent, Descent and CapHeight: a magnitude of at most 1 is a fraction of
// the em.
double MetricValue(double v) {
  const int32_t r = RoundToInt(v);
  if (std::abs(r) <= 1) return v * 1000;
  return r;
}

int32_t EncodingKindOf(std::string_view name, bool& known) {
  known = true;
  if (name == "StandardEncoding") return kStandardEncoding;
  if (name == "MacRomanEncoding") return kMacRomanEncoding;
  if (name == "WinAnsiEncoding") return kWinAnsiEncoding;
  if (name == "PDFDocEncoding") return kPDFDocEncoding;
  if (name == "MacExpertEncoding") return kMacExpertEncoding;
  known = false;
  return kStandardEncoding;
}

void TextsOfNames(const TGlyphNames& names, TGlyphTexts& texts);

// The working state of one LoadFont call.
struct LoadState {
  TGlyphNames Names;
  std::array<double, 256> Widths{};
  int32_t EncodingKind = kStandardEncoding;
  std::string EncodingName;
  TPDFArray* Differences = nullptr;
  TPDFArray* SetAsideDifferences = nullptr;
  std::string FontName = "Arial";
  std::shared_ptr<TPDFFontRasterizer> Producer;
  TFontProgramKind Program = TFontProgramKind::None;
  std::optional<plat::TFont> Substitute;
  int32_t StandardIndex = 0;
  uint32_t Flags = 0;
  double Ascent = 0, Descent = 0, CapHeight = 0;
  std::array<int32_t, 4> FontBBox{};
  std::unique_ptr<TCorvaneStringList> CIDWidths;
  std::string GlyphMap;
  std::string Ordering;
  bool OneByte = false;
  std::vector<TCorvaneCMapRange> CodeSpace;
  std::string UseCMap;  // predefined CMap an embedded encoding CMap builds on
  std::string EmbeddedCMapName;  // the /CMapName an embedded encoding CMap gives itself
  int32_t WMode = -1;   // an embedded encoding CMap's /WMode (-1: unstated)
  std::unique_ptr<TPredefinedCMapFile> EmbeddedCMap;  // its code-to-CID map
  double DefaultOriginY = 880, DefaultAdvanceY = -1000;  // DW2
  std::unordered_map<uint32_t, TPDFFontCollectionData::TVerticalMetrics> VerticalMetrics;  // W2
  bool KeyedByCode = false;
};

class Loader {
 public:
  Loader(TPDFFontCollection& c) : c_(c) {}

  TPDFObject* R(TPDFObject* o) const { return c_.Resolve(o); }
  TPDFObject* Get(TPDFDictionary* d, std::string_view key) const {
    return d ? R(d->GetValue(key, false)) : nullptr;
  }
  TPDFDictionary* GetDict(TPDFDictionary* d, std::string_view key) const {
    return dynamic_cast<TPDFDictionary*>(Get(d, key));
  }
  TPDFArray* GetArray(TPDFDictionary* d, std::string_view key) const {
    return dynamic_cast<TPDFArray*>(Get(d, key));
  }
  TPDFStream* GetStream(TPDFDictionary* d, std::string_view key) const {
    return dynamic_cast<TPDFStream*>(Get(d, key));
  }
  std::string GetName(TPDFDictionary* d, std::string_view key) const {
    const TPDFName* n = AsName(Get(d, key));
    return n ? n->Value() : std::string();
  }
  bool GetNumber(TPDFDictionary* d, std::string_view key, double& v) const {
    const TPDFNumeric* n = AsNumber(Get(d, key));
    if (n) v = n->Value();
    return n != nullptr;
  }
  // Four numbers as left, top, right, bottom (items 0, 3, 2, 1).
  bool ReadBBox(TPDFDictionary* d, std::array<int32_t, 4>& box) const {
    TPDFArray* a = GetArray(d, "FontBBox");
    if (!a || a->Count() != 4) return false;
    double v[4];
    for (int32_t i = 0; i < 4; ++i) {
      const TPDFNumeric* n = AsNumber(R(a->ItemAt(i)));
      if (!n) return false;
      v[i] = n->Value();
    }
    box = {RoundToInt(v[0]), RoundToInt(v[3]), RoundToInt(v[2]), RoundToInt(v[1])};
    return true;
  }

  // The program the collection's program cache keeps under the key Key()
  // gives, else the one Make parses (returning it and roughly the bytes it
  // holds), kept there for the documents after this one. Without a cache
  // every call parses. Programs found this way are shared between
  // documents: nothing of one document may stay in them.
  // While an embedded file is read (LoadEmbeddedProgram), the program is
  // also kept under the key of the file as stored (storedKey_), with what
  // its bytes were read as (storedKind_); a program found so before is
  // taken as it is (storedHit_), without the file being inflated.
  template <class TKey, class TMake>
  TFontProgramCache::TProgram Program(TKey Key, TMake Make) {
    if (storedHit_) return *storedHit_;
    TFontProgramCache* cache = c_.Programs;
    std::string key;
    if (cache) {
      key = Key();
      if (const TFontProgramCache::TProgram* kept = cache->Find(key)) {
        if (kept->Read == storedKind_) cache->AddKey(key, storedKey_);
        return *kept;
      }
    }
    auto [program, bytes] = Make();
    CountFontProgramParsed();
    program.Read = storedKind_;
    if (cache) {
      cache->Add(key, program, bytes);
      cache->AddKey(key, storedKey_);
    }
    return program;
  }

  // A key of a font file as stored (its dictionary, filters included,
  // followed through references, and its stored bytes), read as Kind says:
  // the program cache finds by it a program met before without the file
  // being inflated and digested again. Empty without a cache.
  std::string StoredKey(std::string_view Kind, TPDFStream* File) {
    if (!c_.Programs || !File || File->Data.empty()) return std::string();
    try {
      TContentKey key([this](TPDFIndRef* Ref) { return R(Ref); });
      key.Add(File);
      const std::string digest = key.Finish();
      return digest.empty() ? digest : "stored " + std::string(Kind) + "\n" + digest;
    } catch (const std::exception&) {
      return std::string();
    }
  }
  static std::string Decoded(TPDFStream* File) {
    CountFontFileDecoded();
    return File->DecodedData();
  }

  // What a parsed Type 1 or CFF program of Data bytes holds, roughly: its
  // parts and charstrings, and the glyph programs and outlines built later.
  static size_t DecoderBytes(size_t Data) { return 3 * Data + (size_t{64} << 10); }

  // Names from the program's built-in encoding.
  void TakeBuiltInEncoding(LoadState& s) {
    if (auto* d = dynamic_cast<TPDFType1Decoder*>(s.Producer.get())) d->GetEncoding(s.Names);
  }

  void LoadFontFile(LoadState& s, TPDFStream* file, const std::string& data) {
    s.Program = TFontProgramKind::Type1;
    auto length = [&](const char* key) -> int64_t {
      const TPDFNumeric* n = AsNumber(Get(file->Dictionary(), key));
      return n ? n->AsInteger() : 0;
    };
    const int64_t l1 = length("Length1"), l2 = length("Length2"), l3 = length("Length3");
    // Without the lengths that split it, the program is read as a whole
    // file: PFB segments, or clear text up to "eexec".
    if (l1 <= 0 || l2 <= 0) return LoadType1File(s, data);
    s.Producer = Program(
                     [&] {
                       return TFontProgramCache::ContentKey(
                           "Type1 " + std::to_string(l1) + " " + std::to_string(l2) + " " + std::to_string(l3), data);
                     },
                     [&] {
                       auto d = std::make_shared<TPDFType1Decoder>();
                       d->LoadFontFileParts(data, l1, l2, l3);
                       d->ParseClearText();
                       d->ParsePrivate();
                       return std::pair{TFontProgramCache::TProgram{d, {}}, DecoderBytes(data.size())};
                     })
                     .Producer;
    if (s.EncodingName.empty() || (s.Flags & 4)) TakeBuiltInEncoding(s);
  }

  // A CFF program, bare or in sfnt bytes; the Type 1 family takes the
  // program's built-in encoding when the font names none.
  void LoadCFF(LoadState& s, const std::string& bytes, bool sfnt, bool builtInEncoding) {
    s.Program = sfnt ? TFontProgramKind::OpenType : TFontProgramKind::CFF;
    s.Producer = CFFProgram(bytes);
    if (builtInEncoding && s.EncodingName.empty()) TakeBuiltInEncoding(s);
  }

  // A whole Type 1 font file: PFB segments, PFA or a raw file.
  void LoadType1File(LoadState& s, const std::string& bytes) {
    s.Program = TFontProgramKind::Type1;
    s.Producer = Program([&] { return TFontProgramCache::ContentKey("PFB", bytes); },
                         [&] {
                           auto d = std::make_shared<TPDFType1Decoder>();
                           d->LoadType1File(bytes);
                           d->ParseClearText();
                           d->ParsePrivate();
                           return std::pair{TFontProgramCache::TProgram{d, {}}, DecoderBytes(bytes.size())};
                         })
                     .Producer;
    if (s.EncodingName.empty() || (s.Flags & 4)) TakeBuiltInEncoding(s);
  }

  // An sfnt with TrueType outlines (or, found to hold a CFF table, with CFF
  // outlines). A symbolic font finds its glyphs by code.
  void LoadTrueType(LoadState& s, const std::string& bytes) {
    // The symbolic flag decides how the producer finds glyphs: part of
    // the key.
    const bool symbolic = (s.Flags & 4) != 0;
    s.Producer = Program([&] { return TFontProgramCache::ContentKey(symbolic ? "sfnt symbolic" : "sfnt", bytes); },
                         [&] {
                           auto producer = std::make_shared<TPDFTrueTypeRasterizer2>();
                           producer->Parser.LoadFromString(bytes);
                           if (producer->Parser.FindTable("CFF ") >= 0) {
                             auto d = std::make_shared<TPDFType1Decoder>();
                             d->LoadCFFData(bytes);
                             return std::pair{TFontProgramCache::TProgram{d, {}}, DecoderBytes(bytes.size())};
                           }
                           producer->SetSymbolic(static_cast<int32_t>(s.Flags));
                           const size_t held = TrueTypeBytes(*producer);
                           return std::pair{TFontProgramCache::TProgram{producer, {}}, held};
                         })
                     .Producer;
    auto* producer = dynamic_cast<TPDFTrueTypeRasterizer2*>(s.Producer.get());
    if (!producer) {
      s.Program = TFontProgramKind::OpenType;
      return;
    }
    s.Program = TFontProgramKind::TrueType;
    if (producer->Symbolic) {
      for (int c = 0; c < 256; ++c) s.Names[c] = "CID:" + std::to_string(c);
      s.KeyedByCode = true;
      s.SetAsideDifferences = s.Differences;
      s.Differences = nullptr;
    }
  }

  // The embedded program of a font descriptor, taken by what its bytes are
  // (an sfnt with glyf or CFF outlines, a bare CFF font, a Type 1 file),
  // whichever of FontFile, FontFile2 and FontFile3 holds it: files file a
  // TrueType program as FontFile3 /OpenType, or CFF under FontFile2. The key
  // the font's subtype expects is read first; bytes that say nothing of
  // themselves are read as that key's program. False when the descriptor
  // holds no program bytes.
  bool LoadEmbeddedProgram(LoadState& s, TPDFDictionary* fd, bool trueTypeFamily) {
    static constexpr const char* kType1Order[] = {"FontFile3", "FontFile", "FontFile2"};
    static constexpr const char* kTrueTypeOrder[] = {"FontFile2", "FontFile3", "FontFile"};
    TPDFStream* file = nullptr;
    std::string key, bytes, stored;
    std::optional<TFontProgramCache::TProgram> hit;
    // How the bytes are read depends on the key, the family and the
    // symbolic flag: all part of the stored key.
    const std::string how = std::string(trueTypeFamily ? " truetype" : " type1") + ((s.Flags & 4) ? " symbolic" : "");
    for (const char* k : trueTypeFamily ? kTrueTypeOrder : kType1Order) {
      TPDFStream* candidate = GetStream(fd, k);
      if (!candidate) continue;
      std::string storedKey = StoredKey(k + how, candidate);
      if (!storedKey.empty()) {
        const TFontProgramCache::TProgram* kept = c_.Programs->Find(storedKey);
        if (kept && kept->Read != TFontProgramBytes::Unknown) {
          hit = *kept;
          file = candidate, key = k, stored = std::move(storedKey);
          break;
        }
      }
      std::string data = Decoded(candidate);
      if (data.empty()) continue;
      file = candidate, key = k, bytes = std::move(data), stored = std::move(storedKey);
      break;
    }
    if (!file) return false;
    TFontProgramBytes kind = hit ? hit->Read : SniffFontProgram(bytes);
    if (kind == TFontProgramBytes::Unknown) {
      if (key == "FontFile")
        kind = TFontProgramBytes::Type1;
      else if (key == "FontFile2" || GetName(file->Dictionary(), "Subtype") == "OpenType")
        kind = TFontProgramBytes::SfntGlyf;
      else
        kind = TFontProgramBytes::BareCFF;
    }
    storedKey_ = std::move(stored);
    storedKind_ = kind;
    storedHit_ = hit ? &*hit : nullptr;
    struct Reset {
      Loader& l;
      ~Reset() {
        l.storedKey_.clear();
        l.storedKind_ = TFontProgramBytes::Unknown;
        l.storedHit_ = nullptr;
      }
    } reset{*this};
    switch (kind) {
      case TFontProgramBytes::Type1:
        if (key == "FontFile")
          LoadFontFile(s, file, bytes);
        else
          LoadType1File(s, bytes);
        break;
      case TFontProgramBytes::BareCFF:
      case TFontProgramBytes::SfntCFF:
        // CFF in a TrueType font keeps the names of the font's encoding.
        LoadCFF(s, bytes, kind == TFontProgramBytes::SfntCFF, !trueTypeFamily);
        break;
      default:
        LoadTrueType(s, bytes);
        break;
    }
    return true;
  }

  // A bare CFF program, or CFF outlines in sfnt bytes (embedded or
  // installed), drawn by the Type 1 and CFF producer.
  std::shared_ptr<TPDFFontRasterizer> CFFProgram(const std::string& bytes) {
    return Program([&] { return TFontProgramCache::ContentKey("CFF", bytes); },
                   [&] {
                     auto d = std::make_shared<TPDFType1Decoder>();
                     d->LoadCFFData(bytes);
                     return std::pair{TFontProgramCache::TProgram{d, {}}, DecoderBytes(bytes.size())};
                   })
        .Producer;
  }

  // DW2 and W2 of a CIDFont (ISO 32000-1, 9.7.4.3): [vy w1] by default,
  // and per CID "c [w1 vx vy ...]" or "first last w1 vx vy". Ranges stop at
  // the end of the CID space and the list at the cap of the width list.
  void ReadVerticalMetrics(LoadState& s, TPDFDictionary* d) {
    if (TPDFArray* dw2 = GetArray(d, "DW2"); dw2 && dw2->Count() >= 2) {
      const TPDFNumeric* vy = AsNumber(R(dw2->ItemAt(0)));
      const TPDFNumeric* w1 = AsNumber(R(dw2->ItemAt(1)));
      if (vy && w1 && std::isfinite(vy->Value()) && std::isfinite(w1->Value())) {
        s.DefaultOriginY = vy->Value();
        s.DefaultAdvanceY = w1->Value();
      }
    }
    TPDFArray* w2 = GetArray(d, "W2");
    if (!w2) return;
    auto number = [&](TPDFArray* a, int32_t i, double& v) {
      const TPDFNumeric* n = i < a->Count() ? AsNumber(R(a->ItemAt(i))) : nullptr;
      if (!n || !std::isfinite(n->Value())) return false;
      v = n->Value();
      return true;
    };
    auto add = [&](int64_t cid, double w1, double vx, double vy) {
      if (cid < 0 || cid > 0xFFFF || s.VerticalMetrics.size() >= static_cast<size_t>(kMaxCIDWidthItems)) return;
      s.VerticalMetrics.emplace(static_cast<uint32_t>(cid), TPDFFontCollectionData::TVerticalMetrics{w1, vx, vy});
    };
    const int32_t count = w2->Count();
    for (int32_t a = 0; a + 1 < count;) {
      double first = 0;
      if (!number(w2, a, first) || first < 0) break;
      const int64_t c = static_cast<int64_t>(std::min(first, 65536.0));
      if (auto* arr = dynamic_cast<TPDFArray*>(R(w2->ItemAt(a + 1)))) {
        double w1, vx, vy;
        for (int32_t k = 0; k + 2 < arr->Count(); k += 3)
          if (number(arr, k, w1) && number(arr, k + 1, vx) && number(arr, k + 2, vy)) add(c + k / 3, w1, vx, vy);
        a += 2;
        continue;
      }
      double last, w1, vx, vy;
      if (!number(w2, a + 1, last) || !number(w2, a + 2, w1) || !number(w2, a + 3, vx) || !number(w2, a + 4, vy))
        break;
      const int64_t end = last < 0 ? -1 : static_cast<int64_t>(std::min(last, 65535.0));
      for (int64_t cid = c; cid <= end; ++cid) {
        if (s.VerticalMetrics.size() >= static_cast<size_t>(kMaxCIDWidthItems)) break;
        add(cid, w1, vx, vy);
      }
      a += 5;
    }
  }

  void CJKByParentEncoding(LoadState& s, TPDFDictionary* parent) {
    if (!parent) return;
    const std::string enc = GetName(parent, "Encoding");
    TCJKLanguage language = TCJKLanguage::SimplifiedChinese;
    if (enc == "90ms-RKSJ-H") {
      s.GlyphMap = BuildRKSJUnicodeTable();
      language = TCJKLanguage::Japanese;
    } else if (enc == "GBK-EUC-H" || enc == "UniGB-UCS2-H") {
      s.GlyphMap = enc == "GBK-EUC-H" ? BuildGBKUnicodeTable() : std::string();
    } else if (enc == "UniCNS-UCS2-H") {
      s.GlyphMap.clear();
      language = TCJKLanguage::TraditionalChinese;
    } else if (const TPredefinedCMapFile* file = IsBuiltInCMapName(enc) ? nullptr : FindPredefinedCMapFile(enc)) {
      // Any other predefined CMap: glyphs are found by the Unicode values of
      // its CIDs, in a font of the CMap's collection.
      s.GlyphMap.clear();
      if (StartsWith(file->Collection, "Adobe-Japan"))
        language = TCJKLanguage::Japanese;
      else if (StartsWith(file->Collection, "Adobe-Korea"))
        language = TCJKLanguage::Korean;
      else if (StartsWith(file->Collection, "Adobe-CNS"))
        language = TCJKLanguage::TraditionalChinese;
    } else {
      return;
    }
    auto producer = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
    ChooseCJKFont(producer->Font(), language, IsSerifCJKFont(s.FontName, s.Flags));
    ApplyCJKStyle(producer->Font(), s.FontName);
    SetSubstitute(s, std::move(producer));
  }

  void JapaneseSubstitute(LoadState& s) {
    auto producer = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
    ChooseJapaneseFont(producer->Font(), IsSerifCJKFont(s.FontName, s.Flags));
    ApplyCJKStyle(producer->Font(), s.FontName);
    SetSubstitute(s, std::move(producer));
  }

  void SetSubstitute(LoadState& s, std::unique_ptr<TPDFSimpleTrueTypeRasterizer> producer) {
    s.Substitute = producer->Font();
    s.Program = TFontProgramKind::Substitute;
    s.Producer = std::move(producer);
  }

  // An installed font standing in for a font without a usable program.
  // False when it had CFF outlines (the names and widths are then left).
  bool InstalledSubstitute(LoadState& s) {
    plat::TFont font;
    MapBaseFontToSystemFont(font, s.FontName, s.Flags);
    const TFontProgramCache::TProgram program = Program(
        [&] {
          return "installed\n" + font.Name + "\n" + std::to_string(font.Style & (plat::fsBold | plat::fsItalic)) +
                 "\n" + std::to_string(font.Charset);
        },
        [&] {
          auto producer = std::make_shared<TPDFTrueTypeRasterizer2>();
          producer->Font() = font;
          producer->LoadSystemFontData();
          TFontProgramCache::TProgram made{producer, producer->Font()};
          if (!producer->HasCFF)
            return std::pair{made, TrueTypeBytes(*producer)};
          const std::string data = std::move(producer->FontData);
          auto d = std::make_shared<TPDFType1Decoder>();
          d->LoadCFFData(data);
          made.Producer = d;
          return std::pair{made, DecoderBytes(data.size())};
        });
    s.Substitute = program.Font;
    s.Program = TFontProgramKind::Substitute;
    s.Producer = program.Producer;
    return dynamic_cast<TPDFTrueTypeRasterizer2*>(s.Producer.get()) != nullptr;
  }

  // What a TrueType producer holds, roughly: the font's bytes, its decoded
  // glyphs and the outlines built from them.
  static size_t TrueTypeBytes(const TPDFTrueTypeRasterizer2& Producer) {
    return 2 * Producer.Parser.DataSize() + 512 * static_cast<size_t>(std::max(Producer.Parser.NumGlyphs, 0)) +
           (size_t{64} << 10);
  }

  void Type1Family(LoadState& s, TPDFDictionary* d, TPDFDictionary* fd, TPDFDictionary* parent) {
    if (fd) {
      double v = 0;
      if (GetNumber(fd, "Ascent", v)) s.Ascent = MetricValue(v);
      if (GetNumber(fd, "Descent", v)) s.Descent = MetricValue(v);
      ReadBBox(fd, s.FontBBox);
      if (GetNumber(fd, "Flags", v)) s.Flags = static_cast<uint32_t>(RoundToInt(v));
      LoadEmbeddedProgram(s, fd, false);
      if (!c_.ProduceGlyphs) return;
      if (!s.Producer && StartsWith(s.FontName, "HeiseiKakuGo-W5")) JapaneseSubstitute(s);
      if (!s.Producer) CJKByParentEncoding(s, parent);
      return;
    }
    s.StandardIndex = StandardFontRow(s.FontName);
    if (s.StandardIndex < 1 || s.StandardIndex > 14) return;
    const TStandardFontInfo& row = StandardFontInfo(s.StandardIndex);
    s.Ascent = row.Ascent;
    s.Descent = row.Descent;
    if (s.StandardIndex == 13) {
      s.EncodingKind = kSymbolEncoding;
      BuildSymbolUnicodeNames(s.Names);
    }
    if (!c_.ProduceGlyphs) return;
    if (s.StandardIndex == 14) {
      // Without a named encoding the font's own built-in encoding applies
      // (Differences still go on top of it).
      if (s.EncodingName.empty())
        for (int c = 0; c < 256; ++c) s.Names[c] = *kZapfDingbatsEncoding[c] ? kZapfDingbatsEncoding[c] : ".notdef";
      s.FontName = "QMRDingbats";
      s.Producer = Program([] { return std::string("built-in dingbats"); },
                           [] {
                             auto producer = std::make_shared<TPDFTrueTypeRasterizer2>();
                             producer->Parser.LoadFromString(BuiltInDingbatsFontData());
                             const size_t bytes = TrueTypeBytes(*producer);
                             return std::pair{TFontProgramCache::TProgram{producer, {}}, bytes};
                           })
                       .Producer;
      s.Program = TFontProgramKind::Substitute;
      return;
    }
    s.FontName = row.Substitute;
    InstalledSubstitute(s);
    (void)d;
  }

  void TrueTypeFamily(LoadState& s, TPDFDictionary* fd, TPDFDictionary* parent) {
    if (!fd) return;
    double v = 0;
    if (GetNumber(fd, "Ascent", v)) s.Ascent = MetricValue(v);
    if (GetNumber(fd, "Descent", v)) s.Descent = MetricValue(v);
    if (GetNumber(fd, "CapHeight", v)) s.CapHeight = MetricValue(v);
    if (s.Ascent < s.Descent) {
      s.Ascent = s.CapHeight - s.Ascent;
      s.Descent = -s.Descent;
    }
    if (GetNumber(fd, "Flags", v)) s.Flags = static_cast<uint32_t>(RoundToInt(v));
    if (LoadEmbeddedProgram(s, fd, true)) return;
    if (c_.ProduceGlyphs) CJKByParentEncoding(s, parent);
  }

  void ReadSimpleWidths(LoadState& s, TPDFDictionary* d) {
    double first = 0, last = 0;
    if (!GetNumber(d, "FirstChar", first)) return;
    if (!GetNumber(d, "LastChar", last)) return;
    TPDFArray* widths = GetArray(d, "Widths");
    if (!widths) return;
    const int64_t firstChar = RoundToInt(first);
    const int64_t lastChar = std::min<int64_t>(RoundToInt(last), 255);
    for (int64_t i = 0; i < widths->Count() && firstChar + i <= lastChar; ++i) {
      const int64_t code = firstChar + i;
      if (code < 0) continue;
      const TPDFNumeric* n = AsNumber(R(widths->ItemAt(static_cast<int32_t>(i))));
      s.Widths[code] = n ? n->Value() : 0;
    }
  }

  void Load(TPDFObject* font, TPDFDictionary* parent, int32_t depth);

  // The record's Unicode texts: the ToUnicode CMap over the glyph names'
  // texts when there is one. A composite font's strings are cut by its
  // encoding alone, so the CMap's code space does not touch OneByteCodes.
  void ApplyToUnicode(const LoadState& s, TPDFDictionary* d, TPDFFontCollectionData& rec) const {
    TPDFStream* stream = GetStream(d, "ToUnicode");
    const std::string text = stream ? stream->DecodedData() : std::string();
    if (!text.empty()) {
      bool oneByte = false;
      ParseToUnicode(text, oneByte, rec.ToUnicodeRanges);
      if (!rec.IsComposite) rec.OneByteCodes = oneByte;
      TextsOfNames(s.Names, rec.UnicodeTexts);
      ApplyRangesToUnicode(rec.ToUnicodeRanges, rec.UnicodeTexts);
      return;
    }
    if (s.SetAsideDifferences) {
      // Symbolic TrueType: the record keeps its code keys; the texts come
      // from the encoding with the Differences applied.
      TGlyphNames names;
      BuildEncodingGlyphNames(s.EncodingKind, names);
      ApplyDifferences(names, s.SetAsideDifferences, c_.OnFindObject);
      GlyphNamesToUnicodeTexts(names, rec.UnicodeTexts);
      return;
    }
    TextsOfNames(s.Names, rec.UnicodeTexts);
  }

 private:
  TPDFFontCollection& c_;
  std::string storedKey_;
  TFontProgramBytes storedKind_ = TFontProgramBytes::Unknown;
  const TFontProgramCache::TProgram* storedHit_ = nullptr;
};

// Unicode texts of glyph keys: glyph names through the glyph list, and the
// "U+XXXX" keys of the standard Symbol font as the character they name.
void TextsOfNames(const TGlyphNames& names, TGlyphTexts& texts) {
  GlyphNamesToUnicodeTexts(names, texts);
  for (int c = 0; c < 256; ++c) {
    const std::string& n = names[c];
    if (n.size() == 6 && StartsWith(n, "U+") && n.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string::npos)
      texts[c] = std::u16string(1, static_cast<char16_t>(std::stoul(n.substr(2), nullptr, 16)));
  }
}

// Runs a width source, which works in whole units, over a record's widths.
template <class TSource>
void WholeWidths(std::array<double, 256>& widths, TSource source) {
  TGlyphWidths w{};
  for (int c = 0; c < 256; ++c) w[c] = RoundToInt(widths[c]);
  source(w);
  for (int c = 0; c < 256; ++c) widths[c] = w[c];
}

// A symbol face with CFF outlines finds its glyphs by name: the Symbol
// font's "U+" keys become the glyph names they stand for.
void SymbolKeysToGlyphNames(TGlyphNames& names) {
  for (std::string& n : names) {
    if (!StartsWith(n, "U+") || n.size() != 6) continue;
    const uint32_t u = static_cast<uint32_t>(std::stoul(n.substr(2), nullptr, 16));
    for (const TSymbolGlyph& g : SymbolGlyphs())
      if (g.Unicode == u) {
        n = g.Name;
        break;
      }
  }
}

// ZapfDingbats widths by glyph name, from the built-in encoding's table;
// names the font lacks keep their width.
void DingbatsWidths(const TGlyphNames& names, std::array<double, 256>& widths) {
  for (int c = 0; c < 256; ++c) {
    if (names[c].empty() || names[c] == ".notdef") continue;
    for (int code = 32; code <= 254; ++code)
      if (names[c] == kZapfDingbatsEncoding[code]) {
        widths[c] = kZapfDingbatsWidths[code - 32];
        break;
      }
  }
}

// A standard font's widths by glyph name; the Symbol font's "U+" keys are
// looked up by the glyphs they stand for.
void StandardWidths(int32_t index, const TGlyphNames& names, std::array<double, 256>& widths) {
  if (index == 14) {
    DingbatsWidths(names, widths);
    return;
  }
  TGlyphNames lookup = names;
  if (index == 13) {
    for (int c = 0; c < 256; ++c) {
      const std::string& n = names[c];
      if (!StartsWith(n, "U+") || n.size() != 6) continue;
      const uint32_t u = static_cast<uint32_t>(std::stoul(n.substr(2), nullptr, 16));
      for (const TSymbolGlyph& g : SymbolGlyphs())
        if (g.Unicode == u) {
          lookup[c] = g.Name;
          break;
        }
    }
  }
  WholeWidths(widths, [&](TGlyphWidths& w) { StandardFontWidths(index, lookup, w); });
}

void Loader::Load(TPDFObject* font, TPDFDictionary* parent, int32_t depth) {
  LoadState s;
  BuildEncodingGlyphNames(kStandardEncoding, s.Names);
  TPDFObject* resolved = R(font);
  auto* d = dynamic_cast<TPDFDictionary*>(resolved);
  std::string subtype;
  if (d) {
    TPDFDictionary* fd = GetDict(d, "FontDescriptor");
    double missing = 750;
    if (fd) GetNumber(fd, "MissingWidth", missing);
    s.Widths.fill(missing);
    if (const TPDFName* base = AsName(Get(d, "BaseFont"))) s.FontName = base->Value();

    TPDFObject* enc = Get(d, "Encoding");
    if (const TPDFName* n = AsName(enc)) {
      s.EncodingName = n->Value();
      bool known = false;
      s.EncodingKind = EncodingKindOf(s.EncodingName, known);
    } else if (auto* encStream = dynamic_cast<TPDFStream*>(enc)) {
      const std::string text = encStream->DecodedData();
      TPDFCMap unused;
      ParseToUnicode(text, s.OneByte, unused);
      s.CodeSpace = ParseCodeSpaceRanges(text);
      s.WMode = CMapTextWMode(text);
      // Its CID ranges map the codes (ISO 32000-1, 9.7.5); without any the
      // codes are the CIDs, as under Identity-H.
      if (text.find("begincidrange") != std::string::npos || text.find("begincidchar") != std::string::npos) {
        s.EmbeddedCMap = std::make_unique<TPredefinedCMapFile>();
        s.EmbeddedCMap->Parse(text, 0);
      }
      if (const TPDFName* name = AsName(Get(encStream->Dictionary(), "CMapName")))
        s.EmbeddedCMapName = name->Value();
      else
        s.EmbeddedCMapName = CMapTextName(text);
      // An embedded CMap without code spaces of its own builds on a
      // predefined one ("/Identity-H usecmap").
      const size_t use = text.find("usecmap");
      if (s.CodeSpace.empty() && use != std::string::npos) {
        const size_t slash = text.rfind('/', use);
        if (slash != std::string::npos) {
          std::string name = text.substr(slash + 1, use - slash - 1);
          while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\r')) name.pop_back();
          s.UseCMap = name;
        }
      }
    } else if (auto* encDict = dynamic_cast<TPDFDictionary*>(enc)) {
      if (const TPDFName* b = AsName(Get(encDict, "BaseEncoding"))) {
        s.EncodingName = b->Value();
        bool known = false;
        s.EncodingKind = EncodingKindOf(s.EncodingName, known);
      }
      s.Differences = GetArray(encDict, "Differences");
    }
    BuildEncodingGlyphNames(s.EncodingKind, s.Names);
    ReadBBox(d, s.FontBBox);

    subtype = GetName(d, "Subtype");
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
      Type1Family(s, d, fd, parent);
    } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
      TrueTypeFamily(s, fd, parent);
    } else if (subtype == "Type3") {
      s.Program = TFontProgramKind::Type3;
      if (c_.ProduceGlyphs) {
        auto producer = std::make_unique<TPDFType3Rasterizer>();
        producer->OnFindObject = c_.OnFindObject;
        producer->OnLoadInlineImage = c_.OnLoadType3InlineImage;
        producer->LoadFromFontDict(d);
        s.Producer = std::move(producer);
      }
    } else if (subtype == "Type0" && depth < kMaxFontNesting) {
      const size_t before = c_.Entries.size();
      TPDFArray* descendants = GetArray(d, "DescendantFonts");
      TPDFDictionary* descendant =
          descendants && descendants->Count() > 0 ? dynamic_cast<TPDFDictionary*>(R(descendants->ItemAt(0))) : nullptr;
      if (descendant && GetName(descendant, "Subtype") != "Type0") {
        // The first element, even when the array holds more than one.
        Load(descendants->ItemAt(0), d, depth + 1);
      } else {
        // No usable descendant: an installed font by the base font name.
        LoadState fallback;
        fallback.FontName = s.FontName;
        if (c_.ProduceGlyphs) InstalledSubstitute(fallback);
        auto rec = std::make_unique<TPDFFontCollectionData>();
        rec->Widths.fill(1000);
        rec->FontName = fallback.FontName;
        rec->Rasterizer = std::move(fallback.Producer);
        rec->ProgramKind = fallback.Program;
        rec->SubstituteFont = fallback.Substitute;
        rec->CIDWidths = std::make_unique<TCorvaneStringList>();
        rec->CIDWidths->AddObject("Default", CIDWidthSlot(1000));
        c_.Entries.push_back(std::move(rec));
      }
      if (c_.Entries.size() > before) {
        TPDFFontCollectionData& rec = *c_.Entries.back();
        rec.IsComposite = true;
        rec.CMapName = s.EncodingName.empty() ? s.UseCMap : s.EncodingName;
        // An embedded Unicode CMap ("UniJIS-UCS2-H" written out) is known by
        // its name: its codes are the text.
        if (rec.CMapName.empty() && UnicodeCMapForm(s.EmbeddedCMapName) != TUnicodeCMapForm::None)
          rec.CMapName = s.EmbeddedCMapName;
        rec.OneByteCodes = s.OneByte;
        rec.CodeSpaceRanges = s.CodeSpace;
        if (rec.CodeSpaceRanges.empty() && !rec.OneByteCodes && !IsBuiltInCMapName(rec.CMapName)) {
          if ((rec.CMapFile = FindPredefinedCMapFile(rec.CMapName))) rec.CodeSpaceRanges = rec.CMapFile->CodeSpace;
          // A Unicode CMap cuts its strings by its form even without the
          // installed file.
          if (rec.CodeSpaceRanges.empty()) rec.CodeSpaceRanges = UnicodeCMapCodeSpace(UnicodeCMapForm(rec.CMapName));
        } else if (rec.CodeSpaceRanges.empty() && !rec.OneByteCodes &&
                   UnicodeCMapForm(rec.CMapName) != TUnicodeCMapForm::None &&
                   !StartsWith(rec.FontName, "HeiseiKakuGo-W5")) {
          // The built-in UCS-2 CMaps cut strings themselves; the CIDs their
          // codes select come from the installed file, as for any other
          // predefined CMap (not for the substitute whose built-in widths are
          // keyed by the codes).
          rec.CMapFile = FindPredefinedCMapFile(rec.CMapName);
        }
        if (s.EmbeddedCMap && !s.EmbeddedCMap->CIDRanges.empty()) {
          rec.EmbeddedCMap = std::move(s.EmbeddedCMap);
          rec.CMapFile = rec.EmbeddedCMap.get();
        }
        // The writing mode is the encoding CMap's: an embedded one states
        // it or takes it from the predefined CMap it builds on.
        rec.Vertical = s.WMode >= 0 ? s.WMode == 1 : PredefinedCMapIsVertical(rec.CMapName);
        s.KeyedByCode = true;
        ApplyToUnicode(s, d, rec);
      }
      return;
    }

    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
      if (TPDFDictionary* info = GetDict(d, "CIDSystemInfo")) {
        const auto* reg = dynamic_cast<const TPDFString*>(Get(info, "Registry"));
        const auto* ord = dynamic_cast<const TPDFString*>(Get(info, "Ordering"));
        const TPDFNumeric* sup = AsNumber(Get(info, "Supplement"));
        s.Ordering = (reg ? reg->Value() : "") + "-" + (ord ? ord->Value() : "") + "-" +
                     (sup ? std::to_string(sup->AsInteger()) : "");
      }
    }

    if (c_.ProduceGlyphs && !s.Producer && subtype != "Type0" && subtype != "Type3") {
      if (StartsWith(s.Ordering, "Adobe-Japan1-")) {
        // Every supplement of the Japanese collection extends the one before.
        s.GlyphMap = BuildJapan1UnicodeTable();
        JapaneseSubstitute(s);
      } else if (InstalledSubstitute(s)) {
        if (s.Differences) {
          ApplyDifferences(s.Names, s.Differences, c_.OnFindObject);
          s.Differences = nullptr;
        }
        auto* producer = static_cast<TPDFTrueTypeRasterizer2*>(s.Producer.get());
        WholeWidths(s.Widths, [&](TGlyphWidths& w) { producer->WidthsFromGlyphNames(s.Names, w); });
      }
    }

    if (s.Differences) ApplyDifferences(s.Names, s.Differences, c_.OnFindObject);
    if (s.StandardIndex > 0) StandardWidths(s.StandardIndex, s.Names, s.Widths);
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
      double dwValue = 1000;
      GetNumber(d, "DW", dwValue);
      const int32_t dw = RoundToInt(dwValue);
      TPDFArray* w = GetArray(d, "W");
      if (subtype == "CIDFontType0" && StartsWith(s.FontName, "HeiseiKakuGo-W5"))
        s.CIDWidths = ReadBuiltInCIDWidths(dw);
      else if (w)
        s.CIDWidths = ReadCIDWidths(c_, w, dw);
      else {
        s.CIDWidths = std::make_unique<TCorvaneStringList>();
        s.CIDWidths->AddObject("Default", CIDWidthSlot(dw));
      }
      if (subtype == "CIDFontType2")
        if (TPDFStream* map = GetStream(d, "CIDToGIDMap")) s.GlyphMap = map->DecodedData();
      ReadVerticalMetrics(s, d);
    } else {
      ReadSimpleWidths(s, d);
    }
  }

  auto rec = std::make_unique<TPDFFontCollectionData>();
  if (auto* ref = dynamic_cast<TPDFIndRef*>(font)) rec->ObjectNumber = static_cast<uint32_t>(ref->ObjectNumber);
  rec->Widths = s.Widths;
  rec->FontName = s.FontName;
  if (c_.ProduceGlyphs) rec->Rasterizer = std::move(s.Producer);
  rec->ProgramKind = s.Program;
  rec->SubstituteFont = s.Substitute;
  rec->GlyphNames = s.Names;
  if (s.StandardIndex == 13 && rec->Rasterizer && !dynamic_cast<TPDFTrueTypeRasterizer2*>(rec->Rasterizer.get()))
    SymbolKeysToGlyphNames(rec->GlyphNames);
  rec->CIDWidths = std::move(s.CIDWidths);
  rec->Ascent = s.Ascent;
  rec->Descent = s.Descent;
  rec->FontBBox = s.FontBBox;
  rec->GlyphMap = std::move(s.GlyphMap);
  rec->Ordering = s.Ordering;
  rec->DefaultOriginY = s.DefaultOriginY;
  rec->DefaultAdvanceY = s.DefaultAdvanceY;
  rec->VerticalMetrics = std::move(s.VerticalMetrics);
  TPDFFontCollectionData& r = *rec;
  c_.Entries.push_back(std::move(rec));
  if (d) ApplyToUnicode(s, d, r);
  else TextsOfNames(s.Names, r.UnicodeTexts);
}

}  // namespace

void TPDFFontCollection::LoadFont(TPDFObject* Font, TPDFDictionary* Parent) {
  Loader(*this).Load(Font, Parent, Parent ? 1 : 0);
}

std::unique_ptr<TCorvaneStringList> ReadCIDWidths(const TPDFFontCollection& Collection, TPDFArray* W, int32_t DW) {
  auto list = std::make_unique<TCorvaneStringList>();
  list->AddObject("Default", CIDWidthSlot(DW));
  if (!W) return list;
  const int32_t count = W->Count();
  int32_t a = 0;
  while (a < count - 1) {
    const TPDFNumeric* first = AsNumber(Collection.Resolve(W->ItemAt(a)));
    if (!first || first->Value() < 0) break;
    const int64_t c = RoundToInt(first->Value());
    TPDFObject* next = Collection.Resolve(W->ItemAt(a + 1));
    if (const TPDFNumeric* lastNum = AsNumber(next)) {
      const TPDFNumeric* w = a + 2 < count ? AsNumber(Collection.Resolve(W->ItemAt(a + 2))) : nullptr;
      if (!w) break;
      const int64_t cLast = RoundToInt(lastNum->Value());
      // A range names each CID once; one reaching past the CID space stops
      // at its end, so a hostile range cannot fill memory.
      for (int64_t cid = c; cid <= std::min<int64_t>(cLast, 0xFFFF) && list->Count() < kMaxCIDWidthItems; ++cid)
        list->AddObject("CID:" + std::to_string(cid), CIDWidthSlot(RoundToInt(w->Value())));
      a += 3;
    } else if (auto* arr = dynamic_cast<TPDFArray*>(next)) {
      for (int32_t k = 0; k < arr->Count() && list->Count() < kMaxCIDWidthItems; ++k)
        if (const TPDFNumeric* w = AsNumber(Collection.Resolve(arr->ItemAt(k))))
          list->AddObject("CID:" + std::to_string(c + k), CIDWidthSlot(RoundToInt(w->Value())));
      a += 2;
    } else {
      break;
    }
  }
  return list;
}

std::unique_ptr<TCorvaneStringList> ReadBuiltInCIDWidths(int32_t DW) {
  auto list = std::make_unique<TCorvaneStringList>();
  list->AddObject("Default", CIDWidthSlot(DW));
  static const std::string table = FlateDecompressText(FindResourceData(kResCIDWidths));
  for (size_t row = 0; row + 513 <= table.size(); row += 513) {
    const uint32_t high = static_cast<uint8_t>(table[row]);
    for (uint32_t low = 0; low < 256; ++low) {
      const uint32_t w = static_cast<uint8_t>(table[row + 1 + 2 * low]) << 8 |
                         static_cast<uint8_t>(table[row + 2 + 2 * low]);
      if (w != 0) list->AddObject("CID:" + std::to_string(high << 8 | low), CIDWidthSlot(static_cast<int32_t>(w)));
    }
  }
  return list;
}

}  // namespace engine
