// appprobe run SCRIPT [--partner PID] [--page-budget BYTES]: runs one command
// per line against the started application and prints the workspace state
// as one JSON line at each dump and at the end. "#" at the start of a word
// starts a comment; arguments may be quoted.
// ROW and PAGE are 1-based, rows counted top to bottom.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "AppProbe.h"
#include "AppProbeEditor.h"
#include "AppProbePlace.h"
#include "VoMsgBoxUnit.h"
#include "VoPartnerUnit.h"
#include "VoSaveUnit.h"
#include "VoSupportUnit.h"
#include "VoToolsUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatTimers.h"
#include "platform/PlatText.h"
#include "platform/PlatInput.h"

namespace appprobe {
namespace {

using namespace app;

// Answers the next file dialog with the files the script gave (none:
// cancelled), or shows the real dialog and types Typed into its name box.
// Shown counts the dialogs shown.
class TScriptDialogs : public plat::TDialogDriver {
 public:
  std::vector<std::string> Next;
  std::optional<std::string> Typed;
  std::unique_ptr<plat::TDialogDriver> Real;
  int Shown = 0;
  plat::TFileDialogAnswer RunFileDialog(const plat::TFileDialogRequest& Request) override {
    ++Shown;
    if (Typed && Real) {
      // Typed key by key once the dialog shows, then its Open pressed; a
      // dialog that stays (its Open refused) is cancelled a while later.
      const std::string text = *Typed;
      Typed.reset();
      int ticks = 0;
      plat::TTimer typing(nullptr);
      typing.SetInterval(100);
      typing.OnTimer = [&](plat::TObject*) {
        std::string png;
        if (ticks == 0 ? plat::TypeIntoModalFileDialog(text) : ++ticks > 20 && plat::GrabAndCloseModalDialog(png))
          ++ticks;
      };
      typing.SetEnabled(true);
      return Real->RunFileDialog(Request);
    }
    plat::TFileDialogAnswer a;
    a.Accepted = !Next.empty();
    a.Files = Next;
    a.FilterIndex = Request.FilterIndex;
    Next.clear();
    return a;
  }
  bool RunColorDialog(plat::TColor&) override { return false; }
};

std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : Line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.empty()) out.push_back(cur);
  return out;
}

std::vector<TVoLiner*> Rows(TAppSession& S) {
  std::vector<TVoLiner*> out;
  for (TVoLiner* r : S.MainForm().Support->Container()->Liners())
    if (!r->Cancelled) out.push_back(r);
  return out;
}

std::string Dump(TAppSession& S, const std::map<int, double>& Seconds, const char* Closed = nullptr) {
  std::string out = "{\"rows\": [";
  bool first = true;
  for (TVoLiner* r : Rows(S)) {
    if (!first) out += ", ";
    first = false;
    out += "{\"caption\": " + JsonString(plat::AnsiToUtf8(r->LabelCaption())) + ", \"file\": " + JsonString(r->FileName) +
           ", \"pages\": " + std::to_string(r->Strip()->PageCount()) +
           ", \"modified\": " + (r->Modified ? "true" : "false") + ", \"partnerName\": " + JsonString(r->PartnerName) +
           ", \"thumbs\": [";
    bool ft = true;
    for (TVoThumbnail* t : r->Strip()->Thumbnails()) {
      if (!ft) out += ", ";
      ft = false;
      out += "{\"name\": " + JsonString(t->Name()) + ", \"left\": " + std::to_string(t->Left()) +
             ", \"width\": " + std::to_string(t->Width()) + ", \"height\": " + std::to_string(t->Height()) + "}";
    }
    // The numbers of the selected pages.
    out += "], \"selected\": [";
    ft = true;
    for (TVoThumbnail* t : r->Strip()->Thumbnails())
      if (t->Selected) {
        out += (ft ? "" : ", ") + std::to_string(t->PageNumber);
        ft = false;
      }
    out += "]}";
  }
  out += "], \"errors\": [";
  first = true;
  for (const std::string& e : S.MainForm().ErrorsShown) {
    if (!first) out += ", ";
    first = false;
    out += JsonString(e);
  }
  // Warning boxes (a file kept for the user) are listed only when one was
  // shown, so the usual state keeps its fixed set of keys.
  std::vector<std::string> warnings = S.MainForm().WarningsShown;
  warnings.insert(warnings.end(), PartnerWarnings.begin(), PartnerWarnings.end());
  if (!warnings.empty()) {
    out += "], \"warnings\": [";
    first = true;
    for (const std::string& e : warnings) {
      if (!first) out += ", ";
      first = false;
      out += JsonString(e);
    }
  }
  out += "], \"temp\": [";
  first = true;
  std::error_code ec;
  // The program's own temporary folder, when it could be made, and the
  // bytes its files take.
  uintmax_t tempBytes = 0;
  if (TempFolderMade()) {
    const std::string dir = TempFolder;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (!first) out += ", ";
      first = false;
      out += JsonString(e.path().string());
      std::error_code sized;
      if (e.is_regular_file(sized)) tempBytes += e.file_size(sized);
    }
  }
  out += "], \"tempBytes\": " + std::to_string(tempBytes) + ", \"seconds\": {";
  first = true;
  for (const auto& [line, s] : Seconds) {
    if (!first) out += ", ";
    first = false;
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%d\": %.3f", line, s);
    out += buf;
  }
  out += "}";
  // What the rows' page documents take, each once (copies of a page share
  // theirs), wherever their bytes lie (memory or files), and apart from
  // them each reading's document of its file's whole navigation.
  int64_t pageBytes = 0, navigationBytes = 0;
  std::unordered_set<const void*> counted;
  for (TVoLiner* r : Rows(S))
    for (TVoThumbnail* t : r->Strip()->Thumbnails()) {
      if (t->PDFStream && counted.insert(t->PDFStream).second) pageBytes += t->PDFStream->Size();
      if (t->NavigationPDF && counted.insert(t->NavigationPDF.get()).second)
        navigationBytes += const_cast<plat::TMemoryStream&>(*t->NavigationPDF).Size();
    }
  out += ", \"pageBytes\": " + std::to_string(pageBytes) + ", \"navigationBytes\": " + std::to_string(navigationBytes);
  if (Closed) out += std::string(", \"closed\": ") + Closed;
  return out + "}";
}

// True when point Local of C is what the pointer reaches there: the window
// layer's own hit test finds C or a child of it.
bool Reachable(TAppSession&, plat::TControl* C, plat::TPoint Local) {
  for (plat::TControl* h = plat::FindDragTarget(C->ClientToScreen(Local), false); h; h = h->Parent())
    if (h == C) return true;
  return false;
}

// A press and release of button B at screen point P of the main window:
// the window finds the control under it.
void ClickAt(TAppSession& S, plat::TPoint P, plat::TMouseButton B = plat::mbLeft) {
  S.App().Guard([&] {
    plat::SendWindowMouse(S.MainForm(), plat::mdPress, B, 0, P);
    plat::SendWindowMouse(S.MainForm(), plat::mdRelease, B, 0, P);
  });
}

// Scrolls a page's strip, as the wheel does, so that the page is in view.
void ShowInStrip(TVoThumbnail* T) {
  TVoCollection* strip = T->Strip();
  if (!strip) return;
  const int rel = T->ClientToScreen({0, 0}).X - strip->ClientToScreen({0, 0}).X;
  if (rel >= 0 && rel + T->Width() <= strip->ClientWidth()) return;
  strip->HorzScrollBar.SetPosition(
      std::max(0, strip->HorzScrollBar.Position() + rel - (strip->ClientWidth() - T->Width()) / 2));
}

// Brings every (control, point) into reach: the rows' scroll bar is moved as
// its thumb is dragged, to the first position that shows them all; when none
// does, the window is made taller (as the user drags its edge) and the rows
// are tried again. False when they still cannot all be reached.
bool BringIntoReach(TAppSession& S, const std::vector<std::pair<plat::TControl*, plat::TPoint>>& Points) {
  auto all = [&] {
    for (const auto& [c, p] : Points)
      if (!Reachable(S, c, p)) return false;
    return true;
  };
  TVoComponent* comp = S.MainForm().Support->Component();
  plat::TScrollBar* bar = comp->ScrollBar();
  for (int attempt = 0; attempt < 2; ++attempt) {
    S.App().WaitIdle(100);
    if (all()) return true;
    if (bar->Visible() && bar->Enabled())
      for (int pos = bar->Min(); pos <= bar->Max(); ++pos) {
        bar->SetPosition(pos);
        if (all()) return true;
      }
    if (attempt == 0) {
      // Tall enough for every row.
      int need = 0;
      for (TVoLiner* r : Rows(S)) need += LinerHeight(r);
      TMainFrm& f = S.MainForm();
      f.SetBounds(f.Left(), f.Top(), f.Width(), f.Height() + std::max(0, need - comp->ClientHeight()) + 8);
    }
  }
  return false;
}

// A left click on a page with Shift as given, through the window; the page
// is scrolled into reach first.
void ClickPage(TAppSession& S, TVoThumbnail* T, plat::TShiftState Shift) {
  const plat::TPoint p = PageInReach(S, T);
  S.App().Guard([&] {
    plat::SendWindowMouse(S.MainForm(), plat::mdPress, plat::mbLeft, Shift, p);
    plat::SendWindowMouse(S.MainForm(), plat::mdRelease, plat::mbLeft, Shift, p);
  });
}

}  // namespace

std::optional<std::string>& NextPromptText() {
  static std::optional<std::string> text;
  return text;
}

plat::TPoint PageInReach(TAppSession& S, app::TVoThumbnail* T) {
  ShowInStrip(T);
  if (!BringIntoReach(S, {{T, {60, 60}}})) throw std::runtime_error("the page cannot be shown");
  return T->ClientToScreen({60, 60});
}

namespace {

// Drags the selection of the active row from its first selected page (or
// page 1) onto page BEFORE of row ROW (0: onto the middle of the row's bar,
// or onto its file name when OnName, appended; onto the row's own last page
// when it is the active row). The events go to screen points of the window,
// whose hit test finds the controls. The pages and rows are scrolled into
// reach first; throws when the drop did not happen.
void DragPages(TAppSession& S, bool Copy, int Row, int Before, bool OnName = false) {
  auto rows = Rows(S);
  TVoLiner* src = S.MainForm().Support->ActiveLiner;
  if (!src) throw std::runtime_error("no active row");
  TVoThumbnail* d = nullptr;
  int selected = 0;
  // With several pages the end of the selection away from the anchor is
  // pressed (with Shift, below), so the range from the anchor stays.
  TVoThumbnail *first = nullptr, *last = nullptr;
  for (TVoThumbnail* t : src->Strip()->Thumbnails())
    if (t->Selected) {
      if (!first) first = t;
      last = t;
      ++selected;
    }
  d = src->Strip()->Anchor == first ? last : first;
  if (!d) throw std::runtime_error("no page selected");
  if (Row < 1 || Row > static_cast<int>(rows.size())) throw std::runtime_error("no such row");
  TVoLiner* dst = rows[Row - 1];
  plat::TControl* target = dst;
  plat::TPoint local = OnName ? plat::TPoint{36, 18} : plat::TPoint{dst->Width() / 2, 12};
  if (Before > 0) {
    auto pages = dst->Strip()->Thumbnails();
    if (Before > static_cast<int>(pages.size())) throw std::runtime_error("no such page");
    target = pages[Before - 1];
    local = {20, 80};
  } else if (!dst->Strip()->Thumbnails().empty() && dst == src) {
    target = dst->Strip()->Thumbnails().back();
    local = {140, 80};
  }
  ShowInStrip(d);
  if (!BringIntoReach(S, {{d, {60, 60}}})) throw std::runtime_error("the page cannot be shown");
  const int destBefore = dst->Strip()->PageCount();
  const plat::TMouseButton b = Copy ? plat::mbRight : plat::mbLeft;
  const plat::TShiftState held = Copy ? plat::ssRight : plat::ssLeft;
  // The press keeps the selection (Ctrl would toggle): press with Shift when
  // several pages are selected, so the range from the anchor stays.
  const plat::TPoint p0 = d->ClientToScreen({60, 60});
  const plat::TShiftState keep = selected > 1 ? plat::ssShift : 0;
  plat::TForm& form = S.MainForm();
  S.App().Guard([&] {
    plat::SendWindowMouse(form, plat::mdPress, b, keep, p0);
    plat::SendWindowMouse(form, plat::mdMove, b, held, {p0.X + 10, p0.Y + 10});
  });
  // With the button held, the wheel brings the drop place into view.
  if (auto* t = dynamic_cast<TVoThumbnail*>(target)) ShowInStrip(t);
  const bool shown = BringIntoReach(S, {{target, local}});
  const plat::TPoint at = shown ? target->ClientToScreen(local) : p0;
  S.App().Guard([&] {
    plat::SendWindowMouse(form, plat::mdMove, b, held, at);
    plat::SendWindowMouse(form, plat::mdMove, b, held, {at.X + 1, at.Y});
    plat::SendWindowMouse(form, plat::mdRelease, b, 0, {at.X + 1, at.Y});
  });
  if (!shown) throw std::runtime_error("the drop place cannot be shown");
  S.App().WaitIdle(500);
  // A move takes the dragged page out of its strip, or moves it within it
  // (the moved pages end unselected); a copy adds pages.
  bool dropped;
  if (Copy) {
    dropped = dst->Strip()->PageCount() > destBefore;
  } else {
    const auto left = src->Strip()->Thumbnails();
    dropped = std::find(left.begin(), left.end(), d) == left.end() || !d->Selected;
  }
  if (!dropped) throw std::runtime_error(std::string(Copy ? "copy" : "move") + ": the drop did not happen");
}

// Presses Button on page Page of row Row with Keys held and drags it, Keys
// still held, onto the left half of page Before of row Onto (0: the middle
// of that row's bar), where the button is released. Prints the numbers of
// the source row's selected pages once the drag has begun, and whether the
// window took the drop.
void DragPage(TAppSession& S, plat::TMouseButton Button, int Row, int Page, int Onto, int Before,
              plat::TShiftState Keys) {
  auto rows = Rows(S);
  if (Row < 1 || Row > static_cast<int>(rows.size()) || Onto < 1 || Onto > static_cast<int>(rows.size()))
    throw std::runtime_error("no such row");
  auto pages = rows[Row - 1]->Strip()->Thumbnails();
  if (Page < 1 || Page > static_cast<int>(pages.size())) throw std::runtime_error("no such page");
  TVoThumbnail* d = pages[Page - 1];
  TVoLiner* dst = rows[Onto - 1];
  plat::TControl* target = dst;
  plat::TPoint local{dst->Width() / 2, 12};
  if (Before > 0) {
    auto onto = dst->Strip()->Thumbnails();
    if (Before > static_cast<int>(onto.size())) throw std::runtime_error("no such page");
    target = onto[Before - 1];
    local = {20, 80};
  }
  const plat::TPoint p0 = PageInReach(S, d);
  const plat::TShiftState held = Keys | (Button == plat::mbRight ? plat::ssRight : plat::ssLeft);
  plat::TForm& form = S.MainForm();
  S.App().Guard([&] {
    plat::SendWindowMouse(form, plat::mdPress, Button, Keys, p0);
    plat::SendWindowMouse(form, plat::mdMove, Button, held, {p0.X + 10, p0.Y + 10});
  });
  std::string selected;
  for (TVoThumbnail* t : d->Strip()->Thumbnails())
    if (t->Selected) selected += (selected.empty() ? "" : ", ") + std::to_string(t->PageNumber);
  const bool began = d->Dragging();
  if (auto* t = dynamic_cast<TVoThumbnail*>(target)) ShowInStrip(t);
  const bool shown = BringIntoReach(S, {{target, local}});
  const plat::TPoint at = shown ? target->ClientToScreen(local) : p0;
  const int destBefore = dst->Strip()->PageCount();
  S.App().Guard([&] {
    plat::SendWindowMouse(form, plat::mdMove, Button, held, at);
    plat::SendWindowMouse(form, plat::mdMove, Button, held, {at.X + 1, at.Y});
    plat::SendWindowMouse(form, plat::mdRelease, Button, Keys, {at.X + 1, at.Y});
  });
  if (!shown) throw std::runtime_error("the drop place cannot be shown");
  S.App().WaitIdle(500);
  std::cout << "{\"drag\": " << JsonString(Button == plat::mbRight ? "right" : "left")
            << ", \"began\": " << (began ? "true" : "false") << ", \"selectedAtStart\": [" << selected
            << "], \"added\": " << dst->Strip()->PageCount() - destBefore << "}" << std::endl;
}

// Presses and releases the left button on a row's button (by its tag), the
// row scrolled into reach first; throws when the row has no such button.
void ClickRowButton(TAppSession& S, TVoLiner* Row, int32_t Tag, const char* What) {
  plat::TImage* b = Row->Button(Tag);
  if (!b || !b->Visible()) throw std::runtime_error(std::string("the row has no ") + What + " button");
  const plat::TPoint mid{b->Width() / 2, b->Height() / 2};
  if (!BringIntoReach(S, {{b, mid}})) throw std::runtime_error(std::string("the ") + What + " button cannot be shown");
  ClickAt(S, b->ClientToScreen(mid));
}

// A left click on a tool picture of the tools panel.
void ClickTool(TAppSession& S, int32_t Tool) {
  plat::TPngView* img = S.MainForm().Tools ? S.MainForm().Tools->ToolImage(Tool) : nullptr;
  if (!img) throw std::runtime_error("no tools panel");
  ClickAt(S, img->ClientToScreen({img->Width() / 2, img->Height() / 2}));
}

// A key with Ctrl on the strip of a row, as the keyboard gives it.
void RowKey(TAppSession& S, TVoLiner* Row, uint16_t Key) {
  S.App().Guard([&] { plat::SendKeyStroke(*Row->Strip(), Key, plat::ssCtrl); });
}

TVoLiner* RowArg(TAppSession& S, const std::string& Word) {
  auto rows = Rows(S);
  const int row = std::atoi(Word.c_str());
  if (row < 1 || row > static_cast<int>(rows.size())) throw std::runtime_error("no such row");
  return rows[row - 1];
}

// While it lives, the progress panel's cancel is pressed when a save of one
// of Rows reports page K (0: never).
class TCancelAt {
 public:
  TCancelAt(TMainFrm& Form, const std::vector<TVoLiner*>& Rows, int K) : form_(Form) {
    if (K <= 0) return;
    for (TVoLiner* r : Rows) {
      auto saved = r->Strip()->Events.OnProgress;
      kept_.push_back({r, saved});
      r->Strip()->Events.OnProgress = [&Form, saved, K](plat::TObject* Sd, bool* C, int32_t T, int32_t N) {
        if (C && N >= K) Form.BtCancelClick(&Form);
        if (saved) saved(Sd, C, T, N);
      };
    }
  }
  ~TCancelAt() {
    const auto live = form_.Support->Container()->Liners();
    for (auto& [r, e] : kept_)
      if (std::find(live.begin(), live.end(), r) != live.end()) r->Strip()->Events.OnProgress = e;
  }

 private:
  TMainFrm& form_;
  std::vector<std::pair<TVoLiner*, TVoProgressEvent>> kept_;
};

// "cancel-at K" among Words from index From; 0 when absent.
int CancelAtOf(const std::vector<std::string>& Words, size_t From) {
  for (size_t i = From; i + 1 < Words.size(); ++i)
    if (Words[i] == "cancel-at") return std::atoi(Words[i + 1].c_str());
  return 0;
}

int Run(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::cerr << "run: script missing\n";
    return 2;
  }
  std::vector<std::string> programArgs;
  for (size_t i = 1; i < Args.size(); ++i) {
    if (Args[i] == "--partner") {
      if (i + 1 >= Args.size()) {
        std::cerr << "run: --partner PID\n";
        return 2;
      }
      programArgs.push_back(Args[++i]);
    } else if (Args[i] == "--page-budget") {
      // The memory the pages may hold before they go to page files of the
      // temporary folder (0: every page in a file).
      if (i + 1 >= Args.size()) {
        std::cerr << "run: --page-budget BYTES\n";
        return 2;
      }
      app::TPageMemory::Budget = std::atoll(Args[++i].c_str());
    }
  }
  std::ifstream in(Args[0]);
  if (!in) {
    std::cerr << "run: cannot read " << Args[0] << "\n";
    return 2;
  }
  // The script's lines with comments removed; a "#" that begins a word
  // starts a comment, so "color=#RRGGBB" stays.
  std::vector<std::vector<std::string>> script;
  for (std::string text; std::getline(in, text);) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
        text.erase(i);
        break;
      }
    script.push_back(Words(text));
  }
  auto driverOwned = std::make_unique<TScriptDialogs>();
  TScriptDialogs* dialogs = driverOwned.get();
  dialogs->Real = plat::SetDialogDriver(std::move(driverOwned));
  TAppSession session(programArgs);
  if (!programArgs.empty() && ProgramMode != pmPartner) {
    std::cerr << "run: no partner answered at " << programArgs[0] << "\n";
    return 1;
  }
  TMainFrm& form = session.MainForm();
  // Questions are answered with a key on the question box once it shows.
  std::string closeAnswer = "yes";
  // "answer A B ...": the next questions take A, B, ... in turn; the last
  // word is closeAnswer and answers those after them.
  std::deque<std::string> queuedAnswers;
  // "boxshot OUT.png": the next box shown is grabbed before it is answered.
  std::string boxShot;
  // "answer", "boxshot" and "boxcaptions" lines before the first command
  // apply to the boxes the program shows while it starts (and to later
  // ones, as always).
  bool boxCaptionsAtStart = false;
  size_t first = 0;
  for (; first < script.size(); ++first) {
    const auto& w = script[first];
    if (w.empty()) continue;
    if (w[0] == "answer" && w.size() > 1) closeAnswer = w[1];
    else if (w[0] == "boxshot" && w.size() > 1) boxShot = std::filesystem::absolute(w[1]).string();
    else if (w[0] == "boxcaptions") boxCaptionsAtStart = true;
    else break;
  }
  // The text typed into the next prompt (rename, a name to save under, a
  // page range).
  std::optional<std::string>& promptText = NextPromptText();
  promptText.reset();
  // "boxcaptions": each box answered prints its caption and message.
  bool boxCaptions = boxCaptionsAtStart;
  // Whether the main window accepted the close that quit or validate asked.
  const char* closed = "false";
  plat::TTimer answer(nullptr);
  answer.SetInterval(20);
  answer.OnTimer = [&](plat::TObject*) {
    auto* box = dynamic_cast<app::TVoMsgBox*>(plat::Application()->ActiveForm());
    // A box answered already stays shown until its loop sees the answer; a
    // tick that comes meanwhile (late, on a busy machine) leaves it alone,
    // or its answer would be replaced (a prompt emptied and cancelled).
    if (!box || !box->Modal() || box->ModalResult != plat::mrNone) return;
    ReportBoxPlace(*box);
    if (boxCaptions)
      std::cout << "{\"boxCaption\": " << JsonString(plat::AnsiToUtf8(box->Caption()))
                << ", \"message\": " << JsonString(plat::AnsiToUtf8(box->lblMessage->Caption())) << "}" << std::endl;
    if (!boxShot.empty()) {
      GrabLastWindow(boxShot);
      boxShot.clear();
    }
    // A prompt with a text field gets the text the script gave, then OK.
    // An empty text, or none given, cancels the prompt (an empty field
    // takes no OK).
    if (box->InputMode) {
      const std::string text = promptText.value_or("");
      promptText.reset();
      // Typed as the user does: Ctrl+A takes what the field shows, the keys
      // replace it.
      plat::SendKeyStroke(*box->EdText, 'A', plat::ssCtrl);
      plat::SendKeyText(*box->EdText, text);
      if (text.empty()) plat::SendKeyStroke(*box->EdText, plat::VK_DELETE);
      plat::SendKeyStroke(*box, text.empty() ? plat::VK_ESCAPE : plat::VK_RETURN);
      return;
    }
    // An error box is taken with Enter; a question is answered Yes with
    // Enter, Cancel with Esc, No with its second button.
    const bool question = box->BtTwo->Visible();
    std::string reply = closeAnswer;
    if (question && !queuedAnswers.empty()) {
      reply = queuedAnswers.front();
      queuedAnswers.pop_front();
    }
    if (question && reply == "no") box->BtTwo->Click();
    else plat::SendKeyStroke(*box, !question || reply == "yes" ? plat::VK_RETURN : plat::VK_ESCAPE);
  };
  // Live before the start, so a box the start shows is answered too.
  answer.SetEnabled(true);
  session.Start();
  std::map<int, double> seconds;
  int line = static_cast<int>(first);
  auto fail = [&](const std::string& Why) {
    std::cerr << "run: line " << line << ": " << Why << "\n";
    std::cout << Dump(session, seconds) << "\n";
    return 1;
  };
  for (size_t at = first; at < script.size(); ++at) {
    ++line;
    const std::vector<std::string>& w = script[at];
    if (w.empty()) continue;
    const std::string cmd = w[0];
    const auto t0 = std::chrono::steady_clock::now();
    try {
      if (cmd == "quit" || cmd == "validate") {
        // quit [yes|no|cancel]: the close button; validate: the Close tool
        // (Validate in partner mode), which confirms the close beforehand.
        // A trailing "cancel-at K" cancels a save made by the close at page K.
        if (w.size() > 1 && w[1] != "cancel-at") closeAnswer = w[1];
        TCancelAt cancel(form, Rows(session), CancelAtOf(w, 1));
        if (cmd == "validate") ClickTool(session, ptClose);
        else session.App().Guard([&] { form.Close(); });
        session.App().WaitIdle(2000);
        closed = form.Visible() ? "false" : "true";
        seconds[line] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        break;
      } else if (RunPlaceCommand(session, w)) {
      } else if (cmd == "dump") {
        std::cout << Dump(session, seconds) << "\n";
      } else if (cmd == "open") {
        dialogs->Next.clear();
        for (size_t i = 1; i < w.size(); ++i) dialogs->Next.push_back(std::filesystem::absolute(w[i]).string());
        session.App().Guard([&] { form.OpenClick(&form); });
      } else if (cmd == "select") {
        // select ROW PAGES: selected as a user does: Esc on every row with
        // selected pages, a click on the first page, then Shift and a click
        // on the last one of a single range, or Ctrl and a click on each
        // other page (the first one Ctrl-clicked off and on again, so that
        // it is the anchor). No page: a click on the row's bar.
        if (w.size() < 3) return fail("select ROW PAGES");
        TVoLiner* target = RowArg(session, w[1]);
        for (TVoLiner* r : Rows(session))
          if (r->SelectedCount() > 0) session.App().Guard([&] { plat::SendKeyStroke(*r->Strip(), plat::VK_ESCAPE); });
        auto pages = target->Strip()->Thumbnails();
        std::vector<int32_t> numbers;
        ExpandPageRange(w[2], static_cast<int32_t>(pages.size()), numbers);
        // Each page once, in the order given.
        std::vector<int32_t> seen;
        numbers.erase(std::remove_if(numbers.begin(), numbers.end(),
                                     [&](int32_t n) {
                                       if (n < 1 || n > static_cast<int32_t>(pages.size())) return true;
                                       if (std::find(seen.begin(), seen.end(), n) != seen.end()) return true;
                                       seen.push_back(n);
                                       return false;
                                     }),
                      numbers.end());
        if (numbers.empty()) {
          const plat::TPoint mid{target->Width() / 2, 12};
          if (!BringIntoReach(session, {{target, mid}})) return fail("select: the row's bar cannot be shown");
          ClickAt(session, target->ClientToScreen(mid));
        } else {
          ClickPage(session, pages[numbers.front() - 1], 0);
          bool range = true;
          for (size_t i = 1; i < numbers.size(); ++i) range = range && numbers[i] == numbers[i - 1] + 1;
          if (numbers.size() > 1 && range) {
            ClickPage(session, pages[numbers.back() - 1], plat::ssShift);
          } else if (numbers.size() > 1) {
            for (size_t i = 1; i < numbers.size(); ++i) ClickPage(session, pages[numbers[i] - 1], plat::ssCtrl);
            for (int i = 0; i < 2; ++i) ClickPage(session, pages[numbers.front() - 1], plat::ssCtrl);
          }
        }
        session.App().WaitIdle(200);
      } else if (cmd == "move" || cmd == "copy") {
        // move|copy ROW BEFORE [name]: "name" drops onto the row's file name
        // instead of the middle of its bar (BEFORE 0).
        if (w.size() < 3) return fail(cmd + " ROW BEFORE [name]");
        DragPages(session, cmd == "copy", std::atoi(w[1].c_str()), std::atoi(w[2].c_str()),
                  w.size() > 3 && w[3] == "name");
      } else if (cmd == "drag") {
        // drag left|right ROW PAGE ONTO [BEFORE] [ctrl|shift]...: page PAGE of
        // row ROW dragged with that button onto page BEFORE of row ONTO (0 or
        // none: its bar), the keys held from the press to the release.
        if (w.size() < 5 || (w[1] != "left" && w[1] != "right"))
          return fail("drag left|right ROW PAGE ONTO [BEFORE] [ctrl|shift]...");
        int before = 0;
        plat::TShiftState keys = 0;
        for (size_t i = 5; i < w.size(); ++i) {
          if (w[i] == "ctrl") keys |= plat::ssCtrl;
          else if (w[i] == "shift") keys |= plat::ssShift;
          else before = std::atoi(w[i].c_str());
        }
        DragPage(session, w[1] == "right" ? plat::mbRight : plat::mbLeft, std::atoi(w[2].c_str()),
                 std::atoi(w[3].c_str()), std::atoi(w[4].c_str()), before, keys);
      } else if (cmd == "wheel") {
        // wheel ROW PAGE NOTCHES: the wheel turned NOTCHES notches (positive
        // away from the user, which scrolls toward the row's start) with the
        // pointer over page PAGE of row ROW, through the window; the page is
        // brought into reach first.
        if (w.size() < 4) return fail("wheel ROW PAGE NOTCHES");
        TVoLiner* r = RowArg(session, w[1]);
        auto pages = r->Strip()->Thumbnails();
        const int page = std::atoi(w[2].c_str());
        if (page < 1 || page > static_cast<int>(pages.size())) return fail("no such page");
        const plat::TPoint p = PageInReach(session, pages[page - 1]);
        const int32_t delta = std::atoi(w[3].c_str()) * 120;
        session.App().Guard([&] { plat::SendWindowWheel(form, p, delta); });
        session.App().WaitIdle(200);
      } else if (cmd == "close") {
        if (w.size() < 3) return fail("close ROW yes|no|cancel");
        auto rows = Rows(session);
        const int row = std::atoi(w[1].c_str());
        if (row < 1 || row > static_cast<int>(rows.size())) return fail("no such row");
        closeAnswer = w[2];
        ClickRowButton(session, rows[row - 1], 6, "close");
      } else if (cmd == "wait") {
        const int n = w.size() > 1 ? std::atoi(w[1].c_str()) : 1;
        const double limit = w.size() > 2 ? std::atof(w[2].c_str()) : 30;
        for (;;) {
          auto rows = Rows(session);
          int loaded = 0;
          for (TVoLiner* r : rows) loaded += !r->Pending;
          if (loaded >= n && !GlobalBusy) break;
          if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > limit)
            return fail("wait: timed out");
          session.App().Wait(20);
        }
      } else if (cmd == "lang") {
        const std::string code = w.size() > 1 ? w[1] : "";
        auto* lngs = form.MenuItemLngs;
        for (int32_t i = 0; i < lngs->Count(); ++i)
          if (lngs->Items(i)->Caption == code) lngs->Items(i)->Click();
        if (LanguageCode != code) return fail("lang: " + code + " not applied");
      } else if (RunEditorCommand(session, w, [&](const std::string& F) { dialogs->Next = {std::filesystem::absolute(F).string()}; })) {
      } else if (cmd == "save") {
        // save ROW [PATH] [cancel-at K]: the row's save button, or Ctrl+S
        // where the row has no file yet or no save button (partner mode);
        // the save dialog or the name prompt is answered with PATH. A row
        // with a file is saved under another PATH through its Save As
        // button. K presses the progress panel's cancel at page K.
        if (w.size() < 2) return fail("save ROW [PATH] [cancel-at K]");
        TVoLiner* r = RowArg(session, w[1]);
        const bool withPath = w.size() > 2 && w[2] != "cancel-at";
        const std::string target = withPath ? std::filesystem::absolute(w[2]).string() : std::string();
        const int cancelAt = CancelAtOf(w, 2);
        TCancelAt cancel(form, {r}, cancelAt);
        plat::TImage* saveButton = r->Button(3);
        const bool hasButton = saveButton && saveButton->Visible();
        if (withPath) {
          dialogs->Next = {target};
          promptText = std::filesystem::path(target).filename().string();
        }
        if (!r->Untitled && withPath && target != r->FileName) {
          ClickRowButton(session, r, 4, "Save As");
        } else if (r->Untitled || !hasButton) {
          RowKey(session, r, 'S');
        } else {
          ClickRowButton(session, r, 3, "save");
        }
        session.App().WaitIdle(500);
        promptText.reset();
        if (withPath) dialogs->Next.clear();
      } else if (cmd == "rename") {
        // rename ROW NAME: the row's rename button (partner mode), the
        // prompt answered with NAME.
        if (w.size() < 3) return fail("rename ROW NAME");
        TVoLiner* r = RowArg(session, w[1]);
        promptText = w[2];
        ClickRowButton(session, r, 2, "rename");
        // The row's action runs from the queue and may come after a busy
        // moment: the text stays until its prompt takes it.
        const auto asked = std::chrono::steady_clock::now();
        while (promptText && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60))
          session.App().Wait(20);
        session.App().WaitIdle(500);
        if (promptText) {
          promptText.reset();
          return fail("rename: no name was asked");
        }
      } else if (cmd == "destroy") {
        // destroy ROW yes|no: the row's delete button, the question answered.
        if (w.size() < 3 || (w[2] != "yes" && w[2] != "no")) return fail("destroy ROW yes|no");
        TVoLiner* r = RowArg(session, w[1]);
        const std::string keep = closeAnswer;
        closeAnswer = w[2];
        ClickRowButton(session, r, 5, "delete");
        session.App().WaitIdle(500);
        closeAnswer = keep;
      } else if (cmd == "dialog") {
        // dialog cancel|PATH: how the next file dialog is answered.
        if (w.size() < 2) return fail("dialog cancel|PATH");
        dialogs->Next.clear();
        if (w[1] != "cancel") dialogs->Next = {std::filesystem::absolute(w[1]).string()};
      } else if (cmd == "boxcaptions") {
        boxCaptions = true;
      } else if (cmd == "boxshot") {
        if (w.size() < 2) return fail("boxshot OUT.png");
        boxShot = std::filesystem::absolute(w[1]).string();
      } else if (cmd == "answer") {
        // answer yes|no|cancel...: how the next questions are answered,
        // one word a question, the last one for all after them.
        if (w.size() < 2) return fail("answer yes|no|cancel...");
        queuedAnswers.assign(w.begin() + 1, w.end() - 1);
        closeAnswer = w.back();
      } else if (cmd == "export") {
        // export ROW PATH: the row's Save As button, the dialog answered with
        // PATH; the format follows PATH's extension as the dialog takes it.
        if (w.size() != 3) return fail("export ROW PATH");
        TVoLiner* r = RowArg(session, w[1]);
        dialogs->Next = {std::filesystem::absolute(w[2]).string()};
        ClickRowButton(session, r, 4, "Save As");
        session.App().WaitIdle(500);
        dialogs->Next.clear();
      } else if (cmd == "tempclean") {
        // tempclean remove|truncate ROW PAGE...: what a cleaner of the
        // temporary folder does to the page files of those pages (their
        // documents, kept in files past the memory budget): removes them,
        // or cuts them to half their length.
        if (w.size() < 4 || (w[1] != "remove" && w[1] != "truncate")) return fail("tempclean remove|truncate ROW PAGE...");
        for (size_t i = 3; i < w.size(); ++i) {
          TVoThumbnail* t = PageOf(session, std::atoi(w[2].c_str()), std::atoi(w[i].c_str()));
          const std::string file = t->PDFStream ? t->PDFStream->KeptFile() : std::string();
          if (file.empty()) return fail("tempclean: page " + w[i] + " is not in a file");
          std::error_code ec;
          if (w[1] == "remove") std::filesystem::remove(file, ec);
          else std::filesystem::resize_file(file, std::filesystem::file_size(file, ec) / 2, ec);
          if (ec) return fail("tempclean: " + ec.message());
        }
      } else if (cmd == "new") {
        ClickTool(session, ptNew);
      } else if (cmd == "images") {
        // images [--typed] FILE... [cancel-at K]: the pictures tool into
        // the active row, the dialog answered with FILE...; K cancels at the
        // progress of the K-th picture or frame. With --typed the real
        // dialog shows and the names are typed into its name box, each in
        // double quotes, and its Open button is pressed.
        if (w.size() < 2) return fail("images [--typed] FILE... [cancel-at K]");
        int cancelAt = 0;
        const bool typed = w[1] == "--typed";
        std::string text;
        dialogs->Next.clear();
        for (size_t i = typed ? 2 : 1; i < w.size(); ++i) {
          if (w[i] == "cancel-at" && i + 1 < w.size()) {
            cancelAt = std::atoi(w[++i].c_str());
            continue;
          }
          dialogs->Next.push_back(std::filesystem::absolute(w[i]).string());
          text += (text.empty() ? "\"" : " \"") + w[i] + "\"";
        }
        if (typed) {
          dialogs->Next.clear();
          dialogs->Typed = text;
        }
        TVoLiner* row = form.Support->ActiveLiner;
        if (!row) return fail("no active row");
        auto saved = row->Strip()->Events.OnProgress;
        int steps = 0;
        if (cancelAt > 0)
          row->Strip()->Events.OnProgress = [&](plat::TObject*, bool* c, int32_t, int32_t) {
            if (c && ++steps >= cancelAt) *c = true;
          };
        ClickTool(session, ptImages);
        session.App().WaitIdle(500);
        for (TVoLiner* r : form.Support->Container()->Liners())
          if (r == row) r->Strip()->Events.OnProgress = saved;
      } else if (cmd == "rotate") {
        const std::string how = w.size() > 1 ? w[1] : "";
        if (how != "left" && how != "right" && how != "180") return fail("rotate left|right|180");
        if (!form.Support->ActiveLiner) return fail("no active row");
        ClickTool(session, how == "left" ? ptRotateLeft : how == "right" ? ptRotateRight : ptRotate180);
      } else if (cmd == "delete") {
        if (!form.Support->ActiveLiner) return fail("no active row");
        const std::string keep = closeAnswer;
        closeAnswer = "yes";
        ClickTool(session, ptDelete);
        session.App().WaitIdle(500);
        closeAnswer = keep;
      } else if (cmd == "cut" || cmd == "copypages") {
        TVoLiner* r = form.Support->ActiveLiner;
        if (!r) return fail("no active row");
        if (r->SelectedCount() == 0) return fail("no page selected");
        RowKey(session, r, cmd == "cut" ? 'X' : 'C');
      } else if (cmd == "paste") {
        // paste ROW BEFORE [keys]: a click on the row's bar, Ctrl+V (the
        // pages are appended), then the pasted pages are dragged before page
        // BEFORE. With "keys" Ctrl+V goes to the row's strip without the
        // click, as after a click on one of its pages (its selection stays).
        if (w.size() < 3) return fail("paste ROW BEFORE [keys]");
        TVoLiner* r = RowArg(session, w[1]);
        const int before = std::atoi(w[2].c_str());
        if (!form.Support->Container()->ClipboardSource) return fail("nothing to paste");
        if (w.size() < 4 || w[3] != "keys") {
          const plat::TPoint mid{r->Width() / 2, 12};
          if (!BringIntoReach(session, {{r, mid}})) return fail("paste: the row's bar cannot be shown");
          ClickAt(session, r->ClientToScreen(mid));
          session.App().WaitIdle(200);
        }
        RowKey(session, r, 'V');
        session.App().WaitIdle(500);
        if (before > 0) {
          auto rows = Rows(session);
          const int index = static_cast<int>(std::find(rows.begin(), rows.end(), r) - rows.begin()) + 1;
          DragPages(session, false, index, before);
        }
      } else if (cmd == "split") {
        // split ROW PAGE: "Break" of the action menu opened on the page.
        if (w.size() < 3) return fail("split ROW PAGE");
        TVoLiner* r = RowArg(session, w[1]);
        auto pages = r->Strip()->Thumbnails();
        const int page = std::atoi(w[2].c_str());
        if (page < 1 || page > static_cast<int>(pages.size())) return fail("no such page");
        TVoThumbnail* t = pages[page - 1];
        ShowInStrip(t);
        if (!BringIntoReach(session, {{t, {60, 60}}})) return fail("split: the page cannot be shown");
        ClickAt(session, t->ClientToScreen({60, 60}), plat::mbRight);
        session.App().WaitIdle(200);
        plat::TMenuItem* item = form.Support->ActMenu()->Items()->Items(8);
        if (!form.Support->ActMenu()->Showing() || !item->Enabled) return fail("cannot split before page 1");
        const std::string keep = closeAnswer;
        closeAnswer = "yes";
        session.App().Guard([&] { item->Click(); });
        session.App().WaitIdle(500);
        closeAnswer = keep;
      } else {
        return fail("unknown command " + cmd);
      }
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    session.App().WaitIdle(1000);
    seconds[line] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::cout << Dump(session, seconds, closed) << "\n";
  return 0;
}

const Registrar kRun("run", "SCRIPT [--partner PID] [--page-budget BYTES]", Run);

// The open button's job on FILE, timed until every thumbnail is drawn.
int OpenTime(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::cerr << "open-time: file missing\n";
    return 2;
  }
  auto driverOwned = std::make_unique<TScriptDialogs>();
  driverOwned->Next = {std::filesystem::absolute(Args[0]).string()};
  plat::SetDialogDriver(std::move(driverOwned));
  TAppSession session;
  TMainFrm& form = session.MainForm();
  // An error box is taken with Enter, so a refused file ends the run; live
  // before the start, so a box the start shows is taken too.
  plat::TTimer answer(nullptr);
  answer.SetInterval(20);
  answer.OnTimer = [](plat::TObject*) {
    auto* box = dynamic_cast<app::TVoMsgBox*>(plat::Application()->ActiveForm());
    if (box && box->Modal() && box->ModalResult == plat::mrNone) plat::SendKeyStroke(*box, plat::VK_RETURN);
  };
  answer.SetEnabled(true);
  session.Start();
  const auto t0 = std::chrono::steady_clock::now();
  session.App().Guard([&] { form.OpenClick(&form); });
  session.App().WaitIdle(1000);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto rows = Rows(session);
  if (rows.empty() || !form.ErrorsShown.empty()) {
    std::cerr << "open-time: the file did not open\n";
    return 1;
  }
  std::printf("{\"pages\": %d, \"seconds\": %.3f}\n", rows.back()->Strip()->PageCount(), s);
  return 0;
}

const Registrar kOpenTime("open-time", "FILE", OpenTime);

}  // namespace
}  // namespace appprobe
