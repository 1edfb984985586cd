// Form fields of every kind placed on a page: check boxes, radio groups,
// push buttons, combo and list boxes and signature fields, each with its
// widget entries, flags, appearance streams and actions, listed in the
// form's field list and the page's annotations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDPageStamp.h"
#include "PDTypes.h"

namespace toolkit {

// A destination as it is placed: places in top-down page coordinates
// (0 left, 1 top, 2 right or zoom, 3 bottom).
struct TznPlacedDestination {
  uint8_t FitKind = 1;
  TznPDPage* Page = nullptr;  // go-to: the target page (nullptr: the field's page)
  int32_t RemotePage = 0;     // remote go-to: the page number in the other file
  double Places[4] = {0, 0, 0, 0};
};

// An action as it is placed. Kinds: 1 go-to, 2 remote go-to, 4 launch,
// 6 URI, 11 submit form, 12 reset form, 14 JavaScript.
struct TznPlacedAction {
  uint8_t Kind = 0;
  TznPlacedDestination Destination;
  std::string FileName;  // remote go-to and launch
  bool NewWindow = false;
  uint8_t Operation = 0;  // launch: 0 open, 1 print
  std::string URI;
  bool IsMap = false;
  std::string URL;           // submit form
  uint8_t SubmitFormat = 0;  // 0 HTML, 1 FDF, 2 XFDF
  std::string Script;        // JavaScript
};

// One button of a radio group: its own export value, rectangle and colours.
struct TznPlacedRadioItem {
  std::string Value;
  TznRectD Rect;
  int32_t Rotation = 0;
  double BackgroundColor[3] = {1, 1, 1};
  double BorderColor[3] = {0, 0, 0};
};

// A field of any kind as it is placed: lengths in points, rectangles in
// top-down page coordinates.
struct TznPlacedField {
  TznPDFieldKind Kind = TznPDFieldKind::CheckBox;
  std::string FieldName, ToolTip, Value, DefaultValue;
  uint8_t Quadding = 0;
  TznRectD Rect;
  int32_t Rotation = 0;
  double BackgroundColor[3] = {1, 1, 1};
  double BorderColor[3] = {0, 0, 0};
  bool Transparent = false;  // push button drawn without colours
  // Only a push button is drawn without colours; this decides its empty
  // background entry, the form's NeedAppearances and its appearance.
  bool IsTransparent() const { return Kind == TznPDFieldKind::PushButton && Transparent; }
  double BorderWidth = 1;
  uint8_t BorderStyle = 0;
  TznFont Font;
  int32_t AnnotFlags = 0;
  int32_t FieldFlags = 0;  // read-only 1, required 2, no export 4, and the kind's bits
  int32_t MaxLen = 0;      // text fields
  // Check box and radio group.
  bool Checked = false;
  TznPDCheckStyle CheckStyle = TznPDCheckStyle::Check;
  // Push button captions.
  std::string Caption = "Button", RolloverCaption = "Button", DownCaption = "Button";
  // Choice boxes.
  std::vector<std::string> Items;
  int32_t SelectedIndex = -1;
  bool Sorted = false, Editable = false, MultiSelect = false;
  // Radio group.
  std::vector<TznPlacedRadioItem> RadioItems;
  bool NoToggleToOff = false;
  // Signature: the lines shown and the pending signature for the save.
  TznSignature Signature;
  uint8_t SignatureDisplay = 63;
  // The action: for a push button its "A", for other kinds the additional
  // action under the trigger's key.
  bool HasAction = false;
  TznPlacedAction Action;
  uint8_t Trigger = 0;
};

// The check character of a check style.
char CheckCharacter(TznPDCheckStyle Style);

// The annotation flags (F) and field flags (Ff) written for a field.
void GetFieldFlags(const TznPlacedField& Field, int32_t& Ff, int32_t& F);

// An action dictionary; a go-to destination's top and bottom places are
// flipped to PDF space with the height of Page.
std::unique_ptr<TznPDDictionary> BuildAction(TznPDBaseDoc& Base, TznPDPage& Page, TznPlacedAction& Action);

// The additional-actions dictionary holding Action under Trigger's key
// (0 E, 1 X, 2 D, 3 U, 4 Fo, 5 Bl, 6 K, 7 F, 8 V, 9 C); empty for others.
std::unique_ptr<TznPDDictionary> BuildAdditionalActions(TznPDBaseDoc& Base, TznPDPage& Page, TznPlacedAction& Action,
                                                        uint8_t Trigger);

// The lines a signature field shows.
std::vector<std::string> GetSignatureLines(const TznSignature& Signature, uint8_t Display,
                                           const std::string& SignerName);

// The normal appearance of a signature field (Field's kind is not looked
// at): its background and border and the signature's lines, the font made
// smaller until they fit the box. A new indirect form object.
std::unique_ptr<TznPDIndirectRef> BuildSignatureAppearance(TznPDDocument& Document, TznPDPage& Page,
                                                           TznPlacedField& Field, const std::string& SignerName);

// Places Field on Page: its dictionary (a radio group's with its widgets),
// the form's bookkeeping and the page's annotations. Returns the field's
// dictionary; nullptr for a kind this does not place (text fields and
// stamps have their own calls).
TznPDDictionary* AddPlacedField(TznPDDocument& Document, TznPDPage& Page, TznPlacedField& Field);

}  // namespace toolkit
