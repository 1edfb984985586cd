// The engine facade: handles, selection, units, temporary folder, progress,
// rendering settings and the render entry, error codes, security status,
// page measures, saving, merging and page copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/tests/document_fixture.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/writer/CorvaneFont.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
using doctest_fixture::TestPdf;

std::u16string W(const std::string& s) { return Utf8ToWide(s); }

std::string Encrypted(const char* name) {
  return std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/" + name;
}

// Catalog 1, Pages 2 with count pages 3, 5, 7, ... each with its own
// content stream drawing "n" as a line length, so pages tell apart.
TestPdf Pages(int count) {
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  for (int i = 0; i < count; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    const std::string content = "0 0 m " + std::to_string(i + 1) + " 0 l S";
    pdf.Objects[page] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>";
    pdf.Objects[page + 1] =
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  pdf.Objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                   " /MediaBox [0 0 612 792] >>";
  return pdf;
}

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  int32_t Load(TCorvane& facade, const std::string& bytes, const std::u16string& password = {}) {
    plat::TMemoryStream stream;
    stream.SetBytes(bytes);
    return facade.LoadFromStream(stream, password);
  }

 private:
  char dir_[32] = "/tmp/facade_test_XXXXXX";
};

// ---- handles and selection ----

TEST_F(FacadeTest, FreshFacadeHasOneBlankDocumentAndStableHandles) {
  TCorvane facade;
  EXPECT_EQ(facade.DocumentCount(), 1);
  EXPECT_EQ(facade.SelectedDocument(), kHandleBase);  // the first handle: 1476395008
  EXPECT_EQ(facade.SelectedDocument(), 1476395008);
  EXPECT_EQ(facade.SelectedPage(), 1);
  EXPECT_EQ(facade.PageCount(), 1);
  EXPECT_EQ(facade.SelectedFont(), 0);
  EXPECT_EQ(facade.LastErrorCode(), 0);
  TPDFDocument* doc = facade.DocumentFromHandle(kHandleBase);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(facade.HandleOf(doc), kHandleBase);

  // Values that name nothing: no base bits, one past the table, zero, and
  // a document handle asked for as a font.
  for (int32_t handle : {0, kHandleBase + 1, 0x00000001, 0x18000000, -1}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(facade.DocumentFromHandle(handle), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(facade.ObjectFromHandle(handle)));
    EXPECT_EQ(facade.SelectDocument(handle), 0);
    EXPECT_EQ(facade.RemoveDocument(handle), 0);
  }
  EXPECT_EQ(facade.FontFromHandle(kHandleBase), nullptr);
  EXPECT_EQ(facade.ImageFromHandle(kHandleBase), nullptr);

  // The blank document saves as one empty page that loads again, and the
  // page gained no content stream that nobody drew.
  const std::string saved = facade.SaveToString();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.find("/Contents"), std::string::npos);
  EXPECT_NE(saved.find("/Producer"), std::string::npos);
  EXPECT_EQ(Load(facade, saved), 1);
  EXPECT_EQ(facade.PageCount(), 1);
  EXPECT_DOUBLE_EQ(facade.PageWidth(), 612);
}

TEST_F(FacadeTest, RemovalSelectsNeighbourAndHandlesAreNeverReused) {
  TCorvane facade;
  const int32_t first = facade.SelectedDocument();
  // Removing the only document leaves a new blank one, selected.
  EXPECT_EQ(facade.RemoveDocument(first), 1);
  EXPECT_EQ(facade.DocumentCount(), 1);
  const int32_t second = facade.SelectedDocument();
  EXPECT_NE(second, first);
  EXPECT_EQ(facade.DocumentFromHandle(first), nullptr);
  EXPECT_EQ(facade.SelectDocument(first), 0);

  const int32_t third = facade.NewDocument();
  const int32_t fourth = facade.NewDocument();
  EXPECT_EQ(facade.SelectedDocument(), fourth);
  // The selected first document goes: the next one is selected.
  ASSERT_EQ(facade.SelectDocument(second), 1);
  EXPECT_EQ(facade.RemoveDocument(second), 1);
  EXPECT_EQ(facade.SelectedDocument(), third);
  // A selected later document goes: the one before it is selected.
  ASSERT_EQ(facade.SelectDocument(fourth), 1);
  EXPECT_EQ(facade.RemoveDocument(fourth), 1);
  EXPECT_EQ(facade.SelectedDocument(), third);
  // An unselected document goes: the selection stays.
  const int32_t fifth = facade.NewDocument();
  ASSERT_EQ(facade.SelectDocument(third), 1);
  EXPECT_EQ(facade.RemoveDocument(fifth), 1);
  EXPECT_EQ(facade.SelectedDocument(), third);

  // Every new object gets a handle of its own, never an old one, even when
  // it lands where a freed one lived.
  std::vector<int32_t> seen{first, second, third, fourth, fifth};
  for (int i = 0; i < 20; ++i) {
    const int32_t h = facade.NewDocument();
    for (int32_t old : seen) EXPECT_NE(h, old);
    seen.push_back(h);
    EXPECT_EQ(facade.RemoveDocument(h), 1);
  }
}

TEST_F(FacadeTest, FontsOfARemovedDocumentNameNothing) {
  TCorvane facade;
  const int32_t docHandle = facade.NewDocument();
  TPDFDocument* doc = facade.DocumentFromHandle(docHandle);
  doc->Fonts.push_back(std::make_unique<TPDFFont>(doc->Structure.get(), "CorvaneFtest"));
  const int32_t font = facade.HandleOf(doc->Fonts.back().get());
  EXPECT_NE(facade.FontFromHandle(font), nullptr);
  // Selecting the document selects its first font.
  ASSERT_EQ(facade.SelectDocument(docHandle), 1);
  EXPECT_EQ(facade.SelectedFont(), font);
  ASSERT_EQ(facade.RemoveDocument(docHandle), 1);
  EXPECT_EQ(facade.FontFromHandle(font), nullptr);
  EXPECT_EQ(facade.SelectedFont(), 0);
}

// ---- units, boxes, rotation ----

// Boxes and rotation given by reference, number by number, through two
// references; the page's own Rotate names no object, so the inherited one
// stands.
TEST_F(FacadeTest, BoxesAndRotationGivenByReference) {
  TCorvane facade;
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox 4 0 R /Rotate 5 0 R >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /CropBox [72 7 0 R 36 0] /Rotate 8 0 R >>";
  pdf.Objects[4] = "[0 0 6 0 R 792]";
  pdf.Objects[5] = "9 0 R";
  pdf.Objects[6] = "10 0 R";
  pdf.Objects[7] = "720";
  pdf.Objects[8] = "99 0 R";
  pdf.Objects[9] = "90";
  pdf.Objects[10] = "720";
  ASSERT_EQ(Load(facade, pdf.Build()), 1);
  EXPECT_EQ(facade.SetUnits(kUnitInches), 1);
  EXPECT_DOUBLE_EQ(facade.PageWidth(), 10);
  EXPECT_DOUBLE_EQ(facade.PageHeight(), 11);
  EXPECT_DOUBLE_EQ(facade.PageBoxValue(1, 2), 10);    // MediaBox width
  EXPECT_DOUBLE_EQ(facade.PageBoxValue(2, 1), 10);    // CropBox top
  EXPECT_DOUBLE_EQ(facade.PageBoxValue(2, 2), 0.5);   // CropBox width
  EXPECT_EQ(facade.PageRotation(), 90);
}

TEST_F(FacadeTest, UnitsArePerDocumentAndScaleWhatIsReadBack) {
  TCorvane facade;
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] /Rotate 90 >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /CropBox [72 720 36 0] >>";
  ASSERT_EQ(Load(facade, pdf.Build()), 1);
  const int32_t loaded = facade.SelectedDocument();

  EXPECT_EQ(facade.SetUnits(kUnitMillimetres), 1);
  EXPECT_DOUBLE_EQ(facade.ToPoints(25.4), 72);
  EXPECT_EQ(facade.SetUnits(kUnitInches), 1);
  EXPECT_DOUBLE_EQ(facade.ToPageX(1), 72);
  EXPECT_DOUBLE_EQ(facade.ToPageY(10), 720);
  EXPECT_DOUBLE_EQ(facade.PageWidth(), 8.5);
  EXPECT_DOUBLE_EQ(facade.PageHeight(), 11);
  struct Case {
    int32_t box, item;
    double inches;
  };
  const Case cases[] = {
      {2, 0, 0.5}, {2, 1, 10}, {2, 2, 0.5}, {2, 3, 10}, {2, 4, 1}, {2, 5, 0},  // normalised CropBox
      {4, 2, 0.5},                                                               // TrimBox falls back to CropBox
      {1, 2, 8.5},                                                               // MediaBox
      {6, 0, 0}, {0, 2, 0}, {1, 6, 0}, {1, -1, 0},                               // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.box) + "/" + std::to_string(c.item));
    EXPECT_DOUBLE_EQ(facade.PageBoxValue(c.box, c.item), c.inches);
  }

  // Another document has its own unit; an unknown kind means points.
  facade.NewDocument();
  EXPECT_DOUBLE_EQ(facade.PageWidth(), 612);
  EXPECT_EQ(facade.SetUnits(7), 1);
  EXPECT_DOUBLE_EQ(facade.ToPoints(10), 10);
  ASSERT_EQ(facade.SelectDocument(loaded), 1);
  EXPECT_DOUBLE_EQ(facade.PageWidth(), 8.5);

  EXPECT_EQ(facade.SetOrigin(0), 1);
  EXPECT_EQ(facade.SetOrigin(1), 0);

  // Rotation is inherited, set on the page itself, only in quarter turns.
  EXPECT_EQ(facade.PageRotation(), 90);
  EXPECT_EQ(facade.SetPageRotation(45), 0);
  EXPECT_EQ(facade.PageRotation(), 90);
  EXPECT_EQ(facade.SetPageRotation(270), 1);
  EXPECT_EQ(facade.PageRotation(), 270);
  EXPECT_EQ(facade.SetPageRotation(-90), 1);
  EXPECT_EQ(facade.PageRotation(), 270);
  EXPECT_EQ(facade.SetPageRotation(450), 1);
  EXPECT_EQ(facade.PageRotation(), 90);
}

TEST_F(FacadeTest, AnnotationPropertiesFollowTheUnit) {
  TCorvane facade;
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>";
  pdf.Objects[4] = "<< /Type /Annot /Subtype /Square /Rect [72 144 216 720] /F 4 /C [1 0 0] >>";
  ASSERT_EQ(Load(facade, pdf.Build()), 1);
  facade.SetUnits(kUnitInches);
  EXPECT_EQ(facade.AnnotationCount(), 1);
  EXPECT_EQ(facade.AnnotationIntProperty(1, 109), 4);
  EXPECT_DOUBLE_EQ(facade.AnnotationFloatProperty(1, 105), 1);   // left
  EXPECT_DOUBLE_EQ(facade.AnnotationFloatProperty(1, 106), 10);  // top
  EXPECT_DOUBLE_EQ(facade.AnnotationFloatProperty(1, 107), 2);   // width
  EXPECT_DOUBLE_EQ(facade.AnnotationFloatProperty(1, 108), 8);   // height
  EXPECT_DOUBLE_EQ(facade.AnnotationFloatProperty(1, 120), 1);   // colour, not scaled
}

// ---- temporary folder, settings, progress ----

TEST_F(FacadeTest, TemporaryFolderChangesOnlyToAWritableFolder) {
  TCorvane facade;
  const std::u16string start = facade.GetTempFolder();
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(start.back(), u'/');
  EXPECT_EQ(facade.TempFolderWritable(), 1);

  EXPECT_EQ(facade.SetTempFolder(W(Path("missing"))), 0);
  EXPECT_EQ(facade.GetTempFolder(), start);
  // A file is not a folder.
  EXPECT_EQ(facade.SetTempFolder(W(Write("file", "x"))), 0);
  EXPECT_EQ(facade.GetTempFolder(), start);

  fs::create_directory(Path("work"));
  EXPECT_EQ(facade.SetTempFolder(W(Path("work"))), 1);
  EXPECT_EQ(facade.GetTempFolder(), W(Path("work") + "/"));
  EXPECT_EQ(facade.TempFolderWritable(), 1);
  // The write test leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(Path("work")));

  if (::geteuid() != 0) {
    fs::create_directory(Path("locked"));
    ::chmod(Path("locked").c_str(), 0500);
    EXPECT_EQ(facade.SetTempFolder(W(Path("locked"))), 0);
    EXPECT_EQ(facade.GetTempFolder(), W(Path("work") + "/"));
    ::chmod(Path("locked").c_str(), 0700);
  }
}

TEST_F(FacadeTest, RenderingOptionsAcceptOnlyTheirRanges) {
  TCorvane facade;
  const TGDIPlusSettings& s = facade.GDIPlusSettings();
  EXPECT_EQ(s.LibraryName, u"gdiplus.dll");
  EXPECT_EQ(s.Option0 + s.Option1 + s.Option2 + s.Option3 + s.Option4, 4);
  struct Case {
    int32_t item, value, result;
  };
  const Case cases[] = {{5, 256, 0}, {0, 2, 0}, {4, 1, 1}, {3, 1, 1}, {5, 255, 1}, {5, -1, 0}, {6, 0, 0}, {-1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + "=" + std::to_string(c.value));
    EXPECT_EQ(facade.SetGDIPlusOption(c.item, c.value), c.result);
  }
  EXPECT_EQ(s.Option3, 1);
  EXPECT_EQ(s.Option5, 255);
  // Item 1 lands in the first byte, item 0 in the second.
  EXPECT_EQ(facade.SetGDIPlusOption(1, 0), 1);
  EXPECT_EQ(s.Option1, 0);
  EXPECT_EQ(s.Option0, 1);

  EXPECT_EQ(facade.SelectRenderer(2), 2);
  EXPECT_TRUE(facade.UsesRenderer2());
  EXPECT_EQ(facade.SelectRenderer(3), 0);
  EXPECT_TRUE(facade.UsesRenderer2());
  EXPECT_EQ(facade.SelectRenderer(1), 1);
  EXPECT_FALSE(facade.UsesRenderer2());
}

TEST_F(FacadeTest, ProgressIsWeightedRoundedToEvenAndReportedOnChange) {
  TCorvane facade;
  std::vector<int32_t> seen;
  facade.ReportProgress(10);  // no receiver: nothing happens
  facade.OnProgress = [&seen](TCorvane*, int32_t percent) { seen.push_back(percent); };
  facade.ProgressWeight = 0.75;
  facade.ProgressBase = 0;
  facade.ReportProgress(50);  // 37.5 rounds to the even 38
  facade.ReportProgress(50);  // unchanged: not reported
  facade.ReportProgress(30);  // 22.5 rounds to 22
  facade.ProgressWeight = 0.25;
  facade.ProgressBase = 75;
  facade.ReportProgress(100);
  // The second of two parts covers 50..100.
  facade.ProgressWeight = 1;
  facade.ProgressBase = 0;
  facade.ProgressParts = 2;
  facade.ProgressPart = 2;
  facade.ReportProgress(50);
  facade.ProgressDone();
  facade.ProgressDone();  // always reported
  EXPECT_EQ(seen, (std::vector<int32_t>{38, 22, 100, 75, 100, 100}));
  EXPECT_EQ(facade.LastProgress, 75);
}

// ---- rendering entry ----

struct RenderSpy {
  static inline std::vector<TPageRenderRequest> Calls;
  static int32_t Render(const TPageRenderRequest& r) {
    Calls.push_back(r);
    r.Log->assign("rendered");
    // The renderer moves the current page; the facade must restore it.
    r.Document->PageTree->SelectPage(r.Page);
    r.Stream->WriteBuffer(std::string("BM"));
    return r.Format == 0 ? 1 : 0;
  }
};

TEST_F(FacadeTest, RenderClampsThePageAndRestoresTheSelection) {
  TCorvane facade;
  ASSERT_EQ(Load(facade, Pages(3).Build()), 1);
  ASSERT_EQ(facade.SelectPage(2), 1);

  // Without a renderer: 0, nothing written, the page kept.
  SetPageRenderEntry(nullptr);
  plat::TMemoryStream none;
  EXPECT_EQ(facade.RenderPageToStream(300, 1, 0, none), 0);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(facade.SelectedPage(), 2);

  RenderSpy::Calls.clear();
  SetPageRenderEntry(&RenderSpy::Render);
  facade.RenderScale = 0.5;
  struct Case {
    int32_t page, format, rendered, result;
  };
  const Case cases[] = {{0, 0, 1, 1}, {-5, 0, 1, 1}, {3, 5, 3, 0}, {99, 0, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    plat::TMemoryStream out;
    EXPECT_EQ(facade.RenderPageToStream(300, c.page, c.format, out), c.result);
    ASSERT_FALSE(RenderSpy::Calls.empty());
    const TPageRenderRequest& r = RenderSpy::Calls.back();
    EXPECT_EQ(r.Page, c.rendered);
    EXPECT_EQ(r.Format, c.format);
    EXPECT_DOUBLE_EQ(r.Resolution, 150);
    EXPECT_EQ(r.Box, 2);
    EXPECT_EQ(r.Quality, 75);
    EXPECT_EQ(facade.SelectedPage(), 2);
    EXPECT_EQ(facade.RenderLog(), "rendered");
  }
  SetPageRenderEntry(nullptr);
}

// ---- loading, saving and their codes ----

TEST_F(FacadeTest, LoadFailuresSetTheirCodesAndKeepTheSelection) {
  TCorvane facade;
  const int32_t blank = facade.SelectedDocument();
  EXPECT_EQ(facade.LoadFromFile(W(Encrypted("r3-rc4-128.pdf")), u"wrong"), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorPassword);
  // A missing file after that failure does not leave the stale 404.
  EXPECT_EQ(facade.LoadFromFile(W(Path("absent.pdf")), u""), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorCannotRead);
  EXPECT_EQ(facade.LoadFromFile(W(Write("text.pdf", "just some text")), u""), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorCannotRead);
  fs::create_directory(Path("folder.pdf"));
  EXPECT_EQ(facade.LoadFromFile(W(Path("folder.pdf")), u""), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorCannotRead);
  EXPECT_EQ(facade.SelectedDocument(), blank);
  EXPECT_EQ(facade.DocumentCount(), 1);

  // Success resets the code.
  EXPECT_EQ(facade.LoadFromFile(W(Encrypted("r3-rc4-128.pdf")), u"user"), 1);
  EXPECT_EQ(facade.LastErrorCode(), 0);
  EXPECT_NE(facade.SelectedDocument(), blank);
  EXPECT_EQ(facade.SelectedPage(), 1);
}

TEST_F(FacadeTest, SaveGoesThroughATemporaryFileAndReportsFailures) {
  TCorvane facade;
  ASSERT_EQ(Load(facade, Pages(2).Build()), 1);
  const std::string target = Write("target.pdf", "old");
  EXPECT_EQ(facade.SaveToFile(W(target)), 1);
  EXPECT_EQ(facade.LastErrorCode(), 0);
  std::string saved = testsupport::ReadFile(target);
  EXPECT_EQ(saved.rfind("%PDF-", 0), 0u);
  EXPECT_NE(saved.find("/ModDate"), std::string::npos);
  // Only the target is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(target).parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // A target in a missing folder: 0 and 403.
  EXPECT_EQ(facade.SaveToFile(W(Path("missing/x.pdf"))), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorWrite);

  plat::TMemoryStream stream;
  stream.WriteBuffer(std::string("prefix"));
  EXPECT_EQ(facade.SaveToStream(stream), 1);
  EXPECT_EQ(stream.Bytes().rfind("prefix%PDF-", 0), 0u);

  // A document that cannot be written gives no bytes and 999.
  TPDFDocument* doc = facade.DocumentFromHandle(facade.SelectedDocument());
  TPDFArray* loop = doc->Structure->NewArray();
  loop->Add(loop);
  doc->Root()->SetValue("Loop", loop);
  EXPECT_EQ(facade.SaveToString(), "");
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorNothingSaved);
  plat::TMemoryStream nothing;
  EXPECT_EQ(facade.SaveToStream(nothing), 0);
  EXPECT_EQ(nothing.Size(), 0);
}

// A number read from a file comes back with the value it had; a page that
// nobody drew on keeps its content exactly.
TEST_F(FacadeTest, LoadAndSaveKeepEveryNumberAndLeaveUndrawnPagesAlone) {
  TCorvane facade;
  TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /X 5 0 R >> >> >>";
  pdf.Objects[5] =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 0.00048828125 100.125] "
      "/Matrix [0.7071067814 0.7071067814 -0.7071067814 0.7071067814 0.866025 -.5] /Length 0 >>\n"
      "stream\n\nendstream";
  ASSERT_EQ(Load(facade, pdf.Build()), 1);
  const std::string saved = facade.SaveToString();
  EXPECT_NE(saved.find("/Matrix [ 0.7071067814 0.7071067814 -0.7071067814 0.7071067814 0.866025 -0.5 ]"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("/BBox [ 0 0 0.00048828125 100.125 ]"), std::string::npos);
  EXPECT_NE(saved.find("/Contents 4 0 R"), std::string::npos);
  EXPECT_EQ(saved.find("/LC"), std::string::npos);

  // Numbers the engine computes keep the document's precision.
  TPDFDocument* doc = facade.DocumentFromHandle(facade.SelectedDocument());
  auto* box = dynamic_cast<TPDFArray*>(doc->Pages()->GetValue("MediaBox", true));
  ASSERT_NE(box, nullptr);
  dynamic_cast<TPDFNumeric*>(box->ItemAt(2))->SetValue(200.0 / 3);
  EXPECT_NE(facade.SaveToString().find("/MediaBox [ 0 0 66.6667 100 ]"), std::string::npos);
}

// The pixels of a page written back match the source's, for a page whose
// drawing hangs on numbers that four decimals would move.
TEST_F(FacadeTest, SavedPageRendersAsItsSource) {
  for (const char* tool : {"pdftoppm", "cmp"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 400] >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> >> >>";
  const std::string content = "q 1 0 0 1 20 20 cm /F Do Q";
  pdf.Objects[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  // Drawn in large units scaled down: 0.00048828125 written as 0.0005 would
  // grow the bar by 2.4 %.
  const std::string form = "0 0 1 rg 0 0 300000 700000 re f";
  pdf.Objects[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 800000 800000] "
                   "/Matrix [0.00048828125 0 0 0.00048828125 -0.866025 0.7071067814] "
                   "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream";
  const std::string source = Write("source.pdf", pdf.Build());
  TCorvane facade;
  ASSERT_EQ(facade.LoadFromFile(W(source), u""), 1);
  ASSERT_EQ(facade.SaveToFile(W(Path("saved.pdf"))), 1);
  for (const char* name : {"source", "saved"}) {
    ASSERT_EQ(testsupport::RunCommand("pdftoppm -r 300 " + Path(std::string(name) + ".pdf") + " " +
                                      Path(name) + " 2>/dev/null").status, 0);
  }
  EXPECT_EQ(testsupport::RunCommand("cmp -s " + Path("source-1.ppm") + " " + Path("saved-1.ppm")).status, 0);
}

// ---- security status ----

TEST_F(FacadeTest, SecurityInfoTable) {
  struct Case {
    const char* file;
    const char16_t* password;
    // Items 0 to 13.
    std::vector<int32_t> items;
  };
  const Case cases[] = {
      {"plain.pdf", u"", {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0}},
      {"r2-rc4-40.pdf", u"user", {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 7, 3, 2, 0}},
      {"r2-rc4-40-empty-user.pdf", u"owner", {1, 2, 3, 4, 6, 6, 6, 5, 5, 5, 7, 2, 3, 0}},
      {"r3-rc4-128.pdf", u"user", {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 8, 3, 2, 0}},
      {"r4-aes-128.pdf", u"owner", {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 12, 2, 3, 0}},
      // 256-bit keys are not 128: items 7 to 9 say no.
      {"r6-aes-256.pdf", u"owner", {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 13, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TCorvane facade;
    ASSERT_EQ(facade.LoadFromFile(W(Encrypted(c.file)), c.password), 1);
    for (int32_t item = 0; item <= 13; ++item) {
      SCOPED_TRACE(item);
      EXPECT_EQ(facade.SecurityInfo(item), c.items[static_cast<size_t>(item)]);
    }
    EXPECT_EQ(facade.SecurityInfo(14), 11);
    EXPECT_EQ(facade.SecurityInfo(-1), 11);
    EXPECT_EQ(facade.LastErrorCode(), 0);
  }
}

// ---- merge and page copy ----

TEST_F(FacadeTest, MergeAndCopyErrorCodes) {
  TCorvane facade;
  const std::string plain = Write("plain.pdf", Pages(2).Build());
  const std::string text = Write("text.pdf", "just some text");
  const std::string encrypted = Encrypted("r3-rc4-128.pdf");
  fs::create_directories(Path("busy/inner"));
  struct Case {
    const char* name;
    std::string a, b, out;
    int32_t code;
  };
  const Case merges[] = {
      {"encrypted input", encrypted, plain, Path("m1.pdf"), kCorvaneErrorEncrypted},
      {"encrypted second input", plain, encrypted, Path("m2.pdf"), kCorvaneErrorEncrypted},
      {"not a PDF", text, plain, Path("m3.pdf"), kCorvaneErrorNotPDF},
      {"missing input", Path("absent.pdf"), plain, Path("m4.pdf"), kCorvaneErrorCannotRead},
      {"output cannot be removed", plain, plain, Path("busy"), kCorvaneErrorCannotDelete},
      {"output cannot be created", plain, plain, Path("missing/m.pdf"), kCorvaneErrorWrite},
      {"fine", plain, plain, Path("m5.pdf"), 0},
  };
  for (const Case& c : merges) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(facade.MergeFiles(W(c.a), W(c.b), W(c.out)), c.code == 0 ? 1 : 0);
    EXPECT_EQ(facade.LastErrorCode(), c.code);
    // A refused input leaves no empty file under the output's name.
    if (c.code == kCorvaneErrorEncrypted || c.code == kCorvaneErrorNotPDF) EXPECT_FALSE(fs::exists(c.out));
  }
  const Case copies[] = {
      {"empty range", plain, "", Path("c1.pdf"), kCorvaneErrorEmptyRange},
      {"range beyond the pages", plain, "7-9", Path("c2.pdf"), kCorvaneErrorEmptyRange},
      {"not a PDF", text, "1", Path("c3.pdf"), kCorvaneErrorNotPDF},
      {"encrypted input", encrypted, "1", Path("c5.pdf"), kCorvaneErrorEncrypted},
      {"missing input", Path("absent.pdf"), "1", Path("c4.pdf"), kCorvaneErrorCannotRead},
      {"output cannot be removed", plain, "1", Path("busy"), kCorvaneErrorCannotDelete},
      {"output cannot be created", plain, "1", Path("missing/c.pdf"), kCorvaneErrorWrite},
  };
  // A failed copy onto an existing document leaves it as it was; the small
  // file of an empty range is written only where no file stood.
  const std::string before = Pages(11).Build();
  for (const Case& c : copies) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(facade.CopyPagesToFile(W(c.a), W(c.out), W(c.b)), 0);
    EXPECT_EQ(facade.LastErrorCode(), c.code);
    if (c.code == kCorvaneErrorEncrypted || c.code == kCorvaneErrorNotPDF) EXPECT_FALSE(fs::exists(c.out));
    if (c.code == kCorvaneErrorEmptyRange) EXPECT_EQ(testsupport::ReadFile(c.out).rfind("%PDF-", 0), 0u);
    if (c.code == kCorvaneErrorCannotDelete || c.code == kCorvaneErrorWrite) continue;
    const std::string name = fs::path(c.out).filename().string();
    Write(name, before);
    EXPECT_EQ(facade.CopyPagesToFile(W(c.a), W(c.out), W(c.b)), 0);
    EXPECT_EQ(facade.LastErrorCode(), c.code);
    EXPECT_EQ(testsupport::ReadFile(c.out), before);
  }
  EXPECT_EQ(facade.CopyPagesToFile(W(plain), W(Path("c1.pdf")), u"0"), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorEmptyRange);
  EXPECT_EQ(testsupport::ReadFile(Path("c1.pdf")), before);
}

TEST_F(FacadeTest, MergeAppendsRenumberedPagesWithWeightedProgress) {
  TCorvane facade;
  const std::string a = Write("a.pdf", Pages(2).Build());  // highest number 6
  const std::string b = Write("b.pdf", Pages(3).Build());
  std::vector<int32_t> progress;
  facade.OnProgress = [&progress](TCorvane*, int32_t p) { progress.push_back(p); };
  ASSERT_EQ(facade.MergeFiles(W(a), W(b), W(Path("ab.pdf"))), 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(facade.ProgressWeight, 1.0);

  ASSERT_EQ(facade.LoadFromFile(W(Path("ab.pdf")), u""), 1);
  EXPECT_EQ(facade.PageCount(), 5);
  // A's highest number is 7 (its objects 1..6 and the form the merge made):
  // B's page 1 (object 3) stands under 10 with its content 4 under 11.
  plat::TMemoryStream bytes;
  bytes.SetBytes(testsupport::ReadFile(Path("ab.pdf")));
  TSmartPDFReader reader(bytes);
  auto* page = dynamic_cast<TPDFDictionary*>(reader.GetObject(10, nullptr));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->TypeName(), "Page");
  EXPECT_EQ(page->GetValue("Contents", false)->WriteToString(), "11 0 R");
  auto* content = dynamic_cast<TPDFStream*>(reader.GetObject(11, nullptr));
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->Data, "0 0 m 1 0 l S");
}

// An object listed where no object stands reads as null on every road: the
// merge writes it so and succeeds, whether a page needs it or not.
TEST_F(FacadeTest, MergeWritesAnUnreadableObjectAsNull) {
  // Object 10 (page 1's resources), 4 (page 1's content) or 9 (nothing
  // refers to it) is listed at an offset that holds no object.
  auto damaged = [](int broken) {
    std::map<int, long long> offsets;
    TestPdf pdf = Pages(2);
    pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 10 0 R >>";
    pdf.Objects[9] = "<< /Unused true >>";
    pdf.Objects[10] = "<< /ProcSet [ /PDF ] >>";
    std::string file = pdf.Build(&offsets);
    const size_t at = static_cast<size_t>(offsets[broken]);
    const size_t end = file.find("endobj", at);
    file.replace(end, 6, "endxxx");
    file.replace(file.find(" obj", at), 4, " xxx");  // no object header left
    return file;
  };
  TCorvane facade;
  const std::string good = Write("good.pdf", Pages(1).Build());
  EXPECT_EQ(facade.MergeFiles(W(Write("unused.pdf", damaged(9))), W(good), W(Path("m1.pdf"))), 1);
  EXPECT_EQ(facade.LastErrorCode(), 0);
  ASSERT_EQ(facade.MergeFiles(W(good), W(Write("needed.pdf", damaged(10))), W(Path("m2.pdf"))), 1);
  EXPECT_EQ(facade.LastErrorCode(), 0);
  {
    TPDFDocument withNull;
    ASSERT_EQ(withNull.LoadFromBytes(testsupport::ReadFile(Path("m2.pdf"))), TPDFDocument::LoadOK);
    ASSERT_EQ(withNull.PageTree->PageCount(), 3);
    EXPECT_EQ(dynamic_cast<TPDFDictionary*>(withNull.PageTree->GetPage(2)->GetValue("Resources", true)), nullptr);
  }
  // A content stream that cannot be read is written as an empty stream,
  // as other readers draw it, and counted for a warning.
  ASSERT_EQ(facade.MergeFiles(W(good), W(Write("content.pdf", damaged(4))), W(Path("m3.pdf"))), 1);
  EXPECT_EQ(SmartLastMendedContents(), 1);
  TPDFDocument merged;
  ASSERT_EQ(merged.LoadFromBytes(testsupport::ReadFile(Path("m3.pdf"))), TPDFDocument::LoadOK);
  ASSERT_EQ(merged.PageTree->PageCount(), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    TPDFDictionary* page = merged.PageTree->GetPage(n);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(dynamic_cast<TPDFStream*>(page->GetValue("Contents", true)), nullptr);
  }
}

TEST_F(FacadeTest, CopyWritesTheChosenPageWithProgressInTwoHalves) {
  TCorvane facade;
  const std::string three = Write("three.pdf", Pages(3).Build());
  std::vector<int32_t> progress;
  facade.OnProgress = [&progress](TCorvane*, int32_t p) { progress.push_back(p); };
  // Twice from the same file: the second copy reuses what the first learnt.
  for (const char* range : {"2", "3"}) {
    SCOPED_TRACE(range);
    progress.clear();
    const std::string out = Path(std::string("page") + range + ".pdf");
    ASSERT_EQ(facade.CopyPagesToFile(W(three), W(out), W(range)), 1);
    EXPECT_EQ(facade.LastErrorCode(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    const std::string copy = testsupport::ReadFile(out);
    EXPECT_NE(copy.find("0 0 m " + std::string(range) + " 0 l S"), std::string::npos);
    EXPECT_EQ(copy.find("0 0 m 1 0 l S"), std::string::npos);
    TCorvane check;
    ASSERT_EQ(check.LoadFromFile(W(out), u""), 1);
    EXPECT_EQ(check.PageCount(), 1);
  }
  // A changed file is read afresh.
  Write("three.pdf", Pages(1).Build());
  ASSERT_EQ(facade.CopyPagesToFile(W(three), W(Path("again.pdf")), u"1"), 1);
  EXPECT_EQ(facade.CopyPagesToFile(W(three), W(Path("again.pdf")), u"2"), 0);
  EXPECT_EQ(facade.LastErrorCode(), kCorvaneErrorEmptyRange);
}

}  // namespace

namespace {

// Pages of a row merged one by one, as a save does: outputs alternate
// between two files, each merge's output is the next one's first input.
TEST_F(FacadeTest, MergeSessionAppendsToItsOwnFilesAndWritesTheLastWhole) {
  // Every page carries an object whose text holds reference-like words in a
  // string, a name and a comment: only the real reference may move.
  auto page = [](int i) {
    TestPdf pdf = Pages(1);
    pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Extra 5 0 R >>";
    pdf.Objects[5] = "<< /Note (p" + std::to_string(i) + " (1 0 R) \\( 2 0 R) /H <3120302052> /N /R /Ref 4 0 R % 3 0 R\n>>";
    return pdf.Build();
  };
  TCorvane facade;
  TCorvaneMergeSession session(facade);
  std::string a = Write("p1.pdf", page(1));
  std::string files[2] = {Path("x.pdf"), Path("y.pdf")};
  const int n = 7;
  for (int k = 2; k <= n; ++k) {
    SCOPED_TRACE(k);
    const std::string b = Write("b.pdf", page(k));
    const std::string& out = files[k % 2];
    if (k == 5) {
      // A file changed behind the session's back is written whole again.
      std::ofstream(out, std::ios::app | std::ios::binary) << "\n";
    }
    ASSERT_EQ(session.MergeFiles(W(a), W(b), W(out), k == n), 1);
    EXPECT_EQ(facade.LastErrorCode(), 0);
    EXPECT_EQ(session.LastAppended(), k == 4 || k == 6);
    const std::string bytes = testsupport::ReadFile(out);
    size_t sections = 0;
    for (size_t at = bytes.find("startxref"); at != std::string::npos; at = bytes.find("startxref", at + 1)) ++sections;
    if (k == n) EXPECT_EQ(sections, 1u);  // the last output is compact
    ASSERT_EQ(facade.LoadFromFile(W(out), u""), 1);
    EXPECT_EQ(facade.PageCount(), k);
    a = out;
  }
  // Each page's note kept its string and its one real reference points at
  // that page's content stream.
  plat::TMemoryStream bytes;
  bytes.SetBytes(testsupport::ReadFile(a));
  TSmartPDFReader reader(bytes);
  int notes = 0;
  for (int32_t number = 1; number <= reader.HighestObjectNumber(); ++number) {
    auto* dict = dynamic_cast<TPDFDictionary*>(reader.GetObject(number, nullptr));
    if (!dict || !dict->GetValue("Note", false)) continue;
    ++notes;
    EXPECT_EQ(dict->GetValue("N", false)->WriteToString(), "/R");
    auto* ref = dynamic_cast<TPDFIndRef*>(dict->GetValue("Ref", false));
    ASSERT_NE(ref, nullptr);
    auto* content = dynamic_cast<TPDFStream*>(reader.GetObject(ref->ObjectNumber, nullptr));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->Data, "0 0 m 1 0 l S");
  }
  EXPECT_EQ(notes, n);
  // Strings and the comment are copied as they stand.
  const std::string saved = testsupport::ReadFile(a);
  for (int i = 1; i <= n; ++i)
    EXPECT_NE(saved.find("(p" + std::to_string(i) + " (1 0 R) \\( 2 0 R) /H <3120302052> /N /R /Ref "), std::string::npos);
  EXPECT_NE(saved.find(" 0 R % 3 0 R\n"), std::string::npos);
}

// A save's row of merges writes a font that every page uses once, also
// across appending steps, while every page keeps its own content.
TEST_F(FacadeTest, MergeSessionWritesSharedFontsOnce) {
  auto page = [](int i) {
    TestPdf pdf = Pages(1);
    pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    const std::string content = "BT /F1 9 Tf (page " + std::to_string(i) + ") Tj ET";
    pdf.Objects[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    pdf.Objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >>";
    pdf.Objects[6] = "<< /Type /FontDescriptor /FontName /X /FontFile 7 0 R >>";
    pdf.Objects[7] = "<< /Length 12 >>\nstream\nFONTPROGRAM!\nendstream";
    return pdf.Build();
  };
  TCorvane facade;
  TCorvaneMergeSession session(facade);
  std::string a = Write("p1.pdf", page(1));
  const std::string files[2] = {Path("x.pdf"), Path("y.pdf")};
  const int n = 8;
  for (int k = 2; k <= n; ++k) {
    SCOPED_TRACE(k);
    const std::string& out = files[k % 2];
    ASSERT_EQ(session.MergeFiles(W(a), W(Write("b.pdf", page(k))), W(out), k == n), 1);
    EXPECT_EQ(session.LastAppended(), k > 3 && k < n);
    const std::string bytes = testsupport::ReadFile(out);
    // Appended sections end with a table of their own; the font is in the
    // file once all the same.
    size_t fonts = 0;
    for (size_t at = bytes.find("FONTPROGRAM!"); at != std::string::npos; at = bytes.find("FONTPROGRAM!", at + 1))
      ++fonts;
    EXPECT_EQ(fonts, 1u);
    ASSERT_EQ(facade.LoadFromFile(W(out), u""), 1);
    EXPECT_EQ(facade.PageCount(), k);
    a = out;
  }
  const std::string saved = testsupport::ReadFile(a);
  for (int i = 1; i <= n; ++i) EXPECT_NE(saved.find("(page " + std::to_string(i) + ") Tj"), std::string::npos) << i;
  // The whole last file has one table and no null placeholders.
  EXPECT_EQ(saved.find("startxref"), saved.rfind("startxref"));
  EXPECT_EQ(saved.find(" obj\nnull\nendobj"), std::string::npos);
}

// A failed appending merge leaves its output as the merge before left it.
TEST_F(FacadeTest, FailedMergeOfASessionLeavesItsOutput) {
  TCorvane facade;
  TCorvaneMergeSession session(facade);
  const std::string files[2] = {Path("x.pdf"), Path("y.pdf")};
  std::string a = Write("p1.pdf", Pages(1).Build());
  for (int k = 2; k <= 3; ++k) {
    ASSERT_EQ(session.MergeFiles(W(a), W(Write("b.pdf", Pages(1).Build())), W(files[k % 2]), false), 1);
    a = files[k % 2];
  }
  const std::string before = testsupport::ReadFile(files[0]);
  EXPECT_EQ(session.MergeFiles(W(a), W(Write("b.pdf", "no PDF")), W(files[0]), false), 0);
  EXPECT_EQ(facade.LastErrorCode(), 409);
  EXPECT_EQ(testsupport::ReadFile(files[0]), before);
}

}  // namespace
