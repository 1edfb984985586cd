// The page editor's commands of "appprobe run". Coordinates are pixels of the
// 300-dpi page picture. The editor is modal, so the commands between "edit"
// and "apply"/"discard" are kept and run from a timer once it shows.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <QScrollBar>

#include "AppProbeEditor.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "app/editor/PDFViewFrmUnit.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "platform/PlatForms.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"
#include "platform/PlatText.h"

namespace appprobe {
namespace {

using namespace app;

struct TBatch {
  bool Open = false;
  int Row = 0, Page = 0;
  std::vector<std::vector<std::string>> Lines;
};
TBatch batch;

// "#RRGGBB" as a colour value (red in the lowest byte).
plat::TColor ColorOf(const std::string& Text) {
  if (Text.size() != 7 || Text[0] != '#') throw std::runtime_error("colour wants #RRGGBB: " + Text);
  const unsigned long v = std::strtoul(Text.c_str() + 1, nullptr, 16);
  return plat::RGBColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Picks the item whose text is Value, as the user does.
void Choose(plat::TAdvOfficeComboBox* Box, const std::string& Value) {
  for (size_t i = 0; i < Box->Items.size(); ++i)
    if (Box->Items[i] == Value) {
      Box->Choose(static_cast<int32_t>(i));
      return;
    }
  throw std::runtime_error("no item " + Value);
}

// Script text with "\n" for a line break.
std::string Multiline(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size() && Text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// Types Text (script text, UTF-8) into a field as the user does: a click
// into it, Ctrl+A over what it holds, then the keys.
void Type(plat::TWinControl& Field, const std::string& Text) {
  Field.SetFocus();
  plat::SendKeyStroke(Field, 'A', plat::ssCtrl);
  plat::SendKeyText(Field, Text);
  if (Text.empty()) plat::SendKeyStroke(Field, plat::VK_DELETE);
}

// Picks the item whose text is Value, or types Value into the box's field
// when it is no item and the box takes typing, as the user does.
void ChooseOrType(plat::TAdvOfficeComboBox* Box, const std::string& Value) {
  for (const std::string& item : Box->Items)
    if (item == Value) return Choose(Box, Value);
  if (!Box->EditField()) throw std::runtime_error("no item " + Value);
  Type(*Box->EditField(), Value);
}

// KEY=VALUE options after the fixed words.
std::string Option(const std::vector<std::string>& W, size_t From, const std::string& Key) {
  for (size_t i = From; i < W.size(); ++i)
    if (W[i].rfind(Key + "=", 0) == 0) return W[i].substr(Key.size() + 1);
  return "";
}

void SetFont(TPanelFont& F, const std::vector<std::string>& W, size_t From) {
  if (std::string v = Option(W, From, "font"); !v.empty()) Choose(F.Name, v);
  if (std::string v = Option(W, From, "size"); !v.empty()) ChooseOrType(F.Size, v);
  if (std::string v = Option(W, From, "color"); !v.empty()) F.Color->SetSelectedColor(ColorOf(v));
}

// Clicks the panel's Place button through the window and moves the new
// layer to X, Y. A Place the editor refuses with a message (listed with the
// errors shown) places nothing and the script goes on; false then.
bool Place(TViewFrm& F, int32_t Panel, const std::vector<std::string>& W) {
  if (W.size() < 3) throw std::runtime_error(W[0] + " X Y ...");
  const int32_t before = F.Image->LayersCount();
  F.AdvNavBar->SetActivePanelIndex(Panel);
  plat::Application()->ProcessMessages();
  TKRVBCButtonV2& button = *F.PlaceButtons[Panel];
  const plat::TPoint p = button.ClientToScreen({button.Width() / 2, button.Height() / 2});
  int refused = 0;
  plat::TExceptionEvent shown = plat::Application()->OnException;
  plat::Application()->OnException = [&](plat::TObject* S, const std::exception& E) {
    ++refused;
    if (shown) shown(S, E);
  };
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
  });
  plat::Application()->OnException = shown;
  if (F.Image->LayersCount() == before && refused > 0) return false;
  if (F.Image->LayersCount() != before + 1) throw std::runtime_error(W[0] + ": no layer placed");
  F.Layers->MoveLayer(before, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
  return true;
}

// The All panel shown, its tab clicked through the window when another
// panel shows.
void ShowAllList(TViewFrm& F) {
  plat::TAdvNavBar& bar = *F.AdvNavBar;
  if (bar.ActivePanelIndex() == pnAll) return;
  int32_t x = 0, y = 0;
  PanelTab(F, "all", x, y);
  const plat::TPoint p = bar.ClientToScreen({x, y});
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
  });
  plat::Application()->ProcessMessages();
  if (bar.ActivePanelIndex() != pnAll) throw std::runtime_error("the All tab did not take the click");
}

void RunLine(TViewFrm& F, const std::vector<std::string>& W,
             const std::function<void(const std::string&)>& ChooseFile) {
  const std::string& cmd = W[0];
  if (cmd == "rect") {
    if (W.size() < 5) throw std::runtime_error("rect X Y W H");
    if (std::string v = Option(W, 5, "pen"); !v.empty())
      F.AdvPnRectCBWidth->SelectTag(static_cast<int32_t>(std::atof(v.c_str()) * 100 + 0.5));
    if (std::string v = Option(W, 5, "color"); !v.empty()) F.AdvPnRectClrBorder->SetSelectedColor(ColorOf(v));
    const std::string fill = Option(W, 5, "fill");
    F.AdvPnRectClrFill->SetFillColor(fill.empty() ? clNone : ColorOf(fill));
    if (std::string v = Option(W, 5, "transparency"); !v.empty()) Choose(F.AdvPnRectCBAlpha, v);
    if (!Place(F, pnRect, W)) return;
    // The rectangle takes its size as a resize with the grips gives it.
    plat::TLayer& L = F.Image->Layers(F.Image->LayersCount() - 1);
    L.SetSize(std::atoi(W[3].c_str()), std::atoi(W[4].c_str()));
    F.Layers->ImageLayerNotify(F.Image->LayersCount() - 1, plat::leResized);
    F.Layers->MoveLayer(F.Image->LayersCount() - 1, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
  } else if (cmd == "text") {
    if (W.size() < 4) throw std::runtime_error("text X Y TEXT");
    SetFont(F.TextFont, W, 4);
    Type(*F.AdvPnTextMMContent, Multiline(W[3]));
    Place(F, pnText, W);
  } else if (cmd == "mark" || cmd == "sign") {
    if (W.size() < 4) throw std::runtime_error(cmd + " X Y PICTURE");
    const bool sign = cmd == "sign";
    if (std::string v = Option(W, 4, "ratio"); !v.empty())
      ChooseOrType(sign ? F.AdvPnSignCBRatio : F.AdvPnMarkCBRatio, v);
    if (!sign) {
      if (std::string v = Option(W, 4, "transparency"); !v.empty()) Choose(F.AdvPnMarkCBAlpha, v);
    }
    F.AdvNavBar->SetActivePanelIndex(sign ? pnSign : pnMark);
    ChooseFile(W[3]);
    (sign ? F.AdvPnSignBtnBrowse : F.AdvPnMarkBtnBrowse)->Click();
    if (sign) {
      SetFont(F.SignFont, W, 4);
      Type(*F.AdvPnSignMMContent, Multiline(Option(W, 4, "text")));
    }
    Place(F, sign ? pnSign : pnMark, W);
  } else if (cmd == "note") {
    if (W.size() < 4) throw std::runtime_error("note X Y TEXT");
    Type(*F.AdvPnNoteEdTitle, Option(W, 4, "title"));
    Type(*F.AdvPnNoteMMContent, Multiline(W[3]));
    Place(F, pnNote, W);
  } else if (cmd == "stamp") {
    if (W.size() < 4) throw std::runtime_error("stamp X Y TITLE");
    SetFont(F.StampFont, W, 4);
    Type(*F.AdvPnStampEdTitle, W[3]);
    if (std::string v = Option(W, 4, "content"); !v.empty()) Type(*F.AdvPnStampMmContent, Multiline(v));
    if (std::string v = Option(W, 4, "color"); !v.empty()) F.StampFont.Color->SetSelectedColor(ColorOf(v));
    Place(F, pnStamp, W);
  } else if (cmd == "savefav") {
    // savefav PANEL NAME: the panel's Save button clicked through the
    // window, NAME typed into the name prompt with key events (an overwrite
    // question answered as the script answers questions).
    if (W.size() < 3) throw std::runtime_error("savefav PANEL NAME");
    int32_t x = 0, y = 0;
    const int32_t panel = PanelTab(F, W[1], x, y);
    F.AdvNavBar->SetActivePanelIndex(panel);
    plat::Application()->ProcessMessages();
    const size_t before = FavouriteItems.size();
    NextPromptText() = W[2];
    TKRVBCButtonV2& button = *F.SaveButtons[panel];
    const plat::TPoint p = button.ClientToScreen({button.Width() / 2, button.Height() / 2});
    plat::Application()->Guard([&] {
      plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
      plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
    });
    plat::Application()->ProcessMessages();
    const bool asked = !NextPromptText();
    NextPromptText().reset();
    if (!asked) throw std::runtime_error("savefav: no name was asked");
    if (FavouriteItems.size() != before + 1) throw std::runtime_error("savefav: no favourite was saved");
  } else if (cmd == "favs") {
    // favs: prints the favourites the All list holds, top to bottom, as
    // their names show them (those below its view too).
    ShowAllList(F);
    std::string names;
    for (TDataObjectView* v : F.ItemViews())
      names += (names.empty() ? "" : ", ") + JsonString(plat::Utf16ToUtf8(v->CaptionLabel->WideCaption()));
    std::cout << "{\"favourites\": [" << names << "]}" << std::endl;
  } else if (cmd == "favwheel") {
    // favwheel NOTCHES: the wheel turned over the middle of the All list
    // (positive notches toward its top); prints how far the list is
    // scrolled and the names it shows whole, top to bottom.
    if (W.size() < 2) throw std::runtime_error("favwheel NOTCHES");
    ShowAllList(F);
    plat::TScrollBox& box = *F.ObjectLists[pnAll];
    TurnListWheel(F, box, std::atoi(W[1].c_str()));
    std::string names;
    for (TDataObjectView* v : F.ItemViews())
      if (WhollyInView(box, *v))
        names += (names.empty() ? "" : ", ") + JsonString(plat::Utf16ToUtf8(v->CaptionLabel->WideCaption()));
    std::cout << "{\"scrolled\": " << box.VertScrollBar.Position() << ", \"bar\": "
              << (box.VertBarWidget() && box.VertBarWidget()->isVisible() ? "true" : "false") << ", \"shown\": ["
              << names << "]}" << std::endl;
  } else if (cmd == "fav") {
    // fav NAME X Y: the favourite whose name the All list shows as NAME
    // scrolled into view with the wheel over the list, its place picture
    // clicked through the window; the new layer moved to X, Y.
    if (W.size() < 4) throw std::runtime_error("fav NAME X Y");
    ShowAllList(F);
    TDataObjectView* view = nullptr;
    for (TDataObjectView* v : F.ItemViews())
      if (plat::Utf16ToUtf8(v->CaptionLabel->WideCaption()) == W[1]) view = v;
    if (!view) throw std::runtime_error("fav: no favourite " + W[1]);
    ScrollIntoListView(F, pnAll, *view);
    const int32_t before = F.Image->LayersCount();
    plat::TPngView& pic = *view->PlacePicture;
    const plat::TPoint p = pic.ClientToScreen({pic.Width() / 2, pic.Height() / 2});
    plat::Application()->Guard([&] {
      plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
      plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
    });
    plat::Application()->ProcessMessages();
    if (F.Image->LayersCount() != before + 1) throw std::runtime_error("fav: no layer placed");
    F.Layers->MoveLayer(before, std::atoi(W[2].c_str()), std::atoi(W[3].c_str()));
  } else if (cmd == "replicate") {
    if (W.size() < 2) throw std::runtime_error("replicate RANGE");
    if (F.Layers->SelectedLayer < 1) throw std::runtime_error("replicate: no layer selected");
    // A right click on the selected object opens its menu; "Duplicate item"
    // asks for the range, which the prompt takes as typed.
    const plat::TLayer& l = F.Image->Layers(F.Layers->SelectedLayer);
    const plat::TPoint at = F.Image->ClientToScreen(
        {F.Image->XBmp2Scr(l.PosX + l.Width() / 2), F.Image->YBmp2Scr(l.PosY + l.Height() / 2)});
    plat::Application()->Guard([&] {
      plat::SendWindowMouse(F, plat::mdPress, plat::mbRight, 0, at);
      plat::SendWindowMouse(F, plat::mdRelease, plat::mbRight, 0, at);
    });
    plat::Application()->WaitIdle(200);
    if (!F.PopupMenuLayer->Showing()) throw std::runtime_error("replicate: the object's menu did not open");
    NextPromptText() = W[1];
    plat::Application()->Guard([&] { plat::ClickShownItem(*F.PopupMenuLayer, F.MenuRepLayer); });
    const bool asked = !NextPromptText();
    NextPromptText().reset();
    if (!asked) throw std::runtime_error("replicate: no page range was asked");
  } else if (cmd == "panel") {
    // Clicks the tab of the named panel in the panel bar.
    int32_t x = 0, y = 0;
    const int32_t at = PanelTab(F, W.size() > 1 ? W[1] : "", x, y);
    plat::TAdvNavBar& bar = *F.AdvNavBar;
    const plat::TPoint p = bar.ClientToScreen({x, y});
    plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, p);
    plat::Application()->ProcessMessages();
    if (bar.ActivePanelIndex() != at) throw std::runtime_error("panel: the tab did not take the click");
  } else if (cmd == "shot") {
    if (W.size() < 2) throw std::runtime_error("shot OUT.png");
    plat::Application()->ProcessMessages();
    if (!GrabLastWindow(W[1])) throw std::runtime_error("shot: cannot write " + W[1]);
  } else {
    throw std::runtime_error("not an editor command: " + cmd);
  }
}

// Double-clicks the page and, once the editor shows, runs Lines in it and
// closes it with Escape answered by Answer (IDYES or IDNO). Raises what a
// line raised; the editor is then closed without applying.
void RunInEditor(TAppSession& S, int Row, int Page, const std::vector<std::vector<std::string>>& Lines,
                 int32_t Answer, const std::function<void(const std::string&)>& ChooseFile) {
  InEditor(S, PageOf(S, Row, Page), "edit", [&](TViewFrm& Frm) {
    for (const auto& line : Lines) {
      RunLine(Frm, line, ChooseFile);
      plat::Application()->ProcessMessages();
    }
    return Answer;
  });
}

}  // namespace

void InEditor(TAppSession& S, app::TVoThumbnail* Thumb, const char* Command,
              const std::function<int32_t(app::TViewFrm&)>& Steps) {
  std::string error;
  bool shown = false;
  plat::TTimer timer(nullptr);
  timer.SetInterval(50);
  timer.OnTimer = [&](plat::TObject*) {
    auto* frm = dynamic_cast<TViewFrm*>(plat::Application()->ActiveForm());
    if (!frm || !frm->Modal()) return;
    timer.SetEnabled(false);
    shown = true;
    int32_t answer = IDNO;
    try {
      answer = Steps(*frm);
    } catch (const std::exception& e) {
      error = e.what();
      answer = IDNO;
    }
    frm->AskSaveChanges = [answer](const std::string&) { return answer; };
    uint16_t key = plat::VK_ESCAPE;
    try {
      frm->HitKey(frm, key, 0);
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
      frm->AskSaveChanges = [](const std::string&) { return static_cast<int32_t>(IDNO); };
      key = plat::VK_ESCAPE;
      frm->HitKey(frm, key, 0);
    }
  };
  timer.SetEnabled(true);
  // A double click on the page through the window, as the user opens it.
  const plat::TPoint p = PageInReach(S, Thumb);
  S.App().Guard([&] { plat::SendWindowMouse(S.MainForm(), plat::mdDoubleClick, plat::mbLeft, 0, p); });
  timer.SetEnabled(false);
  S.App().WaitIdle(1000);
  if (!shown) throw std::runtime_error(std::string(Command) + ": the editor did not open");
  if (!error.empty()) throw std::runtime_error(error);
}

app::TVoThumbnail* PageOf(TAppSession& S, int Row, int Page) {
  std::vector<app::TVoLiner*> rows;
  for (app::TVoLiner* r : S.MainForm().Support->Container()->Liners())
    if (!r->Cancelled) rows.push_back(r);
  if (Row < 1 || Row > static_cast<int>(rows.size())) throw std::runtime_error("no such row");
  auto pages = rows[Row - 1]->Strip()->Thumbnails();
  if (Page < 1 || Page > static_cast<int>(pages.size())) throw std::runtime_error("no such page");
  return pages[Page - 1];
}

bool RunEditorCommand(TAppSession& Session, const std::vector<std::string>& Words,
                      const std::function<void(const std::string& File)>& ChooseFile) {
  static const char* const kObjects[] = {"rect", "text", "mark", "sign", "note", "stamp", "replicate", "shot", "panel",
                                         "savefav", "fav", "favs", "favwheel"};
  const std::string& cmd = Words.at(0);
  if (cmd == "edit") {
    if (Words.size() < 3) throw std::runtime_error("edit ROW PAGE");
    batch = {true, std::atoi(Words[1].c_str()), std::atoi(Words[2].c_str()), {}};
    PageOf(Session, batch.Row, batch.Page);
    return true;
  }
  if (!batch.Open) return false;
  for (const char* c : kObjects)
    if (cmd == c) {
      batch.Lines.push_back(Words);
      return true;
    }
  if (cmd != "apply" && cmd != "discard") return false;
  TBatch run = std::move(batch);
  batch = {};
  RunInEditor(Session, run.Row, run.Page, run.Lines, cmd == "apply" ? IDYES : IDNO, ChooseFile);
  return true;
}

bool ShotEditor(TAppSession& Session, int Row, int Page, const std::string& Out) {
  try {
    RunInEditor(Session, Row, Page, {{"shot", Out}}, IDNO, [](const std::string&) {});
  } catch (const std::exception& e) {
    std::cerr << "shot: " << e.what() << "\n";
    return false;
  }
  return true;
}

bool WhollyInView(plat::TScrollBox& List, plat::TControl& Item) {
  const int32_t top = List.ClientToScreen({0, 0}).Y, at = Item.ClientToScreen({0, 0}).Y;
  return at >= top && at + Item.Height() <= top + List.ClientHeight();
}

void TurnListWheel(plat::TForm& F, plat::TScrollBox& List, int32_t Notches) {
  // The middle of the list, left of its scroll bar.
  const plat::TPoint p =
      List.ClientToScreen({(List.ClientWidth() - plat::TScrollBox::kVertBarWidth) / 2, List.ClientHeight() / 2});
  plat::Application()->Guard([&] { plat::SendWindowWheel(F, p, Notches * 120); });
  plat::Application()->ProcessMessages();
}

void ScrollIntoListView(app::TViewFrm& F, int32_t Panel, plat::TControl& Item) {
  plat::TScrollBox& list = *F.ObjectLists[Panel];
  // Each turn moves the list; one that does not, or more turns than the
  // list has items, means the item cannot be brought into view.
  const int32_t most = 2 + list.VertScrollBar.Range() / 32;
  for (int32_t turns = 0; !WhollyInView(list, Item); ++turns) {
    const int32_t before = list.VertScrollBar.Position();
    const bool below = Item.ClientToScreen({0, 0}).Y > list.ClientToScreen({0, 0}).Y;
    TurnListWheel(F, list, below ? -1 : 1);
    if (list.VertScrollBar.Position() == before || turns > most)
      throw std::runtime_error("the favourites list does not scroll to the item");
  }
}

int32_t PanelTab(app::TViewFrm& F, const std::string& Name, int32_t& X, int32_t& Y) {
  static const char* const kPanels[] = {"all", "mark", "sign", "rect", "text", "note", "stamp"};
  for (int32_t i = 0; i < 7; ++i)
    if (Name == kPanels[i]) {
      const plat::TAdvNavBar& bar = *F.AdvNavBar;
      X = bar.Width() / 2;
      Y = bar.Height() - bar.TabHeight * (bar.PanelCount() - i) + bar.TabHeight / 2;
      return i;
    }
  throw std::runtime_error("panel all|mark|sign|rect|text|note|stamp");
}

}  // namespace appprobe
