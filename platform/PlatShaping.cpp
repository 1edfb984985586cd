#include "platform/PlatShaping.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/PlatFontMetrics.h"
#include "platform/PlatFontRuns.h"

namespace plat {
namespace {

// Scripts whose letters change shape by their neighbours, combine into
// conjuncts or are shown in another order than typed: drawn only from
// shaped glyphs. Thai and Lao, Hangul and the scripts of single letters
// draw right character by character and stay so.
bool ShapedScript(int32_t Script) {
  switch (Script) {
    case USCRIPT_ARABIC: case USCRIPT_HEBREW: case USCRIPT_SYRIAC: case USCRIPT_THAANA: case USCRIPT_NKO:
    case USCRIPT_SAMARITAN: case USCRIPT_MANDAIC: case USCRIPT_ADLAM: case USCRIPT_HANIFI_ROHINGYA:
    case USCRIPT_DEVANAGARI: case USCRIPT_BENGALI: case USCRIPT_GURMUKHI: case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA: case USCRIPT_TAMIL: case USCRIPT_TELUGU: case USCRIPT_KANNADA: case USCRIPT_MALAYALAM:
    case USCRIPT_SINHALA: case USCRIPT_TIBETAN: case USCRIPT_MYANMAR: case USCRIPT_KHMER: case USCRIPT_MONGOLIAN:
    case USCRIPT_BALINESE: case USCRIPT_JAVANESE: case USCRIPT_SUNDANESE: case USCRIPT_LANNA:
    case USCRIPT_LIMBU: case USCRIPT_BUGINESE: case USCRIPT_CHAKMA: case USCRIPT_SYLOTI_NAGRI:
    case USCRIPT_NEW_TAI_LUE: case USCRIPT_TAGALOG: case USCRIPT_LEPCHA: case USCRIPT_MEITEI_MAYEK:
    case USCRIPT_BRAHMI: case USCRIPT_KAITHI: case USCRIPT_SHARADA: case USCRIPT_GRANTHA:
      return true;
    default:
      return false;
  }
}

// True when Line holds right-to-left text or a character of a shaped script.
bool NeedsLayout(std::u16string_view Line) {
  for (size_t i = 0; i < Line.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Line, i, units);
    i += units;
    if (c < 0x0590) continue;
    if (RightToLeftCharacter(c) || ShapedScript(ScriptOf(c))) return true;
  }
  return false;
}

// HarfBuzz fonts of installed faces, by file and face index, kept for the
// process: shaping with a made font needs no lock.
class TShapingFaces {
 public:
  ~TShapingFaces() {
    for (auto& [key, font] : fonts_) hb_font_destroy(font);
  }
  hb_font_t* Font(const TInstalledFont& Installed) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto key = std::make_pair(Installed.File, Installed.Face);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    hb_font_t* font = nullptr;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(Installed.File.c_str());
    if (blob) {
      hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(std::max(0, Installed.Face)));
      hb_blob_destroy(blob);
      if (face && hb_face_get_glyph_count(face) > 0) {
        font = hb_font_create(face);
        const int upem = static_cast<int>(hb_face_get_upem(face));
        hb_font_set_scale(font, upem, upem);
        hb_font_make_immutable(font);
      }
      hb_face_destroy(face);
    }
    fonts_[key] = font;
    return font;
  }

 private:
  std::mutex lock_;
  std::map<std::pair<std::string, int32_t>, hb_font_t*> fonts_;
};

TShapingFaces& Faces() {
  static TShapingFaces faces;
  return faces;
}

}  // namespace

bool LineRightToLeft(std::u16string_view Line) {
  for (size_t i = 0; i < Line.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Line, i, units);
    i += units;
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_LEFT_TO_RIGHT: return false;
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: return true;
      default: break;
    }
  }
  return false;
}

std::vector<TLinePiece> LayOutLine(const TFont& Font, std::u16string_view Line) {
  std::vector<TLinePiece> pieces;
  const std::vector<TFontRun> runs = FontRuns(Font, Line);
  auto plain = [&] {
    for (const TFontRun& r : runs) pieces.push_back({r.Start, r.Length, r.Family, false, false});
    return pieces;
  };
  if (!NeedsLayout(Line)) return plain();
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(static_cast<int32_t>(Line.size()), 0, &err),
                                              ubidi_close);
  if (!bidi || U_FAILURE(err)) return plain();
  // The paragraph's level from its first strong character (left to right
  // when it has none).
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(Line.data()), static_cast<int32_t>(Line.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  const int32_t count = U_SUCCESS(err) ? ubidi_countRuns(bidi.get(), &err) : 0;
  if (U_FAILURE(err)) return plain();
  const std::vector<int32_t> scripts = ResolvedScripts(Line);
  for (int32_t v = 0; v < count; ++v) {
    int32_t start = 0, length = 0;
    const bool rtl = ubidi_getVisualRun(bidi.get(), v, &start, &length) == UBIDI_RTL;
    const size_t from = static_cast<size_t>(start), to = from + static_cast<size_t>(length);
    std::vector<TLinePiece> own;
    for (const TFontRun& r : runs) {
      const size_t a = std::max(from, r.Start), b = std::min(to, r.Start + r.Length);
      for (size_t i = a; i < b;) {
        size_t j = i + 1;
        while (j < b && scripts[j] == scripts[i]) ++j;
        // A left-to-right piece of digits, blanks and signs alone (a number
        // beside a right-to-left word) is drawn as before.
        bool lettered = false;
        for (size_t k = i; k < j && !lettered; ++k) {
          size_t units = 1;
          const int32_t sc = ScriptOf(CodePointAt(Line, k, units));
          lettered = sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED;
        }
        const bool shaped = rtl || (lettered && ShapedScript(scripts[i]));
        // Unshaped neighbours of one family stay one piece, as before.
        if (!shaped && !own.empty() && !own.back().Shaped && own.back().Family == r.Family &&
            own.back().Start + own.back().Length == i)
          own.back().Length += j - i;
        else
          own.push_back({i, j - i, r.Family, rtl, shaped});
        i = j;
      }
    }
    if (rtl) std::reverse(own.begin(), own.end());
    pieces.insert(pieces.end(), own.begin(), own.end());
  }
  return pieces;
}

bool ShapeText(const TFont& Font, std::u16string_view Text, bool RightToLeft, std::vector<TShapedGlyph>& Out) {
  Out.clear();
  TInstalledFont installed;
  if (!MatchInstalledFont(Font, installed)) return false;
  hb_font_t* font = Faces().Font(installed);
  if (!font) return false;
  if (Text.empty()) return true;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(Text.data()), static_cast<int>(Text.size()), 0,
                      static_cast<int>(Text.size()));
  hb_buffer_set_direction(buffer, RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  // The script of the text's first character that has one.
  const std::vector<int32_t> scripts = ResolvedScripts(Text);
  if (!scripts.empty() && scripts[0] != USCRIPT_COMMON)
    if (const char* tag = uscript_getShortName(static_cast<UScriptCode>(scripts[0])))
      hb_buffer_set_script(buffer, hb_script_from_string(tag, -1));
  hb_shape(font, buffer, nullptr, 0);
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  const double upem = hb_face_get_upem(hb_font_get_face(font));
  Out.reserve(n);
  for (unsigned int i = 0; i < n; ++i)
    Out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance / upem, pos[i].x_offset / upem,
                   pos[i].y_offset / upem});
  hb_buffer_destroy(buffer);
  return true;
}

std::vector<std::u32string> GlyphCharacters(const TFont& Font, std::u16string_view Text,
                                            const std::vector<TShapedGlyph>& Glyphs) {
  std::vector<std::u32string> out(Glyphs.size());
  // Cluster starts in text order; a cluster runs to the next one.
  std::vector<uint32_t> starts;
  for (const TShapedGlyph& g : Glyphs) starts.push_back(g.Cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::map<uint32_t, size_t> glyphsOf;
  for (const TShapedGlyph& g : Glyphs) ++glyphsOf[g.Cluster];
  for (size_t i = 0; i < Glyphs.size(); ++i) {
    const uint32_t from = Glyphs[i].Cluster;
    if (from >= Text.size()) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), from);
    const size_t to = next == starts.end() ? Text.size() : std::min<size_t>(*next, Text.size());
    std::u32string chars;
    for (size_t k = from; k < to;) {
      size_t units = 1;
      chars.push_back(CodePointAt(Text, k, units));
      k += units;
    }
    if (glyphsOf[from] == 1) {
      out[i] = chars;
      continue;
    }
    std::vector<uint16_t> own;
    std::vector<int32_t> widths;
    if (!GetCharGlyphs(Font, chars, own, widths)) continue;
    for (size_t k = 0; k < chars.size() && k < own.size(); ++k)
      if (own[k] != 0 && own[k] == Glyphs[i].Glyph) {
        out[i] = std::u32string(1, chars[k]);
        break;
      }
  }
  return out;
}

std::u16string ShownOrder(std::u16string_view Text, bool RightToLeft) {
  if (!RightToLeft) return std::u16string(Text);
  std::u16string out;
  out.reserve(Text.size());
  for (size_t i = Text.size(); i > 0;) {
    size_t from = i - 1;
    if (from > 0 && Text[from] >= 0xDC00 && Text[from] < 0xE000 && Text[from - 1] >= 0xD800 && Text[from - 1] < 0xDC00)
      --from;
    out.append(Text.substr(from, i - from));
    i = from;
  }
  return out;
}

double ShapedAdvance(const std::vector<TShapedGlyph>& Glyphs) {
  double sum = 0;
  for (const TShapedGlyph& g : Glyphs) sum += g.XAdvance;
  return sum;
}

}  // namespace plat
