// The content-stream interpreter: tokens are cut from one content string by
// position, operands wait on a string stack, and each operator acts on the
// graphics state and the canvas. Colour, text-showing, XObject, inline
// image and marked-content operators live in their own files (see
// CorvaneInterpreter.h).
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/PDFLimits.h"
#include "engine/render/CorvaneInterpreter.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsName;
using render::AsRef;
using render::AsStream;

using interp::IsDelimiter;
using interp::IsWhite;

// ---- tokens ----

namespace {

// The scan of one token that may run past the end of a window: it stops
// there and goes on with the next window where it stood.
struct TTokenScan {
  enum TKind : uint8_t { kLiteral, kHex, kDictionary, kWord };
  TKind Kind = kWord;
  int64_t Depth = 0;     // a literal string's parentheses, a dictionary's "<<"
  bool Escaped = false;  // a literal string's backslash took the byte before
  // Inside a dictionary: a literal string (its own depth) or a hexadecimal
  // string.
  bool InLiteral = false, InHex = false;
  int64_t InnerDepth = 0;
  bool InnerEscaped = false;

  // Parentheses balanced from the opening one, the byte after a backslash
  // passed over; true just past the closing one.
  static bool Literal(const std::string& T, size_t& I, int64_t& D, bool& E) {
    const size_t n = T.size();
    while (I < n) {
      const char c = T[I++];
      if (E) {
        E = false;
      } else if (c == '\\') {
        E = true;
      } else if (c == '(') {
        ++D;
      } else if (c == ')' && --D == 0) {
        return true;
      }
    }
    return false;
  }

  // Moves I over T from where the scan stands; true just past the token's
  // end. More: a further window may follow, so a "<" or ">" that is the
  // last byte waits for it (it may begin "<<" or ">>").
  bool Run(const std::string& T, size_t& I, bool More) {
    const size_t n = T.size();
    switch (Kind) {
      case kLiteral:
        return Literal(T, I, Depth, Escaped);
      case kHex:
        while (I < n && T[I] != '>') ++I;
        if (I == n) return false;
        ++I;
        return true;
      case kWord:
        while (I < n && !IsDelimiter(static_cast<unsigned char>(T[I]))) ++I;
        return I < n;
      case kDictionary:
        while (I < n) {
          if (InLiteral) {
            if (Literal(T, I, InnerDepth, InnerEscaped)) InLiteral = false;
            continue;
          }
          if (InHex) {
            if (T[I++] == '>') InHex = false;
            continue;
          }
          const char c = T[I];
          if ((c == '<' || c == '>') && I + 1 == n && More) return false;
          if (T.compare(I, 2, "<<") == 0) {
            ++Depth;
            I += 2;
          } else if (T.compare(I, 2, ">>") == 0) {
            I += 2;
            if (--Depth == 0) return true;
          } else if (c == '(') {
            InLiteral = true;
            InnerDepth = 0;
            InnerEscaped = false;
          } else if (c == '<') {
            InHex = true;
            ++I;
          } else {
            ++I;
          }
        }
        return false;
    }
    return false;
  }

  const char* Closing() const { return Kind == kLiteral ? ")" : Kind == kHex ? ">" : Kind == kDictionary ? ">>" : ""; }
  const char* Name() const {
    return Kind == kLiteral      ? "string"
           : Kind == kHex        ? "hexadecimal string"
           : Kind == kDictionary ? "dictionary"
                                 : "word";
  }
};

}  // namespace

bool TContentInterpreter::NextToken(std::string& Token) {
  // White space and comments: a "%" outside strings runs to the line end,
  // also across the end of a window.
  bool comment = false;
  for (;;) {
    const size_t n = Text.size();
    while (Pos < n) {
      const unsigned char ch = static_cast<unsigned char>(Text[Pos]);
      if (comment && ch != '\r' && ch != '\n') {
        ++Pos;
        continue;
      }
      comment = false;
      if (IsWhite(ch)) {
        ++Pos;
      } else if (ch == '%') {
        comment = true;
        ++Pos;
      } else {
        break;
      }
    }
    if (Pos < n) break;
    if (!MoreText(Pos)) return false;
  }
  // A character that is the last of a window may begin a longer token: the
  // next window tells. The last character of the content is a token by
  // itself.
  if (Pos + 1 == Text.size() && !MoreText(Pos)) {
    Token.assign(1, Text[Pos]);
    Pos = Text.size();
    return true;
  }
  const char c = Text[Pos];
  if (c == '\'' || c == '[' || c == ']') {
    Token.assign(1, c);
    ++Pos;
    return true;
  }
  TTokenScan scan;
  scan.Kind = c == '(' ? TTokenScan::kLiteral
              : c == '<' ? (Text[Pos + 1] == '<' ? TTokenScan::kDictionary : TTokenScan::kHex)
                         : TTokenScan::kWord;
  size_t start = Pos;
  size_t i = scan.Kind == TTokenScan::kWord ? Pos + 1 : Pos;
  // A token that has not ended where the window ends goes on in the next
  // window, which keeps it from its start, as long as it fits a window.
  bool ended = false;  // the content ended inside the token
  bool closed = scan.Run(Text, i, true);
  while (!closed && Text.size() - start <= kMaxTokenBytes) {
    const size_t shift = start;
    if (!MoreText(start)) {
      closed = scan.Run(Text, i, false);
      ended = !closed;
      break;
    }
    i -= shift;
    start = 0;
    closed = scan.Run(Text, i, true);
  }
  if ((closed || ended) && i - start <= kMaxTokenBytes) {
    Token.assign(Text, start, i - start);
    Pos = i;
    // A delimiter that is the last character of the content is dropped.
    if (scan.Kind == TTokenScan::kWord && i + 1 == Text.size() &&
        IsDelimiter(static_cast<unsigned char>(Text[i])) && Text[i] != '%' && !MoreText(i))
      Pos = Text.size();
    return true;
  }
  // Too long: the token keeps its first bytes, closed again, and the rest
  // is passed over window by window without being held.
  const size_t first = TextBase + start;
  Token.assign(Text, start, kMaxTokenBytes);
  Token += scan.Closing();
  while (!closed && !ended) {
    const size_t at = i;
    if (!MoreText(at)) {
      closed = scan.Run(Text, i, false);
      break;
    }
    i -= std::min(i, at);
    closed = scan.Run(Text, i, true);
  }
  Pos = i;
  R.LogCut(std::string("a ") + scan.Name() + " of " + std::to_string(TextBase + i - first) + " bytes, its first " +
               std::to_string(kMaxTokenBytes) + " kept",
           first + 1);
  return true;
}

bool TContentInterpreter::MoreText(size_t KeepFrom) {
  if ((!Reading && NextPiece >= Pieces.size()) || KeepFrom > Text.size()) return false;
  // A token longer than a window ends where the window ends.
  if (Text.size() - KeepFrom > kContentWindowBytes) return false;
  Text.erase(0, KeepFrom);
  TextBase += KeepFrom;
  Pos -= std::min(Pos, KeepFrom);
  const size_t kept = Text.size();
  while ((Reading || NextPiece < Pieces.size()) && (Text.size() == kept || Text.size() < kContentWindowBytes)) {
    const size_t mark = Text.size();
    if (!Reading) {
      const TContentPiece& piece = Pieces[NextPiece++];
      ReadingBlank = piece.Blank;
      Reading = R.OpenContent(Text, piece.Stream, piece.Ref, piece.Keep);
    } else {
      // The rest of the window, and at least a part worth a read.
      Reading->Append(Text, std::max(kContentWindowBytes - std::min(Text.size(), kContentWindowBytes),
                                     kContentWindowBytes / 16));
    }
    if (Reading && Reading->Ended()) Reading.reset();
    if (!Reading && ReadingBlank) Text += ' ';
    const size_t allowed = R.TakeContentBytes(Text.size() - mark, TextBase + mark);
    if (allowed < Text.size() - mark) {
      Text.resize(mark + allowed);
      NextPiece = Pieces.size();
      Reading.reset();
    }
  }
  return Text.size() > kept;
}

void TContentInterpreter::DropOldOperands(size_t Count) {
  Count = std::min(Count, Operands.size());
  for (size_t i = 0; i < Count; ++i) OperandBytes -= Operands[i].size();
  Operands.erase(Operands.begin(), Operands.begin() + static_cast<ptrdiff_t>(Count));
}

void TContentInterpreter::Push(std::string Token) {
  if (Token.empty()) return;
  if (Operands.size() >= static_cast<size_t>(kMaxOperands)) DropOldOperands(kMaxOperands / 2);
  OperandBytes += Token.size();
  Operands.push_back(std::move(Token));
  if (OperandBytes > kMaxOperandBytes) {
    // The oldest leave until half the cap is held or the newest is alone.
    size_t count = 0, bytes = OperandBytes;
    while (count + 1 < Operands.size() && bytes > kMaxOperandBytes / 2) bytes -= Operands[count++].size();
    DropOldOperands(count);
  }
}

double TContentInterpreter::PopNumber() {
  if (Operands.empty()) return 0;
  const double v = render::OperandNumber(Operands.back());
  OperandBytes -= Operands.back().size();
  Operands.pop_back();
  return v;
}

std::string TContentInterpreter::PopString() {
  if (Operands.empty()) return {};
  std::string s = std::move(Operands.back());
  OperandBytes -= s.size();
  Operands.pop_back();
  return s;
}

void TContentInterpreter::ClearOperands() {
  Operands.clear();
  OperandBytes = 0;
}

// ---- content ----

void TContentInterpreter::JoinContent(TPDFObject* Obj, TPDFIndRef* Ref, const std::string& ContentText) {
  // The streams are joined a window at a time (MoreText): streams of a
  // Contents array each followed by a blank, each decoded once however
  // often the array names it; a stream longer than a window is read a
  // window at a time.
  if (TPDFDictionary* dict = AsDictionary(Obj)) {
    if (!ContentText.empty()) {
      Text = ContentText;
    } else {
      TPDFObject* contents = dict->GetValue("Contents", false);
      TPDFIndRef* contentsRef = AsRef(contents);
      contents = R.Resolve(contents);
      if (TPDFStream* s = AsStream(contents)) {
        // The page's one stream runs once: it is not kept.
        Pieces.push_back({s, contentsRef, false, false});
      } else if (TPDFArray* a = AsArray(contents)) {
        for (int32_t i = 0; i < a->Count(); ++i) {
          TPDFObject* item = a->ItemAt(i);
          if (TPDFStream* s = AsStream(R.Resolve(item))) Pieces.push_back({s, AsRef(item), true, true});
        }
      }
      MoreText(0);
      return;
    }
  } else if (TPDFStream* s = AsStream(Obj)) {
    if (Ref) Pieces.push_back({s, Ref, false, true});
    MoreText(0);
    return;
  }
  const size_t allowed = R.TakeContentBytes(Text.size(), 0);
  if (allowed < Text.size()) Text.resize(allowed);
}

void TContentInterpreter::Run(TPDFObject* Obj, TPDFIndRef* Ref, const std::string& ContentText) {
  // Resources of the content.
  if (TPDFDictionary* dict = AsDictionary(Obj)) {
    if (!ContentText.empty()) {
      Resources = AsDictionary(R.Resolve(dict->GetValue("Resources", false)));
      if (!Resources) Resources = R.FallbackResources;
    } else {
      Resources = AsDictionary(R.FindInheritedKey(dict, "Resources"));
    }
  } else if (TPDFStream* s = AsStream(Obj)) {
    Resources = AsDictionary(R.FindInheritedKey(s->Dictionary(), "Resources"));
    if (!Resources) {
      const std::string type = s->Dictionary() ? s->Dictionary()->TypeName() : std::string();
      if (type.empty() || type == "XObject") Resources = R.FallbackResources;
    }
  }
  if (Obj) R.Structure = Obj->Owner;

  if (R.UseInitialState) {
    R.UseInitialState = false;
    GS = R.InitialState;
  }
  GS.TextMatrix = TPDFMatrix();
  GS.TextLineMatrix = TPDFMatrix();
  GS.StateCTM = R.CTM;
  PatternBase = R.UseInitialPatternBase ? R.InitialPatternBase : R.CTM;
  R.UseInitialPatternBase = false;

  JoinContent(Obj, Ref, ContentText);
  std::string token;
  while (NextToken(token)) Dispatch(token);
}

void TContentInterpreter::Dispatch(const std::string& Op) {
  switch (Op[0]) {
    case '"':
    case '\'':
      if (Op == "\"" || Op == "'") return TextShowOp(Op);
      break;
    case 'B':
      if (Op == "B" || Op == "B*") return PaintOp(Op);
      if (Op == "BI") return InlineImage();
      if (Op == "BT") return TextStateOp(Op);
      if (Op == "BDC" || Op == "BMC") return MarkedContent(Op);
      break;
    case 'C':
      if (Op == "CS") return ColorOp(Op);
      break;
    case 'D':
      if (Op == "Do") return XObjectOp();
      break;
    case 'E':
      if (Op == "EMC") return MarkedContent(Op);
      if (Op == "ET") return TextStateOp(Op);
      break;
    case 'F':
      if (Op == "F") return PaintOp(Op);
      break;
    case 'G':
    case 'K':
      if (Op == "G" || Op == "K") return ColorOp(Op);
      break;
    case 'J':
      if (Op == "J") {
        const int32_t v = render::RoundInt(PopNumber());
        if (EPS()) {
          if (EPSOut()) EPSOut()->SetLineCap(v);
        } else {
          GS.LineCap = v;
        }
        return;
      }
      break;
    case 'M':
      if (Op == "M") {
        const double v = PopNumber();
        if (EPS()) {
          if (EPSOut()) EPSOut()->SetMiterLimit(v);
        } else {
          GS.MiterLimit = v;
        }
        return;
      }
      break;
    case 'Q':
      if (Op == "Q") return Restore();
      break;
    case 'R':
      if (Op == "RG") return ColorOp(Op);
      break;
    case 'S':
      if (Op == "S") return PaintOp(Op);
      if (Op == "SC" || Op == "SCN") return ColorOp(Op);
      break;
    case 'T':
      if (Op == "Tj" || Op == "TJ") return TextShowOp(Op);
      if (Op == "Tf" || Op == "Tm" || Op == "Td" || Op == "TD" || Op == "T*" || Op == "Tz" || Op == "Ts" ||
          Op == "Tr" || Op == "Tc" || Op == "Tw" || Op == "TL")
        return TextStateOp(Op);
      break;
    case 'W':
      if (Op == "W") return ClipOp(false);
      if (Op == "W*") return ClipOp(true);
      break;
    case '[':
      if (Op == "[") return ReadArray();
      break;
    case 'b':
      if (Op == "b" || Op == "b*") return PaintOp(Op);
      break;
    case 'c':
      if (Op == "c") return PathOp(Op);
      if (Op == "cm") return Concat();
      if (Op == "cs") return ColorOp(Op);
      break;
    case 'd':
      if (Op == "d") return SetDash();
      if (Op == "d1") {
        // A glyph procedure that leaves colour to the text: the glyph is a
        // shape painted in the colour the text is filled with, its strokes
        // too (ISO 32000-1, 9.6.5), and colour operators are ignored from
        // here on.
        for (int i = 0; i < 6; ++i) PopNumber();
        if (!UncoloredGlyph) {
          GS.StrokeColor = GS.FillColor;
          GS.StrokePSColor = GS.FillPSColor;
          GS.StrokeColorSpace = GS.FillColorSpace;
          GS.StrokePattern = GS.FillPattern;
          GS.StrokeNone = GS.FillNone;
          GS.StrokeAlpha = GS.FillAlpha;
        }
        UncoloredGlyph = true;
        return;
      }
      break;
    case 'f':
      if (Op == "f" || Op == "f*") return PaintOp(Op);
      break;
    case 'g':
      if (Op == "g" || Op == "gs") return ColorOp(Op);
      break;
    case 'h':
    case 'l':
    case 'm':
    case 'v':
    case 'y':
      if (Op.size() == 1) return PathOp(Op);
      break;
    case 'j':
      if (Op == "j") {
        const int32_t v = render::RoundInt(PopNumber());
        if (EPS()) {
          if (EPSOut()) EPSOut()->SetLineJoin(v);
        } else {
          GS.LineJoin = v;
        }
        return;
      }
      break;
    case 'k':
      if (Op == "k") return ColorOp(Op);
      break;
    case 'n':
      if (Op == "n") return PaintOp(Op);
      break;
    case 'q':
      if (Op == "q") return Save();
      break;
    case 'r':
      if (Op == "re") return PathOp(Op);
      if (Op == "rg") return ColorOp(Op);
      break;
    case 's':
      if (Op == "s") return PaintOp(Op);
      if (Op == "sc" || Op == "scn" || Op == "sh") return ColorOp(Op);
      break;
    case 'w':
      if (Op == "w") {
        double v = PopNumber();
        if (EPS()) {
          if (EPSOut()) EPSOut()->SetLineWidth(v);
          return;
        }
        // Width 0 is the thinnest line the device can draw: kept as 0 here and
        // drawn one device pixel wide whatever the transformation.
        GS.LineWidth = v;
        return;
      }
      break;
    default:
      break;
  }
  Push(Op);
}

// ---- paths ----

void TContentInterpreter::BeginPathIfNeeded() {
  if (!PathOpen) {
    PathOpen = true;
    if (EPS()) {
      if (EPSOut()) EPSOut()->NewPath();
    } else {
      C.BeginPath();
    }
  }
}

void TContentInterpreter::RecordPath(char Op, std::initializer_list<double> Points) {
  PathOps.push_back(Op);
  PathPoints.insert(PathPoints.end(), Points.begin(), Points.end());
  if (Points.size() >= 2) PathUserX = Points.end()[-2], PathUserY = Points.end()[-1];
}

void TContentInterpreter::PathOp(const std::string& Op) {
  const char op = Op[0];
  if (EPS()) {
    TPDFEPSTarget* out = EPSOut();
    double a[6];
    switch (op) {
      case 'm':
      case 'l':
        a[1] = PopNumber(), a[0] = PopNumber();
        if (op == 'm') BeginPathIfNeeded();
        RecordPath(op, {a[0], a[1]});
        if (out) op == 'm' ? out->MoveTo(a[0], a[1]) : out->LineTo(a[0], a[1]);
        return;
      case 'c':
        for (int i = 5; i >= 0; --i) a[i] = PopNumber();
        RecordPath('c', {a[0], a[1], a[2], a[3], a[4], a[5]});
        if (out) out->CurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
        return;
      case 'v':
      case 'y':
        for (int i = 3; i >= 0; --i) a[i] = PopNumber();
        if (op == 'v') RecordPath('c', {PathUserX, PathUserY, a[0], a[1], a[2], a[3]});
        else RecordPath('c', {a[0], a[1], a[2], a[3], a[2], a[3]});
        if (out) op == 'v' ? out->CurveToV(a[0], a[1], a[2], a[3]) : out->CurveToY(a[0], a[1], a[2], a[3]);
        return;
      case 'r': {
        BeginPathIfNeeded();
        for (int i = 3; i >= 0; --i) a[i] = PopNumber();
        RecordPath('m', {a[0], a[1]});
        RecordPath('l', {a[0] + a[2], a[1]});
        RecordPath('l', {a[0] + a[2], a[1] + a[3]});
        RecordPath('l', {a[0], a[1] + a[3]});
        RecordPath('h', {});
        PathUserX = a[0], PathUserY = a[1];
        if (out) {
          out->MoveTo(a[0], a[1]);
          out->LineTo(a[0] + a[2], a[1]);
          out->LineTo(a[0] + a[2], a[1] + a[3]);
          out->LineTo(a[0], a[1] + a[3]);
          out->ClosePath();
        }
        return;
      }
      case 'h':
        RecordPath('h', {});
        if (out) out->ClosePath();
        return;
    }
    return;
  }

  switch (op) {
    case 'm': {
      BeginPathIfNeeded();
      const double y = PopNumber(), x = PopNumber();
      RecordPath('m', {x, y});
      const TPDFPoint p = T(x, y);
      C.MoveTo(p.x, p.y);
      GS.CurrentX = p.x, GS.CurrentY = p.y;
      return;
    }
    case 'l': {
      const double y = PopNumber(), x = PopNumber();
      RecordPath('l', {x, y});
      const TPDFPoint p = T(x, y);
      // A segment of zero length goes to the canvas as it is: the canvas
      // strokes a subpath that never leaves its point by the line cap.
      C.LineTo(p.x, p.y);
      GS.CurrentX = p.x, GS.CurrentY = p.y;
      return;
    }
    case 'c': {
      double a[6];
      for (int i = 5; i >= 0; --i) a[i] = PopNumber();
      RecordPath('c', {a[0], a[1], a[2], a[3], a[4], a[5]});
      const TPDFPoint p1 = T(a[0], a[1]), p2 = T(a[2], a[3]), p3 = T(a[4], a[5]);
      C.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
      GS.CurrentX = p3.x, GS.CurrentY = p3.y;
      return;
    }
    case 'v': {
      double a[4];
      for (int i = 3; i >= 0; --i) a[i] = PopNumber();
      RecordPath('c', {PathUserX, PathUserY, a[0], a[1], a[2], a[3]});
      const TPDFPoint p2 = T(a[0], a[1]), p3 = T(a[2], a[3]);
      C.CurveTo(GS.CurrentX, GS.CurrentY, p2.x, p2.y, p3.x, p3.y);
      GS.CurrentX = p3.x, GS.CurrentY = p3.y;
      return;
    }
    case 'y': {
      double a[4];
      for (int i = 3; i >= 0; --i) a[i] = PopNumber();
      RecordPath('c', {a[0], a[1], a[2], a[3], a[2], a[3]});
      const TPDFPoint p1 = T(a[0], a[1]), p3 = T(a[2], a[3]);
      C.CurveTo(p1.x, p1.y, p3.x, p3.y, p3.x, p3.y);
      GS.CurrentX = p3.x, GS.CurrentY = p3.y;
      return;
    }
    case 'r': {
      BeginPathIfNeeded();
      double a[4];
      for (int i = 3; i >= 0; --i) a[i] = PopNumber();
      const double x = a[0], y = a[1], w = a[2], h = a[3];
      RecordPath('m', {x, y});
      RecordPath('l', {x + w, y});
      RecordPath('l', {x + w, y + h});
      RecordPath('l', {x, y + h});
      RecordPath('h', {});
      PathUserX = x, PathUserY = y;
      const TPDFPoint p0 = T(x, y), p1 = T(x + w, y), p2 = T(x + w, y + h), p3 = T(x, y + h);
      C.MoveTo(p0.x, p0.y);
      GS.CurrentX = p0.x, GS.CurrentY = p0.y;
      C.LineTo(p1.x, p1.y);
      C.LineTo(p2.x, p2.y);
      C.LineTo(p3.x, p3.y);
      C.ClosePath();
      return;
    }
    case 'h':
      RecordPath('h', {});
      C.ClosePath();
      return;
  }
}

void TContentInterpreter::PlacePathAgain() {
  if (!PathMoved) return;
  PathMoved = false;
  TPDFEPSTarget* out = EPS() ? EPSOut() : nullptr;
  if (EPS()) {
    if (!out) return;
    out->NewPath();
  } else {
    C.BeginPath();
  }
  size_t k = 0;
  for (const char op : PathOps) {
    const double* q = PathPoints.data() + k;
    if (out) {
      if (op == 'm') out->MoveTo(q[0], q[1]);
      else if (op == 'l') out->LineTo(q[0], q[1]);
      else if (op == 'c') out->CurveTo(q[0], q[1], q[2], q[3], q[4], q[5]);
      else out->ClosePath();
    } else if (op == 'h') {
      C.ClosePath();
    } else {
      const TPDFPoint p = T(q[0], q[1]);
      if (op == 'm') {
        C.MoveTo(p.x, p.y);
        GS.CurrentX = p.x, GS.CurrentY = p.y;
      } else if (op == 'l') {
        C.LineTo(p.x, p.y);
        GS.CurrentX = p.x, GS.CurrentY = p.y;
      } else {
        const TPDFPoint p2 = T(q[2], q[3]), p3 = T(q[4], q[5]);
        C.CurveTo(p.x, p.y, p2.x, p2.y, p3.x, p3.y);
        GS.CurrentX = p3.x, GS.CurrentY = p3.y;
      }
    }
    k += op == 'm' || op == 'l' ? 2 : op == 'c' ? 6 : 0;
  }
}

void TContentInterpreter::ForgetPath() {
  PathOps.clear();
  PathPoints.clear();
  PathMoved = false;
  EPSClipRule = -1;
}

// ---- painting ----

namespace {

// Round caps reach past each end of a dash: a gap no longer than Grow is
// closed and the dashes on either side draw as one. The pattern becomes the
// dashes as drawn (merged across closed gaps, and started after an open gap
// so that no merge wraps round, Phase moved with it), or empty when every
// gap closes: the line is drawn whole.
void MergeClosedGaps(std::vector<double>& Pattern, double& Phase, double Grow) {
  const size_t n = Pattern.size();
  auto open = [&](size_t Gap) { return Pattern[Gap] > Grow; };
  size_t first = n;
  bool closed = false;
  for (size_t g = 1; g < n; g += 2) {
    if (!open(g)) closed = true;
    else if (first == n) first = (g + 1) % n;
  }
  if (first == n) {
    Pattern.clear();
    Phase = 0;
    return;
  }
  if (!closed) return;
  double skipped = 0, period = 0;
  for (size_t i = 0; i < n; ++i) period += Pattern[i];
  for (size_t i = 0; i < first; ++i) skipped += Pattern[i];
  std::vector<double> merged;
  for (size_t k = 0; k < n; k += 2) {
    const size_t d = (first + k) % n, before = (d + n - 1) % n;
    if (open(before)) {
      merged.push_back(Pattern[d]);
    } else {
      // The gap before this dash is closed: both join the dash before.
      merged.pop_back();
      merged.back() += Pattern[before] + Pattern[d];
    }
    merged.push_back(Pattern[(d + 1) % n]);
  }
  Pattern = std::move(merged);
  Phase = period > 0 ? std::fmod(std::fmod(Phase - skipped, period) + period, period) : 0;
}

}  // namespace

namespace {

// The pen a stroke is drawn with, for a line of Width user units under the
// linear part of CTM: a circle in user space (ISO 32000-1, 8.4.3.2), on
// the device an ellipse whose axes are Width times the matrix's singular
// values. False when the matrix scales every direction alike (to within a
// percent) or the ellipse lies within a pixel: the stroke is then drawn
// with a round pen of DeviceWidth pixels, measured along the user-space y
// axis. True otherwise, with Pen the matrix that maps the pen's circle onto
// the device, each axis made at least a pixel long so that no edge of the
// stroke vanishes.
bool EllipticPen(const TPDFMatrix& CTM, double Width, TPDFMatrix& Pen, double& DeviceWidth) {
  const double a = CTM.a, b = CTM.b, c = CTM.c, d = CTM.d;
  DeviceWidth = Width == 0 ? 1.0 : std::hypot(c, d) * Width;
  if (!(Width > 0) || !std::isfinite(Width)) return false;
  // Singular values from the Gram matrix [p q; q r] of the columns.
  const double p = a * a + b * b, q = a * c + b * d, r = c * c + d * d;
  const double mean = (p + r) / 2, spread = std::hypot((p - r) / 2, q);
  const double big = std::sqrt(mean + spread), small = std::sqrt(std::max(0.0, mean - spread));
  if (!std::isfinite(big) || !(big * Width > 1) || small * 1.01 >= big) return false;
  // The right singular vector of the small value, and its image.
  const double lambda = small * small;
  double vx, vy;
  if (std::fabs(q) > 0) {
    // Either row of (G - lambda I) v = 0; the longer one is the better.
    const double x1 = q, y1 = lambda - p, x2 = lambda - r, y2 = q;
    if (std::hypot(x1, y1) >= std::hypot(x2, y2)) vx = x1, vy = y1;
    else vx = x2, vy = y2;
  } else {
    vx = p <= r ? 1 : 0, vy = p <= r ? 0 : 1;
  }
  const double vn = std::hypot(vx, vy);
  vx /= vn, vy /= vn;
  // u2 = L v2 / small: the device direction of the narrow axis, taken
  // across the wide one when the matrix flattens that axis to nothing.
  double ux = a * vx + c * vy, uy = b * vx + d * vy;
  if (small > big * 1e-12) {
    ux /= small, uy /= small;
  } else {
    const double wx = a * vy - c * vx, wy = b * vy - d * vx;  // L v1, v1 = perp(v2)
    const double wn = std::hypot(wx, wy);
    ux = -wy / wn, uy = wx / wn;
  }
  // L' = L + (small' - small) u2 v2^T, small' at least a pixel's width.
  const double grow = std::max(small, 1 / Width) - small;
  Pen = TPDFMatrix{a + grow * ux * vx, b + grow * uy * vx, c + grow * ux * vy, d + grow * uy * vy, 0, 0};
  return std::isfinite(Pen.a) && std::isfinite(Pen.b) && std::isfinite(Pen.c) && std::isfinite(Pen.d);
}

}  // namespace

void TContentInterpreter::ApplyStrokeState() {
  C.SetStrokeOpacity(GS.StrokeNone ? 0 : GS.StrokeAlpha);
  C.SetBlendMode(GS.BlendMode);
  C.SetSoftMask(GS.SoftMask);
  if (GS.StrokePattern) {
    if (GS.StrokePattern->PaintType() == 2) C.SetStrokeColor(GS.StrokeColor);
    PrepareTiling(GS.StrokePattern);
    C.SetMatrix(PatternToDevice(*GS.StrokePattern));
    C.SetStrokePattern(GS.StrokePattern);
  } else {
    C.SetStrokeColor(GS.StrokeColor);
  }
  // The line is as wide as its width in user space: under a scale that
  // differs between the axes the pen is an ellipse on the device, and the
  // canvas strokes with a pen of the user-space width mapped by that
  // matrix; otherwise with a round pen of the device width.
  TPDFMatrix pen;
  double deviceWidth;
  const bool elliptic = EllipticPen(R.CTM, GS.LineWidth, pen, deviceWidth);
  const TPDFPoint a = T(0, 0), unit = T(0, 1);
  C.SetLineWidth(elliptic ? GS.LineWidth : deviceWidth);
  C.SetStrokeMatrix(elliptic ? &pen : nullptr);
  std::vector<float> dashes;
  double phase = 0;
  if (!GS.DashArray.empty()) {
    const double w = GS.LineWidth;
    // The canvas draws round dash caps inside each dash: round-capped dashes
    // are lengthened (and their gaps shortened) by about a line width so
    // that they show as long as PDF's caps outside the dash. Butt and square
    // caps keep the lengths.
    const double grow = GS.LineCap == 1 ? 0.99 * w : 0;
    // Dashes go to the canvas in drawn widths. An elliptic pen measures
    // them in user space; otherwise a line thinner than a pixel is drawn a
    // pixel wide: lengths are user space's scaled to device pixels, then
    // divided by the drawn width.
    const double toWidths =
        elliptic ? 1 / w : std::hypot(unit.x - a.x, unit.y - a.y) / std::max(deviceWidth, 1.0);
    // A negative length counts as none (a pen refuses the whole array
    // otherwise, and the line would be drawn solid).
    std::vector<double> pattern(GS.DashArray.size());
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::max(0.0, GS.DashArray[i]);
    double start = GS.DashPhase;
    if (GS.LineCap == 1) MergeClosedGaps(pattern, start, grow);
    dashes.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i)
      dashes.push_back(static_cast<float>((i % 2 == 0 ? pattern[i] + grow : pattern[i] - grow) * toWidths));
    phase = start * toWidths;
  }
  C.SetDash(dashes, phase);
  C.SetLineJoin(GS.LineJoin);
  C.SetLineCap(GS.LineCap);
  C.SetMiterLimit(GS.MiterLimit);
}

void TContentInterpreter::ApplyFillState(uint8_t Rule) {
  C.SetFillOpacity(GS.FillNone ? 0 : GS.FillAlpha);
  C.SetFillRule(Rule);
  C.SetBlendMode(GS.BlendMode);
  C.SetSoftMask(GS.SoftMask);
  if (GS.FillPattern) {
    // An uncoloured pattern paints in the colour given with it.
    if (GS.FillPattern->PaintType() == 2) C.SetFillColor(GS.FillColor);
    PrepareTiling(GS.FillPattern);
    C.SetMatrix(PatternToDevice(*GS.FillPattern));
    C.SetFillPattern(GS.FillPattern);
  } else {
    C.SetFillColor(GS.FillColor);
  }
}

void TContentInterpreter::PaintOp(const std::string& Op) {
  const bool evenOdd = Op.size() == 2;  // f*, B*, b*
  const char op = Op[0];
  PlacePathAgain();
  if (EPS()) {
    TPDFEPSTarget* out = EPSOut();
    PathOpen = false;
    // The clip takes the path as it stands when it is painted.
    if (out && EPSClipRule >= 0) out->Clip(EPSClipRule);
    ForgetPath();
    if (!out) return;
    if (op == 'n') {
      out->EndPath();
      return;
    }
    const bool fill = op == 'f' || op == 'F' || op == 'B' || op == 'b';
    const bool stroke = op == 'S' || op == 's' || op == 'B' || op == 'b';
    if (op == 's' || op == 'b') out->ClosePath();
    if (fill) {
      // A fill followed by a stroke keeps the path for it.
      if (stroke && Visible) out->GSave();
      if (GS.FillPattern) {
        if (Visible) out->PaintPagePicture(evenOdd ? 1 : 0);
      } else {
        out->SetColor(GS.FillPSColor);
        if (Visible) out->Fill(evenOdd);
      }
      if (stroke && Visible) out->GRestore();
    }
    if (stroke) {
      if (GS.StrokePattern) {
        if (Visible) out->PaintPagePicture(2);
      } else {
        out->SetColor(GS.StrokePSColor);
        if (Visible) out->Stroke();
      }
    }
    // What was not painted (hidden content, a pattern painted under a saved
    // state) is still the PostScript path.
    out->EndPath();
    return;
  }
  switch (op) {
    case 'S':
    case 's':
      ApplyStrokeState();
      if (op == 's') C.ClosePath();
      Visible ? C.Stroke() : C.EndPath();
      break;
    case 'f':
    case 'F':
      if (Visible && PaintTilingDirect(evenOdd ? 2 : 1)) break;
      ApplyFillState(evenOdd ? 2 : 1);
      Visible ? C.Fill() : C.EndPath();
      break;
    case 'B':
    case 'b':
      ApplyStrokeState();
      ApplyFillState(evenOdd ? 2 : 1);
      if (op == 'b') C.ClosePath();
      Visible ? C.FillAndStroke() : C.EndPath();
      break;
    case 'n':
      C.EndPath();
      break;
  }
  PathOpen = false;
  ForgetPath();
  // Cells drawn over the area of this paint serve no other.
  if (GS.FillPattern) GS.FillPattern->EndShownCells();
  if (GS.StrokePattern) GS.StrokePattern->EndShownCells();
}

void TContentInterpreter::ClipOp(bool EvenOdd) {
  if (EPS()) {
    // Written with the paint that ends the path.
    EPSClipRule = EvenOdd ? 1 : 0;
    return;
  }
  C.BeginClip(EvenOdd ? 2 : 1);
}

// ---- line state, matrices, saved states ----

void TContentInterpreter::ReadArray() {
  ArrayCount = 0;
  std::string token;
  while (NextToken(token) && token != "]") {
    Push(token);
    ++ArrayCount;
  }
}

void TContentInterpreter::SetDash() {
  const double phase = PopNumber();
  const int32_t n = ArrayCount;
  ArrayCount = 0;
  std::vector<double> values(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = n - 1; i >= 0; --i) values[static_cast<size_t>(i)] = PopNumber();
  if (EPS()) return;
  if (values.size() > static_cast<size_t>(kMaxDashEntries)) values.resize(kMaxDashEntries);
  GS.DashPhase = phase;
  // An odd count repeats once, so dashes and gaps alternate.
  GS.DashArray = values;
  if (values.size() % 2 == 1) GS.DashArray.insert(GS.DashArray.end(), values.begin(), values.end());
}

void TContentInterpreter::Concat() {
  double a[6];
  for (int i = 5; i >= 0; --i) a[i] = PopNumber();
  // A path begun before the cm is painted under the new matrix.
  if (!PathOps.empty()) PathMoved = true;
  if (EPS()) {
    if (EPSOut()) EPSOut()->SetMatrix(a[0], a[1], a[2], a[3], a[4], a[5]);
    GS.EPSCTM = MultiplyMatrix(render::MakeMatrix(a[0], a[1], a[2], a[3], a[4], a[5]), GS.EPSCTM);
    return;
  }
  R.CTM = MultiplyMatrix(render::MakeMatrix(a[0], a[1], a[2], a[3], a[4], a[5]), R.CTM);
  GS.StateCTM = R.CTM;
}

void TContentInterpreter::Save() {
  if (States.size() >= static_cast<size_t>(kMaxGraphicsStates)) {
    ++LostStates;
    return;
  }
  if (EPS()) {
    if (EPSOut()) EPSOut()->GSave();
  } else if (R.OutputKind == okCairoDC || R.OutputKind == okCairoBitmap) {
    C.SaveState();
  } else {
    GS.SavedClip = C.SaveClip();
  }
  States.push_back(GS);
}

void TContentInterpreter::Restore() {
  if (LostStates > 0) {
    --LostStates;
    return;
  }
  if (!States.empty()) {
    GS = std::move(States.back());
    States.pop_back();
  }
  if (EPS()) {
    // grestore brings back the path of the gsave as well: a path still
    // being built is written again before it is painted.
    if (!PathOps.empty()) PathMoved = true;
    if (EPSOut()) EPSOut()->GRestore();
    return;
  }
  if (R.OutputKind == okCairoDC || R.OutputKind == okCairoBitmap)
    C.RestoreState();
  else
    C.RestoreClip(GS.SavedClip);
  const TPDFMatrix& m = GS.StateCTM;
  if (!PathOps.empty() && (R.CTM.a != m.a || R.CTM.b != m.b || R.CTM.c != m.c || R.CTM.d != m.d || R.CTM.e != m.e ||
                           R.CTM.f != m.f))
    PathMoved = true;
  R.CTM = GS.StateCTM;
  // The font of the restored state is selected again once fonts are drawn.
}

// ---- the renderer's entry ----

void TPDFRenderer::AppendDecodedContent(std::string& To, TPDFStream* Stream, TPDFIndRef* Ref) {
  if (!Stream) return;
  TPDFRenderer& root = Root();
  if (const std::shared_ptr<const std::string>* kept = root.ContentCache_.Find(Stream)) {
    To += **kept;
    return;
  }
  if (Ref && OnBeforeStreamDecode) OnBeforeStreamDecode(Stream, Ref);
  std::string data = render::DecodedData(Stream);
  if (Ref && OnAfterStreamDecode) OnAfterStreamDecode(Stream, Ref);
  if (data.size() > kMaxContentCacheBytes) {
    // Not kept: held once, by the text that runs it.
    if (To.empty()) To = std::move(data);
    else To += data;
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(data));
  To += *shared;
  root.ContentCache_.Add(Stream, [&](std::shared_ptr<const std::string>& Item) {
    Item = std::move(shared);
    return Item->size() + 64;
  });
}

namespace {

int32_t ParmInt(double V) {
  if (!(V == V)) return 0;
  if (V >= 2147483647.0) return INT32_MAX;
  if (V <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(V));
}

// The filters of a content stream as steps of a chain read in parts, read
// as the whole-stream decoding reads them. False where that decoding must
// be left to do it: a filter or parameter given by reference, a filter
// without a step (Crypt, image codecs, unknown names), a chain over the
// cap.
bool ContentFilterSteps(const TPDFStream& Stream, std::vector<TPDFFilterStep>& Steps) {
  Steps.clear();
  const TPDFDictionary* dict = Stream.Dictionary();
  if (!dict) return true;
  TPDFObject* filter = dict->GetValue("Filter", false);
  std::vector<std::string> names;
  if (AsRef(filter)) return false;
  if (auto* name = AsName(filter)) {
    names.push_back(name->Value());
  } else if (TPDFArray* array = AsArray(filter)) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      TPDFObject* item = array->ItemAt(i);
      if (AsRef(item)) return false;
      if (auto* name = AsName(item)) names.push_back(name->Value());
    }
  }
  if (names.empty()) return true;
  if (names.size() > kMaxFiltersPerStream) return false;
  TPDFObject* parms = dict->GetValue("DecodeParms", false);
  if (!parms) parms = dict->GetValue("DP", false);
  if (AsRef(parms)) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    TPDFFilterStep step;
    if (n == "FlateDecode" || n == "Fl") {
      step.Kind = TPDFFilterStepKind::kFlate;
    } else if (n == "LZWDecode" || n == "LZW") {
      step.Kind = TPDFFilterStepKind::kLZW;
    } else if (n == "ASCII85Decode" || n == "A85") {
      step.Kind = TPDFFilterStepKind::kASCII85;
    } else if (n == "ASCIIHexDecode" || n == "AHx") {
      step.Kind = TPDFFilterStepKind::kASCIIHex;
    } else if (n == "RunLengthDecode" || n == "RL") {
      step.Kind = TPDFFilterStepKind::kRunLength;
    } else {
      return false;
    }
    if (step.Kind == TPDFFilterStepKind::kFlate || step.Kind == TPDFFilterStepKind::kLZW) {
      // A lone dictionary belongs to the first filter; an array pairs by index.
      TPDFObject* p = i == 0 ? parms : nullptr;
      if (TPDFArray* array = AsArray(parms)) p = static_cast<int32_t>(i) < array->Count() ? array->ItemAt(i) : nullptr;
      if (AsRef(p)) return false;
      if (TPDFDictionary* pd = AsDictionary(p)) {
        bool byRef = false;
        auto value = [&](const char* Key, int32_t Def) {
          TPDFObject* v = pd->GetValue(Key, false);
          if (AsRef(v)) byRef = true;
          auto* num = dynamic_cast<TPDFNumeric*>(v);
          return num ? ParmInt(num->Value()) : Def;
        };
        step.Predictor.Predictor = value("Predictor", 1);
        step.Predictor.Colors = value("Colors", 1);
        step.Predictor.BitsPerComponent = value("BitsPerComponent", 8);
        step.Predictor.Columns = value("Columns", 1);
        if (step.Kind == TPDFFilterStepKind::kLZW) step.EarlyChange = value("EarlyChange", 1) == 1;
        if (byRef) return false;
      }
    }
    Steps.push_back(step);
  }
  return true;
}

}  // namespace

TContentStreamReader::TContentStreamReader(TPDFRenderer& Renderer, TPDFStream* Stream, TPDFIndRef* Ref,
                                           const std::vector<TPDFFilterStep>& Steps, bool Keep)
    : R_(Renderer), Stream_(Stream), Ref_(Ref), Keeping_(Keep) {
  if (!Steps.empty()) Chain_ = std::make_unique<TPDFFilterChainReader>(Stream->Data, Steps, MaxDecodedStreamSize());
}

TContentStreamReader::~TContentStreamReader() {
  if (Ref_ && R_.OnAfterStreamDecode) R_.OnAfterStreamDecode(Stream_, Ref_);
}

size_t TContentStreamReader::Append(std::string& To, size_t Max) {
  if (Ended_) return 0;
  const size_t mark = To.size();
  size_t n = 0;
  if (!Chain_) {
    const std::string& data = Stream_->Data;
    n = std::min(Max, data.size() - std::min(At_, data.size()));
    To.append(data, At_, n);
    At_ += n;
  } else {
    // In parts, so that a short stream takes no window's worth of room.
    constexpr size_t kPart = size_t{64} << 10;
    while (n < Max) {
      const size_t want = std::min(Max - n, kPart);
      To.resize(mark + n + want);
      const size_t got = Chain_->Read(reinterpret_cast<uint8_t*>(To.data() + mark + n), want);
      n += got;
      To.resize(mark + n);
      if (got < want) break;
    }
  }
  if (Chain_ && Keeping_) {
    // Decoded data that fits the render's cache is kept as it goes, and
    // cached once the stream ended, so a form used again is not decoded
    // again.
    if (Kept_.size() + n <= kMaxContentCacheBytes) {
      Kept_.append(To, mark, n);
    } else {
      Keeping_ = false;
      std::string().swap(Kept_);
    }
  }
  if (n < Max) {
    Ended_ = true;
    if (Chain_ && Keeping_) R_.KeepContent(Stream_, std::move(Kept_));
  }
  return n;
}

std::unique_ptr<TContentStreamReader> TPDFRenderer::OpenContent(std::string& To, TPDFStream* Stream,
                                                                TPDFIndRef* Ref, bool Keep) {
  if (!Stream) return nullptr;
  TPDFRenderer& root = Root();
  std::vector<TPDFFilterStep> steps;
  if (root.ContentCache_.Find(Stream) || !ContentFilterSteps(*Stream, steps) ||
      (steps.empty() && Stream->Data.size() <= kContentWindowBytes)) {
    AppendDecodedContent(To, Stream, Ref);
    return nullptr;
  }
  if (Ref && OnBeforeStreamDecode) OnBeforeStreamDecode(Stream, Ref);
  auto reader = std::make_unique<TContentStreamReader>(*this, Stream, Ref, steps, Keep);
  if (steps.empty()) {
    reader->Append(To, kContentWindowBytes);
    return reader;
  }
  // The first window decoded now: a stream that ends within it is short.
  reader->Append(To, kContentWindowBytes);
  if (reader->Ended()) reader.reset();
  return reader;
}

void TPDFRenderer::KeepContent(TPDFStream* Stream, std::string Data) {
  if (Data.size() > kMaxContentCacheBytes) return;
  Data.shrink_to_fit();
  auto shared = std::make_shared<const std::string>(std::move(Data));
  Root().ContentCache_.Add(Stream, [&](std::shared_ptr<const std::string>& Item) {
    Item = std::move(shared);
    return Item->size() + 64;
  });
}

size_t TPDFRenderer::TakeContentBytes(size_t Count, size_t Position) {
  TPDFRenderer& root = Root();
  const int64_t left = std::max<int64_t>(kMaxRenderContentBytes - root.ContentBytes_, 0);
  if (Count <= static_cast<uint64_t>(left)) {
    root.ContentBytes_ += static_cast<int64_t>(Count);
    return Count;
  }
  root.ContentBytes_ = kMaxRenderContentBytes;
  if (!root.ContentCapped_) {
    root.ContentCapped_ = true;
    root.LogFailure("Too much content on the page", Position + static_cast<size_t>(left) + 1);
  }
  return static_cast<size_t>(left);
}

void TPDFRenderer::LogFailure(const std::string& Message, size_t Position) {
  RenderLog = "Rendering exception: " + Message + "\r\nToken position " + std::to_string(Position);
}

void TPDFRenderer::LogCut(const std::string& What, size_t Position) {
  if (!RenderLog.empty()) RenderLog += "\r\n";
  RenderLog += "Operand cut at token position " + std::to_string(Position) + ": " + What;
}

void TPDFRenderer::InterpretContent(TPDFPicasso& ACanvas, TPDFObject* Obj, TPDFIndRef* Ref,
                                    const std::string& ContentText) {
  // The log belongs to the whole render: it is cleared when the outermost
  // interpretation starts, so the failure of a nested one stays visible.
  if (Depth_ == 0 && !AnnotCanvas_) {
    RenderLog.clear();
    if (!Outer_) {
      // A render decodes its content afresh: a stream may have been
      // written again since the renderer's last render.
      Type3GlyphRuns = 0;
      ContentBytes_ = 0;
      ContentCapped_ = false;
      ContentCache_.Clear();
    }
  }
  if (Nesting() >= kMaxInterpretDepth || NestedRenderers() > kMaxNestedRenderers) {
    LogFailure("Content nested too deeply", 0);
    return;
  }
  bool failed = false;
  {
    // The depth is restored however the interpretation ends.
    struct TDepth {
      int32_t& d;
      explicit TDepth(int32_t& D) : d(D) { ++d; }
      ~TDepth() { --d; }
    } depth(Depth_);
    TContentInterpreter in(*this, ACanvas);
    try {
      in.Run(Obj, Ref, ContentText);
    } catch (const std::exception& e) {
      LogFailure(e.what(), in.ContentPosition() + 1);
      failed = true;
    }
  }
  // A broken nested form does not cost the page its annotations; only a
  // failure of the page's own content does.
  TPDFDictionary* page = AsDictionary(Obj);
  if (!failed && page && ContentText.empty()) {
    TPDFPicasso* const saved = AnnotCanvas_;
    AnnotCanvas_ = &ACanvas;
    DrawAnnotations(page);
    AnnotCanvas_ = saved;
  }
}

}  // namespace engine
