// Read access to the annotations of one page: the page's Annots array and,
// for one annotation at a time, its properties keyed by numeric codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;

// The icons a text note names (its Name) and the size in points each is
// drawn at: a note written by the page tree gets a Rect of that size, and a
// note without an appearance is drawn at it from its Rect's top-left
// corner, however large the Rect.
struct TNoteIcon {
  const char* Name;
  double Width;
  double Height;
};
inline constexpr TNoteIcon kNoteIcons[] = {
    {"Note", 20, 24},   {"Comment", 22, 24},      {"Help", 22, 24},      {"Insert", 14, 14},
    {"Key", 26, 16},    {"NewParagraph", 22, 24}, {"Paragraph", 22, 24},
};
// The icon of that name; the first (Note, the default) for any other name.
inline const TNoteIcon& NoteIconNamed(std::string_view Name) {
  for (const TNoteIcon& icon : kNoteIcons)
    if (Name == icon.Name) return icon;
  return kNoteIcons[0];
}

// Property codes of an annotation and the table each one lives in.
enum TPDFAnnotProperty : int32_t {
  apSubtype = 101,          // text: Subtype name
  apContents = 102,         // text
  apName = 103,             // text: NM
  apModified = 104,         // text: M
  apLeft = 105,             // number: smaller Rect x
  apTop = 106,              // number: larger Rect y
  apWidth = 107,            // number
  apHeight = 108,           // number
  apFlags = 109,            // integer: F
  apTitle = 110,            // text: T, for markup subtypes only
  apURI = 111,              // text: URI of a URI action
  apActionType = 112,       // text: S of the action
  apLaunchWinFile = 113,    // text: F of a Launch action's Win dictionary
  apLaunchFile = 114,       // text: F of a Launch action
  apRemoteFile = 115,       // text: F of a GoToR action
  apRemotePage = 116,       // integer: 1-based page of a GoToR destination
  apColorSpace = 118,       // text: "Gray", "RGB" or "CMYK"
  apGray = 119,             // number
  apRed = 120,              // number
  apGreen = 121,            // number
  apBlue = 122,             // number
  apCyan = 123,             // number
  apMagenta = 124,          // number
  apYellow = 125,           // number
  apBlack = 126,            // number
  apSubject = 127,          // text: Subj
  apInReplyTo = 128,        // integer: 1-based Annots position of IRT, 0 when not found
  apLaunchUnicodeFile = 129,  // text: UF of a Launch action's file dictionary
  apRemoteUnicodeFile = 130,  // text: UF of a GoToR action's file dictionary
  apGoToPage = 131,         // integer: page number of a GoTo destination
  apBorderWidth = 132,      // number: BS W
  apNewWindow = 133,        // integer: 1 when NewWindow is true
};

class TPDFAnnots {
 public:
  // Page number of a page reference (answered by the page tree).
  using TPageNumberEvent = std::function<int32_t(TPDFIndRef* page)>;

  struct TIntProperty {
    int32_t Code;
    int32_t Value;
  };
  struct TFloatProperty {
    int32_t Code;
    double Value;
  };
  struct TTagString {
    int32_t Code;
    std::u16string Value;
  };

  TPDFAnnots() = default;

  TPageNumberEvent OnPageNumberNeeded;

  // Takes a page's Annots array (not owned) and forgets the loaded annotation.
  void SetList(TPDFArray* list);
  void Clear();
  int32_t Count() const;
  // Loads the properties of the annotation at a 0-based index; nothing
  // happens when that index is already loaded or there is no list.
  void LoadAnnotation(int32_t index);

  // The first property with that code; 0 (or empty) when there is none.
  double FloatProperty(int32_t code) const;
  int32_t IntProperty(int32_t code) const;
  std::u16string TextProperty(int32_t code) const;

  void AddFloat(int32_t code, double value) { Floats_.push_back({code, value}); }
  void AddInt(int32_t code, int32_t value) { Ints_.push_back({code, value}); }
  void AddText(int32_t code, std::u16string value) { Texts_.push_back({code, std::move(value)}); }

  TPDFArray* List() const { return List_; }
  int32_t LoadedIndex() const { return Index_; }
  const std::vector<TIntProperty>& IntProperties() const { return Ints_; }
  const std::vector<TFloatProperty>& FloatProperties() const { return Floats_; }
  const std::vector<TTagString>& TextProperties() const { return Texts_; }

 private:
  void LoadProperties(TPDFDictionary* annot);
  void LoadAction(TPDFDictionary* action);
  void ClearTables();

  TPDFArray* List_ = nullptr;
  int32_t Index_ = -1;
  std::vector<TIntProperty> Ints_;
  std::vector<TFloatProperty> Floats_;
  std::vector<TTagString> Texts_;
};

}  // namespace engine
