// Form XObjects (matrix, box, resources, nesting), optional content in
// marked content and on XObjects and annotations, annotation appearances,
// and the image cache's least-recently-used eviction.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "RecordingPicasso.h"
#include "engine/render/CorvaneImageCache.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"

using engine::TPDFDictionary;
using engine::TPDFIndRef;
using engine::TPDFStream;
using rendertest::RecordingPicasso;

namespace {

const std::vector<std::string> kDrawing = {"BeginPath", "MoveTo", "LineTo", "ClosePath", "Fill", "BeginClip",
                                           "EndPath"};

// A page in a structure of its own, with numbered objects for references.
struct Fixture {
  Fixture() {
    s.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 200, 100}));
    resources = s.NewDictionary();
    xobjects = s.NewDictionary();
    properties = s.NewDictionary();
    resources->SetValue("XObject", xobjects);
    resources->SetValue("Properties", properties);
    page->SetValue("Resources", resources);
    r.PageDict = page;
    r.Resolution = 72;
  }
  TPDFIndRef* Add(int32_t n, engine::TPDFObject* obj) {
    objects[n] = obj;
    return s.NewIndRef(n, 0);
  }
  TPDFIndRef* Ref(int32_t n) { return s.NewIndRef(n, 0); }
  // A form XObject; Extra is added to its dictionary as PDF text.
  TPDFStream* Form(const std::string& Content, const std::string& Extra = "") {
    auto* d = dynamic_cast<TPDFDictionary*>(s.ParseText("<< /Type /XObject /Subtype /Form " + Extra + " >>"));
    return s.NewStreamFromData(Content, d);
  }
  TPDFIndRef* Group(int32_t n, bool on) {
    TPDFIndRef* ref = Add(n, s.ParseText("<< /Type /OCG /Name (g) >>"));
    r.OCGStates.push_back({n, 0, on});
    return ref;
  }
  std::string Run(const std::string& content, const std::vector<std::string>& ops = kDrawing) {
    page->SetValue("Contents", s.NewStream(content, false));
    canvas.Calls.clear();
    r.InterpretContent(canvas, page, nullptr, {});
    return canvas.Text(ops);
  }
  int Fills(const std::string& content) {
    const std::string t = Run(content, {"Fill"});
    int n = 0;
    for (size_t i = t.find("Fill"); i != std::string::npos; i = t.find("Fill", i + 1)) ++n;
    return n;
  }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  TPDFDictionary* page = nullptr;
  TPDFDictionary* resources = nullptr;
  TPDFDictionary* xobjects = nullptr;
  TPDFDictionary* properties = nullptr;
  engine::TPDFRenderer r{nullptr};
  RecordingPicasso canvas;
};

TEST(FormXObject, MatrixMapsContentAndBoxClips) {
  Fixture f;
  f.xobjects->SetValue("F1", f.Add(10, f.Form("0 0 10 10 re f", "/Matrix [2 0 0 2 10 20] /BBox [0 0 50 25]")));
  EXPECT_EQ(f.Run("/F1 Do"),
            // the box, in the form's space mapped by its matrix
            "BeginPath\nMoveTo 10 20\nLineTo 10 70\nLineTo 110 70\nLineTo 110 20\nClosePath\nBeginClip 2\n"
            "EndPath\n"
            // the content under the same matrix
            "BeginPath\nMoveTo 10 20\nLineTo 30 20\nLineTo 30 40\nLineTo 10 40\nClosePath\nFill\n");
  // The matrix ends with the form: later content is back in page space.
  const std::string after = f.Run("/F1 Do 0 0 5 5 re f");
  EXPECT_NE(after.find("Fill\nBeginPath\nMoveTo 0 0\nLineTo 5 0\n"), std::string::npos) << after;
  // The clip is undone by the form's own saved state.
  f.canvas.Clips = 0;
  const std::string clips = f.Run("/F1 Do", {"SaveClip", "RestoreClip"});
  EXPECT_EQ(clips, "SaveClip\nRestoreClip 1\n");
}

TEST(FormXObject, ResourcesNestingAndLoops) {
  Fixture f;
  // A form without resources draws the page's XObjects; the inner form's
  // matrix composes with the outer one.
  f.xobjects->SetValue("Inner", f.Add(11, f.Form("0 0 1 1 re f", "/Matrix [1 0 0 1 5 0]")));
  f.xobjects->SetValue("Outer", f.Add(12, f.Form("/Inner Do", "/Matrix [1 0 0 1 0 7]")));
  EXPECT_NE(f.Run("/Outer Do").find("MoveTo 5 7\n"), std::string::npos);

  // A name with an escape is looked up by its value.
  f.xobjects->SetValue("A B", f.Ref(11));
  EXPECT_EQ(f.Fills("/A#20B Do"), 1);

  // A form that draws itself runs once.
  f.xobjects->SetValue("Self", f.Add(13, f.Form("0 0 1 1 re f /Self Do")));
  EXPECT_EQ(f.Fills("/Self Do"), 1);

  // Forms that each draw the next one twice would double with every
  // level; the number of form runs is capped and the render ends.
  for (int i = 0; i < 40; ++i) {
    const std::string next = "/L" + std::to_string(i + 1);
    f.xobjects->SetValue("L" + std::to_string(i), f.Add(100 + i, f.Form(next + " Do " + next + " Do")));
  }
  f.Run("/L0 Do");
  EXPECT_NE(f.r.RenderLog.find("Too many forms"), std::string::npos);

  // Not a stream, not a form, unknown names: nothing, no failure.
  f.r.RenderLog.clear();
  f.xobjects->SetValue("D", f.s.ParseText("<< /Subtype /Form >>"));
  f.xobjects->SetValue("PS", f.Add(14, f.Form("0 0 1 1 re f", "/Subtype /PS")));
  EXPECT_EQ(f.Fills("/D Do /PS Do /Nope Do Do"), 0);
  EXPECT_EQ(f.r.RenderLog, "");
}

// Forms that each draw the next one: a chain as deep as the nesting cap
// allows (the page's own content is the first level) draws its innermost
// fill; one level more logs the failure and draws nothing of the innermost.
TEST(FormXObject, NestedToTheCap) {
  for (const int32_t levels : {engine::kMaxInterpretDepth - 1, engine::kMaxInterpretDepth}) {
    SCOPED_TRACE(levels);
    Fixture f;
    for (int32_t i = 0; i < levels; ++i) {
      const bool last = i + 1 == levels;
      f.xobjects->SetValue("N" + std::to_string(i),
                           f.Add(100 + i, f.Form(last ? "0 0 1 1 re f" : "/N" + std::to_string(i + 1) + " Do")));
    }
    const bool drawn = levels < engine::kMaxInterpretDepth;
    EXPECT_EQ(f.Fills("/N0 Do"), drawn ? 1 : 0);
    EXPECT_EQ(f.r.RenderLog.find("nested too deeply") != std::string::npos, !drawn) << f.r.RenderLog;
  }
}

// Resources that name thousands of forms and graphics states, each name
// pointing at one shared object, the last form name at another: every name
// the content uses draws what it names, and a name the resources lack draws
// nothing.
TEST(FormXObject, ManyNamesEachDrawWhatTheyName) {
  constexpr int kNames = 3000;
  Fixture f;
  auto* states = f.s.NewDictionary();
  f.resources->SetValue("ExtGState", states);
  f.Add(20, f.Form("0 0 1 1 re f"));
  f.Add(21, f.Form("0 0 1 1 re f 2 2 1 1 re f"));
  f.Add(22, f.s.ParseText("<< /Type /ExtGState /LW 2 >>"));
  std::string content;
  for (int i = 0; i < kNames; ++i) {
    const std::string n = std::to_string(i);
    f.xobjects->SetValue("X" + n, f.Ref(i + 1 == kNames ? 21 : 20));
    states->SetValue("G" + n, f.Ref(22));
    content += "/G" + n + " gs /X" + n + " Do\n";
  }
  EXPECT_EQ(f.Fills(content + "/Missing Do"), kNames + 1);
  EXPECT_EQ(f.r.PaintNotes, "");
  f.Run("/G" + std::to_string(kNames) + " gs");
  EXPECT_NE(f.r.PaintNotes.find("not found"), std::string::npos) << f.r.PaintNotes;
}

TEST(OptionalContent, MarkedContentAndXObjects) {
  Fixture f;
  f.properties->SetValue("off", f.Group(20, false));
  f.properties->SetValue("on", f.Group(21, true));
  f.Group(22, false);
  // Membership dictionaries over the groups.
  f.properties->SetValue("allOff", f.Add(30, f.s.ParseText("<< /Type /OCMD /OCGs [20 0 R 22 0 R] /P /AllOff >>")));
  f.properties->SetValue("anyOn", f.Add(31, f.s.ParseText("<< /Type /OCMD /OCGs [20 0 R 21 0 R] >>")));
  f.properties->SetValue("allOn", f.Add(32, f.s.ParseText("<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AllOn >>")));
  f.properties->SetValue("anyOff", f.Add(33, f.s.ParseText("<< /Type /OCMD /OCGs 21 0 R /P /AnyOff >>")));
  f.properties->SetValue("none", f.Add(34, f.s.ParseText("<< /Type /OCMD /P /AllOn >>")));
  // Membership dictionaries that name no group leave visibility alone.
  f.properties->SetValue("emptyAnyOn", f.Add(37, f.s.ParseText("<< /Type /OCMD /OCGs [] >>")));
  f.properties->SetValue("missingAnyOff", f.Add(38, f.s.ParseText("<< /Type /OCMD /OCGs [99 0 R] /P /AnyOff >>")));
  // VE takes precedence over OCGs and P.
  f.properties->SetValue("ve",
                         f.Add(35, f.s.ParseText("<< /Type /OCMD /OCGs 21 0 R /VE [/And [/Not 20 0 R] 21 0 R] >>")));
  f.properties->SetValue("veOff", f.Add(36, f.s.ParseText("<< /Type /OCMD /OCGs 21 0 R /VE [/Or 20 0 R 22 0 R] >>")));
  f.xobjects->SetValue("Hidden", f.Add(40, f.Form("0 0 1 1 re f", "/OC 20 0 R")));
  f.xobjects->SetValue("Shown", f.Add(41, f.Form("0 0 1 1 re f", "/OC 31 0 R")));

  struct Case {
    const char* name;
    const char* content;
    int fills;
  } cases[] = {
      {"off group paints nothing", "/OC /off BDC 0 0 1 1 re f EMC", 0},
      {"painting resumes after EMC", "/OC /off BDC 0 0 1 1 re f EMC 0 0 1 1 re f", 1},
      {"on group paints", "/OC /on BDC 0 0 1 1 re f EMC", 1},
      // An on group inside an off one stays hidden.
      {"on inside off", "/OC /off BDC /OC /on BDC 0 0 1 1 re f EMC 0 0 1 1 re f EMC", 0},
      {"off inside on", "/OC /on BDC /OC /off BDC 0 0 1 1 re f EMC 0 0 1 1 re f EMC", 1},
      {"other tags keep visibility", "/OC /off BDC /Span <</MCID 1>> BDC 0 0 1 1 re f EMC EMC", 0},
      {"EMC without BDC paints", "EMC 0 0 1 1 re f", 1},
      {"unknown property is visible", "/OC /nope BDC 0 0 1 1 re f EMC", 1},
      {"AllOff with both off", "/OC /allOff BDC 0 0 1 1 re f EMC", 1},
      {"AnyOn with one on", "/OC /anyOn BDC 0 0 1 1 re f EMC", 1},
      {"AllOn with one off", "/OC /allOn BDC 0 0 1 1 re f EMC", 0},
      {"AnyOff with none off", "/OC /anyOff BDC 0 0 1 1 re f EMC", 0},
      {"AllOn without groups", "/OC /none BDC 0 0 1 1 re f EMC", 1},
      {"AnyOn over an empty OCGs array", "/OC /emptyAnyOn BDC 0 0 1 1 re f EMC", 1},
      {"AnyOff over a missing group", "/OC /missingAnyOff BDC 0 0 1 1 re f EMC", 1},
      {"no-group OCMD inside an off group", "/OC /off BDC /OC /emptyAnyOn BDC 0 0 1 1 re f EMC EMC", 0},
      {"VE and-not", "/OC /ve BDC 0 0 1 1 re f EMC", 1},
      {"VE or of two off", "/OC /veOff BDC 0 0 1 1 re f EMC", 0},
      {"form with off group skipped", "/Hidden Do", 0},
      {"form with OCMD shown", "/Shown Do", 1},
      {"hidden content skips Do", "/OC /off BDC /Shown Do EMC", 0},
      // A form starts visible but runs only when its Do was visible.
      {"form inside on group", "/OC /on BDC /Shown Do EMC", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.Fills(c.content), c.fills);
  }
}

// An annotation with a normal appearance; Extra goes into the annotation,
// StreamExtra into the appearance stream.
TPDFDictionary* Annotation(Fixture& f, const std::string& Extra, const std::string& StreamExtra,
                           const std::string& Content = "0 0 100 50 re f") {
  f.Add(50, f.Form(Content, "/BBox [0 0 100 50] " + StreamExtra));
  auto* annot = dynamic_cast<TPDFDictionary*>(f.s.ParseText("<< /Type /Annot /Rect [10 10 60 35] " + Extra + " >>"));
  f.page->SetValue("Annots", f.s.NewArrayOf({f.Add(60, annot)}));
  return annot;
}

TEST(AnnotationAppearance, FittedOntoRect) {
  {
    Fixture f;
    Annotation(f, "/AP << /N 50 0 R >>", "");
    // Drawn at half size with its origin at (10, 10), clipped to the Rect.
    const std::string t = f.Run("");
    EXPECT_NE(t.find("MoveTo 10 10\nLineTo 10 35\nLineTo 60 35\nLineTo 60 10\nClosePath\nBeginClip 2\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("BeginPath\nMoveTo 10 10\nLineTo 60 10\nLineTo 60 35\nLineTo 10 35\nClosePath\nFill\n"),
              std::string::npos)
        << t;
  }
  {
    // A rotating Matrix: the box turned a quarter is fitted onto the Rect.
    Fixture f;
    Annotation(f, "/AP << /N 50 0 R >>", "/Matrix [0 1 -1 0 0 0]", "0 0 1 1 re f");
    const std::string t = f.Run("", {"MoveTo", "LineTo", "Fill"});
    // The box turned is 50 wide and 100 high: y shrinks by four, and (0, 0)
    // lands at (60, 10).
    EXPECT_NE(t.find("MoveTo 60 10\nLineTo 60 10.25\nLineTo 59 10.25\nLineTo 59 10\nFill\n"), std::string::npos)
        << t;
  }
}

TEST(AnnotationAppearance, StatesFlagsAndFailures) {
  struct Case {
    const char* name;
    const char* extra;
    const char* streamExtra;
    int fills;
  } cases[] = {
      {"state picked by AS", "/AP << /N << /On 50 0 R /Off 99 0 R >> >> /AS /On", "", 1},
      {"AS names a missing state", "/AP << /N << /On 50 0 R >> >> /AS /Off", "", 0},
      {"state dictionary without AS", "/AP << /N << /On 50 0 R >> >>", "", 0},
      {"hidden flag", "/AP << /N 50 0 R >> /F 2", "", 0},
      {"no-view flag", "/AP << /N 50 0 R >> /F 32", "", 0},
      {"print flag alone is viewed", "/AP << /N 50 0 R >> /F 4", "", 1},
      {"annotation in an off group", "/AP << /N 50 0 R >> /OC 20 0 R", "", 0},
      {"appearance in an off group", "/AP << /N 50 0 R >>", "/OC 20 0 R", 0},
      {"no AP", "", "", 0},
      {"empty box", "/AP << /N 50 0 R >>", "/BBox [0 0 0 50]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Group(20, false);
    Annotation(f, c.extra, c.streamExtra);
    EXPECT_EQ(f.Fills(""), c.fills);
  }
  // A Rect of three numbers draws nothing.
  Fixture f;
  TPDFDictionary* annot = Annotation(f, "/AP << /N 50 0 R >>", "");
  annot->SetValue("Rect", f.s.NewIntegerArray({0, 0, 10}));
  EXPECT_EQ(f.Fills(""), 0);
}

// Notes where pictures land: the three corners handed to the canvas.
class PictureCanvas : public RecordingPicasso {
 public:
  bool DrawImageStreamPoints(plat::TStream& Stream, double X1, double Y1, double X2, double Y2,
                             double X3, double Y3) override {
    (void)Stream;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g %g %g %g %g %g\n", X1, Y1, X2, Y2, X3, Y3);
    Pictures += buf;
    return true;
  }
  void DrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bitmap %dx%d at %g %g %g %g\n", Bitmap.Width(), Bitmap.Height(), X, Y, W, H);
    Pictures += buf;
  }
  std::string Pictures;
};

TEST(ImageXObject, CachedByReferenceDrawnDirectAndInline) {
  Fixture f;
  PictureCanvas pictures;
  const std::string grey = "\x10\x80\xf0\x40";
  auto image = [&](const std::string& extra) {
    return f.s.NewStreamFromData(grey, dynamic_cast<TPDFDictionary*>(f.s.ParseText(
                                           "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                           "/BitsPerComponent 8 " + extra + " >>")));
  };
  f.xobjects->SetValue("Im1", f.Add(70, image("")));
  // An image given directly in the resources, not through a reference.
  f.xobjects->SetValue("Direct", image(""));
  f.xobjects->SetValue("Hidden", f.Add(71, image("/OC 20 0 R")));
  f.properties->SetValue("off20", f.Group(20, false));
  int decodes = 0;
  f.r.OnBeforeStreamDecode = [&](TPDFStream*, TPDFIndRef* ref) {
    if (ref && ref->ObjectNumber == 70) ++decodes;
  };
  auto run = [&](const std::string& content) {
    f.page->SetValue("Contents", f.s.NewStream(content, false));
    pictures.Pictures.clear();
    f.r.InterpretContent(pictures, f.page, nullptr, {});
    return pictures.Pictures;
  };
  // Placed twice: decoded once, drawn twice under each placement's matrix.
  EXPECT_EQ(run("q 10 0 0 20 1 2 cm /Im1 Do Q q 10 0 0 20 50 60 cm /Im1 Do Q"),
            "1 22 11 22 1 2\n50 80 60 80 50 60\n");
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(f.r.ImageCache.Count(), 1u);
  EXPECT_EQ(run("q 5 0 0 5 0 0 cm /Direct Do Q"), "0 5 5 5 0 0\n");
  EXPECT_EQ(f.r.ImageCache.Count(), 1u);  // not cached
  EXPECT_EQ(run("/Hidden Do /OC /off20 BDC /Im1 Do EMC"), "");

  // Inline images: drawn, skipped when hidden, and the content after EI runs.
  const std::string inlineImage = "q 4 0 0 4 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 ID\n" + grey + "\nEI Q ";
  EXPECT_EQ(run(inlineImage + "/OC /off20 BDC " + inlineImage + "EMC 0 0 1 1 re f"), "0 4 4 4 0 0\n");
  EXPECT_NE(pictures.Text({"Fill"}), "");

  // The text funnel skips images; extraction lists them instead of drawing.
  f.r.OutputKind = engine::okTextCollection;
  EXPECT_EQ(run("/Im1 Do"), "");
  engine::TPDFImageList list;
  f.r.OutputKind = engine::okImageList;
  f.r.ImageList = &list;
  EXPECT_EQ(run("q 10 0 0 20 1 2 cm /Im1 Do Q " + inlineImage), "");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items[0].Width, 2);
  EXPECT_EQ(list.Items[0].ColorSpaceCode, 1);
  EXPECT_EQ(list.Items[0].BytesPerRow, 2);
  EXPECT_DOUBLE_EQ(list.Items[0].Corners[0].y, 22);
  EXPECT_FALSE(list.Items[0].Data.empty());
}

TEST(TransparencyGroup, PaintedAsOneLayerUnderOpacity) {
  Fixture f;
  PictureCanvas canvas;
  canvas.Mode = engine::pmGDIPlus;  // a canvas that composites pictures
  f.r.PixelWidth = 200;
  f.r.PixelHeight = 100;
  f.xobjects->SetValue("G", f.Add(80, f.Form("0 0 50 50 re f 25 25 50 50 re f",
                                             "/BBox [10 10 90 60] /Group << /S /Transparency >>")));
  f.xobjects->SetValue("Plain", f.Add(81, f.Form("0 0 50 50 re f", "/BBox [10 10 90 60]")));
  auto run = [&](const std::string& content, double alpha) {
    f.page->SetValue("Contents", f.s.NewStream(content, false));
    canvas.Calls.clear();
    canvas.Pictures.clear();
    f.r.InitialState.FillAlpha = alpha;
    f.r.UseInitialState = true;
    f.r.InterpretContent(canvas, f.page, nullptr, {});
    return canvas.Pictures + canvas.Text({"Fill"});
  };
  struct Case {
    const char* name;
    const char* content;
    double alpha;
    const char* drawn;
  } cases[] = {
      // The group's squares go to a layer of the box's size, composited once
      // over the part they paint (the box's left 65 points).
      {"group under opacity", "/G Do", 0.5, "bitmap 65x50 at 10 10 65 50\n"},
      {"opaque group drawn directly", "/G Do", 1, "Fill\nFill\n"},
      {"form without group", "/Plain Do", 0.5, "Fill\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.content, c.alpha), c.drawn);
  }
}

// A canvas that composites pictures under a clip whose bounds it knows;
// a clip marked on it takes effect when the path ends, as on the vector
// canvas.
class ClippedPictureCanvas : public PictureCanvas {
 public:
  void EndPath() override {
    PictureCanvas::EndPath();
    engine::TPDFPicasso::EndPath();
  }
  bool ClipBounds(double& X0, double& Y0, double& X1, double& Y1) override {
    X0 = 20, Y0 = 30, X1 = 60, Y1 = 50;
    return true;
  }
};

TEST(TransparencyGroup, LayerCoversWhatTheClipLeavesAndWhatTheGroupPaints) {
  // A group under opacity goes to a layer: its box on the page, within the
  // clip, and of that only what the group painted is composited; a group
  // that paints nothing composites nothing.
  struct Case {
    const char* name;
    const char* box;
    const char* content;
    const char* drawn;
  } cases[] = {
      {"huge box", "[-32768 -32768 32768 32768]", "-32768 -32768 65536 65536 re f", "bitmap 40x20 at 20 30 40 20\n"},
      {"huge box given upside down", "[32768 32768 -32768 -32768]", "-32768 -32768 65536 65536 re f",
       "bitmap 40x20 at 20 30 40 20\n"},
      {"a square inside the clip", "[-32768 -32768 32768 32768]", "25 35 10 5 re f", "bitmap 10x5 at 25 35 10 5\n"},
      {"nothing painted", "[-32768 -32768 32768 32768]", "0 TL q Q", ""},
      {"box beside the clip", "[100 0 150 20]", "100 0 50 20 re f", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ClippedPictureCanvas canvas;
    canvas.Mode = engine::pmGDIPlus;
    f.r.PixelWidth = 200;
    f.r.PixelHeight = 100;
    f.xobjects->SetValue("G", f.Add(80, f.Form(c.content, std::string("/BBox ") + c.box +
                                                              " /Group << /S /Transparency /I true >>")));
    f.page->SetValue("Contents", f.s.NewStream("/G Do", false));
    f.r.InitialState.FillAlpha = 0.5;
    f.r.UseInitialState = true;
    f.r.InterpretContent(canvas, f.page, nullptr, {});
    EXPECT_EQ(canvas.Pictures, c.drawn);
  }
}

struct Blob {
  explicit Blob(int* Live) : live(Live) { ++*live; }
  ~Blob() { --*live; }
  int* live;
};

TEST(ImageCache, EvictsLeastRecentlyUsed) {
  int live = 0;
  engine::TImageCacheT<Blob> cache(100);
  cache.Add(1, 0, std::make_unique<Blob>(&live), 40);
  cache.Add(2, 0, std::make_unique<Blob>(&live), 40);
  ASSERT_NE(cache.Find(1, 0), nullptr);  // 1 is now the most recent
  cache.Add(3, 0, std::make_unique<Blob>(&live), 40);
  // Only the least recently used image went, not all of them.
  EXPECT_TRUE(cache.Contains(1, 0));
  EXPECT_FALSE(cache.Contains(2, 0));
  EXPECT_TRUE(cache.Contains(3, 0));
  EXPECT_EQ(cache.TotalSize(), 80u);
  EXPECT_EQ(live, 2);

  // The generation is part of the key.
  EXPECT_EQ(cache.Find(1, 1), nullptr);

  // One image larger than the budget is still kept, alone.
  cache.Add(4, 0, std::make_unique<Blob>(&live), 150);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_TRUE(cache.Contains(4, 0));
  // The next new image makes room by freeing it.
  cache.Add(5, 0, std::make_unique<Blob>(&live), 10);
  EXPECT_FALSE(cache.Contains(4, 0));
  EXPECT_EQ(cache.TotalSize(), 10u);

  // Adding a key again replaces the entry and its size.
  cache.Add(5, 0, std::make_unique<Blob>(&live), 30);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.TotalSize(), 30u);
  cache.Clear();
  EXPECT_EQ(live, 0);
}

}  // namespace
