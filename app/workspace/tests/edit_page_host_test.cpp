// The main window as the page editor's host: hatching from the annotations
// menu item, "Rendering..." in the progress panel while the page picture is
// made, the panel taken down afterwards, and the remembered window state.
#include "../../foundation/tests/units/TestEnv.h"
#include "VoMainFrmEditPage.h"
#include "VoMainFrmUnit.h"
#include "VoUtilsServices.h"

using namespace app;
using namespace plat;

namespace {

struct EditorHost : testenv::World {
  TMainFrm* form = nullptr;
  void TearDown() override {
    delete form;
    DoneVoUtilsUnit();
    World::TearDown();
  }
};

TEST_F(EditorHost, TheMainWindowShowsTheRenderAndTakesItsPanelDownAfter) {
  // The tools panel needs its pictures.
  std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
  InitVoUtilsUnit(Exe());
  form = new TMainFrm(nullptr);
  // The start timer is not what this test drives: left running, it fires
  // inside OnRenderStart's message pump on a slow machine and writes its own
  // caption over the one checked here.
  form->StartTimer->SetEnabled(false);
  for (bool checked : {false, true}) {
    form->MenuItemAnno->Checked = checked;
    EXPECT_EQ(MainWindowHost(*form).Hatch, checked);
  }
  const TEditPageHost host = MainWindowHost(*form);
  EXPECT_EQ(host.Owner, form);
  EXPECT_EQ(host.StateMemory, &EditorStateMemory);

  // The double click made the main window busy: the panel shows.
  form->ShowBusy(form, true);
  form->ShowCancel();
  TViewFrm editor(nullptr);
  host.OnRenderStart(editor);
  EXPECT_EQ(form->LblInfo->Caption(), "Rendering...");
  EXPECT_FALSE(form->CancelPartsShown());
  host.OnRenderEnd(editor);
  EXPECT_EQ(form->LblInfo->Caption(), "");
  EXPECT_FALSE(form->PnProc->Visible());
  EXPECT_TRUE(form->CancelPartsShown());
}

}  // namespace
