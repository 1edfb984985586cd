// Glyph programs: glyph lookup, the Type 1 charstring interpreter that
// writes the program, and the drawing routine that turns a program into a
// cached shape replayed through the text matrix.
#include <cmath>

#include "engine/core/CorvaneNumbers.h"
#include "engine/fonts/FontLimits.h"
#include "engine/fonts/CorvaneType1Decoder.h"

namespace engine {

namespace {

std::string Num(double V) { return FloatToPDFNumber(V, 6); }

// The operator word and the arguments of one program line.
struct TProgramLine {
  std::string_view Op;
  double Args[14] = {};
  int Count = 0;
};

// Takes the text before the parenthesis as the operator and stops at the closing one, so a suffix
// such as " rr" or " vh" is dropped. A line without parentheses is all operator, and absent
// arguments read as 0.
TProgramLine ParseLine(std::string_view Line) {
  TProgramLine out;
  size_t open = Line.find('(');
  if (open == std::string_view::npos) {
    out.Op = Line;
    return out;
  }
  out.Op = Line.substr(0, open);
  size_t pos = open + 1;
  while (pos <= Line.size() && out.Count < 14) {
    size_t end = Line.find_first_of(",)", pos);
    if (end == std::string_view::npos) end = Line.size();
    out.Args[out.Count++] = PDFTextToFloat(Line.substr(pos, end - pos));
    if (end >= Line.size() || Line[end] == ')') break;
    pos = end + 1;
  }
  return out;
}

}  // namespace

// ---- the Type 1 interpreter ----

// Interprets one glyph's Type 1 charstrings into the decoder's GlyphProgram,
// which also serves as the operand stack: numbers are pushed as lines, and
// operators pop them and append their own line. Only numbers pushed since
// the last operator are operands; an operator that needs more stops the
// glyph, so earlier program lines are never taken as operands.
class TType1Interpreter {
 public:
  explicit TType1Interpreter(TPDFType1Decoder& D) : d_(D), prog_(D.GlyphProgram) {}

  // Works through one charstring and calls itself for subroutines and accent parts on the same
  // operand stack. The top call enters with Depth 0 and works at 1, so operators can tell the
  // glyph's own charstring from nested ones. A charstring cut short inside a number or an escape
  // ends without an error.
  void Run(std::string_view Cs, int32_t Depth) {
    if (Depth + 1 >= kMaxType1CallDepth || stopped_) return;
    ++Depth;
    size_t i = 0;
    while (i < Cs.size() && !stopped_) {
      // One budget covers the glyph with its nested calls; the depth limit alone would not bound
      // subroutines that call others many times.
      if (--work_ < 0) {
        stopped_ = true;
        break;
      }
      uint8_t v = static_cast<uint8_t>(Cs[i++]);
      if (v >= 32) {
        int64_t n;
        if (v <= 246) {
          n = v - 139;
        } else if (v <= 254) {
          if (i >= Cs.size()) break;
          int32_t w = static_cast<uint8_t>(Cs[i++]);
          // 247 with 0 gives 108 and 250 with 255 gives 1131; 251 with 0 gives -108 and 254 with
          // 255 gives -1131.
          n = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
        } else {
          if (i + 4 > Cs.size()) break;
          uint32_t u = 0;
          for (int k = 0; k < 4; ++k) u = (u << 8) | static_cast<uint8_t>(Cs[i++]);
          n = static_cast<int32_t>(u);
        }
        Push(std::to_string(n));
        continue;
      }
      int32_t op = v;
      if (v == 12) {
        if (i >= Cs.size()) break;
        op = 1200 + static_cast<uint8_t>(Cs[i++]);
      }
      Operator(op, Depth);
    }
  }

  double Advance() const { return advance_; }

 private:
  void Push(std::string Text) {
    if (prog_.Count() >= kMaxGlyphProgramLines) {
      stopped_ = true;
      return;
    }
    prog_.Add(Text);
    ++operands_;
  }
  bool Pop(std::string& Out) {
    if (operands_ <= 0 || prog_.Count() == 0) {
      stopped_ = true;
      return false;
    }
    --operands_;
    Out = prog_[prog_.Count() - 1];
    prog_.Delete(prog_.Count() - 1);
    return true;
  }
  // Checks the count first, so a short stack stops the glyph with nothing popped. Filling from the
  // back keeps the order of pushing: 3 then 4 give Out[0] = 3 and Out[1] = 4.
  bool PopN(std::string* Out, int N) {
    if (operands_ < N) {
      stopped_ = true;
      return false;
    }
    for (int k = N - 1; k >= 0; --k) Pop(Out[k]);
    return true;
  }
  // Extra numbers below the popped ones stay in the program as lines of their own, but with
  // operands_ at 0 no later operator can take them, and the drawing loop passes over them because
  // they match no operator.
  void Write(std::string Line) {
    operands_ = 0;
    if (prog_.Count() >= kMaxGlyphProgramLines) {
      stopped_ = true;
      return;
    }
    prog_.Add(Line);
  }
  static int32_t AsInt(const std::string& T) {
    double v = PDFTextToFloat(T);
    if (!(v > INT32_MIN && v < INT32_MAX)) return 0;
    return static_cast<int32_t>(v);
  }

  // Between other-subroutines 1 and 0 a move is not drawn but kept as a flex point at flexCount_,
  // which other-subroutine 2 then advances. Seven moves fill entries 0 to 6.
  void Moveto(const std::string& Dx, const std::string& Dy) {
    if (flex_ && flexCount_ >= 0 && flexCount_ <= 6) {
      flexPoints_[flexCount_][0] = Dx;
      flexPoints_[flexCount_][1] = Dy;
      operands_ = 0;
      return;
    }
    Write("rmoveto(" + Dx + "," + Dy + ")");
  }

  void Operator(int32_t Op, int32_t Depth) {
    std::string a[6];
    switch (Op) {
      case 1:  // hstem
        if (PopN(a, 2)) Write("hstem(" + a[0] + "," + a[1] + ")");
        break;
      case 3:  // vstem
        if (PopN(a, 2)) Write("vstem(" + a[0] + "," + a[1] + ")");
        break;
      case 4:  // vmoveto
        if (PopN(a, 1)) Moveto("0", a[0]);
        break;
      case 5:
        if (PopN(a, 2)) Write("rlineto(" + a[0] + "," + a[1] + ")");
        break;
      case 6:
        if (PopN(a, 1)) Write("rlineto(" + a[0] + ",0)");
        break;
      case 7:
        if (PopN(a, 1)) Write("rlineto(0," + a[0] + ")");
        break;
      case 8:
        if (PopN(a, 6))
          Write("rrcurveto(" + a[0] + "," + a[1] + "," + a[2] + "," + a[3] + "," + a[4] + "," + a[5] + ") rr");
        break;
      case 9:
        Write("closepath");
        break;
      case 10: {  // callsubr
        if (!PopN(a, 1)) break;
        std::string subr = d_.GetType1Subr(AsInt(a[0]));
        Run(subr, Depth);
        break;
      }
      case 13:  // hsbw
        if (PopN(a, 2)) {
          // Only the first width at the glyph's own level counts: the base and accent of a seac
          // run at a greater depth and must not replace the advance of the composed glyph.
          if (Depth == 1 && !haveAdvance_) {
            advance_ = PDFTextToFloat(a[1]);
            haveAdvance_ = true;
          }
          Write("hsbw(" + a[0] + "," + a[1] + ")");
        }
        break;
      case 14:
        // Does not stop the interpreter, since the base of a seac ends with this operator too and
        // the accent must still run after it.
        Write("endchar");
        break;
      case 21:
        if (PopN(a, 2)) Moveto(a[0], a[1]);
        break;
      case 22:  // hmoveto
        if (PopN(a, 1)) Moveto(a[0], "0");
        break;
      case 30:  // vhcurveto
        // The curve starts vertical and ends horizontal, so the first dx and the last dy are
        // filled with 0: operands 10 20 30 40 become rrcurveto(0,10,20,30,40,0).
        if (PopN(a, 4)) Write("rrcurveto(0," + a[0] + "," + a[1] + "," + a[2] + "," + a[3] + ",0) vh");
        break;
      case 31:  // hvcurveto
        if (PopN(a, 4)) Write("rrcurveto(" + a[0] + ",0," + a[1] + "," + a[2] + ",0," + a[3] + ") hv");
        break;
      case 1200:
        Write("dotsection");
        break;
      case 1201:
        Write("vstem3");
        break;
      case 1202:
        Write("hstem3");
        break;
      case 1206:
        Seac(Depth);
        break;
      case 1207:  // sbw
        if (PopN(a, 4)) {
          if (Depth == 1 && !haveAdvance_) {
            advance_ = PDFTextToFloat(a[2]);
            haveAdvance_ = true;
          }
          Write("sbw(" + a[0] + "," + a[1] + "," + a[2] + "," + a[3] + ")");
        }
        break;
      case 1212: {  // div
        if (!PopN(a, 2)) break;
        double den = PDFTextToFloat(a[1]);
        double q = den == 0 ? 0 : PDFTextToFloat(a[0]) / den;
        Push(Num(q));
        break;
      }
      case 1216:
        CallOtherSubr();
        break;
      case 1217: {  // pop: the last result of an other-subroutine
        std::string r = "0";
        if (!results_.empty()) {
          r = results_.back();
          results_.pop_back();
        }
        Push(r);
        break;
      }
      case 1233:  // setcurrentpoint
        if (PopN(a, 2)) Write("setcurrentpoint(" + a[0] + "," + a[1] + ")");
        break;
      default:
        // return, the reserved codes and unknown escapes: operands stay.
        break;
    }
  }

  // Composes an accented glyph from two others named by their StandardEncoding codes. The drawing
  // loop relies on the order: the base's lines, then the seac line that moves the current point,
  // then the accent's lines. If either code has no name, nothing is added.
  void Seac(int32_t Depth) {
    std::string a[5];
    if (!PopN(a, 5)) return;
    std::string base = StandardEncodingGlyphName(AsInt(a[3]));
    std::string accent = StandardEncodingGlyphName(AsInt(a[4]));
    operands_ = 0;
    if (base.empty() || accent.empty()) return;
    std::string baseCs = d_.DecryptCharstring(d_.GetCharstring(base));
    std::string accentCs = d_.DecryptCharstring(d_.GetCharstring(accent));
    Run(baseCs, Depth);
    Write("seac(" + a[0] + "," + a[1] + "," + a[2] + ")");
    Run(accentCs, Depth);
  }

  void CallOtherSubr() {
    std::string a[2];
    if (!PopN(a, 2)) return;  // argument count, othersubr number
    int32_t number = AsInt(a[1]);
    switch (number) {
      case 0: {  // end of flex
        std::string e[3];
        if (!PopN(e, 3)) return;  // height, x, y
        // Only a full set of seven points makes a flex line; its 14 numbers are just what
        // ParseLine can hold.
        if (flexCount_ == 7) {
          std::string line = "flex(";
          for (int k = 0; k < 7; ++k) line += flexPoints_[k][0] + "," + flexPoints_[k][1] + (k < 6 ? "," : ")");
          Write(line);
        }
        flex_ = false;
        flexCount_ = 0;
        // Pops take from the back, so y goes in first: the two pops that follow then push x and y
        // in the order setcurrentpoint reads them.
        results_.push_back(e[2]);
        results_.push_back(e[1]);
        break;
      }
      case 1:
        flex_ = true;
        flexCount_ = 0;
        break;
      case 2:
        ++flexCount_;
        break;
      case 3: {
        // Hint replacement returns its argument, the subroutine that holds
        // the new hints, for the pop and callsubr that follow.
        std::string subr;
        if (operands_ > 0) {
          Pop(subr);
        } else {
          subr = "3";
        }
        results_.push_back(subr);
        break;
      }
      default:
        break;
    }
  }

  TPDFType1Decoder& d_;
  TCorvaneStringList& prog_;
  int32_t operands_ = 0;
  bool stopped_ = false;
  int64_t work_ = kMaxCharstringWork;
  std::vector<std::string> results_;
  bool flex_ = false;
  int32_t flexCount_ = 0;
  std::string flexPoints_[7][2];
  double advance_ = 0;
  bool haveAdvance_ = false;
};

// ---- lookup ----

std::string TPDFType1Decoder::GetCharstring(const std::string& GlyphKey) {
  CurrentFD = -1;
  int32_t index = GlyphNames.IndexOf(GlyphKey);
  if (index < 0) {
    if (GlyphKey.compare(0, 4, "GID:") != 0) return {};
    std::string rest = GlyphKey.substr(4);
    index = GlyphNames.IndexOf("CID:" + rest);
    if (index < 0) {
      // A key whose number does not read is simply not found.
      int64_t v = 0;
      bool ok = !rest.empty() && rest.size() <= 10;
      for (char c : rest) ok = ok && c >= '0' && c <= '9';
      if (ok) {
        for (char c : rest) v = v * 10 + (c - '0');
        index = v < Charstrings.Count() ? static_cast<int32_t>(v) : -1;
      }
    }
  }
  if (index < 0 || index >= Charstrings.Count()) return {};
  if (static_cast<size_t>(index) < FDSelect.size()) CurrentFD = FDSelect[static_cast<size_t>(index)];
  return std::string(Charstrings[index]);
}

std::string TPDFType1Decoder::GetType1Subr(int32_t Number) {
  if (subrIndexCount_ != Subrs.Count()) RebuildSubrIndex();
  auto it = subrIndex_.find(Number);
  if (it == subrIndex_.end() || it->second >= Subrs.Count()) return {};
  return DecryptCharstring(Subrs[it->second]);
}

// ---- programs ----

bool TPDFType1Decoder::BuildType1Program(const std::string& GlyphName) {
  GlyphProgram.Clear();
  glyphAdvance_ = 0;
  std::string cs = DecryptCharstring(GetCharstring(GlyphName));
  if (cs.empty()) return false;
  TType1Interpreter run(*this);
  run.Run(cs, 0);
  glyphAdvance_ = run.Advance();
  return true;
}

// Leaves the result in GlyphProgram and glyphAdvance_, which a cache hit refills as a fresh build
// would. Failed builds are cached too, with Built false. CurrentFD is not restored on a hit.
bool TPDFType1Decoder::GetGlyphProgram(const std::string& GlyphName) {
  auto it = ProgramCache.find(GlyphName);
  if (it != ProgramCache.end()) {
    GlyphProgram.Clear();
    for (const std::string& line : it->second.Lines) GlyphProgram.Add(line);
    glyphAdvance_ = it->second.Advance;
    return it->second.Built;
  }
  bool built = FontKind == 2 ? BuildType2Program(GlyphName) : BuildType1Program(GlyphName);
  if (ProgramCache.size() >= kMaxCachedGlyphs) ProgramCache.clear();
  TCachedProgram& entry = ProgramCache[GlyphName];
  entry.Lines.reserve(static_cast<size_t>(GlyphProgram.Count()));
  for (int32_t i = 0; i < GlyphProgram.Count(); ++i) entry.Lines.push_back(GlyphProgram[i]);
  entry.Built = built;
  entry.Advance = glyphAdvance_;
  return built;
}

// ---- drawing ----

const TPDFGenericShape& TPDFType1Decoder::GetGlyphShape(const std::string& GlyphName, bool* Drawn) {
  auto it = ShapeCache.find(GlyphName);
  if (it != ShapeCache.end()) {
    glyphAdvance_ = it->second->Advance;
    if (Drawn) *Drawn = it->second->Drawn;
    return it->second->Shape;
  }
  if (ShapeCache.size() >= kMaxCachedGlyphs) ShapeCache.clear();
  auto entry = std::make_unique<TCachedShape>();
  TCachedShape& s = *entry;
  GetGlyphProgram(GlyphName);
  s.Advance = glyphAdvance_;
  if (IsCIDFont) {
    // Called for its side effect: a program taken from the cache leaves CurrentFD at an earlier
    // glyph's value, and the matrix depends on it.
    GetCharstring(GlyphName);
    s.Matrix = GlyphMatrix(CurrentFD);
  } else {
    s.Matrix = FontGlyphMatrix;
  }

  TPDFGenericShape& shape = s.Shape;
  double x = 0, y = 0, sbx = 0, sby = 0;
  bool accent = false, open = false;
  // A line or curve right after a closepath has no move of its own, so this starts a subpath at
  // the current point. It must run before x and y change.
  auto ensureOpen = [&]() {
    if (!open) {
      shape.MoveTo(x, y);
      open = true;
    }
  };
  auto close = [&]() {
    if (open) shape.ClosePath();
    open = false;
  };
  auto curve = [&](const double* a) {
    ensureOpen();
    double x1 = x + a[0], y1 = y + a[1];
    double x2 = x1 + a[2], y2 = y1 + a[3];
    x = x2 + a[4];
    y = y2 + a[5];
    shape.CurveTo(x1, y1, x2, y2, x, y);
  };
  for (int32_t i = 0; i < GlyphProgram.Count(); ++i) {
    TProgramLine l = ParseLine(GlyphProgram[i]);
    const double* a = l.Args;
    if (l.Op == "hsbw") {
      sbx = a[0];
      // An accent's own side bearing does not move the point, because the seac line has already
      // placed it.
      if (!accent) x = sbx, y = 0;
    } else if (l.Op == "sbw") {
      sbx = a[0];
      sby = a[1];
      if (!accent) x = sbx, y = sby;
    } else if (l.Op == "rmoveto" || l.Op == "hmoveto" || l.Op == "vmoveto") {
      close();
      if (l.Op == "rmoveto") {
        x += a[0];
        y += a[1];
      } else if (l.Op == "hmoveto") {
        x += a[0];
      } else {
        y += a[0];
      }
      shape.MoveTo(x, y);
      open = true;
    } else if (l.Op == "setcurrentpoint") {
      x = a[0];
      y = a[1];
    } else if (l.Op == "rlineto") {
      ensureOpen();
      x += a[0];
      y += a[1];
      shape.LineTo(x, y);
    } else if (l.Op == "rrcurveto") {
      // The curve alone: a zero-length line after it would only add a
      // stray cap to a stroked outline.
      curve(a);
    } else if (l.Op == "flex") {
      // The first pair leads to the reference point and the second from there to the first control
      // point, so their sum is that control point seen from the start: (50,0) and (-20,5) give
      // (30,5). The pairs from index 8 on make the second curve.
      double first[6] = {a[0] + a[2], a[1] + a[3], a[4], a[5], a[6], a[7]};
      curve(first);
      curve(a + 8);
    } else if (l.Op == "t2flex") {
      curve(a);
      curve(a + 6);
    } else if (l.Op == "closepath") {
      close();
    } else if (l.Op == "endchar") {
      // Only endchar marks the glyph as drawn; a program cut off before it keeps its partial
      // outline with Drawn false.
      s.Drawn = true;
      close();
    } else if (l.Op == "seac") {
      accent = true;
      // sbx and sby still hold the base's side bearing here: after hsbw(50,500), the line
      // seac(0,120,200) starts the accent at 170, 200.
      x = a[1] + sbx;
      y = a[2] + sby;
    }
  }
  close();
  if (Drawn) *Drawn = s.Drawn;
  TCachedShape* stored = entry.get();
  ShapeCache[GlyphName] = std::move(entry);
  return stored->Shape;
}

bool TPDFType1Decoder::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                 const std::string& GlyphName) {
  bool cached = ShapeCache.count(GlyphName) != 0;
  bool drawn = false;
  const TPDFGenericShape& shape = GetGlyphShape(GlyphName, &drawn);
  // The font's own matrix first: a slanted or offset FontMatrix slants or
  // moves the outline, not only scales it.
  const TPDFMatrix& own = ShapeCache[GlyphName]->Matrix;
  const bool plain = own.a == 1 && own.b == 0 && own.c == 0 && own.d == 1 && own.e == 0 && own.f == 0;
  TPDFGenericCanvas::DrawShape(Canvas, shape,
                               GlyphPlacementMatrix(plain ? Matrix : MultiplyMatrix(own, Matrix), X, Y));
  return cached || drawn;
}

}  // namespace engine
