// Pictures to pages: each picture file (PNG, JPEG, BMP, TIFF) becomes a page
// appended to a document's strip, as large as the picture's physical size;
// each frame of a multi-page TIFF becomes a page of its own. Every page is
// made as a one-page document through the toolkit and drawn by the engine,
// the same pair of one-page PDF and thumbnail as a page split off a file.
#pragma once

#include <string>
#include <vector>

namespace plat {
class TComponent;
class TOpenDialog;
}  // namespace plat

namespace app {

class TVoCollection;

// Appends the pages of Files, in order, to Strip. A cancel at the progress
// marks the strip's row cancelled and ends the import. True when cancelled
// or when every page got a thumbnail (drawn or blank); false when a
// thumbnail and its blank stand-in both failed. Toolkit, engine and TIFF
// errors propagate with the pages made so far left in the strip; a picture
// whose one-page document the engine cannot read is skipped.
bool ConvertImagesToPages(TVoCollection* Strip, const std::vector<std::string>& Files);

// The filters of the pictures dialog.
extern const char* const kPicturesFilter;
// The pictures dialog: several files, read-only hidden, resizable.
plat::TOpenDialog* MakePicturesDialog(plat::TComponent* Owner);

}  // namespace app
