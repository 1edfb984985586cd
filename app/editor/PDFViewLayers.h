// The page editor's object layers: every data object placed on the page is a
// layer of the page view (layer 0 is the page picture, rendered at 300 dpi),
// drawn as a picture of what the object will look like on the page. This
// unit places objects, draws their layers, and handles selecting, moving,
// resizing and deleting them with the mouse; the editor window owns one and
// gives it its page view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/VoDataObjUnit.h"
#include "platform/PlatFonts.h"
#include "platform/PlatLayeredView.h"

namespace app {

// Private messages of the editor window: the mouse interaction returns to
// zoom and scroll (1032); the zoom filter returns to bilinear (1033). Each
// carries its tag as the first parameter and 0 as the second.
enum : uint32_t { WM_VIEW_RESETINTERACT = 1032, WM_VIEW_RESETFILTER = 1033 };
constexpr uintptr_t kViewMessageTag1032 = 0x56500000u + 1032;
constexpr uintptr_t kViewMessageTag1033 = 0x56500000u + 1033;

// A drawn object's opacity from its transparency percent:
// 255 - Alpha * 255 div 100 (Alpha held to 0..100).
uint8_t ObjectOpacity(int32_t Alpha);
// The rule of the transparency and ratio boxes: the text as an integer, or
// its digits alone (-1 when there are none), held to 0..100, in decimal.
std::string CheckIntegerNumberBounds(const std::string& Text);
// The message for a picture file (UTF-8 path) that is missing or a folder.
std::string PictureNotFoundText(const std::string& File);
// A colour's inverse: 255 minus each of red, green and blue.
plat::TColor InverseColor(plat::TColor Color);
// The text a Stamp shows: its title, and for a partner stamp whose
// description has a date format, a blank and the description's date-time
// in that format.
std::u16string StampText(const TDataProperties& Properties);
// The installed font an object's font names (the face's UTF-8 name, its
// style), at Size points.
plat::TFont ObjectFont(const TPropFont& Font, int32_t Size);
// The characters of the texts an object draws (a Sign's or Text's content,
// a Stamp's text) that no installed font shows, each once; empty for
// objects that draw no text.
std::u32string ObjectMissingCharacters(const TDataProperties& Properties);
// The editor's message naming characters no installed font shows.
std::string MissingCharactersText(const std::u32string& Characters);
// How far below a text layer's line top its baseline lies, in page-picture
// pixels: where the layer draws the text of that font.
double LayerTextAscent(const TPropFont& Font);
// A pen width in hundredths of a point as page-picture pixels (at least 1).
int32_t PenWidthPixels(int32_t PenWidth);
// Lines of a content text, split at CR LF, CR or LF.
std::vector<std::u16string> ContentLines(const std::u16string& Text);

// Bitmap operations on a layer (bitmap and alpha plane of the layer's size).
// Every pixel gets Color and alpha A.
void FillLayerAlpha(plat::TLayer& Layer, uint8_t A, plat::TColor Color);
// Pixels equal to Key become white with alpha 0; every other pixel gets A.
void KeyOutLayerColor(plat::TLayer& Layer, uint8_t A, plat::TColor Key);
// The picture file resampled (nearest) to Width x Height, copied from the
// top row, horizontally centred. With Backdrop clNone the colours are
// copied and alpha := picture alpha x A div 256; else the picture is laid
// over Backdrop and alpha := A. Raises the picture error for a file that
// cannot be read.
void LoadLayerImage(plat::TLayer& Layer, const std::string& File, int32_t Width, int32_t Height,
                    plat::TColor Backdrop, uint8_t A);

// The least font size (points) and width ratio (percent) the editor draws.
constexpr int32_t kLeastFontSize = 1;
constexpr int32_t kLeastRatio = 1;

class TViewLayers {
 public:
  // Binds the page view's mouse and layer events and the window's messages
  // 1032 and 1033. Window is where those messages are posted.
  TViewLayers(plat::TLayeredView& Image, plat::TWinControl& Window);
  // Frees the objects made here and deletes the temporary pictures.
  ~TViewLayers();
  TViewLayers(const TViewLayers&) = delete;
  TViewLayers& operator=(const TViewLayers&) = delete;

  // Raises, in the user's language and naming the field, when a value of
  // the object is below the least the editor draws: a font size below
  // kLeastFontSize where there is text to draw, a width ratio below
  // kLeastRatio; and, naming them, when no installed font shows some of
  // the characters of the texts it draws.
  void CheckValues(const TDataProperties& Properties) const;
  // Adds a layer for an object made in the window (owned from now on); false
  // when nothing was placed (an empty text). The layer is sized, centred in
  // the visible part of the page, drawn and selected. An object whose values
  // the editor cannot draw (CheckValues, or a picture that its ratio makes
  // less than a pixel or larger than a layer holds) is refused with a
  // message that names the field.
  bool PlaceDataObject(std::unique_ptr<TDataProperties> Properties);
  // The same for a favourite's own object, which is never freed here.
  bool PlaceDataObject(TDataProperties& Shared);
  // Draws the object into its layer's bitmap. PenPixels is the border of a
  // Rect or Stamp; Lines the text lines of a Sign or Text; PictureSize the
  // picture's size for a Mark or Sign.
  void RenderLayer(TDataProperties& Properties, int32_t Layer, int32_t PenPixels,
                   const std::vector<std::u16string>& Lines, plat::TSize PictureSize);
  // The topmost object layer under a point of the page picture, within
  // 500 / zoom pixels (and 5 more to the right and below); 0 for none.
  int32_t LayerAtPoint(int32_t X, int32_t Y) const;

  // Object layers (above the page).
  int32_t ObjectLayerCount() const { return image_.LayersCount() - 1; }
  TDataProperties* LayerObject(int32_t Layer) const;
  bool OwnsLayerObject(int32_t Layer) const;
  // Replaces a layer's object (owned when Owned); the old one is freed when
  // it was owned.
  void SetLayerObject(int32_t Layer, TDataProperties* Properties, bool Owned);

  // The page view's handlers.
  void ImageMouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y);
  void ImageMouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y);
  void ImageLayerNotify(int32_t Layer, plat::TLayerEvent Event);
  // The Delete key and the layer menu's delete command.
  void DeleteSelectedLayer();
  // Moves a layer's top-left corner to X, Y of the page picture as a drag
  // that ends there would (part of it stays on the page).
  void MoveLayer(int32_t Layer, int32_t X, int32_t Y);
  // Chooses the Mark (Sign false) or Sign picture through the open-picture
  // dialog and converts it into a temporary PNG (the signature extracted
  // when Extract, always for a Sign); the path, or "" when cancelled.
  std::string ChooseLayerPicture(bool Sign, bool Extract);

  int32_t SelectedLayer = 0;
  bool LayerSelected = false;
  // Temporary pictures made while the window is open; deleted with it.
  std::vector<std::string> TempFiles;
  // A mouse release on a selected object layer (not a partner's): the
  // kind's panel takes the object's values.
  std::function<void(TDataProperties& Properties)> OnShowObject;
  // A right-button release on a selected layer: the layer menu at the
  // screen point.
  std::function<void(int32_t X, int32_t Y)> OnLayerMenu;
  // Texts of the language table (ids 2500 and 2501).
  std::string UnspecifiedImageText = "Unspecified image file";
  std::string InvalidImageText = "Please select a valid image";
  // The fields a refusal names, as the panels caption them.
  std::string FontSizeName = "Font size";
  std::string RatioName = "Default width ratio";

 private:
  bool Place(TDataProperties& Properties, std::unique_ptr<TDataProperties> Owned);
  void PostViewMessage(uint32_t Msg, uintptr_t Tag);
  // Keeps part of a layer on the page.
  void KeepOnPage(plat::TLayer& Layer) const;

  plat::TLayeredView& image_;
  plat::TWinControl& window_;
  std::vector<std::unique_ptr<TDataProperties>> owned_;
};

}  // namespace app
