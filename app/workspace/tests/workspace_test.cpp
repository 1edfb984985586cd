// The workspace with real widgets, offscreen: rows of thumbnails from files
// opened and dropped, cancel while opening, refused files, and pages dragged
// with the mouse within and between rows.
#include <sched.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <chrono>
#include <thread>

#include "../../foundation/tests/units/TestEnv.h"
#include "WorkspaceWindowFixture.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "platform/PlatTimers.h"
#include "VoSupportUnit.h"
#include "VoResourcesUnit.h"
#include "platform/PlatControlPack.h"
#include "VoSaveDialogs.h"
#include "VoSaveUnit.h"
#include "platform/PlatDialogs.h"
#include "VoUtilsServices.h"
#include "platform/PlatForms.h"
#include "platform/PlatText.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "testing/FontProgramPages.h"
#include "testing/TestSupport.h"

#include <QScrollBar>
#include <QWidget>

using namespace app;
using namespace plat;

namespace {

using wsfixture::PdfBytes;

// The page streams' memory budget for the life of a test (0: every page's
// bytes go to files).
struct TPageBudget {
  int64_t Kept = TPageMemory::Budget;
  explicit TPageBudget(int64_t Bytes) { TPageMemory::Budget = Bytes; }
  ~TPageBudget() { TPageMemory::Budget = Kept; }
};

struct WorkspaceWindow : testenv::World {
  TMainFrm* form = nullptr;
  // Error boxes are taken with Enter as soon as they show.
  std::unique_ptr<TTimer> answer;

  void SetUp() override {
    World::SetUp();
    std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
    InitVoUtilsUnit(Exe());
    ForceTempFolder();
    form = new TMainFrm(nullptr);
    answer = std::make_unique<TTimer>(nullptr);
    answer->SetInterval(20);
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
    answer.reset();
    delete form;
    Application()->WaitIdle(500);
    FreeDragCursors();
    FreeResources();
    DoneVoUtilsUnit();
    World::TearDown();
  }
  std::string Pdf(const std::string& Name, int Pages) {
    testenv::WriteFile(root / Name, PdfBytes(Pages));
    return (root / Name).string();
  }
  std::vector<TVoLiner*> Rows() {
    std::vector<TVoLiner*> out;
    for (TVoLiner* r : form->Support->Container()->Liners())
      if (!r->Cancelled) out.push_back(r);
    return out;
  }
  void Open(const std::vector<std::string>& Files) {
    std::string text;
    for (const auto& f : Files) text += f + "\r\n";
    Application()->Guard([&] { form->Support->OpenFiles(text); });
    Application()->WaitIdle(1000);
  }
  // Presses on page From of row R1 and releases at X within page To of row
  // R2 (To 0: on R2's bar).
  void Drag(TVoLiner* R1, int From, TVoLiner* R2, int To, int X, TMouseButton B) {
    TVoThumbnail* d = R1->Strip()->Thumbnails()[From - 1];
    const TPoint p0 = d->ClientToScreen({60, 60});
    const TPoint at = To ? R2->Strip()->Thumbnails()[To - 1]->ClientToScreen({X, 80})
                         : R2->ClientToScreen({R2->Width() - 106, 12});
    const TShiftState held = B == mbLeft ? ssLeft : ssRight;
    SendMouse(*d, mdPress, B, 0, p0);
    SendMouse(*d, mdMove, B, held, {p0.X + 10, p0.Y});
    SendMouse(*d, mdMove, B, held, at);
    SendMouse(*d, mdRelease, B, 0, at);
    Application()->WaitIdle(500);
  }
  std::vector<TPDFMemoryStream*> Streams(TVoLiner* R) {
    std::vector<TPDFMemoryStream*> out;
    for (TVoThumbnail* t : R->Strip()->Thumbnails()) out.push_back(t->PDFStream);
    return out;
  }
  // Files of the temporary folder that hold pages' bytes.
  size_t KeptFiles() {
    const std::string dir = plat::Utf16ToUtf8(EngineFacade->GetTempFolder());
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("~Kept_", 0) == 0) ++n;
    return n;
  }
  bool WorkFilesLeft() {
    const std::string dir = plat::Utf16ToUtf8(EngineFacade->GetTempFolder());
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("~Coll_Temp", 0) == 0) return true;
    return false;
  }
};

TEST_F(WorkspaceWindow, ADragOfPageThreeOntoTheLeftHalfOfPageOneReordersAndMarksTheRow) {
  Open({Pdf("a.pdf", 3)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto before = Streams(rows[0]);
  Drag(rows[0], 3, rows[0], 1, 20, mbLeft);
  EXPECT_EQ(Streams(rows[0]), (std::vector<TPDFMemoryStream*>{before[2], before[0], before[1]}));
  EXPECT_TRUE(rows[0]->Modified);
  EXPECT_EQ(rows[0]->LabelCaption(), "a.pdf (3 pages)");
  // Names and places follow the new order; the moved page arrives unselected.
  auto pages = rows[0]->Strip()->Thumbnails();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i]->Name(), rows[0]->Strip()->Name() + "_Thb_" + std::to_string(i + 1));
    EXPECT_EQ(pages[i]->Left(), i * 172);
  }
  EXPECT_FALSE(pages[0]->Selected);
}

TEST_F(WorkspaceWindow, DropsThatChangeNothingAreRefused) {
  Open({Pdf("a.pdf", 3)});
  auto row = Rows()[0];
  const auto before = Streams(row);
  Drag(row, 2, row, 3, 20, mbLeft);  // left half of the next page
  Drag(row, 2, row, 1, 140, mbLeft);  // right half of the page before
  EXPECT_EQ(Streams(row), before);
  EXPECT_FALSE(row->Modified);
}

TEST_F(WorkspaceWindow, ARightDragOntoAnotherRowAppendsASharedCopyAndLeavesTheSourceAlone) {
  Open({Pdf("a.pdf", 3), Pdf("b.pdf", 2)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  rows[0]->Strip()->Thumbnails()[1]->AnnotationCount = 4;
  const auto src = Streams(rows[0]);
  Drag(rows[0], 2, rows[1], 0, 0, mbRight);
  const auto dst = Streams(rows[1]);
  ASSERT_EQ(dst.size(), 3u);
  EXPECT_EQ(dst[2], src[1]);  // the page data is shared, not copied
  EXPECT_EQ(Streams(rows[0]), src);
  EXPECT_FALSE(rows[0]->Modified);
  EXPECT_TRUE(rows[1]->Modified);
  // The copy keeps the annotation count its page was read with.
  EXPECT_EQ(rows[1]->Strip()->Thumbnails()[2]->AnnotationCount, 4);
  // A drop on the row bar inserts after the last page: the copy arrives
  // unselected, like every dropped page.
  EXPECT_FALSE(rows[1]->Strip()->Thumbnails()[2]->Selected);
}

TEST_F(WorkspaceWindow, FilesDroppedFromOutsideOpenInTheirOrderAndFoldersAreSkipped) {
  const std::string b = Pdf("b.pdf", 2), a = Pdf("a.pdf", 1);
  std::filesystem::create_directories(root / "folder.pdf");
  SendFileDrop(*form->Support, {b, (root / "folder.pdf").string(), a});
  Application()->WaitIdle(2000);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->FileName, b);
  EXPECT_EQ(rows[1]->FileName, a);
  EXPECT_EQ(rows[1]->LabelCaption(), "a.pdf (1 page)");
  EXPECT_TRUE(form->ErrorsShown.empty());
}

TEST_F(WorkspaceWindow, CancelWhileOpeningRemovesTheRowAndLeavesNoWorkFiles) {
  // Pages made ahead of the cancel lie in files: they go too.
  TPageBudget budget(0);
  form->CancelFlag = true;
  Open({Pdf("a.pdf", 3)});
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(WorkFilesLeft());
  EXPECT_EQ(KeptFiles(), 0u);
  EXPECT_FALSE(GlobalBusy);
  EXPECT_TRUE(form->Support->OpenButton()->Visible());
}

// More pages than workers: every page keeps its own one-page document (the
// file copy of that page) and the thumbnail drawn from it.
TEST_F(WorkspaceWindow, EveryOpenedPageHoldsItsOwnOnePageDocumentAndItsPicture) {
  const int n = 12;
  const std::string file = Pdf("many.pdf", n);
  Open({file});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto thumbs = rows[0]->Strip()->Thumbnails();
  ASSERT_EQ(thumbs.size(), static_cast<size_t>(n));
  const std::regex id(R"(/ID\s*\[[^\]]*\])");
  engine::TCorvane& facade = *EngineFacade;
  const std::u16string copy = facade.GetTempFolder() + u"/expected.pdf";
  for (int p = 1; p <= n; ++p) {
    SCOPED_TRACE(p);
    TVoThumbnail* t = thumbs[p - 1];
    ASSERT_NE(t->PDFStream, nullptr);
    const std::string& pdf = t->PDFStream->Bytes();
    EXPECT_NE(pdf.find(std::to_string(50 + (p - 1) * 100) + " 300 200 200 re f"), std::string::npos);
    ASSERT_EQ(facade.CopyPagesToFile(Utf8ToUtf16(file), copy, Utf8ToUtf16(std::to_string(p))), 1);
    TMemoryStream expected;
    expected.LoadFromFile(copy);
    EXPECT_EQ(std::regex_replace(pdf, id, ""), std::regex_replace(expected.Bytes(), id, ""));
    // The picture is the page's own, as drawn from its one-page document.
    TMemoryStream one, bmp;
    one.SetBytes(pdf);
    ASSERT_EQ(facade.LoadFromStream(one, u""), 1);
    const int32_t doc = facade.SelectedDocument();
    facade.SelectPage(1);
    facade.SetUnits(engine::kUnitInches);
    ASSERT_TRUE(RenderThumbnailToStream(facade, bmp, INT_MAX));
    facade.RemoveDocument(doc);
    ASSERT_NE(t->BitmapStream, nullptr);
    EXPECT_TRUE(t->BitmapStream->Bytes() == bmp.Bytes());
  }
  std::filesystem::remove(Utf16ToUtf8(copy));
  EXPECT_FALSE(WorkFilesLeft());
}

// Each page of a long document keeps the file's numbers in a document of
// its own that lists only the objects it holds: every page's document is
// read again (drawn, edited, saved), and one listing every number of the
// file would make the open of a document cost the square of its pages.
TEST_F(WorkspaceWindow, EachPageOfALongDocumentListsOnlyItsOwnObjects) {
  const int n = 1000;
  Open({Pdf("long.pdf", n)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto thumbs = rows[0]->Strip()->Thumbnails();
  ASSERT_EQ(thumbs.size(), static_cast<size_t>(n));
  auto count = [](const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
  };
  for (int p : {1, 2, n / 2, n}) {
    SCOPED_TRACE(p);
    std::string pdf;
    thumbs[p - 1]->PDFStream->CopyBytes(pdf);
    const size_t xref = pdf.rfind("\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    const std::string table = pdf.substr(xref, pdf.find("trailer", xref) - xref);
    // Catalog, page tree, the page and its content, each listed once; no
    // free line but the head of the list.
    EXPECT_EQ(count(pdf, " 0 obj\n"), 4u);
    EXPECT_EQ(count(table, " n \n"), 4u);
    EXPECT_EQ(count(table, " f \n"), 1u);
    EXPECT_LT(pdf.size(), 2048u);
    EXPECT_NE(pdf.find(std::to_string(50 + (p - 1) * 100) + " 300 200 200 re f"), std::string::npos);
  }
}

// A file joined from distinct copies holds the same font programs on page
// after page in objects of their own: each worker parses a program once for
// all the pages it draws, where it used to parse it for every page.
TEST_F(WorkspaceWindow, AWorkerParsesTheFontProgramsItsPagesShareOnce) {
  const int n = 30;
  const std::filesystem::path file = root / "fonts.pdf";
  testenv::WriteFile(file, fontpages::FontProgramPages(n));
  cpu_set_t set;
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
  const uint64_t before = engine::FontProgramsParsed();
  Open({file.string()});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto thumbs = rows[0]->Strip()->Thumbnails();
  ASSERT_EQ(thumbs.size(), static_cast<size_t>(n));
  // Four programs a page (Type 1, CFF, TrueType, an installed font), each
  // parsed by each worker at most once.
  const uint64_t parsed = engine::FontProgramsParsed() - before;
  EXPECT_GE(parsed, 4u);
  EXPECT_LE(parsed, 4u * static_cast<uint64_t>(std::clamp(usable, 1, 8)));
  TMemoryStream blank;
  ASSERT_TRUE(MakeBlankThumbnail(blank));
  for (TVoThumbnail* t : thumbs) EXPECT_FALSE(t->BitmapStream->Bytes() == blank.Bytes());
}

TEST_F(WorkspaceWindow, RefusedFilesShowTheirMessageAndLeaveNoRowOrEngineDocument) {
  const int32_t documents = EngineFacade->DocumentCount();
  const std::string enc = CORVANE_CORPUS_DIR "/pdf/pdfjs__empty_protected.pdf";
  if (std::filesystem::exists(enc)) {
    Open({enc});
    ASSERT_EQ(form->ErrorsShown.size(), 1u);
    EXPECT_EQ(form->ErrorsShown[0], "This document is encrypted and it can't be loaded.(pdfjs__empty_protected.pdf)");
  }
  form->ErrorsShown.clear();
  Open({(root / "gone.pdf").string(), Pdf("a.pdf", 1)});
  ASSERT_EQ(form->ErrorsShown.size(), 1u);
  EXPECT_EQ(form->ErrorsShown[0], "Invalid file name (OnDropLoad pdf).\r\n" + (root / "gone.pdf").string());
  // The names after a failing one are not opened.
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(EngineFacade->DocumentCount(), documents);

  // A page tree that leads to no page, and no page object to rebuild it
  // from: a message, not a row "(0 pages)".
  form->ErrorsShown.clear();
  testenv::WriteFile(root / "nopages.pdf", testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                     "<< /Type /Pages /Kids [ ] /Count 0 >>"}));
  Open({(root / "nopages.pdf").string()});
  ASSERT_EQ(form->ErrorsShown.size(), 1u);
  EXPECT_EQ(form->ErrorsShown[0], "This document has no page that can be read.(nopages.pdf)");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(EngineFacade->DocumentCount(), documents);
}

TEST_F(WorkspaceWindow, BrokenPageTreeOpensWithThePagesTheFileHolds) {
  // Kids names an object that is no page node; the two page objects are
  // found and the row shows them.
  testenv::WriteFile(root / "broken.pdf",
                     testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [ 5 0 R ] /Count 2 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] >>",
                                               "42"}));
  Open({(root / "broken.pdf").string()});
  EXPECT_TRUE(form->ErrorsShown.empty());
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0]->LabelCaption(), "broken.pdf (2 pages)");
}

TEST_F(WorkspaceWindow, ClickSelectionFollowsShiftAndCtrl) {
  Open({Pdf("a.pdf", 6)});
  auto row = Rows()[0];
  auto pages = row->Strip()->Thumbnails();
  auto click = [&](int N, TShiftState S) {
    const TPoint p = pages[N - 1]->ClientToScreen({60, 60});
    SendMouse(*pages[N - 1], mdPress, mbLeft, S, p);
    SendMouse(*pages[N - 1], mdRelease, mbLeft, S, p);
    Application()->WaitIdle(200);
  };
  auto selected = [&] {
    std::string s;
    for (TVoThumbnail* t : pages) s += t->Selected ? '1' : '0';
    return s;
  };
  click(3, 0);
  click(6, ssShift);
  EXPECT_EQ(selected(), "001111");
  EXPECT_EQ(row->Strip()->Anchor, pages[2]);
  click(1, ssShift);
  EXPECT_EQ(selected(), "111000");
  click(2, ssCtrl);
  EXPECT_EQ(selected(), "101000");
  EXPECT_EQ(row->Strip()->Anchor, nullptr);
  EXPECT_EQ(form->Support->ActiveLiner, row);
}

// Yes to saving an untitled modified row, then Cancel in the save dialog:
// the row stays open with its pages; the name given saves and closes it.
TEST_F(WorkspaceWindow, CancellingTheSaveDialogOfAnUntitledRowKeepsItOpen) {
  struct TDriver : TDialogDriver {
    std::string File;
    TFileDialogAnswer RunFileDialog(const TFileDialogRequest&) override {
      TFileDialogAnswer a;
      a.Accepted = !File.empty();
      a.Files = {File};
      return a;
    }
    bool RunColorDialog(TColor&) override { return false; }
  };
  Open({Pdf("two.pdf", 2)});
  ASSERT_EQ(Rows().size(), 1u);
  TVoLiner* row = Rows()[0];
  row->SetUntitled(true);
  row->SetModified(true);
  auto yes = [](const std::string&, bool) -> int32_t { return mrYes; };
  auto owned = std::make_unique<TDriver>();
  TDriver* driver = owned.get();
  SetDialogDriver(std::move(owned));
  EXPECT_FALSE(ConfirmClose(form, row, yes));
  EXPECT_EQ(row->Strip()->PageCount(), 2);
  EXPECT_TRUE(row->Modified);
  driver->File = (root / "named").string();
  EXPECT_TRUE(ConfirmClose(form, row, yes));
  EXPECT_TRUE(std::filesystem::exists(root / "named.pdf"));
  EXPECT_FALSE(row->Modified);
  SetDialogDriver(nullptr);
}

// Another program writing a row's file after the row read it (a new size,
// or only a new time) makes a save over that file ask first: No writes
// nothing and keeps the row modified, Yes writes. A file that is unchanged,
// or gone since, is written without a question.
TEST_F(WorkspaceWindow, ASaveOverAFileChangedOnDiskAsksFirst) {
  namespace fs = std::filesystem;
  const std::string file = Pdf("two.pdf", 2);
  Open({file});
  ASSERT_EQ(Rows().size(), 1u);
  TVoLiner* row = Rows()[0];
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  int asked = 0;
  bool reply = false;
  form->Support->OnAskReplaceChanged = [&](TVoLiner* R, const std::string& Path) {
    ++asked;
    EXPECT_EQ(R, row);
    EXPECT_EQ(Path, file);
    return reply;
  };
  const struct {
    const char* Why;
    std::function<void()> Change;
    bool Asks;
  } cases[] = {
      {"unchanged", [] {}, false},
      {"rewritten", [&] { testenv::WriteFile(file, PdfBytes(3)); }, true},
      {"touched", [&] { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2)); }, true},
      {"deleted", [&] { fs::remove(file); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    row->SetModified(true);
    c.Change();
    const std::string before = bytes();
    asked = 0;
    reply = false;
    if (c.Asks) {
      EXPECT_FALSE(SaveDocument(row, file, true));
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(bytes(), before);
      EXPECT_TRUE(row->Modified);
      reply = true;
    }
    EXPECT_TRUE(SaveDocument(row, file, true));
    EXPECT_EQ(asked, c.Asks ? 2 : 0);
    EXPECT_FALSE(row->Modified);
    EXPECT_EQ(bytes().substr(0, 5), "%PDF-");
  }
}

}  // namespace

TEST_F(WorkspaceWindow, WheelTurnsGoToThePanelUnderThePointerThatTakesThem) {
  Open({Pdf("w.pdf", 12)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  TVoLiner* row = rows[0];
  TVoCollection* strip = row->Strip();
  TVoSupport* root = form->Support;
  TVoThumbnail* page = strip->Thumbnails()[0];
  ASSERT_FALSE(root->Component()->TakesWheel()) << "one row needs no vertical bar";

  // The strip takes the wheel; over the row's bar the chain climbs past the
  // row, the container and the idle component to the root.
  const TPoint overStrip = page->ClientToScreen({30, 30});
  EXPECT_EQ(FindWheelTarget(row, overStrip), strip);
  EXPECT_EQ(FindWheelTarget(row, row->ClientToScreen({row->Width() / 2, 3})), root);
  EXPECT_EQ(FindWheelTarget(root->Component()->Container(), overStrip), root);
  EXPECT_EQ(FindWheelTarget(strip, overStrip), strip) << "a picture child is never asked; its parent is";

  // A turn on the row reaches the strip and scrolls it; a turn on the
  // container climbs to the root, which drops it.
  const int32_t before = strip->HorzScrollBar.Position();
  EXPECT_TRUE(row->DoMouseWheel({}, -120, overStrip));
  EXPECT_EQ(strip->HorzScrollBar.Position(), before + 120);
  EXPECT_TRUE(root->Component()->Container()->DoMouseWheel({}, -120, overStrip));
  EXPECT_EQ(strip->HorzScrollBar.Position(), before + 120);

  // Both ends of the bounds count as inside.
  struct Case { int32_t x, y; bool in; };
  for (const Case c : {Case{0, 0, true}, Case{page->Width(), page->Height(), true}, Case{-1, 0, false},
                       Case{page->Width() + 1, 0, false}, Case{0, page->Height() + 1, false}})
    EXPECT_EQ(PointInControl(page, c.x, c.y), c.in) << c.x << "," << c.y;
  EXPECT_FALSE(PointInControl(nullptr, 0, 0));
}

TEST_F(WorkspaceWindow, WhileAJobPumpsOnlyTheCancelControlTakesInput) {
  int clicks = 0;
  auto* other = new TLabel(form);
  other->SetParent(form);
  other->SetBounds(5, 200, 60, 20);
  other->OnClick = [&](TObject*) { ++clicks; };
  auto click = [](TControl& C) {
    const TPoint p = C.ClientToScreen({C.Width() / 2, C.Height() / 2});
    SendMouse(C, mdPress, mbLeft, 0, p);
    SendMouse(C, mdRelease, mbLeft, 0, p);
  };

  form->ShowBusy(form->Support, true);
  EXPECT_TRUE(form->PnProc->Visible());
  EXPECT_TRUE(form->AdvPBar->Infinite());
  EXPECT_FALSE(form->ImgProc->Png.Empty());
  EXPECT_FALSE(form->ImgCancel->Png.Empty());
  // A job that cannot be cancelled hides the cancel parts and narrows the panel.
  form->ShowProgress(form->Support, nullptr, 1, 3);
  EXPECT_FALSE(form->ImgCancel->Visible());
  EXPECT_EQ(form->PnProc->Width(), 262);
  EXPECT_EQ(form->PnProc->Left(), (form->ClientWidth() - 262) / 2);

  bool cancel = false;
  bool fired = false;
  TTimer t(nullptr);
  t.SetInterval(1);
  t.OnTimer = [&](TObject*) {
    t.SetEnabled(false);
    fired = true;
    click(*other);
    click(*form->ImgCancel);
  };
  form->ShowProgress(form->Support, &cancel, 1, 3);
  EXPECT_TRUE(form->ImgCancel->Visible());
  EXPECT_EQ(form->PnProc->Width(), 300);
  t.SetEnabled(true);
  // Input that arrives while the panel pumps: only the cancel control acts.
  for (int i = 0; i < 200 && !fired; ++i) {
    form->ShowProgress(form->Support, &cancel, 2, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(fired);
  form->ShowProgress(form->Support, &cancel, 3, 3);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(clicks, 0);

  form->ShowBusy(form->Support, false);
  EXPECT_FALSE(UserInputHeld());
  EXPECT_FALSE(form->CancelFlag);
  click(*other);
  EXPECT_EQ(clicks, 1);
}

TEST_F(WorkspaceWindow, ThePinFollowsTheStripAndIsDisabledWhileBusy) {
  Open({Pdf("p.pdf", 2)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  TTVKCheckBox3State* pin = rows[0]->Pin();
  auto click = [&] {
    const TPoint p = pin->ClientToScreen({12, 12});
    SendMouse(*pin, mdPress, mbLeft, 0, p);
    SendMouse(*pin, mdRelease, mbLeft, 0, p);
    Application()->WaitIdle(300);
  };
  EXPECT_TRUE(pin->Checked());
  EXPECT_EQ(pin->State(), 1);
  EXPECT_FALSE(pin->PictureDisabled.Empty());
  click();
  EXPECT_FALSE(rows[0]->ThumbnailsShown);
  EXPECT_FALSE(pin->Checked());
  EXPECT_EQ(pin->State(), 0);

  form->Support->SetBusy(nullptr, true);
  EXPECT_EQ(pin->State(), 2);
  click();
  EXPECT_FALSE(rows[0]->ThumbnailsShown) << "a click while busy changes nothing";
  form->Support->SetBusy(nullptr, false);
  EXPECT_EQ(pin->State(), 0);
  click();
  EXPECT_TRUE(rows[0]->ThumbnailsShown);
  EXPECT_EQ(pin->State(), 1);
  EXPECT_EQ(rows[0]->Height(), 206);
}

TEST_F(WorkspaceWindow, ARightClickOnAPageOpensTheActionMenuAndOnARowOnlyWithPagesToPaste) {
  Open({Pdf("a.pdf", 3)});
  auto row = Rows()[0];
  TPopupMenu* menu = form->Support->ActMenu();
  auto rightClick = [&](auto& C, TPoint P) {
    SendMouse(C, mdPress, mbRight, 0, P);
    SendMouse(C, mdRelease, mbRight, 0, P);
    Application()->WaitIdle(300);
  };
  struct TExpect {
    const char* Caption;
    bool Enabled;
    const char* Keys = "";
  };
  auto check = [&](int Page, const std::vector<TExpect>& Want) {
    TVoThumbnail* t = row->Strip()->Thumbnails()[Page - 1];
    rightClick(*t, t->ClientToScreen({60, 60}));
    ASSERT_TRUE(menu->Showing());
    EXPECT_EQ(form->Support->MenuTarget, t);
    EXPECT_TRUE(t->Selected);
    ASSERT_EQ(menu->Items()->Count(), 9);
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(menu->Items()->Items(i)->Caption, Want[i].Caption);
      if (Want[i].Caption != std::string("-")) EXPECT_EQ(menu->Items()->Items(i)->Enabled, Want[i].Enabled);
      // The keys shown beside the captions (they act through the rows).
      EXPECT_EQ(ShortCutToText(menu->Items()->Items(i)->ShortCut), Want[i].Keys);
    }
  };
  // A row with nothing cut or copied shows no menu.
  rightClick(*row, row->ClientToScreen({row->Width() - 106, 12}));
  EXPECT_EQ(form->Support->MenuTarget, row);
  EXPECT_FALSE(menu->Showing());
  // On a page every command but Paste (nothing cut or copied) is offered;
  // Break is text 22, "Split" in English.
  check(2, {{"Select All", true, "Ctrl+A"},
            {"Deselect All", true, "Esc"},
            {"-", false},
            {"Cut", true, "Ctrl+X"},
            {"Copy", true, "Ctrl+C"},
            {"Paste", false, "Ctrl+V"},
            {"Delete", true, "Del"},
            {"-", false},
            {"Split", true, "Ctrl+B"}});
  // Select All from the menu selects every page of the row.
  menu->Items()->Items(0)->Click();
  for (TVoThumbnail* t : row->Strip()->Thumbnails()) EXPECT_TRUE(t->Selected);
  EXPECT_EQ(form->Support->MenuTarget, nullptr);
  menu->Items()->Items(1)->Click();  // no target any more: nothing happens
  for (TVoThumbnail* t : row->Strip()->Thumbnails()) EXPECT_TRUE(t->Selected);
}

TEST_F(WorkspaceWindow, APartnerFileMessageOpensARowOnlyWithItsTag) {
  const std::string a = Pdf("a.pdf", 2);
  PostTextMessage(form->Support->Handle(), WM_VO_PARTNERFILE, kTagOpenFiles, a);
  Application()->WaitIdle(1000);
  EXPECT_TRUE(Rows().empty());
  PostTextMessage(form->Support->Handle(), WM_VO_PARTNERFILE, kTagPartnerFile, "  " + a + "\r\n");
  Application()->WaitIdle(1000);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->Origin, 1);
  EXPECT_EQ(rows[0]->Strip()->Thumbnails().size(), 2u);
  EXPECT_EQ(form->Support->ActiveLiner, rows[0]);
  EXPECT_FALSE(GlobalBusy);
  // A folder is refused with its name; the job ends and busy goes off.
  PostTextMessage(form->Support->Handle(), WM_VO_PARTNERFILE, kTagPartnerFile, (root / "d.pdf").string());
  std::filesystem::create_directory(root / "d.pdf");
  Application()->WaitIdle(1000);
  EXPECT_EQ(Rows().size(), 1u);
  ASSERT_FALSE(form->ErrorsShown.empty());
  EXPECT_EQ(form->ErrorsShown.back(), "Invalid file name (OnCmdLoad pdf).\r\n" + (root / "d.pdf").string());
  EXPECT_FALSE(form->Support->Processing);
  EXPECT_FALSE(GlobalBusy);
}

TEST_F(WorkspaceWindow, PartnerFilesHandedOverTogetherOpenInTheirOrder) {
  const std::string a = Pdf("a.pdf", 1), b = Pdf("b.pdf", 2), c = Pdf("c.pdf", 1);
  // The second and third messages wait while the first one starts its job.
  for (const std::string& f : {a, b, c}) PostTextMessage(form->Support->Handle(), WM_VO_PARTNERFILE, kTagPartnerFile, f);
  Application()->WaitIdle(2000);
  std::vector<std::string> files;
  for (TVoLiner* r : Rows()) files.push_back(r->FileName);
  EXPECT_EQ(files, (std::vector<std::string>{a, b, c}));
}

TEST_F(WorkspaceWindow, AnEditPageMessageSelectsThatPageAloneAndEditsIt) {
  Open({Pdf("a.pdf", 3)});
  auto row = Rows()[0];
  auto pages = row->Strip()->Thumbnails();
  pages[0]->SetSelected(true);
  TVoThumbnail* edited = nullptr;
  form->Support->OnEditPage = [&](TVoThumbnail* T) { edited = T; };
  PostMessage(form->Support->Handle(), WM_VO_EDITPAGE, kTagKey, reinterpret_cast<intptr_t>(pages[2]));
  Application()->WaitIdle(500);
  EXPECT_EQ(edited, nullptr);  // wrong tag
  PostMessage(form->Support->Handle(), WM_VO_EDITPAGE, kTagEditPage, reinterpret_cast<intptr_t>(pages[2]));
  Application()->WaitIdle(500);
  EXPECT_EQ(edited, pages[2]);
  EXPECT_FALSE(pages[0]->Selected);
  EXPECT_TRUE(pages[2]->Selected);
  EXPECT_EQ(row->Strip()->Anchor, pages[2]);
  EXPECT_FALSE(GlobalBusy);
}

TEST_F(WorkspaceWindow, DragCursorsComeFromTheMoveAndCopyBitmaps) {
  SetMoveCursor();
  ASSERT_EQ(Screen().Cursors.count(crDrag), 1u);
  const int32_t move = Screen().Cursors[crDrag];
  EXPECT_EQ(Screen().Cursors[crNoDrop], move);
  int32_t w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(GetCursorSize(move, w, h, x, y));
  EXPECT_EQ(x, w / 2);  // hot spot in the centre
  Screen().SetCursor(crDrag);  // the override takes the bitmap cursor
  Screen().SetCursor(crDefault);
  SetCopyCursor();
  EXPECT_NE(Screen().Cursors[crDrag], move);
  EXPECT_EQ(CurrentDragCursor(), dckCopy);
  RestoreDragCursors();
  EXPECT_EQ(Screen().Cursors.count(crDrag), 0u);
  EXPECT_EQ(Screen().Cursors.count(crNoDrop), 0u);
}

// Focus follows the pointer over the workspace, so that a key reaches the
// control under it; keys pressed where no row is (root, document area,
// container) reach the active row.
TEST_F(WorkspaceWindow, FocusFollowsThePointerAndKeysAnywhereReachTheActiveRow) {
  Open({Pdf("a.pdf", 3), Pdf("b.pdf", 2)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoSupport* root = form->Support;
  TVoContainer* cont = root->Container();
  TVoCollection* strip1 = rows[0]->Strip();
  TVoThumbnail* page = strip1->Thumbnails()[1];
  auto moveTo = [&](TControl& Over, TPoint At) {
    SendMouse(Over, mdMove, mbLeft, 0, Over.ClientToScreen(At));
    Application()->WaitIdle(100);
  };
  const struct {
    const char* Where;
    TControl* Over;
    TPoint At;
    TWinControl* Focus;
  } steps[] = {
      {"a page", page, {60, 60}, strip1},
      {"the strip between pages", strip1, {168, 60}, strip1},
      {"the first row's bar", rows[0], {rows[0]->Width() - 106, 12}, rows[0]},
      {"a page of the second row", rows[1]->Strip()->Thumbnails()[0], {60, 60}, rows[1]->Strip()},
      {"the document area below the rows", root->Component(), {20, root->Component()->Height() - 5}, cont},
      // The active row's bar is mostly its background picture; the row
      // itself shows below it.
      {"the second row's bar", rows[1], {rows[1]->Width() - 106, 25}, rows[1]},
      // The label and the background are none of the workspace's panels:
      // leaving the row gave the focus to the container, and there it stays
      // (the container hands keys to the active row).
      {"the second row's label", rows[1], {40, 12}, cont},
      {"the second row's bar background", rows[1], {rows[1]->Width() - 106, 12}, cont},
  };
  for (const auto& s : steps) {
    moveTo(*s.Over, s.At);
    EXPECT_TRUE(s.Focus->Focused()) << s.Where;
  }

  // The second row was opened last and is the active one.
  ASSERT_EQ(root->ActiveLiner, rows[1]);
  auto selected = [](TVoLiner* R) {
    std::string s;
    for (TVoThumbnail* t : R->Strip()->Thumbnails()) s += t->Selected ? '1' : '0';
    return s;
  };
  const struct {
    const char* Where;
    TWinControl* Target;
    uint16_t Key;
    TShiftState Shift;
    const char* Row1;
    const char* Row2;
  } keys[] = {
      {"root", root, 'A', ssCtrl, "000", "11"},
      {"container", cont, VK_ESCAPE, 0, "000", "00"},
      {"document area", root->Component(), 'A', ssShift, "000", "11"},
      {"root", root, VK_ESCAPE, 0, "000", "00"},
      {"container", cont, 'A', 0, "000", "00"},  // a letter alone does nothing
      {"strip of the first row", strip1, 'A', ssCtrl, "111", "00"},
  };
  for (const auto& k : keys) {
    SendKeyStroke(*k.Target, k.Key, k.Shift);
    Application()->WaitIdle(100);
    EXPECT_EQ(selected(rows[0]), k.Row1) << k.Where << " " << k.Key;
    EXPECT_EQ(selected(rows[1]), k.Row2) << k.Where << " " << k.Key;
  }
}

// Every part is named after the root; renaming the root renames them all,
// down to the rows, strips and pages.
TEST_F(WorkspaceWindow, RenamingTheRootRenamesItsParts) {
  TVoSupport* root = form->Support;
  Open({Pdf("a.pdf", 2)});
  auto names = [&](const std::string& R) {
    TVoLiner* row = Rows()[0];
    EXPECT_EQ(root->Name(), R);
    EXPECT_EQ(root->Component()->Name(), R + "_Comp");
    EXPECT_EQ(root->Container()->Name(), R + "_Comp_Cont");
    EXPECT_EQ(root->Component()->ScrollBar()->Name(), R + "_Comp_Scr");
    EXPECT_EQ(root->OpenButton()->Name(), R + "_Open");
    EXPECT_EQ(root->ActMenu()->Name(), R + "_ActMenu");
    const char* items[] = {"ActMenuSelect", "ActMenuDeselect", "ActMenuNull1", "ActMenuCut",  "ActMenuCopy",
                           "ActMenuPaste",  "ActMenuDelete",   "ActMenuNull2", "ActMenuBreak"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(root->ActMenu()->Items()->Items(i)->Name(), R + "_" + items[i]);
    const std::string prefix = R + "_Comp_Cont_Lin_";
    EXPECT_EQ(row->Name().rfind(prefix, 0), 0u) << row->Name();
    EXPECT_EQ(row->Strip()->Name(), row->Name() + "_Coll");
    EXPECT_EQ(row->Pin()->Name(), row->Name() + "_CB3S");
    auto pages = row->Strip()->Thumbnails();
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i]->Name(), row->Name() + "_Coll_Thb_" + std::to_string(i + 1));
    EXPECT_EQ(root->Caption(), "");
    return row->Name();
  };
  const std::string first = names("PnCompSupp");
  root->SetName("Root");
  const std::string second = names("Root");
  // The row gets the next row number, as a new row would.
  EXPECT_NE(first.substr(first.rfind('_')), second.substr(second.rfind('_')));
}

// The row's pictures keep their transparency, and the active row's bar shows
// under its label and pictures (they once showed black squares and a white
// band over the bar).
TEST_F(WorkspaceWindow, TheActiveBarShowsAroundTheRowsLabelAndPictures) {
  Open({Pdf("a.pdf", 1), Pdf("b.pdf", 1)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows[1]->Active);
  auto pixel = [](TVoLiner* R, int32_t X, int32_t Y) {
    TBitmap b;
    R->PaintTo(b);
    const uint8_t* p = b.ScanLine(Y) + 3 * X;
    return RGBColor(p[2], p[1], p[0]);
  };
  const int32_t close = rows[0]->Width() - 26, label = 300;
  for (int32_t x : {close, label}) {
    EXPECT_EQ(pixel(rows[0], x, 0), rows[0]->Color() & 0xFFFFFF) << x;
    EXPECT_EQ(pixel(rows[1], x, 0), RowBarColor & 0xFFFFFF) << x;
  }
}

namespace {
// A PDF whose pages carry compressible content streams (a blue square, at
// one of five places, drawn over many times): one-page documents worth
// packing.
std::string LongPagesPdf(int N) {
  std::vector<std::string> body;
  std::string kids;
  for (int i = 0; i < N; ++i) kids += std::to_string(3 + i) + " 0 R ";
  body.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " >>");
  for (int i = 0; i < N; ++i)
    body.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(3 + N + i) +
                   " 0 R >>");
  for (int i = 0; i < N; ++i) {
    std::string s;
    for (int k = 0; k < 300; ++k) s += "0 0 1 rg " + std::to_string(50 + i % 5 * 100) + " 300 200 200 re f\n";
    body.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "endstream");
  }
  return testsupport::AssemblePDF(body);
}
}  // namespace

// Past the memory budget a page's document and picture lie in files of the
// temporary folder until they are used, and thumbnails keep no picture of
// their own: what they show is composed when painted, frame and drop marker
// included, a save gets every page whole, and a page's files go with it.
TEST_F(WorkspaceWindow, ALongDocumentsPagesStayPackedYetPaintAndSaveWhole) {
  const int n = 256;
  const std::filesystem::path file = root / "long.pdf";
  testenv::WriteFile(file, LongPagesPdf(n));
  // The first pages stay in memory up to a budget: with none, every page
  // lies in files.
  TPageBudget budget(0);
  Open({file.string()});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto thumbs = rows[0]->Strip()->Thumbnails();
  ASSERT_EQ(thumbs.size(), static_cast<size_t>(n));
  EXPECT_EQ(KeptFiles(), static_cast<size_t>(2 * n));
  EXPECT_EQ(TPageMemory::Held(), 0);
  auto shot = [](TVoThumbnail* T) {
    auto b = std::make_unique<TBitmap>();
    T->PaintTo(*b);
    return b;
  };
  auto same = [](TBitmap& A, TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int32_t y = 0; y < A.Height(); ++y)
      if (!std::equal(A.ScanLine(y), A.ScanLine(y) + 3 * A.Width(), B.ScanLine(y))) return false;
    return true;
  };
  auto at = [](TBitmap& B, int32_t X, int32_t Y) {
    const uint8_t* p = B.ScanLine(Y) + 3 * X;
    return RGBColor(p[2], p[1], p[0]);
  };
  for (TVoThumbnail* t : thumbs) {
    ASSERT_NE(t->PDFStream, nullptr);
    ASSERT_NE(t->BitmapStream, nullptr);
    EXPECT_TRUE(t->PDFStream->Packed()) << t->PageNumber;
    EXPECT_TRUE(t->BitmapStream->Packed()) << t->PageNumber;
    EXPECT_TRUE(t->Picture.Empty()) << t->PageNumber;
  }
  for (TVoThumbnail* t : {thumbs[0], thumbs[1], thumbs[2]}) {
    SCOPED_TRACE(t->PageNumber);
    auto plainShot = shot(t);
    TBitmap& plain = *plainShot;
    ASSERT_EQ(plain.Width(), kThumbSide);
    // The page's blue square shows, around it white paper, and no frame.
    const int32_t square = 2 + (50 + (t->PageNumber - 1) * 100 + 100) * 160 / 792 + (160 - 160 * 612 / 792) / 2;
    EXPECT_EQ(at(plain, square, 82) & 0xFF0000, 0xFF0000u) << std::hex << at(plain, square, 82);
    EXPECT_NE(at(plain, 0, 0), 0x0000FFu);
    // Painting leaves the streams packed.
    EXPECT_TRUE(t->BitmapStream->Packed());
    t->SetSelected(true);
    auto framedShot = shot(t);
    TBitmap& framed = *framedShot;
    EXPECT_EQ(at(framed, 0, 0), 0x0000FFu);
    EXPECT_EQ(at(framed, 163, 163), 0x0000FFu);
    t->ShowInsertBefore();
    auto markedShot = shot(t);
    TBitmap& marked = *markedShot;
    EXPECT_FALSE(same(marked, framed));
    EXPECT_EQ(at(marked, 0, 0), 0x0000FFu);
    // A redraw takes the marker away and keeps the frame.
    t->Redraw();
    auto backShot = shot(t);
    TBitmap& back = *backShot;
    EXPECT_TRUE(same(back, framed));
    t->SetSelected(false);
    auto againShot = shot(t);
    TBitmap& again = *againShot;
    EXPECT_TRUE(same(again, plain));
  }
  // The packed pages are the split pages, byte for byte.
  engine::TCorvane& facade = *EngineFacade;
  const std::regex id(R"(/ID\s*\[[^\]]*\])");
  const std::u16string copy = facade.GetTempFolder() + u"/expected.pdf";
  for (int p : {1, 2, 128, n}) {
    ASSERT_EQ(facade.CopyPagesToFile(Utf8ToUtf16(file.string()), copy, Utf8ToUtf16(std::to_string(p))), 1);
    TMemoryStream expected;
    expected.LoadFromFile(copy);
    std::string packed;
    thumbs[p - 1]->PDFStream->CopyBytes(packed);
    EXPECT_EQ(std::regex_replace(packed, id, ""), std::regex_replace(expected.Bytes(), id, "")) << p;
  }
  std::filesystem::remove(Utf16ToUtf8(copy));
  // A save reads every packed page whole (through more inflated copies than
  // it keeps at once) and leaves the pages packed.
  const std::string saved = (root / "saved.pdf").string();
  ASSERT_TRUE(SaveDocument(rows[0], saved, true));
  for (TVoThumbnail* t : thumbs) EXPECT_TRUE(t->PDFStream->Packed()) << t->PageNumber;
  ASSERT_EQ(facade.LoadFromFile(Utf8ToUtf16(saved), u""), 1);
  const int32_t doc = facade.SelectedDocument();
  EXPECT_EQ(facade.PageCount(), n);
  facade.RemoveDocument(doc);
  EXPECT_EQ(std::system(("qpdf --check '" + saved + "' >/dev/null 2>&1").c_str()), 0);
  // Every page's content is there: each of the five squares is drawn 300
  // times by every page that has it.
  TMemoryStream written;
  written.LoadFromFile(Utf8ToUtf16(saved));
  for (int k = 0; k < 5; ++k) {
    const std::string square = "0 0 1 rg " + std::to_string(50 + k * 100) + " 300 200 200 re f\n";
    size_t found = 0;
    for (size_t at = written.Bytes().find(square); at != std::string::npos; at = written.Bytes().find(square, at + 1))
      ++found;
    EXPECT_EQ(found, static_cast<size_t>(300 * ((n - k + 4) / 5))) << k;
  }
  // A page copied shares its files; deleting both copies takes them away.
  rows[0]->Strip()->InsertThumbnails(-1, {thumbs[0]});
  EXPECT_EQ(KeptFiles(), static_cast<size_t>(2 * n));
  std::vector<TVoThumbnail*> gone = {thumbs[0], thumbs[1]};
  rows[0]->Strip()->DeleteThumbnails(gone);
  EXPECT_EQ(KeptFiles(), static_cast<size_t>(2 * n - 2));
  gone = {rows[0]->Strip()->Thumbnails().back()};
  rows[0]->Strip()->DeleteThumbnails(gone);
  EXPECT_EQ(KeptFiles(), static_cast<size_t>(2 * n - 4));
}

// The pages of every row keep their bytes in memory up to one budget for the
// whole workspace, and every page beyond it in files; a row that closes
// gives its share back.
TEST_F(WorkspaceWindow, PagesStayInMemoryUpToTheBudgetAndTheRestLieInFiles) {
  const int n = 256;
  const std::filesystem::path file = root / "long.pdf";
  testenv::WriteFile(file, LongPagesPdf(n));
  TPageBudget budget(0);
  Open({file.string()});
  ASSERT_EQ(Rows().size(), 1u);
  // Every page's document is about as large, and its picture smaller: the
  // budget holds about 40 pages.
  const int64_t page = Rows()[0]->Strip()->Thumbnails()[0]->PDFStream->Size();
  ASSERT_GT(page, 4096);
  TPageMemory::Budget = 40 * page + page / 2;
  const std::filesystem::path again = root / "long2.pdf";
  std::filesystem::copy_file(file, again);
  Open({again.string()});
  ASSERT_EQ(Rows().size(), 2u);
  int64_t inMemory = 0;
  int32_t inMemoryPages = 0, inFiles = 0;
  for (TVoThumbnail* t : Rows()[1]->Strip()->Thumbnails()) {
    if (t->PDFStream->Packed()) {
      ++inFiles;
    } else {
      ++inMemoryPages;
      inMemory += t->PDFStream->Size();
    }
  }
  EXPECT_LE(inMemory, TPageMemory::Budget);
  EXPECT_LE(TPageMemory::Held(), TPageMemory::Budget);
  EXPECT_GE(inMemoryPages, 30);
  EXPECT_EQ(inMemoryPages + inFiles, n);
  EXPECT_GE(KeptFiles(), static_cast<size_t>(2 * n + inFiles));
  // Closing the row gives its memory and files back.
  Application()->Guard([&] { form->Support->Container()->RemoveLiner(Rows()[1]); });
  Application()->WaitIdle(1000);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(TPageMemory::Held(), 0);
  EXPECT_EQ(KeptFiles(), static_cast<size_t>(2 * n));
}

// A long row shows only the pages in its view as widgets, yet every page
// takes the pointer where it shows: after the strip's bar is dragged to the
// end, a click on the last page selects it and a drag through the window
// moves it before an earlier page; back at the start, page 1 takes a click.
TEST_F(WorkspaceWindow, ALongRowShowsThePagesInViewAndTheyTakeClicksAndDropsAfterScrolling) {
  const int n = 150;
  Open({Pdf("long.pdf", n)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  TVoLiner* row = rows[0];
  TVoCollection* strip = row->Strip();
  ASSERT_EQ(strip->PageCount(), n);
  auto pages = strip->Thumbnails();
  const auto before = Streams(row);
  const int inView = strip->ClientWidth() / kThumbPitch + 2;
  auto shownWidgets = [&] {
    int k = 0;
    for (TVoThumbnail* t : strip->Thumbnails()) k += !t->Widget()->isHidden();
    return k;
  };
  EXPECT_GT(shownWidgets(), 0);
  EXPECT_LE(shownWidgets(), inView);
  // The strip's bar dragged to its end.
  QScrollBar* bar = strip->HorzBarWidget();
  ASSERT_NE(bar, nullptr);
  bar->setValue(bar->maximum());
  Application()->WaitIdle(200);
  EXPECT_LE(shownWidgets(), inView);
  TVoThumbnail* last = pages[n - 1];
  ASSERT_LE(last->Left() + last->Width(), strip->ClientWidth());
  auto click = [&](TVoThumbnail* T) {
    const TPoint p = T->ClientToScreen({60, 60});
    SendWindowMouse(*form, mdPress, mbLeft, 0, p);
    SendWindowMouse(*form, mdRelease, mbLeft, 0, p);
    Application()->WaitIdle(200);
  };
  click(last);
  EXPECT_TRUE(last->Selected);
  // The last page dragged onto the left half of page n - 2.
  const TPoint from = last->ClientToScreen({60, 60});
  const TPoint to = pages[n - 3]->ClientToScreen({20, 80});
  SendWindowMouse(*form, mdPress, mbLeft, 0, from);
  SendWindowMouse(*form, mdMove, mbLeft, ssLeft, {from.X + 10, from.Y});
  SendWindowMouse(*form, mdMove, mbLeft, ssLeft, to);
  SendWindowMouse(*form, mdRelease, mbLeft, 0, to);
  Application()->WaitIdle(500);
  auto after = Streams(row);
  ASSERT_EQ(after.size(), static_cast<size_t>(n));
  EXPECT_EQ(after[n - 3], before[n - 1]);
  EXPECT_EQ(after[n - 2], before[n - 3]);
  EXPECT_EQ(after[n - 1], before[n - 2]);
  EXPECT_TRUE(row->Modified);
  // Every page sits at its place in the row, shown or not.
  pages = strip->Thumbnails();
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(pages[i]->Left(), i * kThumbPitch - strip->HorzScrollBar.Position()) << i + 1;
  EXPECT_LE(shownWidgets(), inView);
  // Back at the start: page 1 shows at its place and takes a click.
  bar->setValue(0);
  Application()->WaitIdle(200);
  EXPECT_EQ(pages[0]->Left(), 0);
  EXPECT_FALSE(pages[0]->Widget()->isHidden());
  click(pages[0]);
  EXPECT_TRUE(pages[0]->Selected);
  EXPECT_FALSE(pages[n - 3]->Selected);
}
