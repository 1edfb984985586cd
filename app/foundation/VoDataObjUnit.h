// Data objects (the things the page editor places on a page), favourites
// files ("*.pconfig") and the list item that shows one favourite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/foundation/HmvPDFToolsUnit.h"
#include "app/foundation/VoConstUnit.h"
#include "platform/PlatGraphics.h"

namespace app {

class TDataObject;

// Where a data object came from.
enum : uint8_t { doEditor = 0, doFavouritesFile = 1, doPartner = 2 };

// Largest favourites file read. The longest real one holds a few texts of a
// few hundred bytes; anything near this is not a favourites file.
constexpr int64_t kMaxFavouriteFileBytes = int64_t{1} << 20;

// A favourites file that cannot be read: missing, too large, or data that
// ends before its fields (the header's value is not checked).
class EFavouriteFileError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

class TDataProperties {
 public:
  // Makes the kind's record; kind 6 and kinds above 7 get none.
  explicit TDataProperties(uint8_t Kind);
  // Reads a favourites file; Origin 1. Raises EFavouriteFileError.
  static std::unique_ptr<TDataProperties> CreateFromFile(const std::u16string& FileName,
                                                         const std::u16string& ObjectsFolder);
  // A copy of every field with an empty Name; nullptr for a kind without record.
  std::unique_ptr<TDataProperties> Clone() const;
  std::unique_ptr<TDataObject> CreateDataObject();
  // ObjectsFolder + Name + the kind's suffix; empty outside kinds 0..5.
  std::u16string GetFileName(const std::u16string& ObjectsFolder) const;
  void GetFont(TPropFont& Font) const;
  void SetFont(const TPropFont& Font);
  // Writes the favourites file (a temporary file moved over the target) and
  // sets Origin 1. Raises "Cannot open file "<path>". <reason>".
  void SaveToFile(const std::u16string& ObjectsFolder);
  // A partner favourite deletes its picture when the program made it.
  ~TDataProperties();

  bool HasRecord() const { return !std::holds_alternative<std::monostate>(Data); }
  TPropMark* AsMark() { return std::get_if<TPropMark>(&Data); }
  TPropSign* AsSign() { return std::get_if<TPropSign>(&Data); }
  TPropRect* AsRect() { return std::get_if<TPropRect>(&Data); }
  TPropText* AsText() { return std::get_if<TPropText>(&Data); }
  TPropNote* AsNote() { return std::get_if<TPropNote>(&Data); }
  TPropStamp* AsStamp() { return std::get_if<TPropStamp>(&Data); }
  TPropCard* AsCard() { return std::get_if<TPropCard>(&Data); }

  std::variant<std::monostate, TPropMark, TPropSign, TPropRect, TPropText, TPropNote, TPropStamp, TPropCard> Data;
  uint8_t Kind = 0;
  // UTF-8, as typed and shown, in any script; the favourites file's name
  // (file names are UTF-8).
  std::string Name;
  uint8_t Origin = doEditor;
  THmvPDFTool* Tool = nullptr;  // not owned
  bool Resizable = false;
  // The name of the file this favourite was read from (no folder): it is
  // found again under that name, whatever the case of its suffix.
  std::u16string ReadFileName;
};

// The favourites-file suffix of a kind (".Mark.pconfig" ...); empty outside 0..5.
std::u16string KindSuffix(uint8_t Kind);
// The item name prefix of a kind ("DataObj_Mark_" ...); empty for a Card.
std::string KindItemPrefix(uint8_t Kind);
// The list icon of a kind ("ZRV_ItemMark.png" ...); empty for kind 6.
std::string KindPictureName(uint8_t Kind);

// The list item of one favourite: a caption, a delete picture, a place
// picture and the kind's picture, laid out within at most 200 x 32 pixels.
// The window layer shows it; here it keeps names, texts and geometry.
class TDataObject {
 public:
  TDataObject();
  void SetName(const std::string& Name);
  void SetCaption(const std::string& Text) { Caption = Text; }
  void SetKindPicture();
  // Limits the size to 200 x 32; always allows the change.
  bool CanResize(int32_t& NewWidth, int32_t& NewHeight);
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  // A click on the delete (Tag 6) or place (Tag 5) picture.
  void ClickPicture(bool DeletePicture);

  struct TChild {
    std::string Name;
    plat::TRect Bounds;
    bool Visible = true;
    int32_t Tag = 0;
  };
  std::string Name;
  std::string Text;
  std::string Caption;  // the favourite's name, UTF-8
  plat::TRect Bounds;
  bool HasParent = true;
  TChild Label, DeletePicture, PlacePicture, KindPicture;
  std::string KindPictureFile;
  TDataProperties* Properties = nullptr;  // not owned
  std::function<void(TDataObject& Item, const TChild& Picture)> OnPictureClick;

  // Items made so far; numbers the item names.
  static int32_t ItemCount;
};

// The favourites, sorted by name; each item's Properties is owned here.
struct TFavouriteItem {
  std::string Name;
  std::unique_ptr<TDataObject> Item;
  std::unique_ptr<TDataProperties> Properties;
};
extern std::vector<TFavouriteItem> FavouriteItems;

// Adds a favourite item for Properties (left 1, caption its name) and keeps
// the list sorted by name.
TDataObject& AddFavouriteItem(std::unique_ptr<TDataProperties> Properties);

}  // namespace app
