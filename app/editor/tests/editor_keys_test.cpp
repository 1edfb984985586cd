// The page editor's keys, typed through the window as the keyboard gives
// them: a key typed into a field of the panels, or on the layer menu, stays
// there; the window's keys (Escape, the arrows, Delete) act from the page
// view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/editor/tests/EditorPageFixture.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"
#include "platform/PlatInput.h"

using namespace app;

namespace {

struct EditorKeys : test::EditorPageFixture {
  int asked = 0;

  void SetUp() override {
    LoadBlankPage("editor_keys");
    if (HasFatalFailure()) return;
    // Page 2 of 3: both arrows would turn the page.
    MakeEditor("a.pdf", 3, 2);
    frm->AskSaveChanges = [this](const std::string&) {
      ++asked;
      return IDCANCEL;
    };
    frm->SetBounds(50, 50, 1000, 760);
    frm->Show();
    frm->FitPage();
    plat::Application()->WaitIdle();
    // A placed object, selected.
    auto rect = std::make_unique<TDataProperties>(dkRect);
    rect->AsRect()->PenWidth = 100;
    ASSERT_TRUE(frm->Layers->PlaceDataObject(std::move(rect)));
    ASSERT_TRUE(frm->Layers->LayerSelected);
  }
  void Type(uint16_t Key) {
    plat::Application()->Guard([&] { plat::SendWindowKey(*frm, Key); });
    plat::Application()->WaitIdle();
  }
  // The window as it was: its object, the selection, open on its page.
  void ExpectUntouched(const std::string& Where) {
    EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1) << Where;
    EXPECT_TRUE(frm->Layers->LayerSelected) << Where;
    EXPECT_TRUE(frm->Visible()) << Where;
    EXPECT_EQ(frm->NavigationResult, nrNone) << Where;
    EXPECT_EQ(asked, 0) << Where;
  }
};

bool Inside(plat::TControl* C, plat::TControl* Panel) {
  for (plat::TControl* p = C; p; p = p->Parent())
    if (p == Panel) return true;
  return false;
}

// Every field of a panel: edits, memos, combo boxes (and their typed
// fields), check boxes and selectors.
std::vector<plat::TWinControl*> FieldsOf(plat::TComponent& Owner, plat::TControl* Panel) {
  std::vector<plat::TWinControl*> out;
  for (int32_t i = 0; i < Owner.ComponentCount(); ++i) {
    plat::TComponent* c = Owner.Components(i);
    auto* w = dynamic_cast<plat::TWinControl*>(c);
    if (w && Inside(w, Panel) && w->Showing() && w->Enabled() &&
        (dynamic_cast<plat::TEdit*>(w) || dynamic_cast<plat::TMemo*>(w) ||
         dynamic_cast<plat::TAdvOfficeComboBox*>(w) || dynamic_cast<plat::TAdvOfficeCheckBox*>(w) ||
         dynamic_cast<plat::TAdvCustomSelector*>(w)))
      out.push_back(w);
    const auto inner = FieldsOf(*c, Panel);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

TEST_F(EditorKeys, KeysTypedIntoTheFieldsOfThePanelsStayThere) {
  // The fault as it was met: "ab" in the note's content, Home, Delete.
  frm->AdvNavBar->SetActivePanelIndex(pnNote);
  plat::Application()->Guard([&] { plat::SendKeyText(*frm->AdvPnNoteMMContent, "ab"); });
  Type(plat::VK_HOME);
  Type(plat::VK_DELETE);
  EXPECT_EQ(frm->AdvPnNoteMMContent->Text(), "b");
  ExpectUntouched("note content");

  int fields = 0;
  for (int32_t panel = pnMark; panel <= pnStamp; ++panel) {
    frm->AdvNavBar->SetActivePanelIndex(panel);
    plat::Application()->WaitIdle();
    for (plat::TWinControl* f : FieldsOf(*frm, frm->Panels[panel])) {
      const std::string where = f->Name() + " (" + f->ClassName() + ") of panel " + std::to_string(panel);
      f->SetFocus();
      ASSERT_EQ(frm->Widget()->focusWidget(), f->Widget()) << where;
      for (uint16_t key : {plat::VK_DELETE, plat::VK_ESCAPE, plat::VK_LEFT, plat::VK_RIGHT}) {
        Type(key);
        ExpectUntouched(where + " key " + std::to_string(key));
      }
      ++fields;
    }
  }
  EXPECT_GE(fields, 25);  // every kind of field of the six panels was tried
}

TEST_F(EditorKeys, ThePageViewsKeysActOnTheWindow) {
  frm->Image->SetFocus();
  ASSERT_EQ(frm->Widget()->focusWidget(), frm->Image->Widget());
  Type(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);  // "Save changes ?", answered Cancel
  EXPECT_TRUE(frm->Visible());
  Type(plat::VK_DELETE);
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 0);
  Type(plat::VK_RIGHT);
  EXPECT_EQ(frm->NavigationResult, nrNext);
  EXPECT_FALSE(frm->Visible());
}

TEST_F(EditorKeys, EscapeOnTheLayerMenuClosesTheMenuAlone) {
  frm->Image->SetFocus();
  plat::TLayer& l = frm->Image->Layers(1);
  const plat::TPoint at = frm->Image->ClientToScreen(
      {frm->Image->XBmp2Scr(l.PosX + l.Width() / 2), frm->Image->YBmp2Scr(l.PosY + l.Height() / 2)});
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(*frm, plat::mdPress, plat::mbRight, 0, at);
    plat::SendWindowMouse(*frm, plat::mdRelease, plat::mbRight, 0, at);
  });
  plat::Application()->WaitIdle();
  ASSERT_TRUE(frm->PopupMenuLayer->Showing());
  Type(plat::VK_ESCAPE);
  EXPECT_FALSE(frm->PopupMenuLayer->Showing());
  ExpectUntouched("layer menu");
  // The menu's Delete and arrows stay with it too.
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(*frm, plat::mdPress, plat::mbRight, 0, at);
    plat::SendWindowMouse(*frm, plat::mdRelease, plat::mbRight, 0, at);
  });
  plat::Application()->WaitIdle();
  ASSERT_TRUE(frm->PopupMenuLayer->Showing());
  for (uint16_t key : {plat::VK_DELETE, plat::VK_LEFT, plat::VK_RIGHT}) Type(key);
  ExpectUntouched("layer menu, Delete and arrows");
  Type(plat::VK_ESCAPE);
  // The window's keys work again once the menu is closed.
  Type(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);
}

}  // namespace
