// The page strip of one document row: its thumbnails, in ownership order,
// are the document's pages 1, 2, 3 ... It splits a document into pages,
// inserts clones of pages from anywhere, deletes pages, and keeps numbers,
// names and places consistent.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "VoThumbnailUnit.h"
#include "VoWorkspaceTypes.h"
#include "app/foundation/VoWheelTarget.h"
#include "platform/PlatControls.h"

namespace app {

class TVoLiner;
class TVoSupport;

class TVoCollection : public plat::TScrollBox, public IVoWheelTarget {
 public:
  explicit TVoCollection(TVoLiner* Owner);
  ~TVoCollection() override;
  std::string ClassName() const override { return "TVoCollection"; }

  TVoLiner* Liner() const;
  TVoSupport* Support() const;
  // The pages in order.
  std::vector<TVoThumbnail*> Thumbnails() const;
  int32_t PageCount() const { return static_cast<int32_t>(Thumbnails().size()); }

  // Fills the strip with the pages of FileName, which EngineFacade holds
  // selected. False when a page's thumbnail and its blank stand-in failed.
  bool Process(const std::string& FileName);
  // Clones of Pages, in order, the first becoming page Position; -1 appends
  // and selects them. Clones that would pass the graphics limit are refused
  // before anything changes; a clone refused on the way takes back those
  // made, so the strip is whole or as it was.
  void InsertThumbnails(int32_t Position, const std::vector<TVoThumbnail*>& Pages);
  // Moves Pages (each strip's in page order; from this strip or others)
  // into this strip, the first becoming page Position; -1 appends and
  // selects them. The pages themselves go, so a move makes no page picture
  // and never meets the graphics limit; the strips end as a copy of the
  // pages inserted here and the originals deleted leave them.
  void MoveThumbnails(int32_t Position, const std::vector<TVoThumbnail*>& Pages);
  // Frees Pages (of this strip, in page order) and renumbers the rest; the
  // entries found are removed from the list.
  void DeleteThumbnails(std::vector<TVoThumbnail*>& Pages);
  // Appends pages made from picture files. A cancel takes back the pages
  // this import made and removes the row only when the import made it (an
  // empty pictures row); the row is marked modified only when pages were
  // added. False when a thumbnail and its blank stand-in failed.
  bool AddImages(const std::vector<std::string>& Files);
  void SetAnchorThumbnail(TVoThumbnail* Thumbnail);
  int32_t ContentWidth() const;
  void SetScrollPosition(int32_t X) { HorzScrollBar.SetPosition(X); }
  // Redraws every page.
  void InvalidatePages();
  void SetEvents(const TVoEvents& Events);
  void SetName(const std::string& Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
  // The strip always takes the wheel.
  bool TakesWheel() const override { return true; }
  void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void RefreshHasPages() { HasPages = PageCount() > 0; }
  // The two pages on either side of the gap at X (strip coordinates): the
  // page left of it and the page right of it, either nullptr at an end.
  // Both nullptr when X is not in a gap.
  std::pair<TVoThumbnail*, TVoThumbnail*> GapNeighbours(int32_t X) const;

  bool HasPages = false;
  TVoThumbnail* Anchor = nullptr;
  TVoEvents Events;
  // Set when pages are dropped into a gap between this strip's pages: the
  // page number before which they go, or -1 when the drop changes nothing.
  int32_t InsertIndex = -1;

 private:
  void Place(TVoThumbnail* T, int32_t N);
  double ScrollRatio();
  void RestoreScroll(double Ratio, bool FitsTest);
};

}  // namespace app
