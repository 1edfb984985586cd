#include "platform/PlatShaping.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/PlatFontMetrics.h"
#include "platform/PlatFontRuns.h"

namespace plat {
namespace {

// True when Line holds a right-to-left character.
bool AnyRightToLeft(std::u16string_view Line) {
  for (size_t i = 0; i < Line.size();) {
    size_t units = 1;
    const char32_t c = CodePointAt(Line, i, units);
    i += units;
    if (c >= 0x0590 && RightToLeftCharacter(c)) return true;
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

  // How a text in a face is shaped (ShapingOf), remembered: the screen measures the same lines and labels again and
  // again.
  bool Verdict(const TInstalledFont& Installed, std::u16string_view Text, TShaping& Shaped) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = verdicts_.find(std::make_tuple(Installed.File, Installed.Face, std::u16string(Text)));
    if (it == verdicts_.end()) return false;
    Shaped = it->second;
    return true;
  }
  void Remember(const TInstalledFont& Installed, std::u16string_view Text, TShaping Shaped) {
    std::lock_guard<std::mutex> lock(lock_);
    if (verdicts_.size() >= 4096) verdicts_.clear();
    verdicts_[std::make_tuple(Installed.File, Installed.Face, std::u16string(Text))] = Shaped;
  }

 private:
  std::mutex lock_;
  std::map<std::pair<std::string, int32_t>, hb_font_t*> fonts_;
  std::map<std::tuple<std::string, int32_t, std::u16string>, TShaping> verdicts_;
};

TShapingFaces& Faces() {
  static TShapingFaces faces;
  return faces;
}

// Text shaped by HarfBuzz in Font as the desktop's text stack shapes it:
// in the given direction, with the script of its first character that has
// one and the face's default features. The caller destroys the buffer.
hb_buffer_t* Shaped(hb_font_t* Font, std::u16string_view Text, bool RightToLeft) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(Text.data()), static_cast<int>(Text.size()), 0,
                      static_cast<int>(Text.size()));
  hb_buffer_set_direction(buffer, RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  const std::vector<int32_t> scripts = ResolvedScripts(Text);
  if (!scripts.empty() && scripts[0] != USCRIPT_COMMON)
    if (const char* tag = uscript_getShortName(static_cast<UScriptCode>(scripts[0])))
      hb_buffer_set_script(buffer, hb_script_from_string(tag, -1));
  hb_shape(Font, buffer, nullptr, 0);
  return buffer;
}

// How HarfBuzz's glyphs for Text, left to right, differ from drawing it
// character by character: not at all, in their advances only (each glyph
// its character's own, one each in text order, on the baseline), or in the
// glyphs themselves.
TShaping Compare(hb_font_t* Font, std::u16string_view Text) {
  hb_buffer_t* buffer = Shaped(Font, Text, false);
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  bool glyphs = false, advances = false;
  unsigned int k = 0;
  for (size_t i = 0; i < Text.size() && !glyphs; ++k) {
    size_t units = 1;
    const char32_t c = CodePointAt(Text, i, units);
    hb_codepoint_t own = 0;
    hb_font_get_nominal_glyph(Font, c, &own);
    glyphs = k >= n || info[k].codepoint != own || info[k].cluster != i || pos[k].x_offset != 0 ||
             pos[k].y_offset != 0;
    advances = advances || (!glyphs && pos[k].x_advance != hb_font_get_glyph_h_advance(Font, own));
    i += units;
  }
  glyphs = glyphs || k != n;
  hb_buffer_destroy(buffer);
  return glyphs ? TShaping::Glyphs : advances ? TShaping::Advances : TShaping::None;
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

TShaping ShapingOf(const TFont& Font, std::u16string_view Text) {
  if (Text.empty()) return TShaping::None;
  TInstalledFont installed;
  if (!MatchInstalledFont(Font, installed)) return TShaping::None;
  TShapingFaces& faces = Faces();
  TShaping shaping = TShaping::None;
  if (faces.Verdict(installed, Text, shaping)) return shaping;
  hb_font_t* font = faces.Font(installed);
  if (!font) return TShaping::None;
  shaping = Compare(font, Text);
  faces.Remember(installed, Text, shaping);
  return shaping;
}

std::vector<TLinePiece> LayOutLine(const TFont& Font, std::u16string_view Line) {
  std::vector<TLinePiece> pieces;
  const std::vector<TFontRun> runs = FontRuns(Font, Line);
  // The line's stretches of one direction in visual order: the whole line
  // when nothing in it reads right to left.
  struct TStretch {
    size_t From, To;
    bool RightToLeft;
  };
  std::vector<TStretch> stretches;
  if (AnyRightToLeft(Line)) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(static_cast<int32_t>(Line.size()), 0, &err),
                                                ubidi_close);
    // The paragraph's level from its first strong character (left to right
    // when it has none).
    if (bidi && U_SUCCESS(err))
      ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(Line.data()), static_cast<int32_t>(Line.size()),
                    UBIDI_DEFAULT_LTR, nullptr, &err);
    const int32_t count = bidi && U_SUCCESS(err) ? ubidi_countRuns(bidi.get(), &err) : 0;
    for (int32_t v = 0; U_SUCCESS(err) && v < count; ++v) {
      int32_t start = 0, length = 0;
      const bool rtl = ubidi_getVisualRun(bidi.get(), v, &start, &length) == UBIDI_RTL;
      stretches.push_back({static_cast<size_t>(start), static_cast<size_t>(start + length), rtl});
    }
    if (U_FAILURE(err)) stretches.clear();
  }
  if (stretches.empty() && !Line.empty()) stretches.push_back({0, Line.size(), false});
  const std::vector<int32_t> scripts = ResolvedScripts(Line);
  for (const TStretch& stretch : stretches) {
    std::vector<TLinePiece> own;
    for (const TFontRun& r : runs) {
      const size_t a = std::max(stretch.From, r.Start), b = std::min(stretch.To, r.Start + r.Length);
      for (size_t i = a; i < b;) {
        size_t j = i + 1;
        while (j < b && scripts[j] == scripts[i]) ++j;
        // Every piece as HarfBuzz shapes it: a right-to-left one always (its
        // glyphs run the other way), any other one where its glyphs are not
        // the characters' own at their own advances (letters joined,
        // reordered, kerned or made ligatures, marks composed or placed).
        const TShaping shaping =
            stretch.RightToLeft ? TShaping::Glyphs : ShapingOf(RunFont(Font, r.Family), Line.substr(i, j - i));
        const bool shaped = shaping != TShaping::None;
        // Pieces drawn character by character stay one piece per family.
        if (!shaped && !own.empty() && !own.back().Shaped && own.back().Family == r.Family &&
            own.back().Start + own.back().Length == i)
          own.back().Length += j - i;
        else
          own.push_back({i, j - i, r.Family, stretch.RightToLeft, shaped, shaping == TShaping::Advances});
        i = j;
      }
    }
    if (stretch.RightToLeft) std::reverse(own.begin(), own.end());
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
  hb_buffer_t* buffer = Shaped(font, Text, RightToLeft);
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
