// The fourteen standard fonts and the choice of an installed font for a PDF
// font that carries no usable program: rewriting a base font name into a
// family and style, and picking a Japanese or Chinese family for CJK text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Style bits as the class library's font style set lays them out.
inline constexpr uint8_t kFontStyleBold = 1;
inline constexpr uint8_t kFontStyleItalic = 2;

// Font descriptor flags the substitution reads.
inline constexpr uint32_t kFontFlagFixedPitch = 1;
inline constexpr uint32_t kFontFlagSerif = 2;
inline constexpr uint32_t kFontFlagItalic = 64;

struct TStandardFontInfo {
  const char* Aliases;     // names followed by "*"
  const char* Substitute;  // family with ",Bold" / ",Italic" / ",BoldItalic"
  int32_t Ascent;
  int32_t Descent;
};

// Row 1..14 of the standard-font table (Courier, Courier-Bold,
// Courier-BoldOblique, Courier-Oblique, the four Helvetica and four Times
// fonts in the same order, Symbol, ZapfDingbats).
const TStandardFontInfo& StandardFontInfo(int32_t Row);
// The last row whose alias list holds BaseFont followed by "*"; 0 when none
// does, and for an empty name.
int32_t StandardFontRow(std::string_view BaseFont);

struct TFontNameStyle {
  std::string Name;
  bool Bold = false;
  bool Italic = false;
};

// The installed family and style that stand in for a PDF base font name
// (subset prefix, "MT" and style suffixes handled; standard names go through
// the standard-font table), with the descriptor flags deciding the fallback.
TFontNameStyle SystemFontForBaseFont(std::string_view FontName, uint32_t Flags);
// The languages of CJK text an installed family is chosen for.
enum class TCJKLanguage { Japanese, SimplifiedChinese, TraditionalChinese, Korean };

// Whether a CJK font name names a serif face (mincho, song, ming,
// myeongjo, batang) rather than a sans-serif one (gothic, hei, gulim,
// dotum); with neither named, whether Flags has Serif.
bool IsSerifCJKFont(std::string_view FontName, uint32_t Flags);

// The installed family for text of a CJK language: the language's Windows
// families where installed (the serif one first when Serif), else the
// family the system's font matching gives for the serif or sans-serif face
// of the language, else the first installed family of the language (for
// Chinese, the first that is not also a Japanese one); traditional Chinese
// and Korean take the simplified Chinese choice when none of theirs is
// installed. Nothing when no family of the language is installed.
std::optional<std::string> CJKFontFamily(TCJKLanguage Language, bool Serif);
inline std::optional<std::string> JapaneseFontFamily(bool Serif = false) {
  return CJKFontFamily(TCJKLanguage::Japanese, Serif);
}
inline std::optional<std::string> ChineseFontFamily(bool Serif = false) {
  return CJKFontFamily(TCJKLanguage::SimplifiedChinese, Serif);
}
// The style named by the text from the 16th character of a CJK font name
// (",Bold", ",Italic", ",BoldItalic" after a 15-character family such as
// "HeiseiKakuGo-W5"); nothing when another text stands there.
std::optional<TFontNameStyle> CJKStyleOf(std::string_view FontName);

// The same, applied to a font object with Name (UTF-8) and Style bits.
template <typename TFontLike>
void SetNameAndStyle(TFontLike& Font, const TFontNameStyle& Choice) {
  Font.Name = Choice.Name;
  Font.Style = static_cast<uint8_t>((Font.Style & ~(kFontStyleBold | kFontStyleItalic)) |
                                    (Choice.Bold ? kFontStyleBold : 0) | (Choice.Italic ? kFontStyleItalic : 0));
}

template <typename TFontLike>
void MapBaseFontToSystemFont(TFontLike& Font, std::string_view FontName, uint32_t Flags) {
  SetNameAndStyle(Font, SystemFontForBaseFont(FontName, Flags));
}

// Leave the font's name when no family of the language is installed.
template <typename TFontLike>
void ChooseCJKFont(TFontLike& Font, TCJKLanguage Language, bool Serif = false) {
  if (auto family = CJKFontFamily(Language, Serif)) Font.Name = *family;
}

template <typename TFontLike>
void ChooseJapaneseFont(TFontLike& Font, bool Serif = false) {
  ChooseCJKFont(Font, TCJKLanguage::Japanese, Serif);
}

template <typename TFontLike>
void ChooseChineseFont(TFontLike& Font, bool Serif = false) {
  ChooseCJKFont(Font, TCJKLanguage::SimplifiedChinese, Serif);
}

// Leaves the style when the name names none.
template <typename TFontLike>
void ApplyCJKStyle(TFontLike& Font, std::string_view FontName) {
  if (auto style = CJKStyleOf(FontName)) {
    style->Name = Font.Name;
    SetNameAndStyle(Font, *style);
  }
}

}  // namespace engine
