// Writes PDF content-stream operators as text. The graphics and text state
// that the next operation needs is kept as ready-made operator texts with a
// "changed" flag each; a drawing operation writes the changed texts it
// depends on, then its own operators, then clears the flags it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvanePagePainter.h"

namespace engine {

class TPDFPageTree;
class TPDFFont;
class TPDFImage;

class TPDFPainter : public TPDFPagePainter {
 public:
  using TFlushEvent = std::function<void(TPDFPainter* sender)>;

  explicit TPDFPainter(TPDFPageTree* owner = nullptr);
  TPDFPainter(const TPDFPainter&) = delete;
  TPDFPainter& operator=(const TPDFPainter&) = delete;
  ~TPDFPainter() override;

  // Lifecycle and content.
  void Clear() override;
  void ResetState();
  // The whole content; a line feed is appended when it does not end in one.
  std::string GetContent() const override;
  // Replaces the content; a blank is appended to a non-empty text that does
  // not end in one, so appended operators stay separate. No flush.
  void SetContent(const std::string& text) override;
  void SetFlushHandler(std::function<void()> Handler) override;

  // Writing primitives. A separator of 0 writes none.
  void WriteText(std::string_view text, char separator);
  void WriteNumber(double value);
  std::string FormatNumber(double value) const;
  // The "cm" line of a frame turned by cosine c and sine s about (x, y),
  // which becomes the origin; and of its inverse (turn back, move back).
  std::string TurnedFrame(double c, double s, double x, double y) const;
  std::string TurnedFrameBack(double c, double s, double x, double y) const;
  void WriteString(std::string_view text, std::string_view suffix);

  // State setters: they build the operator text and raise its flag; none
  // writes or flushes.
  void SetFillColor(double r, double g, double b);
  void SetLineColor(double r, double g, double b);
  void SetHighlightColor(double r, double g, double b);
  void SetTextColor(double r, double g, double b);
  void SetTextColorText(const std::string& text);
  void SetFillColorText(const std::string& text);
  void SetLineColorText(const std::string& text);
  void SetFillPattern(const std::string& name);
  void SetLineWidth(double width);
  void SetMiterLimit(double limit);
  // 0 mitred, 1 round, 2 bevelled corners; other values count as 0.
  void SetLineJoin(int32_t join);
  double GetLineWidth() const { return LineWidth; }
  void SetDash(double on, double off);
  // Text holds the dash lengths as PDF numbers separated by blanks. False,
  // with the dash unchanged, when it holds anything else.
  bool SetDashPattern(const std::string& text);
  void SetHorizontalScaling(double percent);
  void SetRenderMode(int32_t mode);
  void SetFont(TPDFFont* font, double size);
  void MarkAllDirty();
  void ClearPaintFlags();

  // Path building; nothing reaches the content before paint or clip.
  void MoveTo(double x, double y);
  void SubpathMoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void ClosePath();
  void AddEndPath();

  // Painting and clipping.
  void FillStroke(bool fill, bool stroke);
  void FillStrokeEvenOdd(bool fill, bool stroke);
  void Clip();
  void ClipEvenOdd();

  // Graphics state.
  void SaveGraphicsState();
  void RestoreGraphicsState();
  void Scale(double s);
  void SetGraphicsState(const std::string& name);

  // State snapshot, valid only within the painter that made it: the font is
  // recorded as an index into the fonts this painter has been given.
  std::string SaveState();
  // False, with the state unchanged, for a text that is no snapshot.
  bool RestoreState(const std::string& text);

  // Shapes; X, Y is the upper-left corner, the lower edge is Y - H.
  void DrawRectangle(bool fill, bool stroke, double x, double y, double w, double h);
  void DrawLine(double x1, double y1, double x2, double y2);
  void DrawEllipse(bool fill, bool stroke, double cx, double cy, double w, double h);
  void DrawRoundedBox(bool fill, bool stroke, double x, double y, double w, double h,
                      double r);
  void DrawRoundedRectangle(bool fill, bool stroke, double x, double y, double w,
                            double h, double rx, double ry);
  // Angles in degrees, 0 pointing up and growing clockwise.
  void DrawArc(bool pie, bool fill, double cx, double cy, double r, double start,
               double end, bool stroke, bool chord);
  void DrawEllipseArc(bool pie, bool fill, double cx, double cy, double w, double h,
                      double start, double end, bool stroke, bool chord);

  // Text. BeginText starts a text object, or continues the previous one
  // when nothing was written since its "ET".
  void BeginText();
  // Angle in degrees, counter-clockwise about the baseline's start; the
  // turn is set outside the text object and undone after it, so colour,
  // font and graphics state carry over to what follows.
  void DrawText(const std::u16string& text, double x, double y, double angle = 0);
  // A run of one direction shaped in a two-byte font (HarfBuzz, in the
  // font's face): its glyphs written in visual order, placed as shaped, in
  // a marked-content span whose ActualText (ISO 32000-1, 14.9.4) holds the
  // run's characters in the order shown (plat::ShownOrder), so that
  // extracted and copied text reads in typed order, a ligature's or a
  // vowel sign's characters too. Other fonts draw the text as DrawText
  // does.
  void DrawShapedText(const std::u16string& text, bool rightToLeft, double x, double y, double angle = 0);
  // The advance of DrawShapedText's run.
  double ShapedTextWidth(const std::u16string& text, bool rightToLeft) const;
  // Text of a one-byte font whose characters are placed at given advances
  // (in ems of the font size, one per character; kerned pairs as shaping
  // gives them): one TJ whose adjustments move each character to its place.
  // Two-byte fonts, and advances that do not match the text, draw the text
  // as DrawText does.
  void DrawPlacedText(const std::u16string& text, const std::vector<double>& advances, double x, double y,
                      double angle = 0);
  // Angle in tenths of a degree, counter-clockwise; advances empty or one per
  // byte of text.
  void DrawTextArray(double x, double y, double angle, const std::string& text,
                     const std::vector<double>& advances);

  // Images; the image must stand in the page's XObject resources.
  // (x, y) is the upper-left corner; angle in degrees, counter-clockwise
  // about that corner.
  void DrawImage(TPDFImage* image, double x, double y, double w, double h, double angle = 0);
  void DrawImageSheared(TPDFImage* image, double x, double y, double w, double h,
                        double a, double b);

  // Font metrics scaled by the font size; 0 without a font.
  double FontAscent() const;
  double FontBoxHeight() const;
  // 1 Left, 2 Top, 3 Right, 4 Bottom; 0 for any other index.
  double FontBoxValue(int32_t index) const;
  double TextWidthW(const std::u16string& text) const;
  double TextWidth(const std::string& bytes) const;

  TPDFFont* GetFont() const { return Font; }
  TPDFPageTree* GetOwner() const { return Owner; }

  TFlushEvent OnFlush;
  double FontSize = 0;
  uint8_t Alignment = 0;  // 0 left, 1 centre, 2 right; others draw as left
  int32_t CallerFlags = 0;  // kept for the caller, never read here
  uint8_t UnderlineKind = 0;  // 0 none, 1 under, 2 double, 3 strike, 4 over
  uint8_t HighlightKind = 0;  // 0 none, 1 rectangle, 2 rounded box
  double HorizontalScaling = 100;
  double UnderlineWidth = 0;
  int32_t RenderMode = 0;
  int32_t LineJoin = 0;

 private:
  void Flush();
  void WriteLine(std::string_view text) { WriteText(text, '\n'); }
  void WritePendingPaintState();
  void PaintPath(const char* op);
  void ClipPath(const char* op);
  void WritePendingTextState();
  void DrawUnderlines(double x, double y, double width, double lineWidth);
  void DrawHighlight(double x, double y, double width);
  // One line of text at (x, y), turned by angle (degrees): the turned
  // frame, alignment by width (asked only when needed), highlight, the text
  // object around show (given the text's origin), in a span with that
  // ActualText (a hexadecimal text string) unless it is empty, and the
  // underlines.
  void ShowTextAt(double x, double y, double angle, const std::function<double()>& width,
                  const std::function<void(double, double)>& show, const std::string& actualText = {});
  std::string ColorText(double r, double g, double b, const char* op) const;
  void RebuildLineState();
  void RoundedPath(bool fill, bool stroke, double x, double y, double w, double h,
                   double rx, double ry);
  void ArcPath(bool pie, double cx, double cy, double r, double yScale, double start,
               double end);
  int32_t FontIndex(TPDFFont* font);

  TPDFPageTree* Owner = nullptr;
  TPDFFont* Font = nullptr;
  std::string Content;
  std::vector<std::string> PathLines;
  bool PathOpen = false;
  double LineWidth = 1.0;
  double MiterLimit = 10.0;

  std::string FontText;
  std::string TextFillColorText;
  std::string FillColorText;
  std::string StrokeColorText;
  std::string LineStateText;
  std::string DashText;
  std::string ScalingText;
  std::string RiseText;
  std::string SpacingText;
  std::string HighlightColorText;
  std::string TextStrokeColorText;

  bool FontChanged = false;
  bool TextColorChanged = false;
  bool FillChanged = false;
  bool StrokeChanged = false;
  bool LineChanged = false;
  bool DashChanged = false;
  bool ScalingChanged = false;
  bool RiseChanged = false;
  bool SpacingChanged = false;
  bool RenderModeChanged = false;

  // Fonts given to SetFont, so that snapshots name a font by index.
  std::vector<TPDFFont*> KnownFonts;
};

}  // namespace engine
