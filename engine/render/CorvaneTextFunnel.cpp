#include "engine/render/CorvaneTextFunnel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/CorvaneNumbers.h"
#include "engine/render/RenderLimits.h"

namespace engine {

namespace {

double Distance(const TPDFTextFunnelPoint& P, const TPDFTextFunnelPoint& Q) { return std::hypot(P.x - Q.x, P.y - Q.y); }

}  // namespace

void TPDFTextFunnel::Clear() {
  Blocks.clear();
  Images.clear();
  Reindex();
}

void TPDFTextFunnel::Index(uint32_t I) {
  const TPDFTextFunnelBlock& K = Blocks[I];
  if (keys_.size() <= I) keys_.resize(static_cast<size_t>(I) + 1);
  TBlockKey& key = keys_[I];
  key.Y = K.B.y, key.EndX = K.B.x, key.Start = std::min(K.A.x, K.B.x);
  key.Odd = !std::isfinite(K.B.y) || !std::isfinite(K.B.x) || !std::isfinite(K.A.x);
  if (key.Odd) {
    oddBlocks_.push_back(I);
    return;
  }
  TRow& row = rows_[key.Y];
  row.ByEnd.emplace(key.EndX, I);
  row.ByStart.emplace(key.Start, I);
  row.MaxSpan = std::max(row.MaxSpan, std::fabs(K.B.x - K.A.x));
}

void TPDFTextFunnel::Unindex(uint32_t I) {
  const TBlockKey& key = keys_[I];
  if (key.Odd) {
    if (auto it = std::find(oddBlocks_.begin(), oddBlocks_.end(), I); it != oddBlocks_.end()) oddBlocks_.erase(it);
    return;
  }
  auto row = rows_.find(key.Y);
  if (row == rows_.end()) return;
  auto drop = [I](std::multimap<double, uint32_t>& M, double X) {
    auto [from, to] = M.equal_range(X);
    for (auto it = from; it != to; ++it)
      if (it->second == I) {
        M.erase(it);
        return;
      }
  };
  drop(row->second.ByEnd, key.EndX);
  drop(row->second.ByStart, key.Start);
  if (row->second.ByEnd.empty()) rows_.erase(row);
}

// Starts the index again over the blocks as they stand: after Clear, or
// when the blocks were changed from outside.
void TPDFTextFunnel::Reindex() {
  rows_.clear();
  oddBlocks_.clear();
  keys_.assign(Blocks.size(), TBlockKey());
  windowFirst_ = Blocks.size() > kMaxTextJoinCandidates ? Blocks.size() - kMaxTextJoinCandidates : 0;
  for (size_t i = windowFirst_; i < Blocks.size(); ++i) Index(static_cast<uint32_t>(i));
  indexedCount_ = Blocks.size();
}

void TPDFTextFunnel::AddText(double a, double b, double c, double d, double e, double f, const std::u16string& Text,
                             const std::string& ColorText, const std::string& FontName, double FontSize, double X,
                             double Y, double Width, double Height, const std::vector<double>& Positions) {
  auto map = [&](double x, double y) { return TPDFTextFunnelPoint{a * x + c * y + e, b * x + d * y + f}; };
  const TPDFTextFunnelPoint A = map(X, Y), B = map(X + Width, Y), C = map(X + Width, Y + Height),
                            D = map(X, Y + Height);
  // Pieces come in runs of one matrix: its key is made once per run.
  if (keyMatrix_[0] != a || keyMatrix_[1] != b || keyMatrix_[2] != c || keyMatrix_[3] != d || keyText_.empty()) {
    keyMatrix_[0] = a, keyMatrix_[1] = b, keyMatrix_[2] = c, keyMatrix_[3] = d;
    keyText_ = FloatToPDFNumber(a, 4) + FloatToPDFNumber(b, 4) + FloatToPDFNumber(c, 4) + FloatToPDFNumber(d, 4);
  }
  const std::string& key = keyText_;
  struct TJoinReset {
    bool& Flag;
    ~TJoinReset() { Flag = true; }
  } reset{JoiningAllowed};

  if (ClipToArea && !(AreaLeft <= A.x && A.x <= AreaRight && AreaBottom <= A.y && A.y <= AreaTop)) return;
  if (indexedCount_ != Blocks.size()) Reindex();

  // Positions in device x, counted from the piece's first character.
  const double p0 = Positions.empty() ? 0 : Positions.front();
  std::vector<double> mapped;
  mapped.reserve(Positions.size());
  for (double p : Positions) mapped.push_back((p - p0) * a + A.x);

  auto qualifies = [&](const TPDFTextFunnelBlock& K) {
    return (IgnoreFont || K.FontName == FontName) && (IgnoreColor || K.ColorText == ColorText) &&
           (IgnoreMatrix || K.MatrixKey == key);
  };
  // Pass 1: the piece continues a block (starts where it ends, or inside it
  // on its baseline); the earliest such block is taken.
  auto continues = [&](const TPDFTextFunnelBlock& K) {
    if (!qualifies(K)) return false;
    double dist = Distance(K.B, A);
    if (K.B.y == A.y && ((K.A.x < A.x && A.x < K.B.x) || (K.B.x < A.x && A.x < K.A.x))) dist = 0;
    return dist < FontSize / 10;
  };
  // Pass 2: the next word on the same line; the latest such block is taken.
  auto follows = [&](const TPDFTextFunnelBlock& K) {
    return qualifies(K) && std::fabs(K.B.y - A.y) < 2 && Distance(K.B, A) < FontSize;
  };
  // Every block of the window that could pass Test, in no particular order:
  // those whose end lies within Reach of A (Reach across the line, YReach
  // up and down it), with Holding also those whose baseline holds A.x at
  // A's height, and the blocks whose ends are not finite. Ranges are a
  // little wider than the tests, which decide.
  const bool indexed = std::isfinite(A.x) && std::isfinite(A.y) && std::isfinite(FontSize);
  auto candidates = [&](double Reach, double YReach, bool Holding, auto&& Visit) {
    if (!indexed) {
      for (size_t i = windowFirst_; i < Blocks.size(); ++i) Visit(static_cast<uint32_t>(i));
      return;
    }
    for (uint32_t i : oddBlocks_) Visit(i);
    if (!(Reach > 0)) return;
    const double slack = (std::fabs(A.x) + std::fabs(A.y) + Reach) * 1e-9;
    const double xr = Reach + slack, yr = std::min(YReach, Reach) + slack;
    for (auto row = rows_.lower_bound(A.y - yr); row != rows_.end() && row->first <= A.y + yr; ++row)
      for (auto it = row->second.ByEnd.lower_bound(A.x - xr); it != row->second.ByEnd.end() && it->first <= A.x + xr;
           ++it)
        Visit(it->second);
    if (!Holding) return;
    if (auto row = rows_.find(A.y); row != rows_.end()) {
      const double from = A.x - row->second.MaxSpan - slack - std::fabs(A.x) * 1e-9;
      for (auto it = row->second.ByStart.lower_bound(from); it != row->second.ByStart.end() && it->first <= A.x; ++it)
        Visit(it->second);
    }
  };
  auto moveEnd = [&](size_t I, const TPDFTextFunnelPoint& NewB, const TPDFTextFunnelPoint& NewC) {
    Unindex(static_cast<uint32_t>(I));
    Blocks[I].B = NewB, Blocks[I].C = NewC;
    Index(static_cast<uint32_t>(I));
  };

  if (JoiningAllowed) {
    size_t first = SIZE_MAX;
    candidates(FontSize / 10, FontSize / 10, true, [&](uint32_t i) {
      if (i < first && continues(Blocks[i])) first = i;
    });
    if (first != SIZE_MAX) {
      TPDFTextFunnelBlock& K = Blocks[first];
      K.Positions.insert(K.Positions.end(), mapped.begin(), mapped.end());
      K.Text += Text;
      moveEnd(first, B, C);
      return;
    }
    size_t last = SIZE_MAX;
    candidates(FontSize, 2, false, [&](uint32_t i) {
      if ((last == SIZE_MAX || i > last) && follows(Blocks[i])) last = i;
    });
    if (last != SIZE_MAX) {
      TPDFTextFunnelBlock& found = Blocks[last];
      const bool small = Distance(found.B, A) < FontSize * (GapFactor / 0.7) * 0.15;
      if (!SplitAtBlanks) {
        if (!small) {
          found.Positions.push_back(found.B.x);
          found.Text += u' ';
        }
        found.Positions.insert(found.Positions.end(), mapped.begin(), mapped.end());
        found.Text += Text;
        moveEnd(last, B, C);
        return;
      }
      if (small) {
        if (!mapped.empty()) mapped.front() = found.B.x;
        found.Positions.insert(found.Positions.end(), mapped.begin(), mapped.end());
        found.Text += Text;
        moveEnd(last, B, C);
        return;
      }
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
  Index(static_cast<uint32_t>(Blocks.size() - 1));
  // The oldest block leaves the window.
  if (Blocks.size() > kMaxTextJoinCandidates) {
    Unindex(static_cast<uint32_t>(windowFirst_));
    windowFirst_ = Blocks.size() - kMaxTextJoinCandidates;
  }
  indexedCount_ = Blocks.size();
}

}  // namespace engine
