#include "VoSelectionCommands.h"

#include <algorithm>
#include <vector>

#include "VoContainerUnit.h"
#include "VoSupportUnit.h"

namespace app {

using namespace plat;

namespace {

// The progress panel shows the number of pages handled; Off ends it in any
// case, also when the step raised.
struct TPageProgress {
  TVoContainer& C;
  plat::TObject* Sender;
  void Show(int32_t N) const {
    if (C.Events.OnProgress) C.Events.OnProgress(Sender, nullptr, 0, N);
  }
  ~TPageProgress() { Show(0); }
};

bool Contains(const std::vector<TVoThumbnail*>& List, const TVoThumbnail* T) {
  return std::find(List.begin(), List.end(), T) != List.end();
}

void Mark(TVoSupport& Root, TVoCollection* S, TVoLiner* R, uint8_t Mode) {
  TVoContainer* C = Root.Container();
  if (TVoLiner* old = C->ClipboardSource) {
    for (TVoThumbnail* t : old->Strip()->Thumbnails()) t->ClipboardMark = 0;
    old->SetClipboardMode(0);
  }
  C->ClipboardSource = R;
  R->SetClipboardMode(Mode);
  for (TVoThumbnail* t : S->Thumbnails())
    if (t->Selected) t->ClipboardMark = Mode;
}

void Paste(TVoSupport& Root, TVoCollection* S, TVoLiner* R) {
  TVoContainer* C = Root.Container();
  TVoLiner* Q = C->ClipboardSource;
  if (!Q) return;
  TVoCollection* QS = Q->Strip();
  const uint8_t mode = Q->ClipboardMode;
  // Copies that would pass the graphics limit are refused before anything
  // changes: both rows and the clipboard stay as they are.
  if (mode == 2) {
    int32_t copies = 0;
    for (TVoThumbnail* t : QS->Thumbnails()) copies += t->ClipboardMark == mode;
    CheckGraphicRoom(copies);
  }
  std::vector<TVoThumbnail*> wasSelected;
  for (TVoThumbnail* t : S->Thumbnails())
    if (t->Selected) wasSelected.push_back(t);
  for (TVoThumbnail* t : S->Thumbnails()) t->SetSelected(false);
  std::vector<TVoThumbnail*> pages;
  // Whatever happens, the clipboard is empty afterwards: a cut or copy is
  // pasted once.
  struct TEmpty {
    TVoContainer* C;
    TVoLiner* Q;
    std::vector<TVoThumbnail*>& Pages;
    // A copy refused on the way leaves the clipboard as it was.
    bool Keep = false;
    ~TEmpty() {
      if (Keep) return;
      TVoCollection* qs = Q->Strip();
      for (TVoThumbnail* t : qs->Thumbnails())
        if (t->ClipboardMark || Contains(Pages, t)) {
          t->ClipboardMark = 0;
          if (Contains(Pages, t)) t->SetSelected(false);
        }
      Q->SetClipboardMode(0);
      C->ClipboardSource = nullptr;
      qs->InvalidatePages();
    }
  } empty{C, Q, pages};
  if (mode != 1 && mode != 2) return;
  for (TVoThumbnail* t : QS->Thumbnails())
    if (t->ClipboardMark == mode) pages.push_back(t);
  if (pages.empty()) return;
  TPageProgress progress{*C, &Root};
  progress.Show(static_cast<int32_t>(pages.size()));
  if (mode == 1) {
    Q->SetClipboardMode(0);
    for (TVoThumbnail* t : pages) t->ClipboardMark = 0;
    // The cut pages themselves move: a move makes no page picture.
    S->MoveThumbnails(-1, pages);
    pages.clear();
    // Dropping the source's anchor made the source row active: the row
    // pasted into stays the active one, its last pasted page the anchor.
    if (QS != S) {
      Root.SetActiveLiner(R);
      C->CurrentAnchor = S->Anchor;
    }
    S->InvalidatePages();
    QS->InvalidatePages();
  } else {
    try {
      S->InsertThumbnails(-1, pages);
    } catch (...) {
      // Refused on the way (the graphics limit): the row keeps its
      // selection, as it keeps its pages.
      for (TVoThumbnail* t : wasSelected) t->SetSelected(true);
      empty.Keep = true;
      throw;
    }
    S->InvalidatePages();
  }
}

void Delete(TVoSupport& Root, TVoCollection* S, TVoLiner* R) {
  std::vector<TVoThumbnail*> pages;
  for (TVoThumbnail* t : S->Thumbnails())
    if (t->Selected) pages.push_back(t);
  if (pages.empty()) return;
  bool accept = true;
  if (Root.OnDeletePages) Root.OnDeletePages(R, pages.size() > 1, accept);
  if (!accept) return;
  TPageProgress progress{*Root.Container(), &Root};
  progress.Show(static_cast<int32_t>(pages.size()));
  S->DeleteThumbnails(pages);
  S->InvalidatePages();
}

void Split(TVoSupport& Root, TVoCollection* S, TVoLiner* R, int32_t Action) {
  const auto all = S->Thumbnails();
  TVoThumbnail* at = nullptr;
  if (Action == saBreak) {
    at = dynamic_cast<TVoThumbnail*>(Root.MenuTarget);
    if (at && at->Strip() != S) at = nullptr;
  } else {
    at = S->Anchor;
    if (at && (all.empty() || at == all.front() || at == all.back())) at = nullptr;
  }
  if (!at) return;
  const auto from = std::find(all.begin(), all.end(), at);
  if (from == all.end()) return;
  std::vector<TVoThumbnail*> pages(from, all.end());
  bool accept = true;
  if (Root.OnSplitDocument) Root.OnSplitDocument(R, accept);
  if (!accept) return;
  TVoComponent* comp = Root.Component();
  TVoLiner* row = comp->AddLiner(1, "", 0);
  try {
    row->LoadDocument();
  } catch (...) {
    comp->RemoveLiner(row);
    throw;
  }
  row->SetFileName(SplitFileName(R->FileName, R->SplitCounter++));
  // The pages split off stay the new document's own.
  row->HomeDocument = R->HomeDocument;
  {
    TPageProgress progress{*Root.Container(), &Root};
    progress.Show(static_cast<int32_t>(pages.size()));
    // The pages themselves move to the new document.
    row->Strip()->MoveThumbnails(-1, pages);
    row->Strip()->InvalidatePages();
    S->InvalidatePages();
  }
  // The source's pages lose their selection; the new document is active.
  for (TVoThumbnail* t : S->Thumbnails()) t->SetSelected(false);
  Root.SetActiveLiner(row);
  Root.Container()->CurrentAnchor = row->Strip()->Anchor;
}

}  // namespace

std::string SplitFileName(const std::string& FileName, int32_t N) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? FileName.substr(0, dot) : FileName;
  return stem + "(" + std::to_string(N) + ").pdf";
}

void DoSelectionCommand(TVoSupport& Root, TVoCollection* S, int32_t Action) {
  TVoLiner* R = S ? S->Liner() : nullptr;
  if (!R) return;
  switch (Action) {
    case saCut: Mark(Root, S, R, 1); break;
    case saCopy: Mark(Root, S, R, 2); break;
    case saPaste: Paste(Root, S, R); break;
    case saDelete: Delete(Root, S, R); break;
    case saBreak:
    case saSplitAtAnchor: Split(Root, S, R, Action); break;
    case saSave: {
      bool accept = true;
      if (R->Events().OnLinerAction) R->Events().OnLinerAction(R, 1, accept);
      break;
    }
    default: break;
  }
}

}  // namespace app
