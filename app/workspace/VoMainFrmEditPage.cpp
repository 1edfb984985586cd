/*
 * Opens the page editor on a double-clicked thumbnail and brings its results back to the
 * workspace. EditPageOfThumbnail notes every page's stream pointer, runs the editor, then lets
 * TakeReplaced compare pointers to find which pages changed. An arrow press ends this editor and
 * posts a message to the workspace root for the neighbour page. MainWindowHost ties the editor's
 * rendering steps to the main window's progress panel.
 */
#include "VoMainFrmEditPage.h"

#include <filesystem>
#include <vector>

#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoMainFrmUnit.h"
#include "VoPageFiles.h"
#include "VoSupportUnit.h"
#include "VoUtilsServices.h"
#include "app/editor/PDFViewFrmUnit.h"

namespace app {

namespace {

// Marks the row modified and redraws every thumbnail whose streams the
// editor replaced.
void TakeReplaced(const std::vector<TVoThumbnail*>& Pages, const std::vector<TPDFMemoryStream*>& Before) {
  bool changed = false;
  for (size_t i = 0; i < Pages.size(); ++i) {
    // A replaced page is known by its stream pointer alone, so content changed inside the same
    // stream object would go unnoticed here.
    if (Pages[i]->PDFStream == Before[i]) continue;
    changed = true;
    Pages[i]->Redraw();
  }
  if (!changed || Pages.empty()) return;
  if (TVoCollection* s = Pages.front()->Strip())
    if (TVoLiner* row = s->Liner()) row->SetModified(true);
}

}  // namespace

uint32_t EditorStateMemory = 0;

TEditPageHost MainWindowHost(TMainFrm& Main) {
  TEditPageHost host;
  host.Owner = &Main;
  host.Hatch = Main.MenuItemAnno && Main.MenuItemAnno->Checked;
  host.StateMemory = &EditorStateMemory;
  host.OnRenderStart = [&Main](TViewFrm&) {
    Main.HideCancel();
    if (Main.LblInfo) Main.LblInfo->SetCaption(GetNLSText(53, "Rendering..."));
    plat::Application()->ProcessMessages();
  };
  host.OnRenderEnd = [&Main](TViewFrm&) {
    if (Main.LblInfo) Main.LblInfo->SetCaption("");
    if (Main.PnProc) Main.PnProc->SetVisible(false);
    Main.ShowCancel();
  };
  return host;
}

void EditPageOfThumbnail(TVoThumbnail* Thumbnail) {
  if (Thumbnail && Thumbnail->PDFStream && EngineFacade) {
    TVoCollection* strip = Thumbnail->Strip();
    // A page whose file was lost is read again, or named.
    RecoverLostPages(strip ? strip->Liner() : nullptr, {Thumbnail});
    const std::vector<TVoThumbnail*> pages = strip ? strip->Thumbnails() : std::vector<TVoThumbnail*>{Thumbnail};
    std::vector<TPDFMemoryStream*> before;
    // Noted only after the recovery above, so a stream replaced there does not count as an edit.
    for (TVoThumbnail* t : pages) before.push_back(t->PDFStream);
    int32_t index = 0;
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == Thumbnail) index = static_cast<int32_t>(i);
    std::string name;
    if (strip && strip->Liner()) name = std::filesystem::path(strip->Liner()->FileName).filename().string();

    // Page numbers start at 1: number 1 gives pages[0]. The result points at the thumbnail's own
    // stream members, so the editor can replace the streams of other pages too; a number out of
    // range gives an empty result.
    auto streams = [&pages](int32_t Number) {
      TViewFrm::TPageStreams s;
      if (Number >= 1 && Number <= static_cast<int32_t>(pages.size())) {
        TVoThumbnail* t = pages[static_cast<size_t>(Number - 1)];
        s.PDF = &t->PDFStream;
        s.BMP = &t->BitmapStream;
        s.AnnotationCount = t->AnnotationCount;
      }
      return s;
    };
    uint8_t navigation = nrNone;
    TEditPageHost host;
    if (auto* main = dynamic_cast<TMainFrm*>(plat::Application()->MainForm)) host = MainWindowHost(*main);
    try {
      EditPage(*EngineFacade, Thumbnail->PDFStream, Thumbnail->BitmapStream, index,
               static_cast<int32_t>(pages.size()), name, Thumbnail->AnnotationCount, navigation, streams, host);
    } catch (...) {
      // Pages replaced before the failure are still redrawn and their row marked modified.
      TakeReplaced(pages, before);
      throw;
    }
    TakeReplaced(pages, before);
    if (navigation == nrNone) return;
    // The arrows: the workspace selects the neighbour page, scrolls it into
    // view and opens the editor on it once this editor is gone (message
    // 1029), so that editors never nest.
    const int32_t next = index + navigation - 1;
    // Past either end nothing opens: with 5 pages, index 4 and navigation 2 give 5, which is
    // rejected.
    if (next < 0 || next >= static_cast<int32_t>(pages.size())) return;
    TVoSupport* root = strip && strip->Liner() ? strip->Liner()->Support() : nullptr;
    if (!root) return;
    plat::PostMessage(root->Handle(), WM_VO_EDITPAGE, kTagEditPage,
                      reinterpret_cast<intptr_t>(static_cast<plat::TObject*>(pages[static_cast<size_t>(next)])));
    return;
  }
}

}  // namespace app
