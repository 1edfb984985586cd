// "editorclicks ROW PAGE STEP...": one click at a time on the page editor's
// controls, each a pointer move onto a screen point followed by a press and
// a release there, so that the window finds the control under the point.
// The arrows close the editor and the workspace opens the next one; the
// steps go on in it. Each step prints one JSON line with what the click did.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "AppProbeEditor.h"
#include "AppProbePlace.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSupportUnit.h"
#include "app/editor/PDFViewFrmUnit.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

namespace appprobe {
namespace {

using namespace app;

// The pointer goes to a point of a control, then the left button is pressed
// and released there.
void PointAndClick(plat::TForm& F, plat::TControl& C, plat::TPoint Local) {
  const plat::TPoint p = C.ClientToScreen(Local);
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(F, plat::mdMove, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
  });
}

// The middle of a control.
void ClickMiddle(plat::TForm& F, plat::TControl& C) { PointAndClick(F, C, {C.Width() / 2, C.Height() / 2}); }

// A caption box of a window's pager: 0 close, 1 maximise or restore, 2
// minimise, counted from the right.
void ClickCaptionBox(plat::TForm& F, plat::TAdvToolBarPager& Pager, int Box) {
  PointAndClick(F, Pager, {Pager.Width() - 11 - 21 * Box, Pager.CaptionHeight / 2});
}

int CaptionBoxOf(const std::string& Name) {
  if (Name == "close") return 0;
  if (Name == "max" || Name == "restore") return 1;
  if (Name == "min") return 2;
  throw std::runtime_error("no caption box " + Name);
}

std::string Bool(bool B) { return B ? "true" : "false"; }

// The editor shown now, when it is modal.
TViewFrm* ShownEditor() {
  auto* f = dynamic_cast<TViewFrm*>(plat::Application()->ActiveForm());
  return f && f->Modal() && f->Visible() ? f : nullptr;
}

// A colour selector of the editor by a short name.
plat::TAdvColorSelector* ColorSelector(TViewFrm& F, const std::string& Name) {
  const std::pair<const char*, plat::TAdvColorSelector*> kNamed[] = {
      {"rectborder", F.AdvPnRectClrBorder}, {"rectfill", F.AdvPnRectClrFill},  {"sign", F.SignFont.Color},
      {"text", F.TextFont.Color},           {"note", F.AdvPnNoteClrColor},     {"stamptext", F.StampFont.Color},
      {"stampback", F.AdvPnStampClrBkgrnd}};
  for (const auto& [name, sel] : kNamed)
    if (Name == name && sel) return sel;
  throw std::runtime_error("editorclicks: no colour selector " + Name);
}

// Runs steps in F until one closes it (true) or none is left (false).
bool RunSteps(TAppSession& S, TViewFrm& F, std::deque<std::string>& Steps) {
  while (!Steps.empty()) {
    const std::string step = Steps.front();
    Steps.pop_front();
    auto arg = [&]() {
      if (Steps.empty()) throw std::runtime_error("editorclicks: " + step + " wants a value");
      std::string v = Steps.front();
      Steps.pop_front();
      return v;
    };
    std::string result;
    if (step == "close" || step == "next" || step == "prev") {
      const int before = F.PageNumber;
      if (step == "close") ClickCaptionBox(F, *F.ToolBarPager, 0);
      else ClickMiddle(F, step == "next" ? *F.ImgRight : *F.ImgLeft);
      S.App().WaitIdle(300);
      // The modal loop ends once this step has returned: a close that was
      // taken shows as the window's result.
      const bool closed = F.ModalResult != plat::mrNone || !F.Visible();
      std::cout << "{\"click\": " << JsonString(step) << ", \"page\": " << before << ", \"closed\": " << Bool(closed)
                << "}" << std::endl;
      if (!closed) continue;
      // Only an arrow opens another editor for the steps left.
      if (step == "close") Steps.clear();
      return true;
    } else if (step == "max" || step == "restore" || step == "min") {
      ClickCaptionBox(F, *F.ToolBarPager, CaptionBoxOf(step));
      Settle(S, F);
      result = "\"state\": \"" + std::string(StateName(F.WindowState())) + "\"";
      // A minimised window is brought back as the task bar would.
      if (F.WindowState() == plat::wsMinimized) {
        F.RestoreFromMinimized();
        Settle(S, F);
      }
    } else if (step == "panel") {
      int32_t x = 0, y = 0;
      const int32_t at = PanelTab(F, arg(), x, y);
      plat::TAdvNavBar& bar = *F.AdvNavBar;
      PointAndClick(F, bar, {x, y});
      S.App().WaitIdle(200);
      result = "\"shown\": " + Bool(bar.ActivePanelIndex() == at);
    } else if (step == "place") {
      const int32_t before = F.Image->LayersCount();
      ClickMiddle(F, *F.PlaceButtons[F.AdvNavBar->ActivePanelIndex()]);
      S.App().WaitIdle(200);
      result = "\"placed\": " + Bool(F.Image->LayersCount() == before + 1);
    } else if (step == "savefav") {
      // NAME is typed into the name prompt (any overwrite question is
      // answered as the script answers questions).
      const size_t before = FavouriteItems.size();
      NextPromptText() = arg();
      ClickMiddle(F, *F.SaveButtons[F.AdvNavBar->ActivePanelIndex()]);
      S.App().WaitIdle(200);
      NextPromptText().reset();
      result = "\"saved\": " + Bool(FavouriteItems.size() == before + 1);
    } else if (step == "fav") {
      // fav I: the place picture of the I-th favourite of the list shown,
      // scrolled into view with the wheel first.
      const int i = std::atoi(arg().c_str());
      const auto& views = F.ItemViews();
      if (i < 1 || i > static_cast<int>(views.size())) throw std::runtime_error("editorclicks: no favourite " + step);
      TDataObjectView& view = *views[static_cast<size_t>(i - 1)];
      ScrollIntoListView(F, F.AdvNavBar->ActivePanelIndex(), view);
      const int32_t before = F.Image->LayersCount();
      ClickMiddle(F, *view.PlacePicture);
      S.App().WaitIdle(200);
      result = "\"placed\": " + Bool(F.Image->LayersCount() == before + 1);
    } else if (step == "colors") {
      // colors SELECTOR OUT.png ITEM: a click on a colour selector of the
      // panel shown opens its list, which is grabbed as OUT.png; then a
      // click on item ITEM (1-based) of the list.
      const std::string which = arg(), out = arg();
      const int item = std::atoi(arg().c_str());
      plat::TAdvColorSelector* sel = ColorSelector(F, which);
      ClickMiddle(F, *sel);
      S.App().WaitIdle(200);
      plat::TPopupMenu& list = *sel->DropDown();
      plat::TBitmap shot;
      if (!list.GrabShown(shot)) throw std::runtime_error("editorclicks: the colour list did not open");
      std::string png;
      if (!plat::gdipcodec::EncodePNG(shot, false, 96, 96, png)) throw std::runtime_error("cannot encode " + out);
      std::ofstream(out, std::ios::binary) << png;
      if (item < 1 || item > list.Items()->Count()) throw std::runtime_error("editorclicks: no colour item");
      const std::string caption = list.Items()->Items(item - 1)->Caption;
      int samples = 0;
      for (int32_t i = 0; i < list.Items()->Count(); ++i) samples += list.Items()->Items(i)->Bitmap != nullptr;
      plat::ClickShownItem(list, list.Items()->Items(item - 1));
      S.App().WaitIdle(200);
      const plat::TColor c = sel->SelectedColor();
      char code[16];
      std::snprintf(code, sizeof code, "#%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
                    static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
      result = "\"items\": " + std::to_string(list.Items()->Count()) + ", \"samples\": " + std::to_string(samples) +
               ", \"chose\": " + JsonString(caption) + ", \"selected\": " + JsonString(code) +
               ", \"closed\": " + Bool(!list.Showing());
    } else {
      throw std::runtime_error("editorclicks: unknown step " + step);
    }
    std::cout << "{\"click\": " << JsonString(step) << ", " << result << "}" << std::endl;
  }
  return false;
}

// Opens the editor on a page and runs the steps in it and in the editors the
// arrows open after it; the last editor is closed without applying.
void EditorClicks(TAppSession& S, TVoThumbnail* Thumb, std::deque<std::string> Steps) {
  std::string error;
  bool done = false;
  TViewFrm* last = nullptr;
  plat::TTimer timer(nullptr);
  timer.SetInterval(50);
  // Closes an editor without applying.
  auto discard = [&](TViewFrm& Frm) {
    Frm.AskSaveChanges = [](const std::string&) { return static_cast<int32_t>(IDNO); };
    uint16_t key = plat::VK_ESCAPE;
    S.App().Guard([&] { Frm.HitKey(&Frm, key, 0); });
  };
  timer.OnTimer = [&](plat::TObject*) {
    TViewFrm* frm = ShownEditor();
    if (!frm || frm == last) return;
    last = frm;
    // An editor that opens after the steps ran out goes again; it is named,
    // since no step asked for it.
    if (done) {
      std::cout << "{\"lateEditor\": " << frm->PageNumber << "}" << std::endl;
      return discard(*frm);
    }
    Settle(S, *frm);
    std::cout << "{\"editor\": " << frm->PageNumber << ", \"state\": \"" << StateName(frm->WindowState()) << "\"}"
              << std::endl;
    bool closed = false;
    try {
      closed = RunSteps(S, *frm, Steps);
    } catch (const std::exception& e) {
      error = e.what();
      Steps.clear();
    }
    if (Steps.empty()) done = true;
    if (!closed) discard(*frm);
  };
  timer.SetEnabled(true);
  bool dflt = false;
  S.App().Guard([&] { S.MainForm().Support->HandleMouseAction(4, 0, Thumb, dflt); });
  // The arrows' editors open from the message queue.
  const auto t0 = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) S.App().Wait(50);
  // An editor that an arrow of the last step asked for is closed too.
  S.App().WaitIdle(500);
  timer.SetEnabled(false);
  S.App().WaitIdle(500);
  if (!error.empty()) throw std::runtime_error(error);
  if (!done) throw std::runtime_error("editorclicks: no editor to take the steps");
}

}  // namespace

bool RunClickCommand(TAppSession& S, const std::vector<std::string>& W) {
  const std::string& cmd = W.at(0);
  if (cmd == "editorclicks") {
    if (W.size() < 4) throw std::runtime_error("editorclicks ROW PAGE STEP...");
    TVoThumbnail* thumb = PageOf(S, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    EditorClicks(S, thumb, std::deque<std::string>(W.begin() + 3, W.end()));
  } else if (cmd == "mainclick") {
    // mainclick close|max|restore|min: a caption box of the main window.
    if (W.size() < 2) throw std::runtime_error("mainclick close|max|restore|min");
    TMainFrm& form = S.MainForm();
    ClickCaptionBox(form, *form.ToolBarPager, CaptionBoxOf(W[1]));
    Settle(S, form);
    std::cout << "{\"main\": " << JsonString(W[1]) << ", \"state\": \"" << StateName(form.WindowState())
              << "\", \"shown\": " << Bool(form.Visible()) << "}" << std::endl;
    // A minimised window is brought back as the task bar would: in the
    // state it had before.
    if (form.WindowState() == plat::wsMinimized) {
      form.RestoreFromMinimized();
      Settle(S, form);
      std::cout << "{\"back\": \"" << StateName(form.WindowState()) << "\"}" << std::endl;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace appprobe
