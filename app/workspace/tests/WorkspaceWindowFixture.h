// A started main window over a private program folder, offscreen, for the
// page-command and tools tests: PDF fixtures, clicks, keys and a question
// box answerer that records what was asked.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../foundation/tests/units/TestEnv.h"
#include "testing/TestSupport.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoResourcesUnit.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatForms.h"
#include "platform/PlatText.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

namespace wsfixture {

// A PDF of N pages, each with a blue square at its own place; the pages in
// Annotated carry one text annotation.
inline std::string PdfBytes(int N, const std::vector<int>& Annotated = {}) {
  std::string kids;
  std::vector<std::string> body;
  for (int i = 0; i < N; ++i) kids += std::to_string(3 + i) + " 0 R ";
  body.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " >>");
  const int annot = 3 + 2 * N;
  for (int i = 0; i < N; ++i) {
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(3 + N + i) +
                       " 0 R";
    for (int a : Annotated)
      if (a == i + 1) page += " /Annots [" + std::to_string(annot) + " 0 R]";
    body.push_back(page + " >>");
  }
  for (int i = 0; i < N; ++i) {
    const std::string s = "0 0 1 rg " + std::to_string(50 + i * 100) + " 300 200 200 re f";
    body.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
  }
  body.push_back("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>");
  return testsupport::AssemblePDF(body);
}

// Answers file dialogs with the files given next.
struct TTestDialogs : plat::TDialogDriver {
  std::vector<std::string> Next;
  int Asked = 0;
  plat::TFileDialogAnswer RunFileDialog(const plat::TFileDialogRequest&) override {
    ++Asked;
    plat::TFileDialogAnswer a;
    a.Accepted = !Next.empty();
    a.Files = Next;
    Next.clear();
    return a;
  }
  bool RunColorDialog(plat::TColor&) override { return false; }
};

struct Window : testenv::World {
  app::TMainFrm* form = nullptr;
  std::unique_ptr<plat::TTimer> answer;
  TTestDialogs* dialogs = nullptr;
  std::unique_ptr<plat::TDialogDriver> previous;
  // Questions seen (text and caption) and how the next ones are answered.
  std::vector<std::pair<std::string, std::string>> asked;
  bool answerYes = true;

  void SetUp() override {
    World::SetUp();
    std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
    auto d = std::make_unique<TTestDialogs>();
    dialogs = d.get();
    previous = plat::SetDialogDriver(std::move(d));
  }
  void Start() {
    app::InitVoUtilsUnit(Exe());
    app::ForceTempFolder();
    form = new app::TMainFrm(nullptr);
    answer = std::make_unique<plat::TTimer>(nullptr);
    answer->SetInterval(15);
    answer->OnTimer = [this](plat::TObject*) {
      auto* box = dynamic_cast<app::TVoMsgBox*>(plat::Application()->ActiveForm());
      if (!box || !box->Modal() || box->ModalResult != plat::mrNone) return;
      const bool question = box->BtTwo->Visible();
      if (question) asked.emplace_back(box->lblMessage->Caption(), box->Caption());
      if (question && !answerYes) box->BtTwo->Click();
      else plat::SendKeyStroke(*box, plat::VK_RETURN);
    };
    answer->SetEnabled(true);
    form->Show();
    form->StartTimerExecute(nullptr);
    ASSERT_TRUE(form->ErrorsShown.empty()) << form->ErrorsShown.front();
  }
  void TearDown() override {
    answer.reset();
    delete form;
    plat::Application()->WaitIdle(500);
    plat::SetDialogDriver(std::move(previous));
    app::FreeDragCursors();
    app::FreeResources();
    app::DoneVoUtilsUnit();
    World::TearDown();
  }
  std::string Pdf(const std::string& Name, int Pages, const std::vector<int>& Annotated = {}) {
    testenv::WriteFile(root / Name, PdfBytes(Pages, Annotated));
    return (root / Name).string();
  }
  std::vector<app::TVoLiner*> Rows() {
    std::vector<app::TVoLiner*> out;
    for (app::TVoLiner* r : form->Support->Container()->Liners())
      if (!r->Cancelled) out.push_back(r);
    return out;
  }
  void Open(const std::vector<std::string>& Files) {
    std::string text;
    for (const auto& f : Files) text += f + "\r\n";
    plat::Application()->Guard([&] { form->Support->OpenFiles(text); });
    plat::Application()->WaitIdle(1000);
  }
  app::TVoThumbnail* Page(app::TVoLiner* R, int N) { return R->Strip()->Thumbnails()[N - 1]; }
  // A left click on page N of R (Shift as held).
  void Click(app::TVoLiner* R, int N, plat::TShiftState Shift = 0) {
    app::TVoThumbnail* t = Page(R, N);
    const plat::TPoint p = t->ClientToScreen({60, 60});
    plat::SendMouse(*t, plat::mdPress, plat::mbLeft, Shift, p);
    plat::SendMouse(*t, plat::mdRelease, plat::mbLeft, Shift, p);
    plat::Application()->WaitIdle(300);
  }
  // A click on the row's bar: the row becomes the active one.
  void ClickBar(app::TVoLiner* R) {
    const plat::TPoint p = R->ClientToScreen({R->Width() - 106, 12});
    plat::SendMouse(*R, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendMouse(*R, plat::mdRelease, plat::mbLeft, 0, p);
    plat::Application()->WaitIdle(300);
  }
  // Ctrl+Key (or the bare key for Esc and Delete) on the row's strip.
  void Key(app::TVoLiner* R, uint16_t K, plat::TShiftState Shift = plat::ssCtrl) {
    plat::Application()->Guard([&] { plat::SendKeyStroke(*R->Strip(), K, Shift); });
    plat::Application()->WaitIdle(500);
  }
  std::vector<app::TPDFMemoryStream*> Streams(app::TVoLiner* R) {
    std::vector<app::TPDFMemoryStream*> out;
    for (app::TVoThumbnail* t : R->Strip()->Thumbnails()) out.push_back(t->PDFStream);
    return out;
  }
  std::vector<bool> Selection(app::TVoLiner* R) {
    std::vector<bool> out;
    for (app::TVoThumbnail* t : R->Strip()->Thumbnails()) out.push_back(t->Selected);
    return out;
  }
};

}  // namespace wsfixture
