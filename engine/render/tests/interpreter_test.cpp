// The content interpreter on a recording canvas: paths, painting, a
// zero-length line, dashes, line widths, q/Q, clips, comments, inline
// dictionaries, the failure log and the annotations pass.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "RecordingPicasso.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"
#include "platform/PlatExceptions.h"

using engine::TPDFDictionary;
using engine::TPDFRenderer;
using rendertest::RecordingPicasso;

namespace {

// A renderer that notes which annotations the annotations pass would draw.
class NotingRenderer : public TPDFRenderer {
 public:
  NotingRenderer() : TPDFRenderer(nullptr) {}
  std::vector<std::string> Drawn;

 protected:
  void DrawAnnotationAppearance(TPDFDictionary* Annot) override {
    auto* name = dynamic_cast<engine::TPDFString*>(Annot->GetValue("NM", false));
    Drawn.push_back(name ? name->Value() : "?");
  }
};

// One page in a structure of its own, with numbered objects for references.
struct PageFixture {
  PageFixture() {
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 100}));
    r.PageDict = page;
    r.Resolution = 72;
  }
  void SetContent(const std::string& content) { page->SetValue("Contents", s.NewStream(content, false)); }
  engine::TPDFIndRef* Add(int32_t n, engine::TPDFObject* obj) {
    objects[n] = obj;
    return s.NewIndRef(n, 0);
  }
  std::string Run(const std::string& content, const std::vector<std::string>& ops = {}) {
    SetContent(content);
    canvas.Calls.clear();
    r.InterpretContent(canvas, page, nullptr, {});
    return canvas.Text(ops);
  }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  TPDFDictionary* page = nullptr;
  NotingRenderer r;
  RecordingPicasso canvas;
};

const std::vector<std::string> kPath = {"BeginPath", "MoveTo", "LineTo", "CurveTo", "ClosePath",
                                        "Stroke",    "Fill",   "FillAndStroke", "EndPath"};

TEST(Interpreter, PathAndPaintingOperators) {
  struct Case {
    const char* name;
    const char* content;
    const char* calls;
  } cases[] = {
      {"line", "0 0 m 100 100 l S", "BeginPath\nMoveTo 0 0\nLineTo 100 100\nStroke\n"},
      // The last byte of the content is an operator of its own.
      {"fill at the very end", "1 2 3 4 re f",
       "BeginPath\nMoveTo 1 2\nLineTo 4 2\nLineTo 4 6\nLineTo 1 6\nClosePath\nFill\n"},
      // Without painting in between, the rectangle joins the open path.
      {"one path", "10 10 m 20 20 l 0 0 5 5 re",
       "BeginPath\nMoveTo 10 10\nLineTo 20 20\nMoveTo 0 0\nLineTo 5 0\nLineTo 5 5\nLineTo 0 5\nClosePath\n"},
      {"curves c v y", "0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y",
       "BeginPath\nMoveTo 0 0\nCurveTo 1 2 3 4 5 6\nCurveTo 5 6 7 8 9 10\nCurveTo 11 12 13 14 13 14\n"},
      {"close stroke", "0 0 m 1 1 l s", "BeginPath\nMoveTo 0 0\nLineTo 1 1\nClosePath\nStroke\n"},
      {"fill and stroke", "0 0 m 1 1 l B 0 0 m 2 2 l b*",
       "BeginPath\nMoveTo 0 0\nLineTo 1 1\nFillAndStroke\nBeginPath\nMoveTo 0 0\nLineTo 2 2\nClosePath\n"
       "FillAndStroke\n"},
      {"n ends the path", "0 0 m n 1 1 m", "BeginPath\nMoveTo 0 0\nEndPath\nBeginPath\nMoveTo 1 1\n"},
      // Missing operands pop as 0; unknown tokens stay on the stack.
      {"too few operands", "m foo l S", "BeginPath\nMoveTo 0 0\nLineTo 0 0\nStroke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    EXPECT_EQ(f.Run(c.content, kPath), c.calls);
    EXPECT_EQ(f.r.RenderLog, "");
  }
}

// A segment of no length reaches the canvas as it is: the canvas strokes a
// subpath of one point by its cap.
TEST(Interpreter, ZeroLengthLineReachesTheCanvasUnchanged) {
  PageFixture f;
  f.r.CTM = engine::TPDFMatrix{2, 0, 0, 2, 0, 0};
  EXPECT_EQ(f.Run("10 w 1 J 5 5 m 5 5 l S", {"MoveTo", "LineTo"}), "MoveTo 10 10\nLineTo 10 10\n");
}

TEST(Interpreter, LineWidthAndDashReachTheCanvas) {
  struct Case {
    const char* content;
    double resolution;
    double scale;
    const char* calls;
  } cases[] = {
      // Width 0 is one device pixel: 72/300 user units at 300 dpi.
      {"0 w 0 0 m 1 1 l S", 300, 300.0 / 72, "SetLineWidth 1\nSetDash 0\n"},
      {"3 w 0 0 m 1 1 l S", 72, 2, "SetLineWidth 6\nSetDash 0\n"},
      // An odd count repeats: [3] is [3 3]; entries go out in line widths;
      // with round caps dashes are lengthened and gaps shortened by 0.99 of
      // a width (the canvas draws round dash caps inside the dash).
      {"[3] 0 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 1\nSetDash 3 3 0\n"},
      {"1 J [3] 0 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 1\nSetDash 3.99 2.01 0\n"},
      // Round caps that close every gap draw the line whole; where they
      // close some, the dashes either side join (the pattern starting after
      // an open gap, the phase moved with it).
      {"1 J 2 w [2 1] 4 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 2\nSetDash 0\n"},
      {"1 J 2 w [4 1 3 5] 0 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 2\nSetDash 4.99 1.51 0\n"},
      {"1 J 2 w [4 5 3 1] 2 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 2\nSetDash 4.99 1.51 3\n"},
      // A negative length counts as none; the rest of the pattern stays.
      {"[6 5 -4 3 2 1] 5 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 1\nSetDash 6 5 0 3 2 1 5\n"},
      {"1 J [-2] 0 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 1\nSetDash 0\n"},
      {"2 J 2 w [2 1] 4 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 2\nSetDash 1 0.5 2\n"},
      {"[2 1] 0 d [] 0 d 0 0 m 1 1 l S", 72, 1, "SetLineWidth 1\nSetDash 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    PageFixture f;
    f.r.Resolution = c.resolution;
    f.r.CTM = engine::TPDFMatrix{c.scale, 0, 0, c.scale, 0, 0};
    EXPECT_EQ(f.Run(c.content, {"SetLineWidth", "SetDash"}), c.calls);
  }
}

TEST(Interpreter, DashArrayIsCopiedNotShared) {
  engine::TPDFPicasso canvas;
  std::vector<float> mine = {1, 2};
  canvas.SetDash(mine, 0);
  mine[0] = 99;
  EXPECT_EQ(canvas.DashArray, (std::vector<float>{1, 2}));
}

TEST(Interpreter, SaveAndRestore) {
  struct Case {
    const char* content;
    const char* calls;
  } cases[] = {
      // Q restores the matrix and the line state; the canvas gets its clip
      // handle back.
      {"q 2 0 0 2 0 0 cm 5 w Q 10 10 m 20 10 l S",
       "SaveClip\nRestoreClip 1\nMoveTo 10 10\nLineTo 20 10\nSetLineWidth 1\n"},
      {"q q 3 0 0 3 0 0 cm Q 1 1 m Q", "SaveClip\nSaveClip\nRestoreClip 2\nMoveTo 1 1\nRestoreClip 1\n"},
      // Q without q does not fail.
      {"Q 1 1 m", "RestoreClip 0\nMoveTo 1 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    PageFixture f;
    EXPECT_EQ(f.Run(c.content, {"SaveClip", "RestoreClip", "MoveTo", "LineTo", "SetLineWidth"}), c.calls);
    EXPECT_EQ(f.r.RenderLog, "");
  }
}

TEST(Interpreter, ClipsAndFillRules) {
  PageFixture f;
  EXPECT_EQ(f.Run("0 0 9 9 re W n 0 0 9 9 re W* f* 0 0 1 1 re f",
                  {"BeginClip", "EndPath", "SetFillRule", "Fill"}),
            "BeginClip 1\nSetFillRule 1\nEndPath\nBeginClip 2\nSetFillRule 2\nSetFillRule 2\nFill\n"
            "SetFillRule 1\nFill\n");
}

TEST(Interpreter, CommentsAndInlineDictionaries) {
  struct Case {
    const char* name;
    const char* content;
    const char* calls;
  } cases[] = {
      // A comment runs to the line end; it neither saves a state nor fills.
      {"comment", "% q\n0 0 m % f\n5 5 l S", "MoveTo 0 0\nLineTo 5 5\nStroke\n"},
      {"comment after a token", "0 0 m 5 5 l S% f\n", "MoveTo 0 0\nLineTo 5 5\nStroke\n"},
      {"percent inside a string", "(100% f) Tj 1 1 m", "MoveTo 1 1\n"},
      // A property list with ">" inside a string and a nested dictionary is
      // one operand; BDC takes it and the tag, so m gets its own numbers.
      {"property list", "7 8 /Span << /ActualText (a>b) /X << /Y 1 >> >> BDC 3 4 m EMC",
       "MoveTo 3 4\n"},
      {"inline image data skipped", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01S EI 5 6 m", "MoveTo 5 6\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    EXPECT_EQ(f.Run(c.content, {"SaveClip", "MoveTo", "LineTo", "Stroke", "Fill"}), c.calls);
  }
}

TEST(Interpreter, TextOperatorsKeepStateAndDrawNothing) {
  PageFixture f;
  EXPECT_EQ(f.Run("BT /F1 12 Tf 1 0 0 1 5 5 Tm 2 TL T* (a) Tj [(b) 3 (c)] TJ (d) ' 1 2 (e) \" ET 9 9 m",
                  {}),
            "BeginPath\nMoveTo 9 9\n");
}

TEST(Interpreter, FailureEndsTheContentAndIsLogged) {
  PageFixture f;
  f.canvas.OnPaint = [](const std::string&) { throw plat::Exception("boom"); };
  // The third operator fails; the position is the one after its token.
  EXPECT_EQ(f.Run("0 0 m 5 5 l S 1 1 m", {"MoveTo", "Stroke"}), "MoveTo 0 0\nStroke\n");
  EXPECT_EQ(f.r.RenderLog, "Rendering exception: boom\r\nToken position 14");

  // Only the exception family is caught.
  f.canvas.OnPaint = [](const std::string&) { throw 7; };
  EXPECT_THROW(f.Run("0 0 m 1 1 l S"), int);
}

TEST(Interpreter, AnnotationsPass) {
  PageFixture f;
  auto annot = [&](int32_t n, const char* name, int flags) {
    TPDFDictionary* a = f.s.NewDictionary();
    a->SetValue("NM", f.s.NewString(name));
    a->SetValue("F", f.s.NewNumeric(flags));
    return f.Add(n, a);
  };
  engine::TPDFArray* annots = f.s.NewArray();
  annots->Add(annot(10, "plain", 0));
  annots->Add(annot(11, "hidden", 2));
  annots->Add(annot(12, "noview", 32));
  annots->Add(annot(13, "print", 4));
  annots->Add(f.s.NewDictionary());  // not a reference: skipped
  f.page->SetValue("Annots", annots);

  f.Run("0 0 m");
  EXPECT_EQ(f.r.Drawn, (std::vector<std::string>{"plain", "print"}));

  f.r.Drawn.clear();
  f.r.OutputKind = engine::okPrinter;
  f.Run("0 0 m");
  EXPECT_EQ(f.r.Drawn, (std::vector<std::string>{"print"}));

  // The page's own failure skips them.
  f.r.Drawn.clear();
  f.r.OutputKind = engine::okBitmap;
  f.canvas.OnPaint = [](const std::string&) { throw plat::Exception("broken"); };
  f.Run("0 0 m 1 1 l S");
  EXPECT_TRUE(f.r.Drawn.empty());

  // A failing nested interpretation is logged, and the page still draws
  // them.
  f.r.Drawn.clear();
  RecordingPicasso inner;
  inner.OnPaint = [](const std::string&) { throw plat::Exception("bad form"); };
  engine::TPDFStream* form = f.s.NewStream("0 0 m 1 1 l f", false);
  engine::TPDFIndRef* formRef = f.Add(20, form);
  f.canvas.OnPaint = [&](const std::string&) { f.r.InterpretContent(inner, form, formRef, {}); };
  f.Run("0 0 m 1 1 l S 2 2 m");
  EXPECT_EQ(f.r.Drawn, (std::vector<std::string>{"plain", "print"}));
  EXPECT_EQ(f.r.RenderLog, "Rendering exception: bad form\r\nToken position 14");
  EXPECT_NE(f.canvas.Text({"MoveTo"}).find("MoveTo 2 2"), std::string::npos);
}

TEST(Interpreter, ContentArraysAreJoinedWithABlank) {
  PageFixture f;
  engine::TPDFArray* parts = f.s.NewArray();
  parts->Add(f.Add(5, f.s.NewStream("0 0 m 1 1", false)));
  parts->Add(f.s.NewStream("l S", false));
  parts->Add(f.s.NewNumeric(3));  // not a stream: skipped
  f.page->SetValue("Contents", parts);
  int decoded = 0;
  f.r.OnBeforeStreamDecode = [&](engine::TPDFStream*, engine::TPDFIndRef* ref) { decoded += ref ? 1 : 0; };
  f.r.InterpretContent(f.canvas, f.page, nullptr, {});
  EXPECT_EQ(f.canvas.Text({"LineTo", "Stroke"}), "LineTo 1 1\nStroke\n");
  EXPECT_EQ(decoded, 1);  // only the stream reached through a reference
}

TEST(Interpreter, GraphicsStateStackIsCapped) {
  PageFixture f;
  std::string content;
  for (int i = 0; i < engine::kMaxGraphicsStates + 10; ++i) content += "q ";
  content += "2 0 0 2 0 0 cm ";
  for (int i = 0; i < engine::kMaxGraphicsStates + 10; ++i) content += "Q ";
  content += "1 1 m";
  // Every Q pairs with its q, those past the cap included: the matrix ends
  // where it started.
  EXPECT_EQ(f.Run(content, {"MoveTo"}), "MoveTo 1 1\n");
}

}  // namespace
