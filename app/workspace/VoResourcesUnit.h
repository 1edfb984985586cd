// The interface pictures of the workspace, loaded once from ImagesFolder at
// start: the drop markers, the row's pin and button pictures and the page
// buttons; and the drag-cursor switches.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatBitmap.h"

namespace app {

// Failure bits: 1 drop markers, 2 pin pictures, 4 row buttons, 8 page
// buttons. Raises when "ZRV_Note.png" cannot be read.
int32_t LoadResources();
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

enum TDragCursorKind { dckStandard, dckMove, dckCopy };
void SetMoveCursor();
void SetCopyCursor();
void RestoreDragCursors();
TDragCursorKind CurrentDragCursor();

}  // namespace app
