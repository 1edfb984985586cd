// The facade's font and text calls: fonts are made on the selected
// document's structure, kept in its font list, entered in the current page's
// resources before any text uses them, and drawn through the page's painter.
#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatShaping.h"
#include "platform/PlatText.h"

namespace engine {

namespace {

// Turns facade calls into operations on the selected document and its page painter. SelectedFont_
// is shared by the calls here: adding or selecting a font sets it, while drawing and SetTextSize
// first obtain a default when it is missing. Each drawing call then enters the font on the page,
// sets it on the painter if another one is current, and draws, turning an exception into 0. The
// width calls repeat the painter's size and scaling arithmetic without drawing. Integer calls
// return 0 when the document, page or font they need is absent.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

int32_t TCorvane::AddStandardFont(int32_t number) {
  // The fourteen standard fonts are numbered 0..13 here, 1..14 for the font.
  if (number < 0 || number > 13 || !Selected_ || !Selected_->Structure) return 0;
  const TStandardFontName* standard = StandardFontName(number + 1);
  auto font = std::make_unique<TPDFFont>(Selected_->Structure.get(), "CorvaneF" + UniqueTag());
  font->CreateStandardFont(standard->BaseFont, number + 1);
  if (font->Kind == TPDFFont::KindNone || !font->Reference) return 0;
  // The pointer is taken before the move empties font. It stays valid as Fonts grows, because the
  // list moves its owning pointers and not the font objects.
  TPDFFont* raw = font.get();
  // The font must be in the list before SelectFont runs, since SelectFont refuses a font the
  // selected document does not own.
  Selected_->Fonts.push_back(std::move(font));
  const int32_t handle = HandleOf(raw);
  SelectFont(handle);
  return handle;
}

int32_t TCorvane::AddFontByName(const std::u16string& fontName, int32_t options) {
  // Clearing first keeps an earlier refusal from being read as the outcome of this call, even when
  // it returns early for want of a document.
  FontRefusal_.clear();
  if (!Selected_ || !Selected_->Structure) return 0;
  auto font = std::make_unique<TPDFFont>(Selected_->Structure.get(), "CorvaneF" + UniqueTag());
  // Options 1 and 2 embed the program, kFontOptionEmbedSubset the glyphs
  // drawn with it; all keep to the font's embedding permission, so a
  // restricted font is refused rather than copied.
  const bool embed = options == 1 || options == 2 || options == kFontOptionEmbedSubset;
  font->Subset = options == kFontOptionEmbedSubset;
  font->Compress = font->Subset;
  bool made = false;
  try {
    made = font->CreateTrueTypeFont(plat::Utf16ToUtf8(fontName), embed, false, true);
  } catch (const std::exception& e) {
    font->RefusalReason = e.what();
  }
  if (!made || !font->Reference) {
    // An exception's text arrives here through RefusalReason too; the fallback wording covers a
    // font that failed without giving a reason.
    FontRefusal_ = font->RefusalReason.empty() ? "the font cannot be made" : font->RefusalReason;
    LastErrorCode_ = kCorvaneErrorFontRefused;
    return 0;
  }
  TPDFFont* raw = font.get();
  Selected_->Fonts.push_back(std::move(font));
  const int32_t handle = HandleOf(raw);
  SelectFont(handle);
  return handle;
}

int32_t TCorvane::SelectFont(int32_t handle) {
  TPDFFont* font = FontFromHandle(handle);
  if (!font || !Selected_) return 0;
  bool owned = false;
  // A handle can resolve to a font of another document, so ownership is checked by identity
  // against the selected document's list.
  for (const auto& f : Selected_->Fonts) owned = owned || f.get() == font;
  if (!owned) return 0;
  SelectedFont_ = font;
  if (Selected_->PageTree) {
    Selected_->PageTree->AddFontResource(font);
    // Selecting a font also resets the size to 12, so a caller must set its own size after this
    // call, not before.
    Selected_->PageTree->Painter().SetFont(font, 12);
  }
  return 1;
}

void TCorvane::EnsureFont() {
  if (!Selected_) return;
  // An empty list counts as no font even when SelectedFont_ is set, since that pointer cannot then
  // belong to this document. Number 4 here reaches CreateStandardFont as 5. Creation can fail, so
  // callers test SelectedFont_ again.
  if (!SelectedFont_ || Selected_->Fonts.empty()) AddStandardFont(4);
}

int32_t TCorvane::SetTextSize(double size) {
  EnsureFont();
  if (!SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  // The size goes to the painter unconverted, unlike a line width, which passes through ToPoints.
  Selected_->PageTree->Painter().SetFont(SelectedFont_, size);
  return 1;
}

double TCorvane::TextSize() {
  return Selected_ && Selected_->PageTree ? Selected_->PageTree->Painter().FontSize : 0;
}

int32_t TCorvane::SetTextAlign(int32_t alignment) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  // An alignment outside 0..5 is not an error: 6 or -1 becomes 0 and the call still returns 1.
  Selected_->PageTree->Painter().Alignment =
      alignment >= 0 && alignment <= 5 ? static_cast<uint8_t>(alignment) : 0;
  return 1;
}

int32_t TCorvane::SetTextColor(double r, double g, double b) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  // Components saturate instead of failing: 1.5 becomes 1 and -0.2 becomes 0. NaN and both
  // infinities become 0, so positive infinity does not give full intensity.
  Selected_->PageTree->Painter().SetTextColor(Clamp01(r), Clamp01(g), Clamp01(b));
  return 1;
}

int32_t TCorvane::SetFillColor(double r, double g, double b) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  Selected_->PageTree->Painter().SetFillColor(Clamp01(r), Clamp01(g), Clamp01(b));
  return 1;
}

int32_t TCorvane::SetLineColor(double r, double g, double b) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  Selected_->PageTree->Painter().SetLineColor(Clamp01(r), Clamp01(g), Clamp01(b));
  return 1;
}

int32_t TCorvane::SetLineWidth(double width) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  Selected_->PageTree->Painter().SetLineWidth(ToPoints(width));
  return 1;
}

int32_t TCorvane::SetLineJoin(int32_t join) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  Selected_->PageTree->Painter().SetLineJoin(join);
  return 1;
}

int32_t TCorvane::DrawTextAt(double x, double y, const std::u16string& text, double angle) {
  // Empty text succeeds before EnsureFont, so it adds no default font to the document.
  if (text.empty()) return 1;
  EnsureFont();
  if (!SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  TPDFPageTree& tree = *Selected_->PageTree;
  TPDFPainter& painter = tree.Painter();
  try {
    // The font must stand in this page's resources before its Tf is
    // written; a page selected after the font was chosen lacks it.
    tree.AddFontResource(SelectedFont_);
    // A change of font keeps the painter's size: 18 stays 18, and only a size not above 0 becomes
    // 12.
    if (painter.GetFont() != SelectedFont_) painter.SetFont(SelectedFont_, painter.FontSize > 0 ? painter.FontSize : 12);
    // TextWidth applies the same filter, so it measures the string that is drawn here.
    painter.DrawText(SelectedFont_->FilterEncodableText(text), ToPageX(x), ToPageY(y), angle);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

int32_t TCorvane::DrawShapedTextAt(double x, double y, const std::u16string& text, bool rightToLeft, double angle) {
  if (text.empty()) return 1;
  EnsureFont();
  if (!SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  // Only multi-byte fonts are shaped. The fallback has no direction argument, so rightToLeft is
  // ignored there.
  if (!SelectedFont_->MultiByte()) return DrawTextAt(x, y, text, angle);
  TPDFPageTree& tree = *Selected_->PageTree;
  TPDFPainter& painter = tree.Painter();
  try {
    tree.AddFontResource(SelectedFont_);
    if (painter.GetFont() != SelectedFont_) painter.SetFont(SelectedFont_, painter.FontSize > 0 ? painter.FontSize : 12);
    painter.DrawShapedText(text, rightToLeft, ToPageX(x), ToPageY(y), angle);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

int32_t TCorvane::DrawPlacedTextAt(double x, double y, const std::u16string& text, const std::vector<double>& advances,
                                   double angle) {
  if (text.empty()) return 1;
  EnsureFont();
  if (!SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  // Advances pair one to one with UTF-16 units, so three units with two advances fall back to
  // DrawTextAt, which ignores the advances altogether.
  bool encodable = !SelectedFont_->MultiByte() && advances.size() == text.size();
  // One unit the font cannot encode sends the whole string to the fallback; the loop stops at the
  // first.
  for (size_t i = 0; i < text.size() && encodable; ++i) encodable = SelectedFont_->CanEncode(text[i]);
  if (!encodable) return DrawTextAt(x, y, text, angle);
  TPDFPageTree& tree = *Selected_->PageTree;
  TPDFPainter& painter = tree.Painter();
  try {
    tree.AddFontResource(SelectedFont_);
    if (painter.GetFont() != SelectedFont_) painter.SetFont(SelectedFont_, painter.FontSize > 0 ? painter.FontSize : 12);
    painter.DrawPlacedText(text, advances, ToPageX(x), ToPageY(y), angle);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

double TCorvane::PlacedTextWidth(const std::vector<double>& advances) {
  // Measuring never creates the default font, so the width is 0 until a font is selected, although
  // drawing would supply one.
  if (!SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  const TPDFPainter& painter = Selected_->PageTree->Painter();
  double ems = 0;
  for (double a : advances) ems += a;
  // The size DrawPlacedTextAt draws at, as TextWidth takes it.
  const double size = painter.GetFont() == SelectedFont_ && painter.FontSize > 0 ? painter.FontSize : 12;
  // Advances are in ems: 0.5, 0.25 and 0.25 at size 12 and scaling 100 give 12, which UnitFactor
  // then converts to the caller's unit.
  return painter.HorizontalScaling / 100 * size * ems * UnitFactor();
}

double TCorvane::ShapedTextWidth(const std::u16string& text, bool rightToLeft) {
  if (text.empty() || !SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  const TPDFPainter& painter = Selected_->PageTree->Painter();
  std::vector<plat::TShapedGlyph> glyphs;
  const plat::TFont* face = SelectedFont_->ShapingFace();
  // Without a face, or when shaping fails, the unshaped width stands in for the shaped one.
  if (!face || !plat::ShapeText(*face, text, rightToLeft, glyphs)) return TextWidth(text);
  // The size DrawShapedTextAt draws at, as TextWidth takes it.
  const double size = painter.GetFont() == SelectedFont_ && painter.FontSize > 0 ? painter.FontSize : 12;
  return painter.HorizontalScaling / 100 * size * plat::ShapedAdvance(glyphs) * UnitFactor();
}

double TCorvane::TextWidth(const std::u16string& text) {
  if (text.empty() || !SelectedFont_ || !Selected_ || !Selected_->PageTree) return 0;
  const TPDFPainter& painter = Selected_->PageTree->Painter();
  // The size DrawTextAt draws at: the painter's, or 12 before any was set.
  const double size = painter.GetFont() == SelectedFont_ && painter.FontSize > 0 ? painter.FontSize : 12;
  const double sum = static_cast<double>(SelectedFont_->TextWidth(SelectedFont_->FilterEncodableText(text)));
  // The font's sum is in thousandths of an em, hence the division: 1500 at size 12 gives 18 at
  // scaling 100 and 9 at scaling 50, before UnitFactor.
  return painter.HorizontalScaling / 100 * size * sum / 1000 * UnitFactor();
}

}  // namespace engine
