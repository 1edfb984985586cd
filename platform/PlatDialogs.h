// File and colour dialogs. The dialogs keep the class library's filter
// strings ("Text|*.txt;*.log|All|*.*"), 1-based FilterIndex, DefaultExt and
// options, and ask a driver for the answer: the production driver shows Qt's
// own dialogs, tests install a scripted one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatForms.h"

namespace plat {

enum : uint32_t {
  ofOverwritePrompt = 0x2,
  ofHideReadOnly = 0x4,
  ofAllowMultiSelect = 0x200,
  ofFileMustExist = 0x1000,
  ofEnableSizing = 0x800000
};

struct TFileFilter {
  std::string Description;
  std::vector<std::string> Masks;
};
// Parses "Desc|mask;mask|Desc|mask"; a trailing description without masks
// is dropped.
std::vector<TFileFilter> ParseFilter(const std::string& Filter);
// The filter as the dialog lists it, "Description (mask mask)": masks that
// the description already shows in a trailing "(...)" are not repeated.
std::string FilterDisplayText(const TFileFilter& F);
// The one extension a filter names ("png" for "*.png;*.PNG"), without the
// dot; empty when its first mask is no plain "*.ext".
std::string PlainExtension(const TFileFilter& F);

struct TFileDialogRequest {
  bool Save = false;
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  std::vector<TFileFilter> Filters;
  int32_t FilterIndex = 1;  // 1-based
  uint32_t Options = 0;
};

struct TFileDialogAnswer {
  bool Accepted = false;
  std::vector<std::string> Files;  // UTF-8 paths
  int32_t FilterIndex = 1;
};

class TDialogDriver {
 public:
  virtual ~TDialogDriver() = default;
  virtual TFileDialogAnswer RunFileDialog(const TFileDialogRequest& Request) = 0;
  // False when cancelled.
  virtual bool RunColorDialog(TColor& Color) = 0;
};

// The modal file dialog on screen now as PNG bytes, then closed as
// cancelled; false when none shows. For harnesses that picture the dialogs.
bool GrabAndCloseModalDialog(std::string& Png);

// Types Text into the name box of the modal file dialog on screen now, key
// by key, then presses its accept button with the pointer at the button's
// middle (the control the dialog finds there takes the click). False when
// no file dialog shows. For harnesses that drive the real dialog.
bool TypeIntoModalFileDialog(const std::string& Text);

// Installs the driver (nullptr restores Qt's dialogs); returns the previous.
std::unique_ptr<TDialogDriver> SetDialogDriver(std::unique_ptr<TDialogDriver> Driver);

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TOpenDialog"; }
  std::string Filter;
  int32_t FilterIndex = 1;
  std::string DefaultExt;  // without the dot
  std::string FileName;
  std::string InitialDir;
  std::string Title;
  uint32_t Options = ofHideReadOnly | ofEnableSizing;
  std::vector<std::string> Files;
  // True when the user chose; FileName, Files and FilterIndex are then set.
  virtual bool Execute();

 protected:
  virtual bool IsSave() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  std::string ClassName() const override { return "TSaveDialog"; }

 protected:
  bool IsSave() const override { return true; }
};

class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  std::string ClassName() const override { return "TOpenPictureDialog"; }
};

class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TColorDialog"; }
  TColor Color = clBlack;
  bool Execute();
};

}  // namespace plat
