// The text collector of a render that gathers text instead of painting it:
// the interpreter hands it pieces of shown text with their text matrix and
// extent, and it joins pieces that continue each other (same font, colour
// and matrix, on one baseline) into blocks, putting a blank between words
// that stand apart.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

struct TPDFTextFunnelPoint {
  double x = 0, y = 0;
};

struct TPDFTextFunnelBlock {
  // A: start of the baseline, B: its end, C: end of the top line, D: its
  // start; device space.
  TPDFTextFunnelPoint A, B, C, D;
  std::u16string Text;
  std::vector<double> Positions;  // device x of each character's start
  std::string FontName;
  std::string MatrixKey;  // a, b, c, d of the text matrix, four decimals at most
  std::string ColorText;
  double FontSize = 0;
};

struct TPDFTextFunnelImage {
  std::string Name;
  std::string Info;
  int32_t Width = 0, Height = 0;
  TPDFTextFunnelPoint Corners[4];
};

class TPDFTextFunnel {
 public:
  void Clear();
  // One piece of text: the matrix (a..f) maps its text space (x, y, width,
  // height, Positions: one x per character) to device space. FontSize is
  // the text's height in device units.
  void AddText(double a, double b, double c, double d, double e, double f, const std::u16string& Text,
               const std::string& ColorText, const std::string& FontName, double FontSize, double X, double Y,
               double Width, double Height, const std::vector<double>& Positions);
  void SetJoining(bool Value) { JoiningAllowed = Value; }
  void AddImage(const TPDFTextFunnelImage& Image) { Images.push_back(Image); }

  std::vector<TPDFTextFunnelBlock> Blocks;
  std::vector<TPDFTextFunnelImage> Images;
  bool SplitAtBlanks = false;
  bool JoiningAllowed = true;
  double GapFactor = 0.7;
  bool IgnoreFont = false, IgnoreColor = false, IgnoreMatrix = false;
  bool BaselineBoxes = false;
  bool ClipToArea = false;
  double AreaLeft = 0, AreaTop = 0, AreaRight = 0, AreaBottom = 0;
  bool CollectColors = false;

 private:
  // The blocks a new piece may join (the last kMaxTextJoinCandidates),
  // found by where they end rather than by walking them all: a page of
  // tables shown one glyph per string hands over tens of thousands of
  // pieces. Rows are keyed by the exact y of a block's end B; in a row
  // blocks are kept by B.x and by the left end of their baseline, so the
  // blocks near a piece's start, and those whose baseline holds it, are
  // found in logarithmic time. Every candidate still passes the same tests
  // as a block met in order, so the block chosen is the same.
  struct TRow {
    std::multimap<double, uint32_t> ByEnd;    // B.x
    std::multimap<double, uint32_t> ByStart;  // the smaller x of A and B
    double MaxSpan = 0;                       // the longest |B.x - A.x| ever in the row
  };
  struct TBlockKey {
    double Y = 0, EndX = 0, Start = 0;
    bool Odd = false;  // an end or start that is not finite: in OddBlocks_
  };
  void Index(uint32_t I);
  void Unindex(uint32_t I);
  void Reindex();

  std::map<double, TRow> rows_;
  std::vector<uint32_t> oddBlocks_;  // compared with every piece
  std::vector<TBlockKey> keys_;      // per block, while it is in rows_ or oddBlocks_
  size_t windowFirst_ = 0;           // the first block in the index
  size_t indexedCount_ = 0;          // Blocks.size() the index was kept for
  double keyMatrix_[4] = {0, 0, 0, 0};  // a, b, c, d whose MatrixKey is keyText_
  std::string keyText_;
};

}  // namespace engine
