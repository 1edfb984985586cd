#include "platform/PlatFontRuns.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <memory>

namespace plat {
namespace {

bool IsControl(char32_t C) { return C < 0x20 || (C >= 0x7F && C < 0xA0); }

// Characters that show nothing of their own (joiners, zero-width spaces,
// variation selectors, direction marks): no font needs to hold them.
bool IsIgnorable(char32_t C) {
  return C <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(C), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool IsKana(char32_t C) { return (C >= 0x3040 && C <= 0x30FF) || (C >= 0x31F0 && C <= 0x31FF) || (C >= 0xFF66 && C <= 0xFF9F); }
bool IsHangul(char32_t C) {
  return (C >= 0x1100 && C <= 0x11FF) || (C >= 0x3130 && C <= 0x318F) || (C >= 0xA960 && C <= 0xA97F) ||
         (C >= 0xAC00 && C <= 0xD7FF);
}
// Ideographs, their radicals, punctuation and full-width forms: shared by
// Chinese, Japanese and Korean, whose fonts draw them differently.
bool IsIdeographic(char32_t C) {
  return (C >= 0x2E80 && C <= 0x2FDF) || (C >= 0x3000 && C <= 0x303F) || (C >= 0x3190 && C <= 0x31EF) ||
         (C >= 0x3200 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) ||
         (C >= 0xFF00 && C <= 0xFFEF) || (C >= 0x20000 && C <= 0x3FFFF);
}

// The font a character the chosen face lacks is looked for with: kana in a
// Japanese font, Hangul in a Korean one, and ideographs in the language the
// text shows them in (Japanese beside kana, Korean beside Hangul, else
// Chinese), as a reader of that text expects their shapes; any other
// character as the font asks.
TFont StandInRequest(const TFont& Font, char32_t C, bool Kana, bool Hangul) {
  TFont f = Font;
  if (IsKana(C) || (IsIdeographic(C) && Kana)) f.Charset = SHIFTJIS_CHARSET;
  else if (IsHangul(C) || (IsIdeographic(C) && Hangul)) f.Charset = HANGEUL_CHARSET;
  else if (IsIdeographic(C)) f.Charset = GB2312_CHARSET;
  return f;
}

bool IsMark(char32_t C) {
  return C <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(C)) & U_GC_M_MASK) != 0;
}

bool IsLineBreak(char16_t C) { return C == u'\r' || C == u'\n'; }

// Characters a face must hold to draw a run: not controls, not characters
// that show nothing, and not the blank, which every face draws.
bool MustHold(char32_t C) { return !IsControl(C) && !IsIgnorable(C) && C != U' '; }

// The embedding level of every unit of Line (no line breaks) by the
// bidirectional algorithm, the line's level from its first strong
// character; all 0 for a line without right-to-left characters.
std::vector<uint8_t> BidiLevels(std::u16string_view Line) {
  std::vector<uint8_t> levels(Line.size(), 0);
  bool any = false;
  for (size_t i = 0; i < Line.size() && !any;) {
    size_t units = 1;
    any = RightToLeftCharacter(CodePointAt(Line, i, units));
    i += units;
  }
  if (!any) return levels;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(static_cast<int32_t>(Line.size()), 0, &err),
                                              ubidi_close);
  if (!bidi || U_FAILURE(err)) return levels;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(Line.data()), static_cast<int32_t>(Line.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  const UBiDiLevel* got = U_SUCCESS(err) ? ubidi_getLevels(bidi.get(), &err) : nullptr;
  if (!got || U_FAILURE(err)) return levels;
  std::copy(got, got + Line.size(), levels.begin());
  return levels;
}

// The font a run is looked for with when the font's own face does not show
// it: the stand-in request of its first character of a script of its own.
TFont RunRequest(const TFont& Font, std::u16string_view Text, const TTextItem& Item, bool Kana, bool Hangul) {
  for (size_t i = Item.Start; i < Item.Start + Item.Length;) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    i += units;
    const int32_t s = ScriptOf(c);
    if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) return StandInRequest(Font, c, Kana, Hangul);
  }
  return Font;
}

// The characters of Text from From to To that a face must hold.
std::u32string HeldCharacters(std::u16string_view Text, size_t From, size_t To) {
  std::u32string out;
  for (size_t i = From; i < To;) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    i += units;
    if (MustHold(c)) out.push_back(c);
  }
  return out;
}

bool Holds(const TFont& Font, const std::string& Family, const std::u32string& Chars) {
  const TFont f = RunFont(Font, Family);
  for (char32_t c : Chars)
    if (!FontHasCharacter(f, c)) return false;
  return true;
}

// A character with the marks, joiners and characters that show nothing
// after it (and what a joiner joins to it): units From to To of a text.
// Scriptless when the character has no script of its own (a blank, digit,
// punctuation mark, symbol or emoji).
struct TCluster {
  size_t From = 0;
  size_t To = 0;
  bool Scriptless = false;
};

std::vector<TCluster> Clusters(std::u16string_view Text, size_t From, size_t To) {
  std::vector<TCluster> out;
  for (size_t i = From; i < To;) {
    size_t units = 1;
    const char32_t first = CodePointAt(Text, i, units);
    size_t j = i;
    for (bool joined = false;;) {
      const char32_t c = CodePointAt(Text, j, units);
      joined = c == 0x200D;
      j += units;
      if (j >= To) break;
      const char32_t next = CodePointAt(Text, j, units);
      if (!joined && !IsMark(next) && !IsIgnorable(next) && !IsControl(next)) break;
    }
    out.push_back({i, std::min(j, To), ScriptOf(first) == USCRIPT_COMMON && !IsControl(first)});
    i = j;
  }
  return out;
}

}  // namespace

char32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Units) {
  const char16_t c = Text[I];
  if (c >= 0xD800 && c < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
    Units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
  }
  Units = 1;
  return c;
}

TFont RunFont(const TFont& Font, const std::string& Family) {
  if (Family.empty()) return Font;
  TFont f = Font;
  f.Name = Family;
  return f;
}

int32_t ScriptOf(char32_t C) {
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(C), &err);
  return U_SUCCESS(err) ? s : USCRIPT_COMMON;
}

bool RightToLeftCharacter(char32_t C) {
  switch (u_charDirection(static_cast<UChar32>(C))) {
    case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE: case U_RIGHT_TO_LEFT_ISOLATE:
      return true;
    default:
      return false;
  }
}

std::vector<int32_t> ResolvedScripts(std::u16string_view Line) {
  std::vector<int32_t> out(Line.size(), USCRIPT_COMMON);
  int32_t last = USCRIPT_COMMON;
  size_t firstReal = Line.size();
  for (size_t i = 0; i < Line.size();) {
    size_t units = 1;
    int32_t s = ScriptOf(CodePointAt(Line, i, units));
    if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED) {
      s = last;
    } else {
      if (firstReal == Line.size()) firstReal = i;
      last = s;
    }
    for (size_t k = 0; k < units; ++k) out[i + k] = s;
    i += units;
  }
  if (firstReal < Line.size())
    for (size_t i = 0; i < firstReal; ++i) out[i] = out[firstReal];
  return out;
}

std::vector<TTextItem> ItemizeText(std::u16string_view Text) {
  std::vector<TTextItem> items;
  for (size_t from = 0; from < Text.size();) {
    size_t to = from;
    while (to < Text.size() && !IsLineBreak(Text[to])) ++to;
    const std::u16string_view line = Text.substr(from, to - from);
    const std::vector<int32_t> scripts = ResolvedScripts(line);
    const std::vector<uint8_t> levels = BidiLevels(line);
    for (size_t i = 0; i < line.size();) {
      size_t j = i + 1;
      while (j < line.size() && scripts[j] == scripts[i] && (levels[j] & 1) == (levels[i] & 1)) ++j;
      items.push_back({from + i, j - i, scripts[i], (levels[i] & 1) != 0});
      i = j;
    }
    // The line break stays in the item before it.
    size_t end = to;
    while (end < Text.size() && IsLineBreak(Text[end])) ++end;
    if (end > to) {
      if (items.empty()) items.push_back({to, 0, USCRIPT_COMMON, false});
      items.back().Length = end - items.back().Start;
    }
    from = end;
  }
  return items;
}

std::vector<TFontRun> FontRuns(const TFont& Font, std::u16string_view Text) {
  std::vector<TFontRun> runs;
  auto add = [&](size_t Start, size_t Length, const std::string& Family) {
    if (Length == 0) return;
    if (!runs.empty() && runs.back().Family == Family) runs.back().Length += Length;
    else runs.push_back({Start, Length, Family});
  };
  bool kana = false, hangul = false;
  for (char16_t c : Text) {
    kana = kana || IsKana(c);
    hangul = hangul || IsHangul(c);
  }
  TInstalledFont own;
  const std::string ownFamily = MatchInstalledFont(Font, own) ? own.Family : std::string();
  // A family found for the font's own face is named as the own face.
  auto named = [&](std::string Family) { return Family == ownFamily ? std::string() : Family; };
  for (const TTextItem& item : ItemizeText(Text)) {
    const size_t end = item.Start + item.Length;
    const std::vector<TCluster> clusters = Clusters(Text, item.Start, end);
    // The item's face is chosen by its letters alone: a sign of no script
    // never takes the letters around it out of the face that shows them.
    std::u32string letters;
    for (const TCluster& c : clusters)
      if (!c.Scriptless) letters += HeldCharacters(Text, c.From, c.To);
    const TFont request = RunRequest(Font, Text, item, kana, hangul);
    std::string family;
    bool all = true;
    if (!Holds(Font, std::string(), letters)) family = named(FamilyForRun(request, letters, all));
    // Clusters the item's face lacks: a sign of no script from the first
    // face that shows it, as for the font asked for; letters, when no face
    // shows all of them, from the first face that shows the cluster (the
    // one that showed the cluster before it when that does too).
    std::string previous;
    for (const TCluster& c : clusters) {
      const std::u32string chars = HeldCharacters(Text, c.From, c.To);
      std::string drawnBy = family;
      if (c.Scriptless) {
        if (!Holds(Font, family, chars)) {
          size_t units = 1;
          const TFont sign = StandInRequest(Font, CodePointAt(Text, c.From, units), kana, hangul);
          bool whole = false;
          drawnBy = named(FamilyForRun(sign, chars, whole));
        }
      } else if (!all && !Holds(Font, family, chars)) {
        if (!previous.empty() && Holds(Font, previous, chars)) {
          drawnBy = previous;
        } else {
          bool whole = false;
          drawnBy = named(FamilyForRun(request, chars, whole));
        }
        previous = drawnBy;
      }
      add(c.From, c.To - c.From, drawnBy);
    }
  }
  return runs;
}

std::u32string MissingCharacters(const TFont& Font, std::u16string_view Text) {
  std::u32string missing;
  for (size_t i = 0; i < Text.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    i += units;
    if (IsControl(c) || IsIgnorable(c) || missing.find(c) != std::u32string::npos) continue;
    if (!FontHasCharacter(Font, c) && FamilyForCharacter(Font, c).empty()) missing.push_back(c);
  }
  return missing;
}

}  // namespace plat
