// Pictures become pages: dropped pictures and the pictures tool, pages of
// the pictures' physical size, refused files, cancel, and the work files;
// and the multi-page TIFF export's colour model.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../foundation/tests/units/TestEnv.h"
#include "testing/TestSupport.h"
#include "VoCollectionUnit.h"
#include "VoContainerUnit.h"
#include "VoImagesUnit.h"
#include "VoLinerUnit.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoResourcesUnit.h"
#include "VoSaveUnit.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "engine/facade/Corvane.h"
#include "engine/images/CorvanePNG.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatTIFF.h"
#include "platform/PlatText.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

using namespace app;
using namespace plat;

namespace {

// These tests drive a real main window from file to finished page. The fixture starts the window,
// writes small PNG and PDF files into the test's own folder and sends them in by the drop route
// (OpenFiles) or by the pictures tool, whose file dialog TPick answers. The results are read back
// from the rows, their thumbnails and each page's one-page PDF, which is measured by the shared
// engine. Message boxes are closed by a timer, so errors are checked through the form's
// ErrorsShown list, which grows until a test clears it. Tests that need the picture corpus skip
// themselves when its folder is absent.
const std::string kPictures = CORVANE_CORPUS_DIR "/pictures/";

// Answers every file dialog with Files.
class TPick : public TDialogDriver {
 public:
  // The list stays after an answer, so the same files are given again until a test replaces them;
  // an empty list answers as a dismissed dialog.
  std::vector<std::string> Files;
  TFileDialogRequest Last;
  TFileDialogAnswer RunFileDialog(const TFileDialogRequest& R) override {
    Last = R;
    TFileDialogAnswer a;
    a.Accepted = !Files.empty();
    a.Files = Files;
    return a;
  }
  bool RunColorDialog(TColor&) override { return false; }
};

// A PDF of N letter pages.
std::string PdfBytes(int N) {
  std::string kids;
  std::vector<std::string> body;
  // The catalog is object 1 and the page tree object 2, so page i is object 3 + i: for N = 2 the
  // kids are "3 0 R 4 0 R ". The bodies must be pushed in that same order.
  for (int i = 0; i < N; ++i) kids += std::to_string(3 + i) + " 0 R ";
  body.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " >>");
  for (int i = 0; i < N; ++i) body.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return testsupport::AssemblePDF(body);
}

// Holds one started window per test. The form is deleted by hand in TearDown, while pick only
// borrows the driver that the platform layer owns.
struct Pictures : testenv::World {
  TMainFrm* form = nullptr;
  TPick* pick = nullptr;
  std::unique_ptr<TTimer> answer;

  void SetUp() override {
    World::SetUp();
    // The tools panel raises when a tool picture cannot be read, so the pictures must be in place
    // before the form is constructed.
    std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
    InitVoUtilsUnit(Exe());
    ForceTempFolder();
    auto driver = std::make_unique<TPick>();
    // The raw pointer is taken before ownership moves away; it stays valid until TearDown installs
    // another driver.
    pick = driver.get();
    SetDialogDriver(std::move(driver));
    form = new TMainFrm(nullptr);
    answer = std::make_unique<TTimer>(nullptr);
    answer->SetInterval(20);
    // A modal box holds up the call that opened it, so the test body cannot close it. The timer
    // presses Return from inside the box's own message loop instead.
    answer->OnTimer = [](TObject*) {
      auto* box = dynamic_cast<TVoMsgBox*>(Application()->ActiveForm());
      if (box && box->Modal()) SendKeyStroke(*box, VK_RETURN);
    };
    answer->SetEnabled(true);
    form->Show();
    form->StartTimerExecute(nullptr);
    ASSERT_TRUE(form->ErrorsShown.empty()) << form->ErrorsShown.front();
  }
  void TearDown() override {
    // The timer goes first so that no keystroke is sent while the window is being taken down; the
    // units the form relies on are released only after the form.
    answer.reset();
    delete form;
    SetDialogDriver(nullptr);
    Application()->WaitIdle(500);
    FreeDragCursors();
    FreeResources();
    DoneVoUtilsUnit();
    World::TearDown();
  }
  // A W x H picture recording Dpi as pHYs.
  std::string Png(const std::string& Name, int W, int H, int Dpi) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(W, H);
    engine::TPNGWriter png(bmp);
    png.Resolution = Dpi;
    TMemoryStream out;
    png.SaveToStream(out);
    testenv::WriteFile(root / Name, out.Bytes());
    return (root / Name).string();
  }
  std::string File(const std::string& Name, const std::string& Bytes) {
    testenv::WriteFile(root / Name, Bytes);
    return (root / Name).string();
  }
  std::vector<TVoLiner*> Rows() {
    std::vector<TVoLiner*> out;
    // A cancelled row can still be in the container's list, so it is left out here and the tests
    // count only live rows.
    for (TVoLiner* r : form->Support->Container()->Liners())
      if (!r->Cancelled) out.push_back(r);
    return out;
  }
  // As when the files are dropped on the workspace.
  void Drop(const std::vector<std::string>& Files) {
    std::string text;
    for (const auto& f : Files) text += f + "\r\n";
    Application()->Guard([&] { form->Support->OpenFiles(text); });
    Application()->WaitIdle(1000);
  }
  // The pictures tool on the active row.
  void Tool(const std::vector<std::string>& Files) {
    pick->Files = Files;
    Application()->Guard([&] { form->ImagesClick(); });
    Application()->WaitIdle(1000);
  }
  // A cancel at the progress report number K of the next job of Row.
  void CancelAt(TVoLiner* Row, int K) {
    // The handler outlives this call and std::function may copy it, so the count sits in shared
    // storage. With K = 2 the first report passes and the second cancels, as does each later one.
    // Reports without a cancel pointer are not counted.
    auto steps = std::make_shared<int>(0);
    Row->Strip()->Events.OnProgress = [steps, K](TObject*, bool* C, int32_t, int32_t) {
      if (C && ++*steps >= K) *C = true;
    };
  }
  // Page size in points of a page's one-page document.
  std::pair<double, double> PageSize(TVoThumbnail* T) {
    engine::TCorvane& f = *EngineFacade;
    // The stream is rewound before the load and again at the end, so measuring a page leaves its
    // stream at the start for the next reader.
    T->PDFStream->SetPosition(0);
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a pair.
    EXPECT_TRUE(f.LoadFromStream(*T->PDFStream, u""));
    const int32_t h = f.SelectedDocument();
    f.SetUnits(engine::kUnitInches);
    f.SelectPage(1);
    const std::pair<double, double> size{GetVisiblePageWidth(f) * 72, GetVisiblePageHeight(f) * 72};
    // The engine is shared with the application, so the document loaded for measuring is taken out
    // again.
    f.RemoveDocument(h);
    T->PDFStream->SetPosition(0);
    return size;
  }
  bool WorkFilesLeft() {
    const std::string dir = Utf16ToUtf8(EngineFacade->GetTempFolder());
    // With an error code a missing folder gives an empty iteration instead of an exception, and so
    // counts as no work files left.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("~Coll_Temp", 0) == 0) return true;
    return false;
  }
  void ExpectPages(TVoLiner* Row, const std::vector<std::pair<double, double>>& Sizes) {
    const auto pages = Row->Strip()->Thumbnails();
    // The sizes are indexed by page below, so a differing count must stop here. It ends only this
    // helper; the calling test carries on.
    ASSERT_EQ(pages.size(), Sizes.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      // Page numbers and names must run from 1 without gaps, also after pages were appended or
      // taken back.
      EXPECT_EQ(pages[i]->PageNumber, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(pages[i]->Name(), Row->Strip()->Name() + "_Thb_" + std::to_string(i + 1));
      if (Sizes[i].first <= 0) continue;
      const auto [w, h] = PageSize(pages[i]);
      EXPECT_NEAR(w, Sizes[i].first, 0.5) << "page " << i + 1;
      EXPECT_NEAR(h, Sizes[i].second, 0.5) << "page " << i + 1;
    }
  }
};

// A width of 0 makes ExpectPages skip the measuring; the page still counts and its number and name
// are still checked.
const std::pair<double, double> kAny{0, 0};

TEST_F(Pictures, DroppedPicturesBecomePagesOfPixelsOverDpiTimes72Points) {
  if (!std::filesystem::exists(kPictures)) GTEST_SKIP() << "corpus absent: " << kPictures;
  // PNG 300 x 150 at 150 dpi; JPEG 1200 x 900 at 300 dpi; a TIFF of three
  // frames 850 x 1100 at 100, 700 x 460 at 200 and 640 x 480 at 72 dpi.
  const std::string png = Png("wide.png", 300, 150, 150);
  Drop({png, kPictures + "plasma-rgb-progressive.jpg", kPictures + "color-lzw-3pages.tif",
        kPictures + "plasma-jpeg-in-tiff.tif"});
  ASSERT_TRUE(form->ErrorsShown.empty()) << form->ErrorsShown.front();
  auto rows = Rows();
  // The two pictures share one new document; each TIFF starts its own.
  ASSERT_EQ(rows.size(), 3u);
  // 300 / 150 * 72 = 144 and 150 / 150 * 72 = 72; the JPEG gives 1200 / 300 * 72 = 288 by 900 /
  // 300 * 72 = 216.
  ExpectPages(rows[0], {{144, 72}, {288, 216}});
  // Each frame uses its own resolution: 850 / 100 * 72 = 612, 700 / 200 * 72 = 252 and 460 / 200 *
  // 72 = 165.6, while at 72 dpi pixels equal points.
  ExpectPages(rows[1], {{612, 792}, {252, 165.6}, {640, 480}});
  ExpectPages(rows[2], {kAny});
  for (TVoLiner* r : rows) {
    EXPECT_TRUE(r->Untitled);
    EXPECT_EQ(r->CreationKind, -3);
    EXPECT_TRUE(r->Modified);
    for (TVoThumbnail* t : r->Strip()->Thumbnails()) EXPECT_FALSE(t->Selected);
  }
  EXPECT_FALSE(WorkFilesLeft());
  EXPECT_FALSE(GlobalBusy);
}

TEST_F(Pictures, TheToolAppendsAfterTheExistingPagesAndARefusedFileLeavesTheOthers) {
  Drop({File("doc.pdf", PdfBytes(2))});
  TVoLiner* row = Rows().at(0);
  ASSERT_FALSE(row->Modified);
  const std::string text = File("x.png", "just some words, no picture\n");
  // The refused file stands between two good ones, which shows that the import goes on after a
  // refusal.
  Tool({Png("a.png", 160, 80, 80), text, Png("b.png", 10, 10, 72)});
  ASSERT_EQ(form->ErrorsShown.size(), 1u);
  EXPECT_EQ(form->ErrorsShown[0], "These pictures could not be read:\r\n" + text);
  ASSERT_EQ(Rows().size(), 1u);
  // The two letter pages keep their place, then come 160 / 80 * 72 = 144 by 72 and 10 by 10.
  ExpectPages(row, {{612, 792}, {612, 792}, {144, 72}, {10, 10}});
  EXPECT_TRUE(row->Modified);
  EXPECT_EQ(row->LabelCaption(), "doc.pdf (4 pages)");
  EXPECT_FALSE(WorkFilesLeft());
  EXPECT_FALSE(GlobalBusy);
  EXPECT_TRUE(row->Strip()->Enabled());
}

TEST_F(Pictures, AFailedDropRemovesOnlyARowItMadeThatIsStillEmpty) {
  const std::string text = File("x.png", "not a picture");
  // Alone on an empty workspace: the row made for it goes, whether the
  // toolkit or the TIFF reader refuses the file.
  for (const std::string& f : {text, File("x.tif", "not a picture either")}) {
    form->ErrorsShown.clear();
    Drop({f});
    EXPECT_EQ(form->ErrorsShown.size(), 1u) << f;
    EXPECT_TRUE(Rows().empty()) << f;
  }
  // Onto the active pictures document: its pages stay.
  form->ErrorsShown.clear();
  // This drop must add no error of its own, as the count of one below covers both drops.
  Drop({Png("a.png", 72, 72, 72)});
  ASSERT_EQ(Rows().size(), 1u);
  Drop({text});
  EXPECT_EQ(form->ErrorsShown.size(), 1u);
  ASSERT_EQ(Rows().size(), 1u);
  ExpectPages(Rows()[0], {{72, 72}});
  EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(Pictures, CancelTakesBackOnlyThePagesOfTheImport) {
  if (!std::filesystem::exists(kPictures)) GTEST_SKIP() << "corpus absent: " << kPictures;
  const std::string a = Png("a.png", 72, 72, 72), b = Png("b.png", 144, 72, 72);
  const std::string tiff = kPictures + "color-lzw-3pages.tif";
  struct Case {
    const char* What;
    // True sends the files through the tool into a two-page document; false drops them on an empty
    // workspace, where the import makes its own row.
    bool IntoOpenedDocument;
    std::vector<std::string> Files;
    int CancelAt;  // progress report that answers cancel
  } cases[] = {
      {"second of two pictures", true, {a, b}, 2},
      // Reports: the file, then frames 1, 2, 3: the fourth is frame 3.
      {"frame 3 of a TIFF", true, {tiff}, 4},
      {"frame 3 of a dropped TIFF", false, {tiff}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Rows returns a separate vector, so removing rows from the container does not disturb this
    // loop. Each case starts on an empty workspace.
    for (TVoLiner* r : Rows()) form->Support->Component()->RemoveLiner(r);
    Application()->WaitIdle(500);
    if (c.IntoOpenedDocument) {
      Drop({File("doc.pdf", PdfBytes(2))});
      TVoLiner* row = Rows().at(0);
      // CancelAt overwrites the strip's handler, so the original is kept and put back after the
      // checks.
      const auto before = row->Strip()->Events.OnProgress;
      CancelAt(row, c.CancelAt);
      Tool(c.Files);
      ASSERT_EQ(Rows().size(), 1u);
      // Exactly the two original pages remain: a page already made before the cancel is removed as
      // well, and the document counts as unmodified.
      ExpectPages(row, {kAny, kAny});
      EXPECT_FALSE(row->Modified);
      EXPECT_EQ(row->LabelCaption(), "doc.pdf (2 pages)");
      row->Strip()->Events.OnProgress = before;
    } else {
      // The row the drop makes is cancelled as a whole.
      form->CancelFlag = false;
      int steps = 0;
      // No row exists yet whose strip could be hooked, so the handler is set on the workspace
      // itself.
      form->Support->SetOnProgress([&](TObject*, bool* C, int32_t, int32_t) {
        if (C && ++steps >= c.CancelAt) *C = true;
      });
      Drop(c.Files);
      EXPECT_TRUE(Rows().empty());
      // The handler above refers to the local steps and must be replaced before this block ends.
      // The event passes the total before the current step, while ShowProgress is given them the
      // other way round.
      form->Support->SetOnProgress([this](TObject* S, bool* C, int32_t T, int32_t N) { form->ShowProgress(S, C, N, T); });
    }
    EXPECT_TRUE(form->ErrorsShown.empty());
    EXPECT_FALSE(WorkFilesLeft());
    EXPECT_FALSE(GlobalBusy);
  }
}

TEST_F(Pictures, AMultiPageTIFFExportIsJPEGCompressedRGBAt300Dpi) {
  Drop({File("doc.pdf", PdfBytes(2))});
  TVoLiner* row = Rows().at(0);
  const std::string target = (root / "out.tif").string();
  ASSERT_TRUE(SaveAs(row, target, efMultiTIFF, [] {}, [] { return true; }));
  std::ifstream in(target, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  for (int page = 0; page < 2; ++page) {
    TBitmap bmp;
    TTIFFParams p;
    ASSERT_TRUE(ReadTIFFPage(data, page, bmp, p, int64_t{1} << 28).Complete);
    EXPECT_EQ(p.PageCount, 2);
    EXPECT_EQ(p.Compression, TTIFFCompression::JPEG);
    EXPECT_EQ(p.Photometric, 2);  // RGB
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_DOUBLE_EQ(p.DpiX, 300);
    // A letter page is 612 points wide: 612 / 72 * 300 = 2550 pixels.
    EXPECT_EQ(p.Width, 2550);
  }
  // The oracle's reading agrees.
  if (FILE* pipe = popen(("tiffinfo " + target + " 2>/dev/null").c_str(), "r")) {
    std::string info;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) info.append(buf, n);
    pclose(pipe);
    // Without tiffinfo installed the output is empty, as the shell's complaint is discarded, and
    // this cross-check is passed over.
    if (!info.empty()) {
      EXPECT_NE(info.find("Photometric Interpretation: RGB color"), std::string::npos) << info;
      // JPEG data in a TIFF is often stored as YCbCr, so its absence is checked as well as the RGB
      // label.
      EXPECT_EQ(info.find("YCbCr"), std::string::npos) << info;
    }
  }
}

}  // namespace
