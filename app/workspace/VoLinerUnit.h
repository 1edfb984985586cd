// One open document: a 26-pixel bar (pin, file name with the page count,
// save or rename, save as, delete and close pictures) above the page strip.
// It holds the document's identity and state, loads its file into pages,
// rotates and deletes the selected pages and turns its buttons and keys into
// actions for the workspace root.
#pragma once

#include <string>
#include <vector>

#include "TVKCheckBoxImage3State.h"
#include "VoCollectionUnit.h"
#include "VoConstControls.h"
#include "VoSaveUnit.h"
#include "VoUtilsUnit.h"
#include "VoWorkspaceTypes.h"
#include "app/foundation/VoWheelTarget.h"
#include "platform/PlatControls.h"

namespace app {

class TVoContainer;
class TVoSupport;

class TVoLiner : public plat::TPanel, public TLanguageClient, public IVoWheelTarget {
 public:
  TVoLiner(TVoContainer* Owner, const std::string& FileName, bool Untitled, int32_t Origin, int32_t CreationKind);
  ~TVoLiner() override;
  std::string ClassName() const override { return "TVoLiner"; }

  TVoContainer* Container() const;
  TVoSupport* Support() const;
  TVoCollection* Strip() const { return strip_; }
  // Checked while the thumbnails show; disabled while a job runs.
  TTVKCheckBox3State* Pin() const { return pin_; }

  bool LoadDocument();
  // Pages from picture files appended to the strip; the workspace lays
  // itself out again afterwards, whatever happened.
  bool AddImages(const std::vector<std::string>& Files);
  void DeleteSelectedPages();
  void RotateSelectedCW() { RotateSelected(90); }
  void RotateSelected180() { RotateSelected(180); }
  void RotateSelectedCCW() { RotateSelected(270); }
  int32_t SelectedCount() const;
  void ToggleThumbnails();
  void SetThumbnailsVisible(bool Value);
  void SetFileName(const std::string& Path);
  void SetModified(bool Value);
  void SetUntitled(bool Value);
  void SetActive(bool Value);
  void SetClipboardMode(uint8_t Value) { ClipboardMode = Value; }
  void UpdateCaption();
  void ApplyLanguage() override;
  int32_t ContentRight() const;
  void ShowContextMenu();
  // Asks the workspace to lay itself out again.
  void RequestLayout();
  void SetEvents(const TVoEvents& Events);
  const TVoEvents& Events() const { return events_; }
  void SetName(const std::string& Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // The active bar shows under the label and the pictures on it.
  bool PaintBackgroundFor(plat::TCanvas& Canvas, const plat::TRect& Area) override;
  // The row never takes the wheel; a turn goes to the control under the
  // pointer that does.
  bool TakesWheel() const override { return false; }
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
  void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
  // The label's text (file name and page count).
  std::string LabelCaption() const;
  // The row's buttons, by Tag: 1 pin, 2 rename, 3 save, 4 save as, 5 delete, 6 close.
  plat::TImage* Button(int32_t Tag) const;
  // Runs the action of the button with Tag, as a click on it.
  void ButtonAction(int32_t Tag);

  std::string FileName;
  bool Untitled = false;
  bool Cancelled = false;
  int32_t SplitCounter = 2;
  // The reading of the row's own file (a row split off shares its
  // source's; 0 for a row that read no file): its pages carry it.
  uint64_t HomeDocument = 0;
  bool ThumbnailsShown = true;
  uint8_t ClipboardMode = 0;
  bool Modified = false;
  bool Active = false;
  std::string PartnerName;
  int32_t Origin = 0;
  int32_t CreationKind = 0;
  bool Pending = false;
  // The row's file as it was when the row last read or wrote it.
  TVoFileStamp DiskStamp;
  struct {
    int32_t X = 0, Y = 0;
  } LastMouse;
  std::function<void()> OnLayout;

 private:
  void RotateSelected(int32_t Angle);
  bool HandleKey(const TVoKeyRecord& Rec);
  plat::TImage* MakeButton(const std::string& Suffix, const std::string& Picture, int32_t Tag);
  TVoEvents events_;
  TVoCollection* strip_ = nullptr;
  TVoLabel* label_ = nullptr;
  TVoGShape* back_ = nullptr;
  TTVKCheckBox3State* pin_ = nullptr;
  plat::TImage* buttons_[4] = {};
};

}  // namespace app
