/*
 * Builds the text of a PDF content stream for shapes, paths, text and images. Setters store
 * finished operator text and raise a changed flag; drawing methods write the flagged texts they
 * need and then their own operators, so the flags must always tell which texts are out of step
 * with the content. Path calls gather lines in PathLines, which reach the content when the path is
 * painted or made a clip. PDF keeps one fill colour for shapes and glyphs, so writing either one
 * makes the other pending again. Snapshots keep the drawing state, not the content, as
 * tab-separated text for a later restore.
 */
#include "engine/writer/CorvanePainter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "engine/core/CorvaneNumbers.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatShaping.h"

namespace engine {

namespace {

// The state members hold whole operators with their operands, so these defaults can be copied in
// as they are. Text starts black while shapes start with a white fill and a black line.
constexpr const char* kDefaultTextFill = "0 0 0 rg";
constexpr const char* kDefaultFill = "1 1 1 rg";
constexpr const char* kDefaultStroke = "0 0 0 RG";
constexpr const char* kDefaultLineState = "1 w";
constexpr const char* kDefaultDash = "[] 0 d";
constexpr const char* kDefaultScaling = "100 Tz";
constexpr const char* kDefaultRise = "0 Ts";
constexpr const char* kDefaultSpacing = "0 Tw 0 Tc";
constexpr const char* kDefaultHighlight = "0.5 0.5 0.5 rg";
constexpr const char* kDefaultTextStroke = "0 0 0 RG";

// Bezier constant that makes four cubic curves approximate a circle.
constexpr double kCircle = 0.5522847498307935;

// Colour components are clamped to 0..1; NaN counts as 0.
double Clamp01(double v) {
  // Written as a negated comparison because NaN fails every comparison: NaN, zero and negative
  // values all take this branch.
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

double DegToRad(double deg) {
  return deg * std::numbers::pi / 180.0;
}

// Cosine and sine of a turn in degrees; false for no turn (0, or not a
// finite number). Quarter turns give exact 0 and +-1.
bool TurnParts(double angle, double& c, double& s) {
  // The identity is set before any return, so c and s are usable even when the result is false.
  c = 1;
  s = 0;
  if (!std::isfinite(angle)) return false;
  // fmod keeps the sign of its first operand, hence the added turn: -90 becomes 270, and 450
  // becomes 90. A value of -360 ends up as exactly 360, which is why the next line tests for both
  // 0 and 360.
  const double a = std::fmod(angle, 360.0) + (angle < 0 ? 360.0 : 0.0);
  if (a == 0 || a == 360) return false;
  if (a == 90) { c = 0; s = 1; }
  else if (a == 180) { c = -1; s = 0; }
  else if (a == 270) { c = 0; s = -1; }
  else {
    // The quarter turns are handled above because the cosine of 90 degrees in floating point is a
    // tiny non-zero number, not 0.
    c = std::cos(DegToRad(a));
    s = std::sin(DegToRad(a));
  }
  return true;
}

const char* PaintOperator(bool fill, bool stroke, bool evenOdd) {
  // The fill rule matters only where something is filled, so a plain stroke has one operator. With
  // neither fill nor stroke the path still has to be ended, which "n" does without painting.
  if (fill && stroke) return evenOdd ? "B*" : "B";
  if (fill) return evenOdd ? "f*" : "f";
  if (stroke) return "S";
  return "n";
}

// A text string of UTF-16 with its byte-order mark, in hexadecimal (ISO
// 32000-1, 7.9.2.2): any character stands in it as it is.
std::string TextStringHex(const std::u16string& text) {
  // Each UTF-16 unit becomes four digits, highest first, so "A" gives <FEFF0041>. A character
  // outside the basic plane is written as its two surrogates.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  for (char16_t c : text)
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 15]);
  out.push_back('>');
  return out;
}

std::string GlyphCodeHex(const std::string& codes, size_t at) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  // Takes the two bytes of one glyph code starting at byte offset at. The second bound keeps a
  // short code string from being read past its end; the result then has fewer digits.
  for (size_t i = at; i < at + 2 && i < codes.size(); ++i) {
    const auto b = static_cast<unsigned char>(codes[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  out.push_back('>');
  return out;
}

// Shaped glyphs of text in font's face; false when the font has no face
// to shape in.
bool ShapeIn(const TPDFFont* font, const std::u16string& text, bool rightToLeft,
             std::vector<plat::TShapedGlyph>& glyphs) {
  // A missing font and a font without a face both end in false, on which the callers fall back to
  // unshaped text.
  const plat::TFont* face = font ? font->ShapingFace() : nullptr;
  return face && plat::ShapeText(*face, text, rightToLeft, glyphs);
}

// "/" and the name with every byte that may not stand in a name written as
// #XX (ISO 32000-1, 7.3.5), so that no resource name can break the content.
std::string NameToken(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // The number sign is escaped too, since it introduces an escape itself. A name such as "A B"
    // becomes /A#20B.
    if (c < 0x21 || c > 0x7E || std::string_view("()<>[]{}/%#").find(ch) != std::string_view::npos) {
      out.push_back('#');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

bool IsPDFWhite(char c) {
  // The zero byte is not counted here, so SetDashPattern treats it as part of a token and refuses
  // it.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A PDF number token: optional sign, digits with at most one point, at least
// one digit (ISO 32000-1, 7.3.3).
bool IsPDFNumber(std::string_view token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone sign or a lone point has passed the loop, so the digit found on the way decides.
  return digit;
}

// Snapshot texts are tab-separated; tabs and backslashes inside a state text
// are escaped so that any text set by a caller survives the round trip.
std::string EscapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash must be doubled as well: otherwise a backslash followed by the letter t in the
    // original text would come back as a tab.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Reverses EscapeField: after a backslash, t stands for a tab and any other character for
    // itself. A backslash at the very end has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out.push_back(text[i] == 't' ? '\t' : text[i]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool ParseInt(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  // The whole text must be consumed, so "12x" fails, as does a number too large for 64 bits.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

TPDFPainter::TPDFPainter(TPDFPageTree* owner) : Owner(owner) {
  Clear();
  LineWidth = 1.0;
  MiterLimit = 10.0;
}

TPDFPainter::~TPDFPainter() = default;

void TPDFPainter::Flush() {
  // Tells the handler, if one is set, that content was written. The content itself stays in place.
  if (OnFlush) OnFlush(this);
}

// ---------------------------------------------------------------------------
// Lifecycle and content

void TPDFPainter::ResetState() {
  // Puts values back without raising any changed flag, so the caller has to mark them dirty, as
  // Clear does.
  FontText.clear();
  TextFillColorText = kDefaultTextFill;
  FillColorText = kDefaultFill;
  StrokeColorText = kDefaultStroke;
  LineStateText = kDefaultLineState;
  DashText = kDefaultDash;
  ScalingText = kDefaultScaling;
  RiseText = kDefaultRise;
  SpacingText = kDefaultSpacing;
  HighlightColorText = kDefaultHighlight;
  TextStrokeColorText = kDefaultTextStroke;
  // Keep the numbers behind the line state text in step with its default.
  LineWidth = 1.0;
  MiterLimit = 10.0;
  LineJoin = 0;
  HorizontalScaling = 100;
  RenderMode = 0;
  Alignment = 0;
  CallerFlags = 0;
  UnderlineKind = 0;
  HighlightKind = 0;
}

void TPDFPainter::Clear() {
  // Starts an empty content in the default state with no font selected. KnownFonts is left alone,
  // so the font indexes in earlier snapshots still fit.
  ResetState();
  Font = nullptr;
  FontSize = 0;
  Content.clear();
  // A path begun for the old content must not be painted into the new one.
  PathLines.clear();
  PathOpen = false;
  MarkAllDirty();
  Flush();
}

std::string TPDFPainter::GetContent() const {
  std::string out = Content;
  // Works on a copy and makes it end in a line break; empty content gives a single line break.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

void TPDFPainter::SetContent(const std::string& text) {
  // Replaces the content without touching the state texts or their flags. The added blank
  // separates the next operator, and it also means that text ending in "ET" and a line break is
  // not continued by BeginText.
  Content = text;
  if (!Content.empty() && Content.back() != ' ') Content.push_back(' ');
}

void TPDFPainter::SetFlushHandler(std::function<void()> Handler) {
  // Wraps a handler that takes no argument into the form Flush calls; an empty one switches
  // notification off.
  if (Handler)
    OnFlush = [Handler = std::move(Handler)](TPDFPainter*) { Handler(); };
  else
    OnFlush = nullptr;
}

// ---------------------------------------------------------------------------
// Writing primitives

void TPDFPainter::WriteText(std::string_view text, char separator) {
  Content.append(text);
  if (separator != 0) Content.push_back(separator);
}

std::string TPDFPainter::TurnedFrame(double c, double s, double x, double y) const {
  // The matrix turns by the angle whose cosine and sine are given and moves the origin to (x, y).
  // No blanks are needed in between because each formatted number brings its own.
  return FormatNumber(c) + FormatNumber(s) + FormatNumber(-s) + FormatNumber(c) + FormatNumber(x) + FormatNumber(y) +
         "cm";
}

std::string TPDFPainter::TurnedFrameBack(double c, double s, double x, double y) const {
  // The inverse of TurnedFrame: the rotation is transposed and the shift is turned back. For a
  // quarter turn (c = 0, s = 1) at (10, 20) the frame is 0 1 -1 0 10 20 and its inverse 0 -1 1 0
  // -20 10, which takes (10, 20) to the origin again.
  return FormatNumber(c) + FormatNumber(-s) + FormatNumber(s) + FormatNumber(c) + FormatNumber(-(c * x + s * y)) +
         FormatNumber(s * x - c * y) + "cm";
}

std::string TPDFPainter::FormatNumber(double value) const {
  std::string out = FloatToPDFNumber(value, Precision);
  // The trailing blank lets operands be joined by plain concatenation with the operator last.
  out.push_back(' ');
  return out;
}

void TPDFPainter::WriteNumber(double value) {
  Content += FormatNumber(value);
}

namespace {

// Bytes as a PDF literal string, "(" to ")", with the characters that
// would end or break it escaped (ISO 32000-1, 7.3.4.2).
std::string LiteralString(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      // Other bytes pass through unchanged, so the string may hold character codes above 127.
      default: out.push_back(c);
    }
  }
  out.push_back(')');
  return out;
}

}  // namespace

void TPDFPainter::WriteString(std::string_view text, std::string_view suffix) {
  // The closing parenthesis ends the string by itself, so an operator such as "Tj" can follow
  // without a blank.
  Content += LiteralString(text);
  Content.append(suffix);
  Content.push_back('\n');
}

// ---------------------------------------------------------------------------
// State setters

std::string TPDFPainter::ColorText(double r, double g, double b, const char* op) const {
  return FormatNumber(Clamp01(r)) + FormatNumber(Clamp01(g)) + FormatNumber(Clamp01(b)) + op;
}

void TPDFPainter::SetFillColor(double r, double g, double b) {
  FillColorText = ColorText(r, g, b, "rg");
  // Text takes its colour from the same PDF fill colour, so both flags go up and each kind of
  // drawing writes its own colour before it paints.
  FillChanged = true;
  TextColorChanged = true;
}

void TPDFPainter::SetLineColor(double r, double g, double b) {
  StrokeColorText = ColorText(r, g, b, "RG");
  StrokeChanged = true;
}

void TPDFPainter::SetHighlightColor(double r, double g, double b) {
  // No flag is needed: DrawHighlight puts this text in place of the fill colour and raises the
  // flag itself.
  HighlightColorText = ColorText(r, g, b, "rg");
}

void TPDFPainter::SetTextColor(double r, double g, double b) {
  TextFillColorText = ColorText(r, g, b, "rg");
  // The stroking form is kept for the lines DrawUnderlines draws, which have the colour of the
  // text. StrokeChanged stays as it is because the line colour of shapes is not affected.
  TextStrokeColorText = ColorText(r, g, b, "RG");
  TextColorChanged = true;
  FillChanged = true;
}

void TPDFPainter::SetTextColorText(const std::string& text) {
  TextFillColorText = text;
  TextStrokeColorText = text;
  TextColorChanged = true;
  FillChanged = true;
}

void TPDFPainter::SetFillColorText(const std::string& text) {
  // Takes finished operator text instead of components, so it has to contain the operator and not
  // just the numbers.
  FillColorText = text;
  FillChanged = true;
  TextColorChanged = true;
}

void TPDFPainter::SetLineColorText(const std::string& text) {
  StrokeColorText = text;
  StrokeChanged = true;
}

void TPDFPainter::SetFillPattern(const std::string& name) {
  // "cs" switches to the Pattern colour space before "scn" names the pattern. A later "rg" selects
  // RGB again by itself, so nothing has to be undone. The name must be listed among the pattern
  // resources of whatever uses this content.
  FillColorText = "/Pattern cs " + NameToken(name) + " scn";
  FillChanged = true;
}

void TPDFPainter::RebuildLineState() {
  // Limit, width, cap and join share one text and one flag, so a change to one writes all four
  // again. Width 2 with limit 10 and join 1 gives the operands 10 M 2 w 0 J 1 j; the cap is always
  // 0.
  LineStateText = FormatNumber(MiterLimit) + "M " + FormatNumber(LineWidth) + "w 0 J " + std::to_string(LineJoin) + " j";
  LineChanged = true;
}

void TPDFPainter::SetLineWidth(double width) {
  LineWidth = width;
  RebuildLineState();
}

void TPDFPainter::SetLineJoin(int32_t join) {
  // PDF knows the joins 0 to 2; other values become 0, the mitred join.
  LineJoin = join >= 0 && join <= 2 ? join : 0;
  RebuildLineState();
}

void TPDFPainter::SetMiterLimit(double limit) {
  MiterLimit = limit;
  RebuildLineState();
}

void TPDFPainter::SetDash(double on, double off) {
  // Also catches NaN: a dash needs two positive lengths.
  if (!(on >= 0.1) || !(off >= 0.1))
    DashText = kDefaultDash;
  else
    DashText = "[ " + FormatNumber(on) + FormatNumber(off) + "] 0 d";
  DashChanged = true;
}

bool TPDFPainter::SetDashPattern(const std::string& text) {
  if (text.empty()) {
    DashText = kDefaultDash;
    DashChanged = true;
    return true;
  }
  // Only numbers may pass into the dash array: the text is copied into the
  // content as it stands, so anything else could smuggle in operators.
  size_t i = 0;
  // Walks over the blank-separated tokens and checks each. A refusal returns before DashText is
  // assigned, so the earlier dash stays in force.
  while (i < text.size()) {
    if (IsPDFWhite(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !IsPDFWhite(text[i])) ++i;
    if (!IsPDFNumber(std::string_view(text).substr(start, i - start))) return false;
  }
  // Text of blanks alone also arrives here and yields an empty array, which PDF draws as a solid
  // line.
  DashText = "[ " + text + "] 0 d";
  DashChanged = true;
  return true;
}

void TPDFPainter::SetHorizontalScaling(double percent) {
  ScalingText = FormatNumber(percent) + "Tz";
  // The number is kept beside the operator text because the width calculations need it.
  HorizontalScaling = percent;
  ScalingChanged = true;
}

void TPDFPainter::SetRenderMode(int32_t mode) {
  // PDF defines the text render modes 0 to 7; others fall back to 0, plain filling.
  RenderMode = (mode < 0 || mode > 7) ? 0 : mode;
  RenderModeChanged = true;
}

int32_t TPDFPainter::FontIndex(TPDFFont* font) {
  // Gives the font's position in KnownFonts, adding it on first sight. Snapshots store this index,
  // so entries must not be removed or reordered. The list keeps plain pointers that RestoreState
  // uses again, so the fonts have to outlive that use.
  auto it = std::find(KnownFonts.begin(), KnownFonts.end(), font);
  if (it != KnownFonts.end()) return static_cast<int32_t>(it - KnownFonts.begin());
  KnownFonts.push_back(font);
  return static_cast<int32_t>(KnownFonts.size() - 1);
}

void TPDFPainter::SetFont(TPDFFont* font, double size) {
  // A null font leaves the current one selected. The next line turns a size of zero, below zero or
  // NaN into 1.
  if (font == nullptr) return;
  if (!(size > 0)) size = 1;
  FontIndex(font);
  Font = font;
  FontSize = size;
  UnderlineWidth = size * 6.25 / 100;
  FontText = NameToken(font->ResourceName) + " " + FormatNumber(size) + "Tf";
  FontChanged = true;
  TextColorChanged = true;
  FillChanged = true;
}

void TPDFPainter::MarkAllDirty() {
  // Makes the next drawing write each state text it needs again. Use it whenever the state in
  // force in the content may no longer match the members.
  FontChanged = TextColorChanged = FillChanged = StrokeChanged = LineChanged = true;
  DashChanged = ScalingChanged = RiseChanged = SpacingChanged = RenderModeChanged = true;
}

void TPDFPainter::ClearPaintFlags() {
  // Covers just the four texts of WritePendingPaintState, and belongs after it: clearing a flag
  // whose text was not written would leave the old value in force.
  FillChanged = StrokeChanged = LineChanged = DashChanged = false;
}

// ---------------------------------------------------------------------------
// Paths

void TPDFPainter::MoveTo(double x, double y) {
  // Begins a new path and drops lines gathered but not yet painted. SubpathMoveTo is the call that
  // adds a further piece to the same path.
  PathLines.clear();
  PathOpen = true;
  PathLines.push_back(FormatNumber(x) + FormatNumber(y) + "m");
}

void TPDFPainter::SubpathMoveTo(double x, double y) {
  PathOpen = true;
  PathLines.push_back(FormatNumber(x) + FormatNumber(y) + "m");
}

void TPDFPainter::LineTo(double x, double y) {
  PathLines.push_back(FormatNumber(x) + FormatNumber(y) + "l");
}

void TPDFPainter::CurveTo(double x1, double y1, double x2, double y2, double x3,
                          double y3) {
  PathLines.push_back(FormatNumber(x1) + FormatNumber(y1) + FormatNumber(x2) +
                      FormatNumber(y2) + FormatNumber(x3) + FormatNumber(y3) + "c");
}

void TPDFPainter::ClosePath() {
  // Joins the current subpath back to its start. The path remains open, so more subpaths can
  // follow before it is painted.
  if (PathOpen) PathLines.push_back("h");
}

void TPDFPainter::AddEndPath() {
  if (PathOpen) PathLines.push_back("n");
}

// ---------------------------------------------------------------------------
// Painting and clipping

void TPDFPainter::WritePendingPaintState() {
  // Writes what has changed but leaves the flags raised; the caller clears them once it has
  // painted. It must run before the first path operator, since PDF allows no colour or line state
  // operators between building a path and painting it.
  if (StrokeChanged) WriteLine(StrokeColorText);
  if (FillChanged) WriteLine(FillColorText);
  if (LineChanged) WriteLine(LineStateText);
  if (DashChanged) WriteLine(DashText);
}

void TPDFPainter::PaintPath(const char* op) {
  // Without a path nothing is painted, so nothing pending has been written
  // either: the flags stay raised for the next operation that paints.
  if (!PathOpen) return;
  WritePendingPaintState();
  for (const auto& line : PathLines) WriteLine(line);
  // The painting operator ends the path in PDF too, so the gathered lines are dropped and a second
  // paint call without a new path does nothing.
  WriteLine(op);
  PathLines.clear();
  PathOpen = false;
  ClearPaintFlags();
  // "rg" may have replaced the text colour in the graphics state.
  TextColorChanged = true;
  Flush();
}

void TPDFPainter::FillStroke(bool fill, bool stroke) {
  PaintPath(PaintOperator(fill, stroke, false));
}

void TPDFPainter::FillStrokeEvenOdd(bool fill, bool stroke) {
  PaintPath(PaintOperator(fill, stroke, true));
}

void TPDFPainter::ClipPath(const char* op) {
  if (!PathOpen) return;
  // No pending colours or line state are written, since nothing is painted, and their flags stay
  // raised. The new clip is intersected with the one in force, so it can only shrink until a saved
  // graphics state is restored.
  for (const auto& line : PathLines) WriteLine(line);
  WriteLine(op);
  PathLines.clear();
  PathOpen = false;
  Flush();
}

void TPDFPainter::Clip() {
  // "W" marks the path as a clip and "n" ends it without painting.
  ClipPath("W n");
}

void TPDFPainter::ClipEvenOdd() {
  ClipPath("W* n");
}

// ---------------------------------------------------------------------------
// Graphics state

void TPDFPainter::SaveGraphicsState() {
  // The flags need no change, because the values in force carry on unchanged after "q".
  WriteLine("q");
  Flush();
}

void TPDFPainter::RestoreGraphicsState() {
  WriteLine("Q");
  // The restored graphics state may differ from every text last written.
  MarkAllDirty();
  Flush();
}

void TPDFPainter::Scale(double s) {
  // "cm" multiplies onto the matrix in force, so scaling by 2 and then by 3 gives 6.
  WriteNumber(s);
  WriteNumber(0);
  WriteNumber(0);
  WriteNumber(s);
  WriteNumber(0);
  WriteNumber(0);
  WriteLine("cm");
  Flush();
}

void TPDFPainter::SetGraphicsState(const std::string& name) {
  WriteLine(NameToken(name) + " gs");
}

// ---------------------------------------------------------------------------
// Snapshot

std::string TPDFPainter::SaveState() {
  // Writes 20 fields, each ended by a tab. RestoreState finds them by position, so a field added
  // or moved here has to be changed there as well, together with its count.
  std::string out;
  auto field = [&out](const std::string& text) {
    out += text;
    out.push_back('\t');
  };
  auto number = [this](double v) { return FloatToPDFNumber(v, Precision); };
  // The font goes in as its index in KnownFonts, so the text is meaningful just to the painter
  // that made it. No font is stored as -1.
  field(Font ? std::to_string(FontIndex(Font)) : "-1");
  field(number(FontSize));
  field(EscapeField(TextFillColorText));
  field(EscapeField(FillColorText));
  field(EscapeField(StrokeColorText));
  field(EscapeField(LineStateText));
  field(EscapeField(DashText));
  field(number(HorizontalScaling));
  field(EscapeField(ScalingText));
  field(EscapeField(SpacingText));
  field(EscapeField(HighlightColorText));
  field(EscapeField(TextStrokeColorText));
  field(std::to_string(RenderMode));
  field(std::to_string(Alignment));
  field(std::to_string(UnderlineKind));
  field(std::to_string(HighlightKind));
  field(number(UnderlineWidth));
  field(std::to_string(CallerFlags));
  // The numbers behind the line state text, so GetLineWidth survives too.
  field(number(LineWidth));
  field(number(MiterLimit));
  return out;
}

bool TPDFPainter::RestoreState(const std::string& text) {
  constexpr size_t kFields = 20;
  std::vector<std::string_view> f;
  std::string_view rest(text);
  // Splits off at most 20 fields, and each must end in a tab. The views point into the given text,
  // which is not copied here.
  while (!rest.empty() && f.size() < kFields) {
    size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return false;
    f.push_back(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);
  }
  // Too few fields or text left over after the last one is refused. All checks come before the
  // first assignment, so a false result leaves the painter as it was.
  if (f.size() != kFields || !rest.empty()) return false;

  int64_t fontIndex = 0, renderMode = 0, alignment = 0, underline = 0, highlight = 0,
          callerFlags = 0;
  if (!ParseInt(f[0], fontIndex) || !ParseInt(f[12], renderMode) ||
      !ParseInt(f[13], alignment) || !ParseInt(f[14], underline) ||
      !ParseInt(f[15], highlight) || !ParseInt(f[17], callerFlags))
    return false;
  // An index of -1 means no font; others must lie inside KnownFonts, which may have grown since
  // the snapshot.
  if (fontIndex < -1 || fontIndex >= static_cast<int64_t>(KnownFonts.size())) return false;
  auto number = [](std::string_view s) { return PDFTextToFloat(s); };

  double size = number(f[1]);
  if (fontIndex >= 0) {
    // SetFont also recalculates UnderlineWidth, so the saved width has to be assigned after this
    // call, as it is below.
    SetFont(KnownFonts[static_cast<size_t>(fontIndex)], size);
  } else {
    Font = nullptr;
    FontSize = size;
    FontText.clear();
  }
  TextFillColorText = UnescapeField(f[2]);
  FillColorText = UnescapeField(f[3]);
  StrokeColorText = UnescapeField(f[4]);
  LineStateText = UnescapeField(f[5]);
  DashText = UnescapeField(f[6]);
  HorizontalScaling = number(f[7]);
  ScalingText = UnescapeField(f[8]);
  SpacingText = UnescapeField(f[9]);
  HighlightColorText = UnescapeField(f[10]);
  TextStrokeColorText = UnescapeField(f[11]);
  RenderMode = (renderMode < 0 || renderMode > 7) ? 0 : static_cast<int32_t>(renderMode);
  Alignment = static_cast<uint8_t>(alignment);
  UnderlineKind = static_cast<uint8_t>(underline);
  HighlightKind = static_cast<uint8_t>(highlight);
  UnderlineWidth = number(f[16]);
  CallerFlags = static_cast<int32_t>(callerFlags);
  LineWidth = number(f[18]);
  MiterLimit = number(f[19]);
  // The rise is not part of a snapshot, so it returns to its default.
  RiseText = kDefaultRise;
  // The content already written is not rolled back, so its last operators may differ from the
  // restored texts and each has to be written again.
  MarkAllDirty();
  return true;
}

// ---------------------------------------------------------------------------
// Shapes

void TPDFPainter::DrawRectangle(bool fill, bool stroke, double x, double y, double w,
                                double h) {
  // Writes straight into the content and leaves a path being gathered in PathLines untouched.
  WritePendingPaintState();
  // The given y is the top edge while "re" expects the lower left corner: y = 100 with h = 20
  // gives 80.
  WriteLine(FormatNumber(x) + FormatNumber(y - h) + FormatNumber(w) + FormatNumber(h) +
            "re");
  WriteLine(PaintOperator(fill, stroke, false));
  Flush();
  ClearPaintFlags();
  TextColorChanged = true;
}

void TPDFPainter::DrawLine(double x1, double y1, double x2, double y2) {
  // A line is never filled, so a pending fill colour is neither written nor cleared here.
  if (StrokeChanged) WriteLine(StrokeColorText);
  if (LineChanged) WriteLine(LineStateText);
  if (DashChanged) WriteLine(DashText);
  WriteLine(FormatNumber(x1) + FormatNumber(y1) + "m " + FormatNumber(x2) +
            FormatNumber(y2) + "l S");
  Flush();
  StrokeChanged = LineChanged = DashChanged = false;
}

void TPDFPainter::DrawEllipse(bool fill, bool stroke, double cx, double cy, double w,
                              double h) {
  // The given width and height are full extents and (cx, cy) is the centre. With w = 200 the half
  // axis is 100 and the control points lie about 55.23 away from the axis points.
  const double a = w / 2, b = h / 2, ka = kCircle * a, kb = kCircle * b;
  auto curve = [this](double x1, double y1, double x2, double y2, double x3, double y3) {
    WriteLine(FormatNumber(x1) + FormatNumber(y1) + FormatNumber(x2) + FormatNumber(y2) +
              FormatNumber(x3) + FormatNumber(y3) + "c");
  };
  WritePendingPaintState();
  // Starts at the leftmost point and runs through the bottom, right and top back to it, so the
  // outline ends where it began.
  WriteLine(FormatNumber(cx - a) + FormatNumber(cy) + "m");
  curve(cx - a, cy - kb, cx - ka, cy - b, cx, cy - b);
  curve(cx + ka, cy - b, cx + a, cy - kb, cx + a, cy);
  curve(cx + a, cy + kb, cx + ka, cy + b, cx, cy + b);
  curve(cx - ka, cy + b, cx - a, cy + kb, cx - a, cy);
  WriteLine(PaintOperator(fill, stroke, false));
  Flush();
  ClearPaintFlags();
  TextColorChanged = true;
}

void TPDFPainter::RoundedPath(bool fill, bool stroke, double x, double y, double w,
                              double h, double rx, double ry) {
  auto curve = [this](double x1, double y1, double x2, double y2, double x3, double y3) {
    WriteLine(FormatNumber(x1) + FormatNumber(y1) + FormatNumber(x2) + FormatNumber(y2) +
              FormatNumber(x3) + FormatNumber(y3) + "c");
  };
  auto line = [this](double px, double py, const char* op) {
    WriteLine(FormatNumber(px) + FormatNumber(py) + op);
  };
  // The colours and line state are written whether or not they changed, and their flags are left
  // alone; a raised one merely causes another write later. The dash alone depends on its flag,
  // which is therefore cleared below.
  WriteLine(StrokeColorText);
  WriteLine(FillColorText);
  WriteLine(LineStateText);
  if (DashChanged) WriteLine(DashText);
  // The given y is the top edge and b the bottom. For x = 0, y = 100, h = 50 and radii of 10, b is
  // 50: the outline starts at (0, 60), curves to (10, 50) and goes on along the bottom, up the
  // right side and back along the top.
  const double b = y - h, kx = kCircle * rx, ky = kCircle * ry;
  line(x, b + ry, "m");
  curve(x, b + ry - ky, x + rx - kx, b, x + rx, b);
  line(x + w - rx, b, "l");
  curve(x + w - rx + kx, b, x + w, b + ry - ky, x + w, b + ry);
  line(x + w, y - ry, "l");
  curve(x + w, y - ry + ky, x + w - rx + kx, y, x + w - rx, y);
  line(x + rx, y, "l");
  curve(x + rx - kx, y, x, y - ry + ky, x, y - ry);
  line(x, b + ry, "l");
  WriteLine(PaintOperator(fill, stroke, false));
  Flush();
  DashChanged = false;
  TextColorChanged = true;
}

void TPDFPainter::DrawRoundedBox(bool fill, bool stroke, double x, double y, double w,
                                 double h, double r) {
  // The radius is used as given, so the caller has to keep it within half of the shorter side.
  RoundedPath(fill, stroke, x, y, w, h, r, r);
}

void TPDFPainter::DrawRoundedRectangle(bool fill, bool stroke, double x, double y,
                                       double w, double h, double rx, double ry) {
  // Each radius is limited to half its side so that neighbouring corners meet at most in the
  // middle: w = 20 with rx = 15 uses 10.
  RoundedPath(fill, stroke, x, y, w, h, std::min(rx, w / 2), std::min(ry, h / 2));
}

// Arc of the circle of radius r around (cx, cy), its Y offsets multiplied by
// yScale to make an ellipse. Angle 0 points up, angles grow clockwise. Each
// piece of at most 90 degrees becomes one cubic curve.
void TPDFPainter::ArcPath(bool pie, double cx, double cy, double r, double yScale,
                          double start, double end) {
  auto point = [&](double t, double& px, double& py) {
    // Sine gives x and cosine gives y, so angle 0 is (0, r) and 90 is (r, 0), which makes the
    // angles run clockwise from the top.
    px = r * std::sin(DegToRad(t));
    py = r * std::cos(DegToRad(t));
  };
  double sx, sy;
  point(start, sx, sy);
  if (pie) {
    // A pie begins at the centre, so that closing the path later draws the second straight side.
    MoveTo(cx, cy);
    LineTo(cx + sx, cy + sy * yScale);
  } else {
    MoveTo(cx + sx, cy + sy * yScale);
  }
  // A longer sweep only draws the same circle again.
  double sweep = std::min(end - start, 360.0);
  double a = start;
  // Runs at least once, so the path always gets a curve. A sweep of 200 is drawn as pieces of 90,
  // 90 and 20 degrees.
  do {
    double d = std::min(sweep, 90.0);
    double ax, ay, bx, by;
    point(a, ax, ay);
    point(a + d, bx, by);
    // Finds how far the control points lie along the tangents, as a factor of the radius. For a
    // quarter of the unit circle from (0, 1) to (1, 0), q1 and q2 are 1 and cross is -1, so f is
    // about -0.5523. The first control point is then (0.5523, 1) and the second (1, 0.5523), the
    // same distance as kCircle gives.
    double q1 = ax * ax + ay * ay;
    double q2 = q1 + ax * bx + ay * by;
    double cross = ax * by - ay * bx;
    // A piece without extent (zero sweep or radius) is a straight line.
    double f = cross != 0 ? 4 * (std::sqrt(2 * q1 * q2) - q2) / (3 * cross) : 0;
    if (!std::isfinite(f)) f = 0;
    // The curve is worked out on the circle and only then scaled in y. This is exact, because
    // scaling the control points of a Bezier curve scales the whole curve.
    CurveTo(cx + ax - f * ay, cy + (ay + f * ax) * yScale, cx + bx + f * by,
            cy + (by - f * bx) * yScale, cx + bx, cy + by * yScale);
    sweep -= d;
    a += d;
  } while (sweep > 0);
}

void TPDFPainter::DrawArc(bool pie, bool fill, double cx, double cy, double r,
                          double start, double end, bool stroke, bool chord) {
  // An arc without sweep has no extent: nothing is drawn.
  if (!(end != start)) return;
  ArcPath(pie, cx, cy, r, 1.0, start, end);
  // Closing draws a straight line to the start of the path, which is the centre for a pie and the
  // first point of the arc for a chord. A plain arc stays open.
  if (pie || chord) ClosePath();
  FillStroke(fill, stroke);
  TextColorChanged = true;
}

void TPDFPainter::DrawEllipseArc(bool pie, bool fill, double cx, double cy, double w,
                                 double h, double start, double end, bool stroke,
                                 bool chord) {
  // Geometric angles become parametric ones of the ellipse.
  const double ratio = w != 0 ? h / w : 0;
  auto parametric = [ratio](double angle) {
    // On the ellipse the tangent of the drawing angle is the tangent of the visible angle times
    // the ratio. atan answers only between -90 and 90 degrees, so the half turn it loses is added
    // below.
    return std::atan(std::tan(DegToRad(angle)) * ratio) * 180.0 / std::numbers::pi;
  };
  if (!(end != start)) return;
  double s = parametric(start);
  double e = parametric(end);
  // With a ratio of 0.5, 135 degrees gives atan(-0.5), about -26.57, and adding 180 gives 153.43.
  // That lies in the same quadrant as 135, where the point is really seen from the centre.
  if (start > 90 && start <= 270)
    s += 180;
  else if (start > 270 && start <= 360)
    s += 360;
  if (end > 90 && end <= 270)
    e += 180;
  else if (end > 270 && end <= 460)
    e += 360;
  // The conversion can make two different angles equal: with a ratio of 0, both 10 and 80 become
  // 0, and there is nothing to draw.
  if (!(e != s)) return;
  ArcPath(pie, cx, cy, w / 2, ratio, s, e);
  if (pie || chord) ClosePath();
  FillStroke(fill, stroke);
  TextColorChanged = true;
}

// ---------------------------------------------------------------------------
// Text

double TPDFPainter::FontAscent() const {
  // Font measures are in thousandths of the size, so an ascent of 718 at size 10 is 7.18. Without
  // a font the measuring methods return 0.
  return Font ? Font->Ascent * FontSize / 1000 : 0;
}

double TPDFPainter::FontBoxHeight() const {
  return Font ? (Font->BoxTop - Font->BoxBottom) * FontSize / 1000 : 0;
}

double TPDFPainter::FontBoxValue(int32_t index) const {
  if (!Font) return 0;
  // Indexes 1 to 4 stand for left, top, right and bottom of the font box, scaled to the current
  // size.
  switch (index) {
    case 1: return Font->BoxLeft * FontSize / 1000;
    case 2: return Font->BoxTop * FontSize / 1000;
    case 3: return Font->BoxRight * FontSize / 1000;
    case 4: return Font->BoxBottom * FontSize / 1000;
    default: return 0;
  }
}

double TPDFPainter::TextWidthW(const std::u16string& text) const {
  if (!Font) return 0;
  // Percent scaling, size and thousandths are combined here: 2500 units at size 12 are 30 wide,
  // and 15 at a scaling of 50 percent.
  return HorizontalScaling / 100 * FontSize * static_cast<double>(Font->TextWidth(text)) / 1000;
}

double TPDFPainter::TextWidth(const std::string& bytes) const {
  if (!Font) return 0;
  double sum = 0;
  // Bytes are character codes here. The cast keeps those above 127 from turning into negative
  // numbers where char is signed.
  for (char c : bytes) sum += Font->GetCharWidth(static_cast<unsigned char>(c));
  return HorizontalScaling / 100 * FontSize * sum / 1000;
}

void TPDFPainter::BeginText() {
  // Nothing written since the last "ET": continue that text object.
  if (Content.size() >= 3 && Content.compare(Content.size() - 3, 3, "ET\n") == 0)
    Content.resize(Content.size() - 3);
  else
    WriteLine("BT");
}

void TPDFPainter::DrawHighlight(double x, double y, double width) {
  // The highlight colour takes the place of the fill colour for one shape. The flags are raised
  // again afterwards because the highlight colour is then the one in force in the content.
  std::string saved = FillColorText;
  FillColorText = HighlightColorText;
  FillChanged = true;
  if (HighlightKind == 1)
    DrawRectangle(true, false, x - 0.5, y + FontBoxValue(2), width + 1, FontBoxHeight());
  else
    DrawRoundedBox(true, false, x - 0.5, y + FontBoxValue(2), width + 1, FontBoxHeight(),
                   FontBoxHeight() / 4);
  FillColorText = saved;
  FillChanged = true;
  TextColorChanged = true;
}

void TPDFPainter::WritePendingTextState() {
  if (RenderModeChanged) WriteLine(std::to_string(RenderMode) + " Tr");
  // These are the render modes that stroke glyph outlines, so they need the line colour, line
  // state and dash. In the other modes those flags stay raised for the next stroke.
  if (RenderMode == 1 || RenderMode == 2 || RenderMode == 5 || RenderMode == 6) {
    if (StrokeChanged) WriteLine(StrokeColorText);
    if (LineChanged) WriteLine(LineStateText);
    if (DashChanged) WriteLine(DashText);
    StrokeChanged = LineChanged = DashChanged = false;
  }
  RenderModeChanged = false;
  // The flags tested from here on are cleared by the caller after the text is shown, not by this
  // method.
  if (FontChanged) WriteLine(FontText);
  if (TextColorChanged) {
    WriteLine(TextFillColorText);
    // The text colour replaced the fill colour: the next fill must set it again.
    FillChanged = true;
  }
  if (ScalingChanged) WriteLine(ScalingText);
  if (RiseChanged) WriteLine(RiseText);
  if (SpacingChanged) WriteLine(SpacingText);
}

void TPDFPainter::DrawUnderlines(double x, double y, double width, double lineWidth) {
  // Borrows the line state for the underline: DrawLine reads the members, so they are replaced,
  // used and then put back.
  const std::string savedStroke = StrokeColorText;
  const std::string savedDash = DashText;
  const double savedWidth = LineWidth;
  StrokeColorText = TextStrokeColorText;
  StrokeChanged = true;
  SetLineWidth(lineWidth);
  DashText = kDefaultDash;
  DashChanged = true;
  const double s = FontSize;
  auto line = [&](double at) { DrawLine(x, at, x + width, at); };
  // Offsets follow the font size. At size 16, kind 1 lies 2 below the baseline and kind 2 adds a
  // second line at 4 below. Kind 3 crosses the text 4.8 above the baseline, and kind 4 runs 2
  // above the ascent.
  switch (UnderlineKind) {
    case 1: line(y - 0.125 * s); break;
    case 2:
      line(y - 0.125 * s);
      line(y - 0.25 * s);
      break;
    case 3: line(y + 0.3 * s); break;
    case 4: line(y + FontAscent() + 0.125 * s); break;
    default: break;
  }
  SetLineWidth(savedWidth);
  DashText = savedDash;
  StrokeColorText = savedStroke;
  // The underline's settings are still in force in the content, so the caller's have to be written
  // again before the next stroke.
  StrokeChanged = LineChanged = DashChanged = true;
}

void TPDFPainter::DrawText(const std::u16string& text, double x, double y, double angle) {
  // Text shown without a font is an error in the content stream.
  if (!Font) return;
  // The width is handed over as a function, so text that needs no alignment, highlight or
  // underline is not measured.
  ShowTextAt(x, y, angle, [&] { return TextWidthW(text); },
             [&](double, double) { WriteString(Font->TextToCodes(text), "Tj"); });
}

void TPDFPainter::DrawPlacedText(const std::u16string& text, const std::vector<double>& advances, double x, double y,
                                 double angle) {
  if (!Font || text.empty()) return;
  const std::string codes = Font->TextToCodes(text);
  // The loop below pairs one code byte with one UTF-16 unit and one advance. Where these counts
  // differ, or the font uses codes of several bytes, the text is shown with the font's own widths
  // instead.
  if (Font->MultiByte() || advances.size() != text.size() || codes.size() != text.size()) {
    DrawText(text, x, y, angle);
    return;
  }
  const auto width = [&] {
    // The advances are fractions of the em, so their sum is scaled by the size without dividing by
    // 1000. This is the width actually drawn, which alignment and underline must follow.
    double ems = 0;
    for (double a : advances) ems += a;
    return HorizontalScaling / 100 * FontSize * ems;
  };
  ShowTextAt(x, y, angle, width, [&](double, double) {
    // Pen positions in thousandths of the em: where the advances put the
    // next character, and where the widths of the characters written have
    // taken the text position. A gap is written once it reaches half a
    // thousandth, so the widths' rounding adds no adjustment of its own.
    std::string array = "[", pending;
    double pen = 0, at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const double gap = pen - at;
      if (std::fabs(gap) >= 0.5) {
        if (!pending.empty()) array += LiteralString(pending);
        pending.clear();
        // "TJ" subtracts its numbers from the position, so a gap to the right is written as a
        // negative one. With a character width of 500 and an advance of 0.6, pen is 600 and at is
        // 500, so -100 goes in front of the next character.
        array += " " + FormatNumber(-gap);
        at = pen;
      }
      pending.push_back(codes[i]);
      at += Font->GetCharWidth(text[i]);
      pen += advances[i] * 1000;
    }
    if (!pending.empty()) array += LiteralString(pending);
    WriteLine(array + "] TJ");
  });
}

void TPDFPainter::ShowTextAt(double x, double y, double angle, const std::function<double()>& width,
                             const std::function<void(double, double)>& show, const std::string& actualText) {
  double c = 1, s = 0;
  const bool turned = TurnParts(angle, c, s);
  double ox = x, oy = y;
  if (turned) {
    // A frame whose origin is the baseline's start and whose X axis runs
    // along the baseline; alignment, highlight and underline follow it.
    WriteLine(TurnedFrame(c, s, x, y));
    ox = oy = 0;
  }
  double w = 0;
  // Without one of these uses w stays 0 and nothing reads it. Centred text moves left by half its
  // width and right-aligned text by all of it: at x = 100 with a width of 40 it starts at 80 or
  // 60.
  if (UnderlineKind != 0 || HighlightKind != 0 || Alignment == 1 || Alignment == 2) {
    w = width();
    if (Alignment == 1) ox -= w / 2;
    if (Alignment == 2) ox -= w;
  }
  // Drawn before the text so that the glyphs lie on top, and before "BT" because shapes are not
  // allowed inside a text object. It leaves the text colour pending, which the next step writes.
  if (HighlightKind == 1 || HighlightKind == 2) DrawHighlight(ox, oy, w);
  // Opened before "BT" and closed after "ET", so that the marked content and the text object nest
  // properly.
  if (!actualText.empty()) WriteLine("/Span <</ActualText " + actualText + ">> BDC");
  WritePendingTextState();
  BeginText();
  WriteLine("1 0 0 1 " + FormatNumber(ox) + FormatNumber(oy) + "Tm");
  show(ox, oy);
  WriteLine("ET");
  if (!actualText.empty()) WriteLine("EMC");
  FontChanged = TextColorChanged = ScalingChanged = RiseChanged = SpacingChanged = false;
  // Lines are paths and have to wait for "ET". They still use the turned frame, so they follow the
  // baseline.
  if (UnderlineKind != 0) DrawUnderlines(ox, oy, w, UnderlineWidth);
  // The frame is undone by its inverse and not by "Q", which would also take back the font and
  // colours just written, although their flags are already cleared.
  if (turned) WriteLine(TurnedFrameBack(c, s, x, y));
  Flush();
}

double TPDFPainter::ShapedTextWidth(const std::u16string& text, bool rightToLeft) const {
  std::vector<plat::TShapedGlyph> glyphs;
  // Falls back in the same case as DrawShapedText, so the measured width matches the text that is
  // drawn.
  if (!ShapeIn(Font, text, rightToLeft, glyphs)) return TextWidthW(text);
  return HorizontalScaling / 100 * FontSize * plat::ShapedAdvance(glyphs);
}

void TPDFPainter::DrawShapedText(const std::u16string& text, bool rightToLeft, double x, double y, double angle) {
  if (!Font || text.empty()) return;
  std::vector<plat::TShapedGlyph> glyphs;
  if (!ShapeIn(Font, text, rightToLeft, glyphs)) {
    DrawText(text, x, y, angle);
    return;
  }
  std::vector<uint16_t> ids;
  ids.reserve(glyphs.size());
  for (const plat::TShapedGlyph& g : glyphs) ids.push_back(static_cast<uint16_t>(g.Glyph));
  const std::string codes = Font->ShapedCodes(ids, plat::GlyphCharacters(*Font->ShapingFace(), text, glyphs));
  const double h = HorizontalScaling / 100;
  // The advance is in fractions of the em, so no division by 1000 is needed.
  const auto width = [&] { return h * FontSize * plat::ShapedAdvance(glyphs); };
  const auto show = [&](double ox, double oy) {
    // Pen positions in thousandths of the em: where HarfBuzz puts the next
    // glyph, and where the written glyphs have taken the text position. A
    // glyph off the baseline (a mark) is placed by a matrix of its own.
    double pen = 0, at = 0;
    // open tells that a "TJ" array has been begun but not written; rebase tells that the text
    // matrix was last set for a glyph off the baseline.
    bool open = false, rebase = false;
    std::string array;
    auto close = [&] {
      if (open) WriteLine(array + "] TJ");
      open = false;
      array.clear();
    };
    auto place = [&](double penAt, double rise) {
      // The array must be written first, since "Tm" cannot stand inside it. Horizontal scaling
      // applies to x alone: at size 10 and full scaling, a position of 500 with a rise of 200
      // lands 5 to the right and 2 up.
      close();
      WriteLine("1 0 0 1 " + FormatNumber(ox + penAt * FontSize * h / 1000) +
                FormatNumber(oy + rise * FontSize / 1000) + "Tm");
      at = penAt;
    };
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const plat::TShapedGlyph& g = glyphs[i];
      const uint16_t id = ids[i];
      // The offset moves this glyph alone; pen advances without it, so the following glyph is not
      // displaced.
      const double target = pen + g.XOffset * 1000;
      const double rise = g.YOffset * 1000;
      if (rise != 0) {
        place(target, rise);
        rebase = true;
      } else if (rebase) {
        place(target, 0);
        rebase = false;
      }
      if (!open) {
        array = "[";
        open = true;
      }
      const double gap = target - at;
      if (std::fabs(gap) >= 0.01) {
        array += FormatNumber(-gap);
        at = target;
      }
      // A glyph takes two bytes of codes, hence the step of two.
      array += GlyphCodeHex(codes, i * 2);
      // A viewer moves on by the width stored in the font, while pen follows the shaper's advance.
      // The difference becomes the gap in front of the next glyph.
      at += Font->GlyphWidth(id);
      pen += g.XAdvance * 1000;
      if (rise != 0) close();
    }
    close();
  };
  // The codes shown name glyphs, so the characters go along as ActualText for programs that
  // extract or search the text.
  ShowTextAt(x, y, angle, width, show, TextStringHex(plat::ShownOrder(text, rightToLeft)));
}

void TPDFPainter::DrawTextArray(double x, double y, double angle, const std::string& text,
                                const std::vector<double>& advances) {
  if (!Font) return;
  // The advances are taken in content units as they stand, not scaled by font size, and are summed
  // for the characters present.
  double width = 0;
  if (advances.empty()) {
    width = TextWidth(text);
  } else {
    for (size_t i = 0; i < text.size() && i < advances.size(); ++i) width += advances[i];
  }
  double shift = 0;
  if (Alignment == 1) shift = -width / 2;
  if (Alignment == 2) shift = -width;
  // Rotated text is drawn in a frame whose origin is (x, y) and whose X axis
  // runs along the baseline, set up before the text object where "cm" is
  // allowed (ISO 32000-1, 8.2 and 9.4); alignment, highlight and underline
  // then shift along that baseline.
  double ox = x + shift, oy = y;
  if (angle != 0) {
    // The angle comes in tenths of a degree, unlike the plain degrees of DrawText.
    const double a = DegToRad(angle / 10);
    // Each "cm" acts inside the one before it, so the move comes first and the rotation then turns
    // about (x, y).
    WriteLine("1 0 0 1 " + FormatNumber(x) + FormatNumber(y) + "cm");
    WriteLine(FormatNumber(std::cos(a)) + FormatNumber(std::sin(a)) +
              FormatNumber(-std::sin(a)) + FormatNumber(std::cos(a)) + " 0 0 cm");
    ox = shift;
    oy = 0;
  }
  if (HighlightKind == 1 || HighlightKind == 2) DrawHighlight(ox, oy, width);
  WritePendingTextState();
  BeginText();
  // Always positioned: a continued text object would otherwise start where
  // the previous text ended.
  WriteLine("1 0 0 1 " + FormatNumber(ox) + FormatNumber(oy) + "Tm");
  if (advances.size() >= 2 && !text.empty()) {
    for (size_t i = 0; i < text.size(); ++i) {
      double offset = 0;
      // "Td" counts from the start of the previous character, not from its end, so each character
      // uses the advance of the one before. Advances 6, 7 and 5 for three characters give the
      // moves 0, 6 and 7; the last one counts only towards the width.
      if (i > 0 && i - 1 < advances.size()) offset = advances[i - 1];
      WriteLine(FormatNumber(offset) + FormatNumber(0) + "Td");
      WriteString(std::string_view(text).substr(i, 1), "Tj");
    }
  } else {
    WriteString(text, "Tj");
  }
  WriteLine("ET");
  FontChanged = TextColorChanged = ScalingChanged = RiseChanged = SpacingChanged = false;
  if (UnderlineKind != 0) DrawUnderlines(ox, oy, width, 1);
  if (angle != 0) {
    // Undone in reverse order: first the opposite rotation, then the move back.
    const double b = DegToRad(-angle / 10);
    WriteLine(FormatNumber(std::cos(b)) + FormatNumber(std::sin(b)) +
              FormatNumber(-std::sin(b)) + FormatNumber(std::cos(b)) + " " +
              FormatNumber(0) + FormatNumber(0) + "cm");
    WriteLine("1 0 0 1 " + FormatNumber(-x) + FormatNumber(-y) + "cm");
  }
  Flush();
}

// ---------------------------------------------------------------------------
// Images

void TPDFPainter::DrawImage(TPDFImage* image, double x, double y, double w, double h,
                            double angle) {
  if (!image) return;
  // Saving the state around the image confines its matrix to it, so nothing has to be undone by
  // hand.
  WriteLine("q");
  // A stencil mask paints with the fill colour; the flag stays raised since
  // "Q" undoes the colour again.
  if (image->ImageMaskKind() == 1 && FillChanged) WriteLine(FillColorText);
  double c = 1, s = 0;
  if (TurnParts(angle, c, s)) {
    // Turned about the upper-left corner, which becomes the origin.
    for (double v : {c, s, -s, c, x, y}) WriteNumber(v);
    WriteLine("cm");
    // The corner is now the origin of the turned frame, so the placement below must not add it a
    // second time.
    x = y = 0;
  }
  if (image->Kind == TPDFImage::KindMetafile) {
    // Both directions get the smaller side as their scale, so a drawing is not distorted: a box of
    // 200 by 100 scales by 100 both ways.
    const double m = std::min(w, h);
    for (double v : {m, 0.0, 0.0, m, x, y - h}) WriteNumber(v);
  } else {
    // PDF draws an image into the unit square, so the scale is its size. The shift goes to the
    // lower left corner, since y is the top edge.
    for (double v : {w, 0.0, 0.0, h, x, y - h}) WriteNumber(v);
  }
  WriteLine("cm");
  WriteLine(NameToken(image->ResourceName) + " Do");
  WriteLine("Q");
  Flush();
}

void TPDFPainter::DrawImageSheared(TPDFImage* image, double x, double y, double w,
                                   double h, double a, double b) {
  if (!image) return;
  WriteLine("q");
  // This matrix puts the origin at the lower left corner and shears: y falls by a for each unit to
  // the right, and x falls by b for each unit up. With a = 0.5 and w = 100 the right edge sits 50
  // lower.
  for (double v : {1.0, -a, -b, 1.0, x, y - h}) WriteNumber(v);
  WriteLine("cm");
  // Scales the unit square to w by h. Being written second, it applies to the image first, so the
  // shear works on the full-size image.
  for (double v : {w, 0.0, 0.0, h, 0.0, 0.0}) WriteNumber(v);
  WriteLine("cm");
  WriteLine(NameToken(image->ResourceName) + " Do");
  WriteLine("Q");
  Flush();
}

}  // namespace engine
