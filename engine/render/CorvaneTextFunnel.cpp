#include "engine/render/CorvaneTextFunnel.h"

#include <cmath>

#include "engine/core/CorvaneNumbers.h"
#include "engine/render/RenderLimits.h"

namespace engine {

namespace {

double Distance(const TPDFTextFunnelPoint& P, const TPDFTextFunnelPoint& Q) { return std::hypot(P.x - Q.x, P.y - Q.y); }

}  // namespace

void TPDFTextFunnel::Clear() {
  Blocks.clear();
  Images.clear();
}

void TPDFTextFunnel::AddText(double a, double b, double c, double d, double e, double f, const std::u16string& Text,
                             const std::string& ColorText, const std::string& FontName, double FontSize, double X,
                             double Y, double Width, double Height, const std::vector<double>& Positions) {
  auto map = [&](double x, double y) { return TPDFTextFunnelPoint{a * x + c * y + e, b * x + d * y + f}; };
  const TPDFTextFunnelPoint A = map(X, Y), B = map(X + Width, Y), C = map(X + Width, Y + Height),
                            D = map(X, Y + Height);
  const std::string key = FloatToPDFNumber(a, 4) + FloatToPDFNumber(b, 4) + FloatToPDFNumber(c, 4) +
                          FloatToPDFNumber(d, 4);
  struct TJoinReset {
    bool& Flag;
    ~TJoinReset() { Flag = true; }
  } reset{JoiningAllowed};

  if (ClipToArea && !(AreaLeft <= A.x && A.x <= AreaRight && AreaBottom <= A.y && A.y <= AreaTop)) return;

  // Positions in device x, counted from the piece's first character.
  const double p0 = Positions.empty() ? 0 : Positions.front();
  std::vector<double> mapped;
  mapped.reserve(Positions.size());
  for (double p : Positions) mapped.push_back((p - p0) * a + A.x);

  auto qualifies = [&](const TPDFTextFunnelBlock& K) {
    return (IgnoreFont || K.FontName == FontName) && (IgnoreColor || K.ColorText == ColorText) &&
           (IgnoreMatrix || K.MatrixKey == key);
  };
  if (JoiningAllowed) {
    const size_t first = Blocks.size() > kMaxTextJoinCandidates ? Blocks.size() - kMaxTextJoinCandidates : 0;
    // Pass 1: the piece continues a block (starts where it ends, or inside it
    // on its baseline).
    for (size_t i = first; i < Blocks.size(); ++i) {
      TPDFTextFunnelBlock& K = Blocks[i];
      if (!qualifies(K)) continue;
      double dist = Distance(K.B, A);
      if (K.B.y == A.y && ((K.A.x < A.x && A.x < K.B.x) || (K.B.x < A.x && A.x < K.A.x))) dist = 0;
      if (dist < FontSize / 10) {
        K.Positions.insert(K.Positions.end(), mapped.begin(), mapped.end());
        K.Text += Text;
        K.B = B, K.C = C;
        return;
      }
    }
    // Pass 2: the next word on the same line.
    TPDFTextFunnelBlock* found = nullptr;
    bool small = false;
    for (size_t i = first; i < Blocks.size(); ++i) {
      TPDFTextFunnelBlock& K = Blocks[i];
      if (!qualifies(K) || !(std::fabs(K.B.y - A.y) < 2)) continue;
      const double dist = Distance(K.B, A);
      if (dist < FontSize) {
        found = &K;
        small = dist < FontSize * (GapFactor / 0.7) * 0.15;
      }
    }
    if (found && !SplitAtBlanks) {
      if (!small) {
        found->Positions.push_back(found->B.x);
        found->Text += u' ';
      }
      found->Positions.insert(found->Positions.end(), mapped.begin(), mapped.end());
      found->Text += Text;
      found->B = B, found->C = C;
      return;
    }
    if (found && small) {
      if (!mapped.empty()) mapped.front() = found->B.x;
      found->Positions.insert(found->Positions.end(), mapped.begin(), mapped.end());
      found->Text += Text;
      found->B = B, found->C = C;
      return;
    }
  }
  TPDFTextFunnelBlock block;
  block.A = A, block.B = B, block.C = C, block.D = D;
  block.Text = Text;
  block.Positions = std::move(mapped);
  block.FontName = FontName;
  block.MatrixKey = key;
  block.ColorText = ColorText;
  block.FontSize = FontSize;
  Blocks.push_back(std::move(block));
}

}  // namespace engine
