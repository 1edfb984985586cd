// The document area and its rows container. TVoComponent is the visible
// area: the container and a vertical scroll bar; it scrolls the container by
// moving it and defers its own size changes while the workspace is busy.
// TVoContainer stacks the rows from the top, names new documents and frees
// removed rows later, through a posted message, never inside their own
// handlers.
#pragma once

#include <string>
#include <vector>

#include "VoLinerUnit.h"
#include "VoWorkspaceTypes.h"
#include "app/foundation/VoWheelTarget.h"
#include "platform/PlatControls.h"

namespace app {

class TVoComponent;
class TVoSupport;

class TVoContainer : public plat::TPanel, public IVoWheelTarget {
 public:
  explicit TVoContainer(TVoComponent* Owner);
  ~TVoContainer() override;
  std::string ClassName() const override { return "TVoContainer"; }

  TVoComponent* Component() const;
  TVoSupport* Support() const;
  // Rows top to bottom, those being removed included.
  std::vector<TVoLiner*> Liners() const;
  TVoLiner* AddLiner(const std::string& FileName, int32_t Origin, int32_t CreationKind);
  void ArrangeLiners();
  void Relayout(bool Arrange);
  void RemoveLiner(TVoLiner* Row);
  void SetEvents(const TVoEvents& Events);
  // Every page's frame as its selection and the pointer's place make it.
  void ShowTrueFrames();
  void SetName(const std::string& Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Never takes the wheel; a turn goes on to the panel that does.
  bool TakesWheel() const override { return false; }
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
  // A key goes to the root as message 1026, which hands it to the active row.
  void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
  void MouseEnter() override;
  void MouseLeave() override;

  int32_t HorizontalOverflow = 0;
  int32_t Overflow = 0;
  int32_t UntitledCounter = 0;
  TVoLiner* ClipboardSource = nullptr;
  TVoThumbnail* CurrentAnchor = nullptr;
  TVoEvents Events;
};

// Height of a row in the stacking.
int32_t LinerHeight(const TVoLiner* Row);

class TVoComponent : public plat::TPanel, public IVoWheelTarget {
 public:
  explicit TVoComponent(TVoSupport* Owner);
  std::string ClassName() const override { return "TVoComponent"; }
  TVoContainer* Container() const { return container_; }
  plat::TScrollBar* ScrollBar() const { return bar_; }
  TVoSupport* Support() const;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetName(const std::string& Value) override;
  void FlushDeferredResizes();
  void UpdateLayout();
  bool ScrollBy(int32_t Delta);
  void Scroll();
  TVoLiner* AddLiner(int32_t CreationKind, const std::string& FileName, int32_t Origin);
  void RemoveLiner(TVoLiner* Row);
  void Add(TVoLiner* Row, const std::vector<std::string>& Files);
  void SetEvents(const TVoEvents& Events);
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
  // Takes the wheel while the bar is enabled.
  bool TakesWheel() const override;
  // Lays out again at the current bounds.
  void Relayout() { SetBounds(Left(), Top(), Width(), Height()); }
  // A key goes to the root as message 1026, which hands it to the active row.
  void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
  void MouseEnter() override;
  void MouseLeave() override;

  std::vector<uint32_t> DeferredSizes;

 private:
  TVoContainer* container_ = nullptr;
  plat::TScrollBar* bar_ = nullptr;
};

}  // namespace app
