// Appearance streams of form fields: when a field's value is set, its
// widgets get new form external objects drawn for the field's kind (text,
// check box, push button, list and combo box) with the field's font,
// colours, caption or value. Radio buttons and signatures keep theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PDRect.h"
#include "PDTypes.h"
#include "znFont.h"

namespace toolkit {

class TznPDDocument;
class TznPDPage;
class TznPD8bitFont;
class TznPDFormField;

// Rect turned about its corner (Left, Bottom) by the widget rotation.
void RotateRect(const TznPDRect& Rect, TznPDWidgetRotation Rotation, TznPDRect& Out);

// A simple output font for Font in the page's resources under a generated
// name, its dictionary built and registered; the page owns it, and a later
// call with the same description gets the same font. Nothing without a page.
TznPD8bitFont* CreateFontResource(TznPDDocument* Document, TznPDPage* Page, const TznFont& Font);

// Reads a default-appearance text ("/Helv 12 Tf 0 0 1 rg") into Font: face
// (from the form's font resources, else the standard abbreviations), size
// and colour. Parts that are missing keep Font's values.
void ApplyDefaultAppearance(const std::string& DA, TznPDDictionary* FormFonts, TznFont& Font);

// Everything one appearance stream is drawn from.
struct TznAppearanceInput {
  TznPDFieldKind Kind = TznPDFieldKind::Text;
  double W = 0, H = 0;
  std::string FontName;      // resource name
  int32_t FontSize = 8;
  uint32_t FontColor = 0;    // 0x00BBGGRR
  TznPDColor Background, Border;
  // Text, caption or value as the font's codes (not yet escaped); a
  // multi-line text is cut into lines at CR, LF and CR LF.
  std::string Text;
  char CheckCode = '4';
  // Offset of a push button's caption (x, y).
  double CaptionX = 0, CaptionY = 0;
};

// The content of one stream. State: text and stamp 0 multi-line, else one
// line; check box 0 on, 1 off, 2 down; push button 0 normal, 1 rollover,
// 2 down.
std::string AppearanceContent(const TznAppearanceInput& In, int32_t State);

// The stream's Matrix for a widget rotation and the rotated size.
std::string AppearanceMatrix(TznPDWidgetRotation Rotation, double W, double H);

// Numbers as the appearances write them: shortest decimal text, at most 15
// significant digits, "." whatever the locale.
std::string AppearanceNumber(double Value);

// Rebuilds the appearance dictionary of every widget of Field from its
// current value. False (nothing changed) for kinds that get no generated
// appearance and for a field without a page.
bool RebuildFieldAppearance(TznPDFormField& Field);

}  // namespace toolkit
