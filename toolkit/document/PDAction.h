// Actions of annotations, one class per action type, each reading its
// entries on first request; go-to actions carry a destination: a page, a
// fit kind and up to four numbers.
#pragma once

#include <memory>
#include <string>

#include "PDElement.h"
#include "PDFileEntry.h"
#include "PDRect.h"

namespace toolkit {

class TznPDPage;

// Fit kinds: 1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR, 6 FitB, 7 FitBH, 8 FitBV.
uint8_t FitKindOf(std::string_view Name);
std::string_view FitKindName(uint8_t Kind);

class TznPDDestination : public TznPDElement {
 public:
  explicit TznPDDestination(TznPDDocument* Document_);
  void Update() override {}
  uint8_t GetFitKind() const { return FitKind; }
  void SetFitKind(uint8_t Kind) { FitKind = Kind; }
  TznPDPage* GetPage() const { return Page; }
  void SetPage(TznPDPage* Page_) { Page = Page_; }
  // Places 0..3 as Left, Bottom, Right, Top.
  TznPDRect* GetValues() const { return Values.get(); }
  // A new array [page-ref fit numbers...] for writing; the destination
  // itself is left as it is.
  std::unique_ptr<TznPDArray> ToArray(TznPDBaseDoc* Doc) const;

 private:
  TznPDPage* Page = nullptr;
  uint8_t FitKind = 0;
  std::unique_ptr<TznPDRect> Values;
};

class TznPDAction : public TznPDElement {
 public:
  TznPDAction(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Owner, uint8_t Kind);
  ~TznPDAction() override;
  void Update() override {}
  // The kind by "S"; ExBadAction when "S" is not a name.
  uint8_t GetActionKind();
  void SetActionKind(uint8_t Kind) { ActionKind = Kind; }
  TznPDDestination* GetDestination();

 protected:
  TznPDBaseObject* Entry(std::string_view Key) const { return Dictionary ? Dictionary->GetValue(Key) : nullptr; }
  std::string Text(std::string_view Key, const std::string& Held) const;
  bool Flag(std::string_view Key, bool Held) const;
  // The file named by "F" (ISO 32000, 7.11): a string's text or a dictionary.
  std::unique_ptr<TznPDFileSpec> FileSpecFromF() const;

  uint8_t ActionKind = 0;
  std::unique_ptr<TznPDDestination> Destination;
  std::unique_ptr<TznPDFileSpec> FileSpec;
};

class TznPDGoToAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
};
class TznPDGoToEmbeddedAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
};
class TznPDResetFormAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
};
class TznPDGoToRemoteAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
  std::string GetFileName();
  bool GetNewWindow() { return NewWindow = Flag("NewWindow", NewWindow); }
  bool NewWindow = false;
  int32_t RemotePage = 0;
};
class TznPDLaunchAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
  // Made again from "F" on every call.
  std::string GetFileName();
  bool GetNewWindow() { return NewWindow = Flag("NewWindow", NewWindow); }
  // 0 open, 1 print, from "O" of the "Win" dictionary.
  uint8_t GetOperation();
  bool NewWindow = false;
  uint8_t Operation = 0;
};
class TznPDURIAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
  std::string GetURI() { return URI = Text("URI", URI); }
  bool GetIsMap() { return IsMap = Flag("IsMap", IsMap); }
  std::string URI;
  bool IsMap = false;
};
class TznPDSubmitFormAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
  std::string GetURL();
  uint8_t GetSubmitFormat() const { return SubmitFormat; }
  std::string URL;
  uint8_t SubmitFormat = 0;
};
class TznPDJavaScriptAction : public TznPDAction {
 public:
  using TznPDAction::TznPDAction;
  std::string GetScript() { return Script = Text("JS", Script); }
  std::string Script;
};
// Types whose entries the model does not read: no dictionary is kept.
class TznPDPlainAction : public TznPDAction {
 public:
  TznPDPlainAction(TznPDDocument* Document_, uint8_t Kind) : TznPDAction(Document_, nullptr, nullptr, 0) {
    (void)Kind;
  }
};
class TznPDThreadAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDSoundAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDMovieAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDHideAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDNamedAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDRenditionAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDTransitionAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };
class TznPDGoTo3DViewAction : public TznPDPlainAction { using TznPDPlainAction::TznPDPlainAction; };

// The action of an action dictionary by its "S"; nullptr for an unknown
// type, "ImportData", "SetOCGState" or no "S".
std::unique_ptr<TznPDAction> CreateAction(TznPDDocument* Document, TznPDElement* Owner, TznPDDictionary* Dictionary);

}  // namespace toolkit
