// The interface pictures of the workspace, loaded once from ImagesFolder at
// start: the drop markers, the row's pin and button pictures and the page
// buttons; and the drag-cursor switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatForms.h"

namespace plat {
class TImage;
class TLabel;
}

namespace app {

class TTVKCheckBox3State;
class TVoLabel;

// Failure bits: 1 drop markers, 2 pin pictures, 4 row buttons, 8 page
// buttons. Raises when "ZRV_Note.png" cannot be read.
int32_t LoadResources();
// The favourites files the last LoadResources could not read (full paths),
// for the start to report once.
const std::vector<std::string>& UnreadableFavourites();
void FreeInterfacePictures();
// Frees the move and copy cursors and puts back the standard drag cursors.
void FreeDragCursors();
// Either may be nullptr (not loaded).
plat::TBitmap* LeftMarkerPicture();
plat::TBitmap* RightMarkerPicture();
// A row picture by file name ("ZRV_Save24.png"), nullptr when absent.
plat::TBitmap* RowPicture(const std::string& Name);
// A 64 x 64 marker from a 128 x 128 picture: alpha from the mean of the
// diagonal pair of source samples, colour scaled down.
bool MakeMarker(const std::string& File, plat::TBitmap& Marker);

// The controls of a document row's bar; Row is owner and parent. A hint is
// shown only when not empty.
// Transparent, 24 x 24 at the top, centred and stretched pin pictures for
// checked, unchecked and disabled; checked.
TTVKCheckBox3State* CreatePinCheckBox(plat::TWinControl* Row, const std::string& Hint, plat::TSenderEvent OnClick);
// Transparent label at left 28, its bottom at 24.
TVoLabel* CreateLinerLabel(plat::TWinControl* Row, const std::string& Hint);
// 24 x 24 picture at the top, centred, stretched and transparent.
plat::TImage* CreateLinerImage(plat::TWinControl* Row, const std::string& Hint, plat::TSenderEvent OnClick);

enum TDragCursorKind { dckStandard, dckMove, dckCopy };
void SetMoveCursor();
void SetCopyCursor();
void RestoreDragCursors();
TDragCursorKind CurrentDragCursor();

}  // namespace app
