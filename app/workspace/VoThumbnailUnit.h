// One page of an open document: a 164 x 164 picture control in its row's
// page strip. It owns the page as a one-page PDF and its 160 x 160 thumbnail
// (shared, reference-counted streams), paints them with the page number, the
// red frame and the drop markers, rotates the page, and reports mouse and
// drag steps upward; the rules live in the workspace root.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "VoConstUnit.h"
#include "VoWorkspaceTypes.h"
#include "platform/PlatControls.h"

namespace app {

class TVoCollection;

class TVoThumbnail : public plat::TImage {
 public:
  // Bitmap: the caller's reference passes to the thumbnail. PDFFileName, when
  // not empty, is read into the page stream (an unreadable file raises).
  // Raises "Process graphic limit reached." before creating anything when the
  // process is above its graphics quota.
  TVoThumbnail(TVoCollection* Owner, const std::string& PDFFileName, TBMPMemoryStream* Bitmap,
               plat::TBitmap* LeftMarker, plat::TBitmap* RightMarker, int32_t PageNumber);
  ~TVoThumbnail() override;
  std::string ClassName() const override { return "TVoThumbnail"; }

  // Makes this page what a copy of it starting in Strip is (unselected
  // unless Selected, no clipboard mark, no drag or drop state) and hands it
  // over to Strip when it is another strip's: a moved page keeps its
  // picture, so a move makes none. The caller places and numbers it.
  void MoveTo(TVoCollection* Strip, bool Selected);
  // A new thumbnail in Strip sharing this one's streams; it carries the
  // source's annotation count, so annotations the page had on reading are
  // not taken for new ones when it is edited.
  TVoThumbnail* Clone(TVoCollection* Strip, int32_t PageNumber);
  // Takes over both streams (the caller's references), marks the row
  // modified and redraws.
  void SetPageStreams(TPDFMemoryStream* PDF, TBMPMemoryStream* Bitmap);
  // Takes over a page stream (the caller's reference); the thumbnail's own
  // factory path when the page is already in memory.
  void AdoptPDFStream(TPDFMemoryStream* PDF);
  void Rotate90() { Rotate(90); }
  void Rotate180() { Rotate(180); }
  void Rotate270() { Rotate(270); }
  bool SetSelected(bool Value);
  void SetPageNumber(int32_t N);
  // Both repaint from the bitmap stream; Redraw also takes away the drop
  // markers (the selection frame stays).
  void Draw();
  void Redraw();
  void Highlight();
  void Unhighlight();
  void ShowInsertBefore();
  void ShowInsertAfter();
  // Puts the frame back to the page's true state: drawn while the page is
  // selected or is the pointer's control, else taken away. Pointer moves that
  // came during a job were not handled (the workspace was busy), and pages
  // moved under a pointer that stood still.
  void ShowTrueFrame();
  void SetDropTarget(TVoThumbnail* Target);
  void ShowContextMenu();
  TVoCollection* Strip() const;

  TVoMouseActionEvent OnMouseAction;
  TVoDragActionEvent OnDragAction;
  TVoContextMenuEvent OnContextMenu;
  TBMPMemoryStream* BitmapStream = nullptr;
  TPDFMemoryStream* PDFStream = nullptr;
  plat::TBitmap* LeftMarker = nullptr;
  plat::TBitmap* RightMarker = nullptr;
  int32_t LeftMarkerX = 0;
  int32_t RightMarkerX = 162;
  bool Selected = false;
  int32_t PageNumber = 0;
  uint8_t DrawState = 0;
  TVoThumbnail* DropTarget = nullptr;
  int32_t InsertIndex = -1;
  uint8_t DragMode = 0;
  uint8_t PressShift = 0;
  uint8_t ClipboardMark = 0;
  int32_t NumberX = 0, NumberY = 0;
  std::string NumberText;
  bool DraggedOver = false;
  // The last press: message id, key flags and position.
  struct {
    uint32_t Msg = 0;
    uint32_t Keys = 0;
    int32_t X = 0, Y = 0;
  } LastPress;
  int32_t AnnotationCount = 0;
  // Where the page stood in the file it was split from, and that file's
  // page count (0 for pages made otherwise): a save keeps the file's page
  // labels while the row is still its pages in their order.
  int32_t SourcePage = 0;
  int32_t SourcePages = 0;
  // The reading of a file into a row that made the page (0 for pages made
  // otherwise); a page of another reading than its row's own was copied
  // in from another document.
  uint64_t SourceDocument = 0;
  // The whole navigation (outline, names, form, structure tree) of the file
  // the page was split from, shared by the pages of its reading: the page's
  // own document carries only what leads to its page, and a save joins the
  // pages back with this (nullptr for pages made otherwise).
  std::shared_ptr<const plat::TMemoryStream> NavigationPDF;

  void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
  void DoEndDrag(plat::TObject* Target, int32_t X, int32_t Y) override;
  // What the thumbnail shows, 164 x 164: the page picture with its number,
  // the drop marker of DrawState and the selection frame.
  void Compose(plat::TBitmap& Target) const;

 protected:
  void Paint() override;

 private:
  void Rotate(int32_t Angle);
  plat::TColor BackColor() const;
  // Something that shows changed: repaint, composing the picture afresh.
  void Changed();
  bool Raise(uint8_t Action, plat::TShiftState Shift);
  // The thumbnail that holds this one as its drop target.
  TVoThumbnail* dragSource_ = nullptr;
  // LastPress was shifted into the strip's coordinates.
  bool pressInStrip_ = false;
  // Names this thumbnail's composed picture among those kept, and its state.
  uint64_t id_ = 0;
  uint64_t look_ = 0;
};

// "Process graphic limit reached.": the process holds as many graphic
// objects as it may; the job that meets it ends with nothing changed.
class EGraphicLimit : public std::runtime_error {
 public:
  EGraphicLimit();
};

// Inside a handler: the exception being handled is an EGraphicLimit.
bool HandlingGraphicLimit();

// Raises EGraphicLimit when Count more page pictures
// would take the process past its graphics limit: a job that makes pages
// asks before it changes anything.
void CheckGraphicRoom(int32_t Count);

// The shift byte of the workspace: bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
uint8_t ShiftByte(plat::TShiftState Shift);

}  // namespace app
