/*
 * Wraps, measures and paints button texts, recolours pictures in place and shades colours.
 * DrawText drives the text path: CalcText reads words through a TKRVToken and joins them into
 * lines, SplitLines breaks those lines at embedded CR LF, and DrawText then adds up the heights
 * and paints on request. The picture and colour routines are independent of that path and keep no
 * state.
 */
#include "KRVBCTools.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// Re-raises an exception of the application's family under the operation's
// name; others pass unchanged.
template <class F>
auto Named(const char* Op, F&& Fn) -> decltype(Fn()) {
  try {
    return Fn();
  } catch (const EVoError& e) {
    // Nested calls stack their names, so a failure while DrawText wraps its text reads
    // "TKRVBCTools.DrawText..TKRVBCTools.CalcText..message".
    throw EVoError(std::string(Op) + ".." + e.what());
  }
}

}  // namespace

void TKRVToken::SetText(const std::string& Text) {
  Named("TKRVToken.SetText", [&] { text_ = Text; });
}

// Runs of separators are skipped first, so "a  b" with a blank as separator yields "a", "b" and
// then an empty string. An empty result therefore means the end of the text.
std::string TKRVToken::NextToken() {
  return Named("TKRVToken.NextToken", [&] {
    while (pos_ < text_.size() && text_[pos_] == Separator) ++pos_;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != Separator) out += text_[pos_++];
    if (pos_ < text_.size()) ++pos_;
    return out;
  });
}

std::vector<std::string> TKRVBCTools::CalcText(plat::TCanvas& Canvas, const std::string& Text, char Separator,
                                               int32_t MaxWidth) {
  return Named("TKRVBCTools.CalcText", [&] {
    std::vector<std::string> lines;
    if (MaxWidth < 0) return lines;
    // A new token object per text makes the reading start at position 0.
    TKRVToken tok;
    tok.Separator = Separator;
    tok.SetText(Text);
    bool extend = true;
    std::string last;
    std::string token = tok.NextToken();
    while (!token.empty()) {
      std::string candidate = token;
      bool accepted = false, forced = false;
      // Words are added while the line is narrower than MaxWidth. The word that makes it too wide
      // stays in token and begins the next line.
      while (Canvas.TextWidth(candidate) < MaxWidth && extend && !forced) {
        accepted = true;
        // Once the words run out the candidate stops growing and equals last. Without this test
        // the inner loop would never end.
        if (candidate == last) extend = false;
        last = candidate;
        token = tok.NextToken();
        // A CR LF standing between separators ends the line; the token after it opens the next
        // one.
        if (token == "\r\n") {
          token = tok.NextToken();
          forced = true;
        } else if (!token.empty()) {
          candidate += ' ' + token;
        }
      }
      if (accepted) {
        lines.push_back(last);
      } else {
        // Not even the first word fits, so it goes out whole on a line of its own.
        lines.push_back(candidate);
        extend = false;
        token = tok.NextToken();
      }
    }
    return lines;
  });
}

void TKRVBCTools::SplitLines(std::vector<std::string>& Lines) {
  for (size_t i = 0; i < Lines.size(); ++i) {
    const size_t p = Lines[i].find("\r\n");
    // A CR LF at the very end stays in the line.
    if (p == std::string::npos || p + 2 == Lines[i].size()) continue;
    std::string after = Lines[i].substr(p + 2);
    Lines[i].resize(p);
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
    ++i;  // the second part is not examined again
  }
}

int32_t TKRVBCTools::DrawText(plat::TCanvas& Canvas, const std::string& Text, char Separator, bool MeasureOnly,
                              bool NoVerticalCentring, int32_t Alignment, plat::TRect R) {
  return Named("TKRVBCTools.DrawText", [&] {
    std::vector<std::string> lines = CalcText(Canvas, Text, Separator, R.Right - R.Left);
    SplitLines(lines);
    if (lines.empty()) return 0;
    if (!NoVerticalCentring) {
      const int32_t h = Canvas.TextHeight(lines[0]);
      // With a height of 40 and two lines of 12, the text moves down (40 - 24) / 2 = 8. Text
      // taller than R starts at its top. R is a copy, so the caller's rectangle keeps its values.
      R.Top += std::max<int32_t>(0, (R.Bottom - R.Top - h * static_cast<int32_t>(lines.size())) / 2);
    }
    int32_t total = 0;
    const plat::TCanvas::TBrushProps saved = Canvas.Brush;
    Canvas.Brush.Style = plat::bsClear;
    for (const std::string& line : lines) {
      const plat::TSize ext = Canvas.TextExtent(line);
      int32_t left = R.Left;
      if (Alignment == 2) left += (R.Right - R.Left - ext.cx) / 2;
      total += ext.cy;
      if (!MeasureOnly) Canvas.TextOut(left, R.Top, line);
      R.Top += ext.cy;
    }
    Canvas.Brush = saved;
    return total;
  });
}

void TKRVBCTools::GreyCopy(plat::TPngImage& Picture) {
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    uint8_t* p = Picture.Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Picture.Width(); ++x, p += 4) {
      // The sum is formed as int and cannot overflow a byte; 30, 60 and 90 give 60. The fourth
      // byte of the pixel is left alone.
      const uint8_t avg = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = avg;
    }
  }
}

void TKRVBCTools::RedCopy(plat::TPngImage& Picture) {
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    uint8_t* p = Picture.Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Picture.Width(); ++x, p += 4) {
      const uint8_t avg = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      p[2] = avg;
      p[0] = p[1] = 0;
    }
  }
}

plat::TColor ShadeColor(plat::TColor Color, int32_t PercentR, int32_t PercentG, int32_t PercentB) {
  auto shade = [](int32_t Byte, int32_t Pct) -> int32_t {
    // Scaling would leave a zero channel at zero, so a positive percentage is used as the value
    // itself.
    if (Byte == 0) return Pct > 0 ? Pct : 0;
    // 200 with -25 gives 150, and 85 with -50 gives 42.5, rounded to 42.
    return static_cast<int32_t>(std::nearbyint(Byte * std::min(100, 100 + Pct) / 100.0));
  };
  const int32_t r = shade(Color & 0xFF, PercentR), g = shade((Color >> 8) & 0xFF, PercentG),
                b = shade((Color >> 16) & 0xFF, PercentB);
  return static_cast<plat::TColor>(std::clamp(r, 0, 255) | (std::clamp(g, 0, 255) << 8) |
                                   (std::clamp(b, 0, 255) << 16));
}

void KRVGradientFill(plat::TCanvas& Canvas, const plat::TRect& R, plat::TColor Start, plat::TColor End,
                     plat::TGDirection Direction, int32_t Steps, plat::TColor Frame) {
  plat::GradientFill(Canvas, R, Start, End, Direction, Steps, Frame);
}

}  // namespace app
