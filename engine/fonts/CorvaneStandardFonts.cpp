#include "CorvaneStandardFonts.h"

#include <array>

#include "CorvaneGlyphNames.h"

namespace engine {
namespace {

// "Arial,BoldMT,Bold" is a bold name and stands in the Helvetica-Bold row.
const std::array<TStandardFontInfo, 14> kStandardFonts = {{
    {"Courier*CourierNew*CourierNewPSMT*CourierNewPS*", "CourierNew", 629, -157},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*CourierNewPS,Bold*"
     "CourierNewPS,BoldMT,Bold*",
     "CourierNew,Bold", 626, -142},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
     "CourierNewPS-BoldItalicMT*",
     "CourierNew,BoldItalic", 626, -142},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic", 629, -157},
    {"Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*", "Arial", 718, -207},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*Arial,BoldMT,Bold*",
     "Arial,Bold", 718, -207},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*"
     "Arial-BoldItalicMT*",
     "Arial,BoldItalic", 718, -207},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*Arial-ItalicMT*",
     "Arial,Italic", 718, -207},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*", "TimesNewRoman", 683, -217},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS-BoldMT*"
     "TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
     "TimesNewRoman,Bold", 676, -205},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
     "TimesNewRomanPS-ItalicMT*",
     "TimesNewRoman,Italic", 683, -205},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*"
     "TimesNewRomanPS-BoldItalicMT*",
     "TimesNewRoman,BoldItalic", 699, -205},
    {"Symbol*", "Symbol", 699, -205},
    {"ZapfDingbats*", "ZapfDingbats", 699, -205},
}};

constexpr int32_t kDefaultCharset = 1;
constexpr int32_t kShiftJISCharset = 128;
constexpr int32_t kHangulCharset = 129;
constexpr int32_t kGB2312Charset = 134;
constexpr int32_t kBig5Charset = 136;

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

bool StripSuffix(std::string& s, std::string_view suffix) {
  if (!s.ends_with(suffix)) return false;
  s.erase(s.size() - suffix.size());
  return true;
}

std::string Without(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s)
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

bool IsSubsetTag(std::string_view n) {
  if (n.size() <= 7 || n[6] != '+') return false;
  for (size_t i = 0; i < 6; ++i)
    if (n[i] < 'A' || n[i] > 'Z') return false;
  return true;
}

// The core Windows families and the symbol face. The platform's font
// matcher stands each in with an installed compatible family (Symbol with a
// symbol face of the same glyph set, Arial Narrow with a narrow sans-serif
// face), so they count as installed even when the family list does not
// name them.
struct TCoreFamily {
  const char* Compact;  // blanks removed, as the substitute names spell it
  const char* Family;
};
constexpr TCoreFamily kCoreFamilies[] = {{"Arial", "Arial"},
                                         {"ArialNarrow", "Arial Narrow"},
                                         {"HelveticaNarrow", "Arial Narrow"},
                                         {"CourierNew", "Courier New"},
                                         {"TimesNewRoman", "Times New Roman"},
                                         {"Symbol", "Symbol"}};

// The families of the standard table under the spellings documents give
// them (blanks removed): with a style they name a row of the table, such as
// "Times,Bold" or "TimesNewRomanPSBold" that the alias lists leave out.
struct TStandardFamily {
  const char* Spelling;
  const char* Family;  // as the substitute names spell it
};
constexpr TStandardFamily kStandardFamilies[] = {
    {"Times", "TimesNewRoman"},        {"TimesRoman", "TimesNewRoman"},      {"TimesNewRoman", "TimesNewRoman"},
    {"TimesNewRomanPS", "TimesNewRoman"}, {"Helvetica", "Arial"},          {"Arial", "Arial"},
    {"Courier", "CourierNew"},         {"CourierNew", "CourierNew"},         {"CourierNewPS", "CourierNew"},
};

// Takes the style words off the end of a name written without separators
// or with a "," or "-" before them ("TimesNewRomanBold", "Arial,BoldItalic",
// "Garamond-Regular"), with the foundry's "MT" and "PSMT" after them, and
// adds their style to Style. Capitalised words only: "Kobold" keeps its
// letters. A name that is nothing but a style word is left.
void StripStyleWords(std::string& n, TFontNameStyle& Style) {
  static constexpr struct {
    const char* Word;
    bool Bold, Italic;
  } kWords[] = {{"BoldItalic", true, true}, {"BoldOblique", true, true}, {"Bold", true, false},
                {"Italic", false, true},    {"Oblique", false, true},    {"Regular", false, false},
                {"PSMT", false, false},     {"MT", false, false}};
  for (bool again = true; again;) {
    again = false;
    for (const auto& w : kWords) {
      const std::string_view word(w.Word);
      if (n.size() <= word.size() || !n.ends_with(word)) continue;
      size_t at = n.size() - word.size();
      if (n[at - 1] == ',' || n[at - 1] == '-') --at;
      if (at == 0) continue;
      n.erase(at);
      Style.Bold = Style.Bold || w.Bold;
      Style.Italic = Style.Italic || w.Italic;
      again = true;
      break;
    }
  }
}

// The standard row of a family and style, 0 when the family is not one of
// the table's.
int32_t StandardRowOfFamily(std::string_view Family, const TFontNameStyle& Style) {
  for (const TStandardFamily& f : kStandardFamilies)
    if (Family == f.Spelling) {
      std::string name = f.Family;
      if (Style.Bold && Style.Italic) name += ",BoldItalic";
      else if (Style.Bold) name += ",Bold";
      else if (Style.Italic) name += ",Italic";
      return StandardFontRow(name);
    }
  return 0;
}

}  // namespace

const TStandardFontInfo& StandardFontInfo(int32_t Row) {
  static const TStandardFontInfo none{"", "", 0, 0};
  return Row >= 1 && Row <= 14 ? kStandardFonts[Row - 1] : none;
}

int32_t StandardFontRow(std::string_view BaseFont) {
  // An empty name would match every list through its "*" alone.
  if (BaseFont.empty()) return 0;
  const std::string key = std::string(BaseFont) + "*";
  for (int32_t row = 14; row >= 1; --row)
    if (std::string_view(kStandardFonts[row - 1].Aliases).find(key) != std::string_view::npos) return row;
  return 0;
}

TFontNameStyle SystemFontForBaseFont(std::string_view FontName, uint32_t Flags) {
  std::string n(FontName);
  // "ArialMT" and "ArialMT-Bold" name Arial: drop the "MT" and keep the style.
  StripSuffix(n, "MT");
  if (const size_t at = n.find("MT-"); at != std::string::npos) n.erase(at, 2);
  if (IsSubsetTag(n)) n.erase(0, 7);
  if (const size_t plus = n.find('+'); plus != std::string::npos) n.erase(plus);
  // The table spells names without blanks: "Times New Roman,Bold" and
  // "Courier New" are its "TimesNewRoman,Bold" and "CourierNew".
  n = Without(n, " ");
  // The table lists the standard names as they stand ("Times-Roman"), which
  // the rewriting below would turn into forms it lacks ("TimesRoman").
  int32_t row = StandardFontRow(n);
  // The two-word styles go first so that "-Bold" does not split them.
  ReplaceAll(n, "-BoldItalic", ",BoldItalic");
  ReplaceAll(n, "-BoldOblique", ",BoldItalic");
  ReplaceAll(n, "-Bold", ",Bold");
  ReplaceAll(n, "-Italic", ",Italic");
  ReplaceAll(n, "-Oblique", ",Italic");
  ReplaceAll(n, ",Bold,Bold", ",Bold");
  n = Without(n, "-");
  if (row == 0) row = StandardFontRow(n);
  if (row == 0) {
    // Standard families under other spellings of family and style.
    TFontNameStyle named;
    std::string family = n;
    StripStyleWords(family, named);
    row = StandardRowOfFamily(family, named);
  }
  if (row != 0) n = kStandardFonts[row - 1].Substitute;

  TFontNameStyle style;
  if (StripSuffix(n, ",Bold")) style.Bold = true;
  if (StripSuffix(n, ",Italic")) style.Italic = true;
  if (StripSuffix(n, ",BoldItalic")) style.Bold = style.Italic = true;

  auto find = [&](const std::string& name) -> std::optional<TFontNameStyle> {
    if (name.empty()) return std::nullopt;
    const TCorvaneStringList& families = InstalledFontFamilies(kDefaultCharset);
    auto take = [&](const std::string& family, bool addItalic) {
      TFontNameStyle chosen = style;
      chosen.Name = family;
      chosen.Italic = chosen.Italic || addItalic;
      return chosen;
    };
    if (style.Bold || style.Italic) {
      for (int32_t i = 0; i < families.Count(); ++i) {
        const std::string& f = families[i];
        if (f.empty() || f[0] != name[0]) continue;
        const std::string compact = Without(f, " ");
        if ((style.Bold && compact == name + "Bold") || (style.Italic && compact == name + "Italic"))
          return take(f, false);
      }
    }
    for (int32_t i = 0; i < families.Count(); ++i) {
      const std::string& f = families[i];
      if (f.empty() || f[0] != name[0]) continue;
      if (f == name || Without(f, " -") == name) return take(f, false);
      if (f + "Italic" == name) return take(f, true);
    }
    for (const TCoreFamily& core : kCoreFamilies)
      if (name == core.Compact) return take(core.Family, false);
    return std::nullopt;
  };
  if (auto found = find(n)) return *found;
  // Style words the name runs on without a comma ("Foo SansBold",
  // "Garamond-Regular"): the family without them.
  std::string family = n;
  StripStyleWords(family, style);
  if (family != n)
    if (auto found = find(family)) return *found;

  // No family of that name: the face the descriptor flags describe, in the
  // style the name gives (a bold heading stays bold, as other readers draw
  // it) or the Italic flag.
  TFontNameStyle fallback = style;
  fallback.Name = (Flags & kFontFlagSerif) ? "Times New Roman" : (Flags & kFontFlagFixedPitch) ? "Courier" : "Arial";
  fallback.Italic = fallback.Italic || (Flags & kFontFlagItalic) != 0;
  return fallback;
}

bool IsSerifCJKFont(std::string_view FontName, uint32_t Flags) {
  std::string n;
  for (char c : FontName) n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  auto names = [&n](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (n.find(w) != std::string::npos) return true;
    return false;
  };
  // "min" covers Mincho, Ryumin, HeiseiMin, KozMin and Ming; it is asked
  // first because HeiseiMin also holds "hei".
  if (names({"serif", "min", "song", "sun", "myeongjo", "batang"})) return true;
  if (names({"sans", "goth", "kaku", "kozgo", "hei", "gulim", "dotum"})) return false;
  return (Flags & kFontFlagSerif) != 0;
}

std::optional<std::string> CJKFontFamily(TCJKLanguage Language, bool Serif) {
  struct TLanguageRow {
    int32_t Charset;
    std::array<const char*, 3> SansFamilies, SerifFamilies;  // ends at the first nullptr
  };
  // The Windows families of each language, sans-serif and serif.
  static const TLanguageRow rows[] = {
      {kShiftJISCharset, {{"MS UI Gothic"}}, {{"MS Mincho"}}},
      {kGB2312Charset, {{"Microsoft YaHei", "SimHei"}}, {{"SimSun"}}},
      {kBig5Charset, {{"Microsoft JhengHei"}}, {{"MingLiU", "PMingLiU"}}},
      {kHangulCharset, {{"Malgun Gothic", "Gulim", "Dotum"}}, {{"Batang"}}},
  };
  const TLanguageRow& row = rows[static_cast<int>(Language)];
  const TCorvaneStringList& families = InstalledFontFamilies(row.Charset);
  for (const auto* group : Serif ? std::array{&row.SerifFamilies, &row.SansFamilies}
                                 : std::array{&row.SansFamilies, &row.SerifFamilies})
    for (const char* preferred : *group)
      if (preferred && families.IndexOf(preferred) >= 0) return std::string(preferred);
  // The system's own choice for the language, where it is one of the
  // language's families (a family of another script may stand first when
  // none covers the language).
  const std::string matched = InstalledLanguageFamily(row.Charset, Serif);
  if (!matched.empty())
    if (const int32_t at = families.IndexOf(matched); at >= 0) return families[at];
  if (families.Count() == 0) {
    if (Language == TCJKLanguage::TraditionalChinese || Language == TCJKLanguage::Korean)
      return CJKFontFamily(TCJKLanguage::SimplifiedChinese, Serif);
    return std::nullopt;
  }
  if (Language != TCJKLanguage::Japanese) {
    // A Japanese family may claim the Chinese or Korean range too; its
    // glyph shapes are the wrong ones there.
    const TCorvaneStringList& japanese = InstalledFontFamilies(kShiftJISCharset);
    for (int32_t i = 0; i < families.Count(); ++i)
      if (japanese.IndexOf(families[i]) < 0) return families[i];
  }
  return families[0];
}

std::optional<TFontNameStyle> CJKStyleOf(std::string_view FontName) {
  if (FontName.size() < 16) return std::nullopt;
  const std::string_view rest = FontName.substr(15);
  std::optional<TFontNameStyle> style;
  if (rest.starts_with(",Bold")) style = TFontNameStyle{{}, true, false};
  if (rest.starts_with(",Italic")) style = TFontNameStyle{{}, false, true};
  if (rest.starts_with(",BoldItalic")) style = TFontNameStyle{{}, true, true};
  return style;
}

}  // namespace engine
