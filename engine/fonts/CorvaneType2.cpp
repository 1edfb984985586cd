// The Type 2 charstring interpreter: writes a CFF glyph as the same glyph
// program lines the Type 1 interpreter writes, so one drawing routine serves
// both.
#include <algorithm>
#include <cmath>

#include "engine/core/CorvaneNumbers.h"
#include "engine/fonts/FontLimits.h"
#include "engine/fonts/CorvaneType1Decoder.h"

namespace engine {

namespace {

std::string Num(double V) { return FloatToPDFNumber(V, 6); }

// Subroutine operands are stored minus this bias, and callsubr adds it back. Below 1240
// subroutines the bias is 107, so the one-byte operands -107 to 107 reach indexes 0 to 214. The
// count must be that of the list the index is looked up in.
int32_t SubrBias(int32_t Count) {
  if (Count < 1240) return 107;
  if (Count < 33900) return 1131;
  return 32768;
}

}  // namespace

// Runs one glyph into prog_, which the caller clears first. Subroutines and composite components
// share the operand stack, the transient array and the work budget, while RunGlyph gives each
// component fresh hints and its own ended_. stopped_ is never reset, so a limit hit anywhere ends
// the whole glyph and leaves the lines already written.
class TType2Interpreter {
 public:
  // CurrentFD must already belong to the glyph, since it selects the private values here and the
  // local subroutines later. The advance starts at the default width and stands unless TakeWidth
  // finds a width operand.
  explicit TType2Interpreter(TPDFType1Decoder& D) : d_(D), prog_(D.GlyphProgram) {
    const TCFFPrivateValues* values = &D.PrivateValues;
    if (D.CurrentFD >= 0 && static_cast<size_t>(D.CurrentFD) < D.FDPrivateValues.size())
      values = &D.FDPrivateValues[static_cast<size_t>(D.CurrentFD)];
    nominalWidth_ = values->NominalWidthX;
    advance_ = values->DefaultWidthX;
  }

  // One glyph charstring or composite component, with a hint state of its
  // own.
  void RunGlyph(std::string_view Cs) {
    THints saved = hints_;
    bool ended = ended_;
    hints_ = THints();
    ended_ = false;
    Run(Cs, 0);
    hints_ = saved;
    ended_ = ended;
  }

  double Advance() const { return advance_; }

 private:
  struct THints {
    int32_t Stems = 0;
    bool WidthPending = true;
  };

  void Write(const std::string& Line) {
    if (prog_.Count() >= kMaxGlyphProgramLines) {
      stopped_ = true;
      return;
    }
    prog_.Add(Line);
  }
  void Push(double V) {
    if (static_cast<int32_t>(stack_.size()) >= kMaxType2Stack) {
      stopped_ = true;
      return;
    }
    stack_.push_back(V);
  }
  // Pops for the arithmetic operators; an empty stack stops the glyph.
  bool Pop(double& V) {
    if (stack_.empty()) {
      stopped_ = true;
      return false;
    }
    V = stack_.back();
    stack_.pop_back();
    return true;
  }
  static int32_t AsInt(double V) {
    // The negated test also turns NaN into 0, and out-of-range values must not reach the cast,
    // whose result would be undefined. In range the fraction is cut off, so 2.9 gives 2.
    if (!(V > INT32_MIN && V < INT32_MAX)) return 0;
    return static_cast<int32_t>(V);
  }

  // The width is the bottom operand when the count's parity says so.
  void TakeWidth(bool HasWidth) {
    if (!hints_.WidthPending) return;
    if (HasWidth && !stack_.empty()) {
      // The operand is a difference from the nominal width: nominal 500 and operand 20 give 520. A
      // component's width is removed as well, so that it is not read as a coordinate, but it
      // leaves the composite's advance alone.
      if (topLevel_) advance_ = nominalWidth_ + stack_.front();
      stack_.erase(stack_.begin());
      hints_.WidthPending = false;
    }
  }
  // Only the first stack-clearing operator may carry the width.
  void WidthFound() { hints_.WidthPending = false; }

  void Stems(bool Horizontal) {
    // The width must go before the operands are counted. Five operands on the first stack-clearing
    // operator are a width and two pairs; later in the glyph the bottom one is dropped instead.
    if (hints_.WidthPending && stack_.size() % 2 == 1) TakeWidth(true);
    std::string line = Horizontal ? "hstem(" : "vstem(";
    size_t n = stack_.size();
    size_t start = n % 2;  // an odd operand left over is dropped
    for (size_t k = start; k < n; ++k) line += Num(stack_[k]) + (k + 1 < n ? "," : "");
    line += ")";
    hints_.Stems += n == 0 ? 1 : static_cast<int32_t>(n / 2);
    Write(line);
    stack_.clear();
    WidthFound();
  }

  void Mask(std::string_view Cs, size_t& I, bool Hint) {
    // Operands still on the stack before a mask are vertical stems with the vstem operator left
    // out. They must be counted before the mask length is worked out.
    if (!stack_.empty()) Stems(false);
    // One bit per stem, rounded up to whole bytes: 9 stems take (9 + 7) / 8 = 2 bytes.
    int32_t bytes = (hints_.Stems + 7) / 8;
    std::string line = Hint ? "hintmask(" : "cntrmask(";
    for (int32_t s = 0; s < hints_.Stems; ++s) {
      size_t at = I + static_cast<size_t>(s / 8);
      if (at >= Cs.size()) {
        stopped_ = true;  // the mask runs past the charstring
        return;
      }
      uint8_t b = static_cast<uint8_t>(Cs[at]);
      // The first stem is the high bit of the first byte, so 0xA0 with three stems writes 1,0,1.
      line += (b & (128 >> (s % 8))) ? "1," : "0,";
    }
    if (line.back() == ',') line.pop_back();
    line += ")";
    Write(line);
    stack_.clear();
    WidthFound();
    if (Hint && bytes == 0) bytes = 1;
    I += static_cast<size_t>(bytes);
  }

  std::string Args(std::initializer_list<double> Values) {
    std::string s;
    for (double v : Values) {
      if (!s.empty()) s += ",";
      s += Num(v);
    }
    return s;
  }
  // The six values are successive relative deltas. Tag follows the closing parenthesis and tells
  // which operator drew the curve; rcurveline passes an empty one.
  void Curve(double A, double B, double C, double D, double E, double F, const char* Tag) {
    Write("rrcurveto(" + Args({A, B, C, D, E, F}) + ") " + Tag);
  }

  void Run(std::string_view Cs, int32_t Depth) {
    if (Depth > kMaxType2CallDepth || stopped_ || ended_) return;
    size_t i = 0;
    while (i < Cs.size() && !stopped_ && !ended_) {
      // The budget is spent per token across nested calls and components, because a depth limit
      // alone does not bound the work: subroutines that each call the next one twice double it at
      // every level.
      if (--work_ < 0) {
        stopped_ = true;
        break;
      }
      uint8_t v = static_cast<uint8_t>(Cs[i]);
      if (v >= 32 && v <= 246) {
        Push(v - 139);
        ++i;
      } else if (v >= 247 && v <= 254) {
        if (i + 1 >= Cs.size()) {
          ++i;
          continue;
        }
        int32_t w = static_cast<uint8_t>(Cs[i + 1]);
        // Two bytes continue where one byte ends: 247 0 gives 108, and 250 255 gives 3 * 256 + 255
        // + 108 = 1131. Lead bytes 251 to 254 mirror this from -108 to -1131.
        Push(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
        i += 2;
      } else if (v == 28) {
        if (i + 2 >= Cs.size()) {
          ++i;
          continue;
        }
        Push(static_cast<int16_t>((static_cast<uint8_t>(Cs[i + 1]) << 8) | static_cast<uint8_t>(Cs[i + 2])));
        i += 3;
      } else if (v == 255) {
        if (i + 4 >= Cs.size()) {
          ++i;
          continue;
        }
        uint32_t u = 0;
        for (int k = 1; k <= 4; ++k) u = (u << 8) | static_cast<uint8_t>(Cs[i + k]);
        // Fixed point with 16 fraction bits: 00 01 80 00 is 98304, and 98304 / 65536 = 1.5. The
        // bytes are gathered unsigned and then reread as signed for negative values.
        Push(static_cast<int32_t>(u) / 65536.0);
        i += 5;
      } else if (v == 12) {
        if (i + 1 >= Cs.size()) break;
        Escape(static_cast<uint8_t>(Cs[i + 1]));
        i += 2;
      } else {
        // The step over the operator byte comes first, since Mask reads its data from i onwards
        // and moves i past it.
        ++i;
        Operator(v, Cs, i, Depth);
      }
    }
  }

  void Operator(uint8_t Op, std::string_view Cs, size_t& I, int32_t Depth) {
    std::vector<double>& s = stack_;
    size_t n = s.size();
    switch (Op) {
      case 1:
      case 18:
        Stems(true);
        break;
      case 3:
      case 23:
        Stems(false);
        break;
      case 19:
      case 20:
        Mask(Cs, I, Op == 19);
        break;
      case 21:  // rmoveto
        // The move takes two operands, so an odd count means an extra one at the bottom: the width
        // if still pending, otherwise a surplus to drop. n is older than the erase, hence the
        // fresh size test below.
        if (n % 2 == 1) {
          if (hints_.WidthPending) {
            TakeWidth(true);
          } else {
            s.erase(s.begin());
          }
        }
        WidthFound();
        if (s.size() >= 2) Write("rmoveto(" + Args({s[0], s[1]}) + ")");
        s.clear();
        break;
      case 22:  // hmoveto
        if (n % 2 == 0) TakeWidth(true);
        WidthFound();
        if (!s.empty()) Write("rmoveto(" + Num(s[0]) + ",0)");
        s.clear();
        break;
      case 4:  // vmoveto
        if (n % 2 == 0) TakeWidth(true);
        WidthFound();
        if (!s.empty()) Write("rmoveto(0, " + Num(s[0]) + ")");
        s.clear();
        break;
      case 5:
        for (size_t k = 0; k + 1 < n; k += 2) Write("rlineto(" + Args({s[k], s[k + 1]}) + ")");
        s.clear();
        break;
      case 6:
      case 7: {  // hlineto, vlineto: alternating directions
        bool horizontal = Op == 6;
        for (size_t k = 0; k < n; ++k, horizontal = !horizontal)
          Write(horizontal ? "rlineto(" + Num(s[k]) + ",0)" : "rlineto(0," + Num(s[k]) + ")");
        s.clear();
        break;
      }
      case 8: {
        size_t k = 0;
        for (; k + 6 <= n; k += 6) Curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5], "rr");
        // Eight operands draw one curve and leave the last two as the bottom operands of the next
        // operator.
        s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k));  // a short tail stays
        break;
      }
      case 24: {  // rcurveline
        size_t k = 0;
        // The test for 8 keeps two operands back for the line: 14 operands give curves at k = 0
        // and 6, then the line from s[12] and s[13].
        for (; k + 8 <= n; k += 6) Curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5], "");
        if (k + 2 <= n) Write("rlineto(" + Args({s[k], s[k + 1]}) + ") cl");
        s.clear();
        break;
      }
      case 25: {  // rlinecurve
        size_t k = 0;
        for (; k + 8 <= n; k += 2) Write("rlineto(" + Args({s[k], s[k + 1]}) + ")");
        if (k + 6 <= n) Curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5], "lc");
        s.clear();
        break;
      }
      case 26: {  // vvcurveto
        size_t k = 0;
        double dx1 = 0;
        if (n % 2 == 1) dx1 = s[k++];
        for (; k + 4 <= n; k += 4) {
          Curve(dx1, s[k], s[k + 1], s[k + 2], 0, s[k + 3], "vv");
          dx1 = 0;
        }
        s.clear();
        break;
      }
      case 27: {  // hhcurveto
        size_t k = 0;
        double dy1 = 0;
        if (n % 2 == 1) dy1 = s[k++];
        for (; k + 4 <= n; k += 4) {
          Curve(s[k], dy1, s[k + 1], s[k + 2], s[k + 3], 0, "hh");
          dy1 = 0;
        }
        s.clear();
        break;
      }
      case 30:
      case 31:
        AlternatingCurves(Op == 30);
        break;
      case 10:
      case 29: {  // callsubr, callgsubr
        double index;
        if (!Pop(index)) break;
        int32_t count = Op == 10 ? LocalCount() : d_.GlobalSubrs.Count();
        // Widened to 64 bits because a huge operand plus the bias could overflow 32. With 500
        // local subroutines, operand -100 gives index 7.
        int64_t at = static_cast<int64_t>(AsInt(index)) + SubrBias(count);
        if (at < 0 || at > INT32_MAX) break;
        std::string subr =
            Op == 10 ? d_.GetLocalSubr(static_cast<int32_t>(at)) : d_.GetGlobalSubr(static_cast<int32_t>(at));
        // The subroutine works on the caller's stack, so operands pushed before the call are seen
        // inside and whatever it leaves remains.
        if (!subr.empty()) Run(subr, Depth + 1);
        break;
      }
      case 11:  // return: a subroutine ends with its last byte
        break;
      case 14:
        Endchar();
        break;
      case 0:
      case 2:
      case 9:
      case 13:
      case 15:
      case 16:
      case 17:
        Write("Unknown: " + std::to_string(Op));
        break;
      default:
        break;
    }
  }

  // vhcurveto (VerticalFirst) and hvcurveto: curves whose tangents alternate
  // between vertical and horizontal; a lone fifth operand of the last group
  // is the last curve's final delta.
  void AlternatingCurves(bool VerticalFirst) {
    std::vector<double>& s = stack_;
    size_t n = s.size();
    int form;  // 0: a single leading curve, 1: pairs of curves
    // An odd number of curves is form 0 and an even number form 1: 12 or 13 operands make three
    // curves, 8 or 9 make two. The form picks the tags and not the geometry. Counts that fit
    // neither draw nothing.
    if ((n >= 4) && ((n - 4) % 8 == 0 || (n - 4) % 8 == 1)) {
      form = 0;
    } else if (n % 8 == 0 || n % 8 == 1) {
      form = 1;
    } else {
      s.clear();
      return;
    }
    const char* tags[2][3] = {{"vh1", "vh2", "vh3"}, {"vh4", "vh5", "vh4"}};
    const char* htags[2][3] = {{"hv1", "hv2", "hv3"}, {"hv4", "hv5", "hv4"}};
    bool vertical = VerticalFirst;
    size_t k = 0;
    int index = 0;
    while (k + 4 <= n) {
      bool last5 = n - k == 5;
      double extra = last5 ? s[n - 1] : 0;
      int t = form == 0 ? (index == 0 ? 0 : (index % 2 == 1 ? 1 : 2)) : (index % 2 == 0 ? 0 : 1);
      const char* tag = VerticalFirst ? tags[form][t] : htags[form][t];
      if (vertical) {
        Curve(0, s[k], s[k + 1], s[k + 2], s[k + 3], extra, tag);
      } else {
        Curve(s[k], 0, s[k + 1], s[k + 2], extra, s[k + 3], tag);
      }
      k += last5 ? 5 : 4;
      vertical = !vertical;
      ++index;
    }
    s.clear();
  }

  void Endchar() {
    std::vector<double>& s = stack_;
    // Endchar takes no operands, or four for a composite, so counts of 1 and 5 reveal a width.
    if (s.size() == 1 || s.size() == 5) TakeWidth(true);
    WidthFound();
    if (s.size() >= 4) {
      size_t n = s.size();
      double adx = s[n - 4], ady = s[n - 3];
      int32_t bchar = AsInt(s[n - 2]), achar = AsInt(s[n - 1]);
      s.clear();
      std::string base = StandardEncodingGlyphName(bchar);
      std::string accent = StandardEncodingGlyphName(achar);
      // depth_ is 1 while a component runs, so a component that names components, itself included,
      // cannot recurse.
      if (!base.empty() && !accent.empty() && depth_ < 1) {
        int32_t fd = d_.CurrentFD;
        std::string baseCs = d_.GetCharstring(base);
        std::string accentCs = d_.GetCharstring(accent);
        // Puts back the composite's font dictionary in case the lookups moved it, as local
        // subroutine calls depend on it.
        d_.CurrentFD = fd;
        if (!baseCs.empty() && !accentCs.empty()) {
          // Components run as glyphs of their own, without setting the
          // composite's width and without composites of their own.
          bool top = topLevel_;
          topLevel_ = false;
          ++depth_;
          RunGlyph(baseCs);
          Write("seac(0," + Num(adx) + "," + Num(ady) + ")");
          RunGlyph(accentCs);
          --depth_;
          topLevel_ = top;
        }
      }
    }
    Write("endchar");
    // Nothing after endchar belongs to the glyph, even inside a subroutine.
    ended_ = true;
  }

  void Escape(uint8_t Op) {
    // The top operand is popped first, into the later letter: with 7 and then 3 pushed, case 11
    // has a = 7 and b = 3 and leaves 4.
    double a, b, c, d;
    std::vector<double>& s = stack_;
    switch (Op) {
      case 3:
        if (Pop(b) && Pop(a)) Push(a != 0 && b != 0 ? 1 : 0);
        break;
      case 4:
        if (Pop(b) && Pop(a)) Push(a != 0 || b != 0 ? 1 : 0);
        break;
      case 5:
        if (Pop(a)) Push(a == 0 ? 1 : 0);
        break;
      case 9:
        if (Pop(a)) Push(std::fabs(a));
        break;
      case 10:
        if (Pop(b) && Pop(a)) Push(a + b);
        break;
      case 11:
        if (Pop(b) && Pop(a)) Push(a - b);
        break;
      case 12:
        if (Pop(b) && Pop(a)) Push(b == 0 ? 0 : a / b);
        break;
      case 14:
        if (Pop(a)) Push(-a);
        break;
      case 15:
        if (Pop(b) && Pop(a)) Push(a == b ? 1 : 0);
        break;
      case 18:
        Pop(a);
        break;
      case 20: {  // put
        if (!Pop(b) || !Pop(a)) break;
        int32_t i = AsInt(b);
        if (i >= 0 && i <= 32) transient_[i] = a;
        break;
      }
      case 21: {  // get
        if (!Pop(b)) break;
        int32_t i = AsInt(b);
        if (i >= 0 && i <= 32) Push(transient_[i]);
        break;
      }
      case 22:  // ifelse
        if (Pop(d) && Pop(c) && Pop(b) && Pop(a)) Push(c <= d ? a : b);
        break;
      case 23: {  // random, from a fixed seed so output is reproducible
        seed_ = seed_ * 1103515245u + 12345u;
        double r = ((seed_ >> 8) & 0xFFFF) / 65536.0;
        Push(r == 0 ? 1 : r);
        break;
      }
      case 24:
        if (Pop(b) && Pop(a)) Push(a * b);
        break;
      case 26:
        if (Pop(a)) Push(a < 0 ? 0 : std::sqrt(a));
        break;
      case 27:
        if (Pop(a)) {
          Push(a);
          Push(a);
        }
        break;
      case 28:
        if (Pop(b) && Pop(a)) {
          Push(b);
          Push(a);
        }
        break;
      case 29: {  // index
        if (!Pop(a)) break;
        int64_t i = AsInt(a);
        if (i < 0) i = 0;
        Push(i < static_cast<int64_t>(s.size()) ? s[s.size() - 1 - static_cast<size_t>(i)] : 0);
        break;
      }
      case 30: {  // roll
        if (!Pop(b) || !Pop(a)) break;
        int64_t count = AsInt(a), shift = AsInt(b);
        if (count <= 0) break;
        if (count > static_cast<int64_t>(s.size())) {
          stopped_ = true;  // rolling more than the stack holds
          break;
        }
        // Brings the shift into 0 to count - 1, negative shifts included. Rolling 1 2 3 by 1 gives
        // 3 1 2; by -1, which becomes 2, it gives 2 3 1.
        shift %= count;
        if (shift < 0) shift += count;
        std::rotate(s.end() - count, s.end() - shift, s.end());
        break;
      }
      case 34:  // hflex
        if (s.size() >= 7) {
          // The flex variants are all spelled out as twelve deltas and a last value, where flex
          // passes its own s[12] and the others 50. Here -s[2] undoes the rise, so the curve ends
          // at its starting height.
          FlexLine({s[0], 0, s[1], s[2], s[3], 0, s[4], 0, s[5], -s[2], s[6], 0, 50});
        }
        s.clear();
        break;
      case 35:  // flex
        if (s.size() >= 13) FlexLine({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12]});
        s.clear();
        break;
      case 36:  // hflex1
        if (s.size() >= 9)
          FlexLine({s[0], s[1], s[2], s[3], s[4], 0, s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]), 50});
        s.clear();
        break;
      case 37:  // flex1
        if (s.size() >= 11) {
          double dx = s[0] + s[2] + s[4] + s[6] + s[8];
          double dy = s[1] + s[3] + s[5] + s[7] + s[9];
          // The last operand runs along the axis that has moved further, and the other axis
          // returns to its start. With dx = 100 and dy = 5 the final delta is (s[10], -5); a tie
          // takes the else branch.
          if (std::fabs(dx) > std::fabs(dy)) {
            FlexLine({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], -dy, 50});
          } else {
            FlexLine({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], -dx, s[10], 50});
          }
        }
        s.clear();
        break;
      default:
        break;
    }
  }

  void FlexLine(std::initializer_list<double> Values) {
    std::string line = "t2flex(";
    size_t k = 0;
    for (double v : Values) line += Num(v) + (++k < Values.size() ? "," : ")");
    Write(line);
  }

  int32_t LocalCount() const {
    if (d_.CurrentFD >= 0 && static_cast<size_t>(d_.CurrentFD) < d_.FDSubrs.size())
      return d_.FDSubrs[static_cast<size_t>(d_.CurrentFD)].Count();
    return d_.Subrs.Count();
  }

  TPDFType1Decoder& d_;
  TCorvaneStringList& prog_;
  std::vector<double> stack_;
  double transient_[33] = {};
  THints hints_;
  bool stopped_ = false;
  bool ended_ = false;
  bool topLevel_ = true;
  int32_t depth_ = 0;  // composite components being drawn
  int64_t work_ = kMaxCharstringWork;
  uint32_t seed_ = 1;
  double nominalWidth_ = 0;
  double advance_ = 0;
};

std::string TPDFType1Decoder::GetLocalSubr(int32_t Index) {
  if (CurrentFD >= 0) {
    if (static_cast<size_t>(CurrentFD) >= FDSubrs.size()) return {};
    return std::string(FDSubrs[static_cast<size_t>(CurrentFD)][Index]);
  }
  if (Index < 0 || Index >= Subrs.Count()) return {};
  return Subrs[Index];
}

std::string TPDFType1Decoder::GetGlobalSubr(int32_t Index) {
  return std::string(GlobalSubrs[Index]);
}

bool TPDFType1Decoder::BuildType2Program(const std::string& GlyphName) {
  GlyphProgram.Clear();
  // A missing glyph leaves the program with this line alone and an advance of 0. The width of a
  // found glyph is passed on through glyphAdvance_, not here.
  GlyphProgram.Add("hsbw(0,0)");
  glyphAdvance_ = 0;
  std::string cs = GetCharstring(GlyphName);
  if (cs.empty()) return false;
  // Built after the lookup, because the constructor reads CurrentFD. The advance is read after the
  // run, when a width operand has been seen if there is one. A run cut short by a limit still
  // returns true.
  TType2Interpreter run(*this);
  run.RunGlyph(cs);
  glyphAdvance_ = run.Advance();
  return true;
}

}  // namespace engine
