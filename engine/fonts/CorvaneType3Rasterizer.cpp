/*
 * Loads the glyph procedures of a Type 3 font and draws one of them as paths on a canvas.
 * LoadFromFontDict clears the old state, then fills two parallel lists and an index from name to
 * position, on which lookup and drawing rely. DrawGlyph cuts the stored text into tokens, pushes
 * unrecognised ones as operands, and lets a path operator pop them and map its points through the
 * current matrix. Inline images are loaded once, then kept in a cache that the next font load
 * empties.
 */
#include "engine/fonts/CorvaneType3Rasterizer.h"

#include <vector>

#include "engine/core/CorvaneNumbers.h"

namespace engine {

namespace {

// Operands the path interpreter keeps; a procedure that only pushes keeps
// the newest ones.
constexpr size_t kMaxGlyphOperands = 1024;

bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool EndsRun(unsigned char c) { return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']'; }

// The next token of a glyph procedure from Pos; false at the end.
bool NextToken(std::string_view Text, size_t& Pos, std::string_view& Token, size_t& Start) {
  const size_t n = Text.size();
  while (Pos < n && IsWhite(static_cast<unsigned char>(Text[Pos]))) ++Pos;
  if (Pos >= n) return false;
  Start = Pos;
  const char c = Text[Pos];
  size_t i = Pos + 1;
  if (Pos == n - 1) {
    // The last character of the content is a token by itself.
  } else if (c == '(') {
    int depth = 1;
    while (i < n && depth > 0) {
      if (Text[i] == '\\') {
        // An escaped character is jumped over so that \) does not change the depth. A backslash at
        // the very end can carry i past n, hence the clamp after the loop.
        i += 2;
        continue;
      }
      if (Text[i] == '(') ++depth;
      if (Text[i] == ')') --depth;
      ++i;
    }
    if (i > n) i = n;
  } else if (c == '<') {
    while (i < n && Text[i] != '>') ++i;
    if (i < n) ++i;
  } else if (c == '\'' || c == '[' || c == ']') {
    // One character.
  } else {
    while (i < n && !EndsRun(static_cast<unsigned char>(Text[i]))) ++i;
  }
  Token = Text.substr(Start, i - Start);
  Pos = i;
  return true;
}

// Where reading resumes after an inline image that could not be read: past
// the next "EI" standing as a token of its own, else the end.
size_t SkipInlineImage(std::string_view Text, size_t From) {
  for (size_t p = Text.find("EI", From); p != std::string_view::npos; p = Text.find("EI", p + 1)) {
    const bool before = p > 0 && IsWhite(static_cast<unsigned char>(Text[p - 1]));
    const bool after = p + 2 >= Text.size() || IsWhite(static_cast<unsigned char>(Text[p + 2]));
    // Image data can hold the letters EI by chance, so white space is required before them, and
    // white space or the end of the text after them.
    if (before && after) return p + 2;
  }
  return Text.size();
}

}  // namespace

void TPDFType3Rasterizer::LoadFromFontDict(TPDFDictionary* Dict) {
  FontDict = Dict;
  FontMatrix = {1, 0, 0, 1, 0, 0};
  ProcNames.Clear();
  ProcContents.Clear();
  procIndex_.clear();
  InlineImages.clear();
  if (!Dict) return;
  if (auto* m = dynamic_cast<TPDFArray*>(ResolveObject(Dict->GetValue("FontMatrix", false)))) {
    if (m->Count() == 6)
      for (int32_t i = 0; i < 6; ++i)
        if (auto* n = dynamic_cast<TPDFNumeric*>(ResolveObject(m->ItemAt(i)))) FontMatrix[i] = n->Value();
  }
  auto* procs = dynamic_cast<TPDFDictionary*>(ResolveObject(Dict->GetValue("CharProcs", false)));
  if (!procs) return;
  for (int32_t i = 0; i < procs->Count(); ++i) {
    const TPDFDictEntry e = procs->EntryAt(i);
    if (!e.Key) continue;
    std::string content;
    // Only a reference to a stream is a procedure; a direct stream cannot
    // stand in a dictionary of a well-formed file and is left empty.
    if (dynamic_cast<TPDFIndRef*>(e.Value))
      if (auto* s = dynamic_cast<TPDFStream*>(ResolveObject(e.Value))) content = s->DecodedData();
    // Both lists grow together, so one index serves them. emplace keeps the first entry when a
    // name comes twice.
    const int32_t index = ProcNames.Add(e.Key->Value());
    ProcContents.Add(content);
    procIndex_.emplace(e.Key->Value(), index);
  }
}

const std::string& TPDFType3Rasterizer::GetCharProc(const std::string& Name) const {
  static const std::string kEmpty;
  const auto it = procIndex_.find(Name);
  return it == procIndex_.end() ? kEmpty : ProcContents[it->second];
}

bool TPDFType3Rasterizer::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                    const std::string& GlyphName) {
  // The index is tested and not the text, so an empty procedure counts as drawn.
  if (procIndex_.find(GlyphName) == procIndex_.end()) return false;
  const std::string& proc = GetCharProc(GlyphName);
  const std::string_view text = proc;
  TPDFMatrix m = GlyphPlacementMatrix(Matrix, X, Y);
  std::vector<std::string_view> operands;
  auto pop = [&]() -> double {
    if (operands.empty()) return 0;
    const double v = PDFTextToFloat(operands.back());
    operands.pop_back();
    return v;
  };
  auto map = [&](double x, double y) { return TransformPoint(m, TPDFPoint{x, y}); };

  Canvas.BeginPath();
  size_t pos = 0, start = 0;
  std::string_view token;
  while (NextToken(text, pos, token, start)) {
    if (token == "m" || token == "l") {
      // Operands come off in reverse: 1 2 m pops y = 2, then x = 1. Missing operands read as 0.
      const double y = pop(), x = pop();
      const TPDFPoint p = map(x, y);
      token == "m" ? Canvas.MoveTo(p.x, p.y) : Canvas.LineTo(p.x, p.y);
    } else if (token == "c") {
      double a[6];
      for (int i = 5; i >= 0; --i) a[i] = pop();
      const TPDFPoint p1 = map(a[0], a[1]), p2 = map(a[2], a[3]), p3 = map(a[4], a[5]);
      Canvas.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    } else if (token == "h") {
      Canvas.ClosePath();
    } else if (token == "f") {
      Canvas.Fill();
    } else if (token == "cm") {
      double a[6];
      for (int i = 5; i >= 0; --i) a[i] = pop();
      // Points already sent to the canvas were mapped at once, so cm affects only what follows it.
      m = MultiplyMatrix(TPDFMatrix{a[0], a[1], a[2], a[3], a[4], a[5]}, m);
    } else if (token == "BI") {
      const auto key = std::make_pair(GlyphName, start);
      auto it = InlineImages.find(key);
      if (it == InlineImages.end()) {
        TCachedImage cached;
        size_t end = 0;
        if (OnLoadInlineImage) cached.Image = OnLoadInlineImage(text, start, end);
        // The loader's end counts only with an image and inside the text; otherwise the search for
        // EI starts just after BI. Either way pos moves forward, so the loop ends. A failed load
        // is cached too and is not tried again.
        cached.End = cached.Image && end > start && end <= text.size() ? end : SkipInlineImage(text, pos);
        it = InlineImages.emplace(key, std::move(cached)).first;
      }
      if (it->second.Image) it->second.Image->Draw(Canvas, m, FillColor);
      pos = it->second.End;
    } else {
      // At 1024 operands the oldest 512 go in one move, so the costly shift is not repeated at
      // each push.
      if (operands.size() >= kMaxGlyphOperands) operands.erase(operands.begin(), operands.begin() + kMaxGlyphOperands / 2);
      operands.push_back(token);
    }
  }
  return true;
}

}  // namespace engine
