// Annotations and interactive form fields of a page: rectangle, flags,
// border and action of an annotation; name, value, flags, colours and the
// kind-specific data (check box states, radio items, choice options) of a
// field, read from its dictionary (and inherited from its parents) on first
// use. Setting a value writes V (and AS) and drops the old appearance so
// that viewers draw the new value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PDAction.h"
#include "PDElement.h"
#include "PDRect.h"
#include "PDTypes.h"
#include "znFont.h"

namespace toolkit {

class TznPDPage;

class TznPDAnnot : public TznPDElement {
 public:
  TznPDAnnot(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Parent_);
  ~TznPDAnnot() override;
  // Parent written again as a reference to the parent element's dictionary.
  void Update() override;

  TznPDAction* GetAction();
  TznPDAnnotFlags GetAnnotFlags();
  TznPDBorderStyle GetBorderStyle();
  void SetBorderStyle(TznPDBorderStyle Style);
  double GetBorderWidth();
  void SetBorderWidth(double Width);
  TznPDPage* GetPage();
  // In top-down page coordinates (y from the page's top edge).
  TznPDRect* GetRect();
  uint8_t GetAnnotKind() const { return AnnotKind; }
  void SetAnnotKind(uint8_t Kind) { AnnotKind = Kind; }
  uint8_t AnnotKind = 19;

 protected:
  TznPDAnnotFlags AnnotFlags = 0;
  std::unique_ptr<TznPDRect> Rect;
  std::unique_ptr<TznPDAction> Action;
  TznPDPage* Page = nullptr;
  double BorderWidth = 1.0;
  TznPDBorderStyle BorderStyle = TznPDBorderStyle::Solid;
};

// Field flags (ISO 32000-1, 12.7.3.1 and 12.7.4).
enum : int32_t {
  ffReadOnly = 1,
  ffRequired = 2,
  ffNoExport = 4,
  ffMultiline = 0x1000,
  ffPassword = 0x2000,
  ffNoToggleToOff = 0x4000,
  ffRadio = 0x8000,
  ffPushButton = 0x10000,
  ffCombo = 0x20000,
  ffEdit = 0x40000,
  ffSort = 0x80000,
  ffFileSelect = 0x100000,
  ffMultiSelect = 0x200000,
  ffDoNotSpellCheck = 0x400000,
  ffDoNotScroll = 0x800000,
  ffComb = 0x1000000,
};

class TznPDFormField : public TznPDAnnot {
 public:
  TznPDFormField(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Parent_, TznPDFieldKind Kind);

  TznPDFieldKind GetFieldKind() const { return FieldKind; }
  void SetFieldKind(TznPDFieldKind Kind) { FieldKind = Kind; }
  // The fully qualified name (partial names of the parents joined by ".").
  std::string GetFieldName();
  void SetFieldName(const std::string& Name);
  std::string GetValue();
  std::string GetDefaultValue() { return ValueText("DV"); }
  std::string GetToolTip();
  TznPDQuadding GetQuadding();
  TznPDWidgetRotation GetRotation();
  TznPDColor GetBackgroundColor() { return ReadColor("BG", BackgroundColor); }
  TznPDColor GetBorderColor() { return ReadColor("BC", BorderColor); }
  void SetBackgroundColor(const TznPDColor& C) { WriteColor("BG", C), BackgroundColor = C; }
  void SetBorderColor(const TznPDColor& C) { WriteColor("BC", C), BorderColor = C; }
  // The field flags, inherited from the parents when the field has none.
  int32_t GetFlags();
  uint8_t GetFieldFlagBits();
  bool GetNeedAppearances();
  void SetNeedAppearances(bool Flag);
  // Read from the default appearance (DA) of the field, its parents or
  // the form on first use.
  TznFont& GetFont();
  // Writes the value as the kind writes it; false when the value is not
  // one the field can take (nothing is written then).
  virtual bool SetValue(const std::string& Text);

 protected:
  // An entry of the field or, for inheritable ones, of its nearest parent.
  TznPDBaseObject* Inherited(std::string_view Key) const;
  std::string ValueText(std::string_view Key);
  TznPDDictionary* MK() const;
  TznPDColor ReadColor(std::string_view Key, TznPDColor& Held);
  void WriteColor(std::string_view Key, const TznPDColor& C);
  TznPDDictionary* Form() const;
  // Rebuilds the appearance (drops it where none can be built) and asks
  // viewers to draw the field.
  void ValueChanged();
  // Sets or clears Bit in the flags; with a dictionary the field's own Ff
  // entry is written too, so the change reaches the file.
  void SetFlag(int32_t Bit, bool On);

  TznPDFieldKind FieldKind;
  std::string Value;
  std::string FieldName;
  TznPDQuadding Quadding = TznPDQuadding::Left;
  TznPDWidgetRotation Rotation = TznPDWidgetRotation::R0;
  TznPDColor BackgroundColor, BorderColor;
  std::optional<int32_t> Ff;
  bool NeedAppearances = false;
  // A push button drawn without colours, for a field that has no dictionary.
  bool Transparent = false;
  TznFont Font;
  bool FontRead = false;
};

class TznPDFormTextField : public TznPDFormField {
 public:
  TznPDFormTextField(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormField(D, Dict, P, TznPDFieldKind::Text) {}
  int32_t GetMaxLen();
  bool IsMultiline() { return GetFlags() & ffMultiline; }
  bool IsPassword() { return GetFlags() & ffPassword; }
  bool IsFileSelect() { return GetFlags() & ffFileSelect; }
  bool IsDoNotSpellCheck() { return GetFlags() & ffDoNotSpellCheck; }
  bool IsDoNotScroll() { return GetFlags() & ffDoNotScroll; }
  bool IsComb() { return (GetFlags() & ffComb) && GetMaxLen() > 0; }
};

// Check box styles by the "CA" character of the ZapfDingbats font; the
// same codes are read and written.
char CheckStyleCode(TznPDCheckStyle Style);

class TznPDFormCheckBox : public TznPDFormField {
 public:
  TznPDFormCheckBox(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormField(D, Dict, P, TznPDFieldKind::CheckBox) {}
  bool IsChecked();
  int32_t GetStateCount() { return static_cast<int32_t>(States().size()); }
  std::string GetStateName(int32_t Index);
  TznPDCheckStyle GetCheckStyle();
  // The matching state (compared without regard to case) or "Off"; a
  // value that matches no state leaves V as it was.
  bool SetValue(const std::string& Text) override;

 protected:
  const std::vector<std::string>& States();
  std::optional<std::vector<std::string>> StateNames;
  TznPDCheckStyle CheckStyle = TznPDCheckStyle::Check;
};

class TznPDRadioItem : public TznPDFormField {
 public:
  TznPDRadioItem(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormField(D, Dict, P, TznPDFieldKind::RadioButton) {}
};

class TznPDFormRadioButton : public TznPDFormCheckBox {
 public:
  TznPDFormRadioButton(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P);
  int32_t GetItemCount();
  TznPDRadioItem* GetItem(int32_t Index);
  int32_t GetSelectedIndex();
  bool IsNoToggleToOff() { return GetFlags() & ffNoToggleToOff; }
  // Selects the kid whose state is Text: V and every kid's AS.
  bool SetValue(const std::string& Text) override;

 private:
  void ReadItems();
  std::optional<std::vector<std::unique_ptr<TznPDRadioItem>>> Items;
  std::vector<std::string> ItemStates;
};

class TznPDFormPushButton : public TznPDFormField {
 public:
  TznPDFormPushButton(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormField(D, Dict, P, TznPDFieldKind::PushButton) {}
  std::string GetCaption() { return Caption("CA", "Button"); }
  std::string GetRolloverCaption() { return Caption("RC", ""); }
  std::string GetDownCaption() { return Caption("AC", "Button"); }
  // With a dictionary: its MK holds neither a non-empty BG nor a non-empty
  // BC; without one, the held flag.
  bool IsTransparent();

 private:
  std::string Caption(std::string_view Key, const char* Default);
};

class TznPDFormChoiceBox : public TznPDFormField {
 public:
  TznPDFormChoiceBox(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P, TznPDFieldKind Kind)
      : TznPDFormField(D, Dict, P, Kind) {}
  int32_t GetItemCount() { return static_cast<int32_t>(Options().size()); }
  std::string GetItem(int32_t Index);
  std::string GetExportValue(int32_t Index);
  bool IsSort() { return GetFlags() & ffSort; }
  bool IsMultiSelect() { return GetFlags() & ffMultiSelect; }
  bool IsDoNotSpellCheck() { return GetFlags() & ffDoNotSpellCheck; }
  void SetSort(bool Flag) { SetFlag(ffSort, Flag); }
  void SetMultiSelect(bool Flag) { SetFlag(ffMultiSelect, Flag); }
  void SetDoNotSpellCheck(bool Flag) { SetFlag(ffDoNotSpellCheck, Flag); }
  // A value among the items: V and I; any other value writes nothing.
  bool SetValue(const std::string& Text) override;

 protected:
  const std::vector<std::pair<std::string, std::string>>& Options();
  std::optional<std::vector<std::pair<std::string, std::string>>> Items;
};

class TznPDFormComboBox : public TznPDFormChoiceBox {
 public:
  TznPDFormComboBox(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormChoiceBox(D, Dict, P, TznPDFieldKind::ComboBox) {}
  bool IsEditable() { return (GetFlags() & ffCombo) && (GetFlags() & ffEdit); }
};

class TznPDFormListBox : public TznPDFormChoiceBox {
 public:
  TznPDFormListBox(TznPDDocument* D, TznPDDictionary* Dict, TznPDElement* P)
      : TznPDFormChoiceBox(D, Dict, P, TznPDFieldKind::ListBox) {}
};

// The field object of a field dictionary by its (inherited) FT and flags;
// nullptr for a dictionary that is no field.
std::unique_ptr<TznPDFormField> CreateFormField(TznPDDocument* Document, TznPDDictionary* Field, TznPDElement* Parent);

}  // namespace toolkit
