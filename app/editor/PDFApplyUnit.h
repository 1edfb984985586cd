// Applying the page editor's object layers into the page: every layer is
// drawn into the page's one-page document through the engine facade (stamps
// through the toolkit door), which then gives the page's new PDF stream and thumbnail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/foundation/VoConstUnit.h"
#include "app/foundation/VoDataObjUnit.h"
#include "engine/facade/Corvane.h"

namespace app {

// The page as the page picture shows it: the visible box (CropBox, else
// MediaBox) in user-space points and the page's rotation (0, 90, 180, 270).
struct TPageFrame {
  double Left = 0, Bottom = 0, Width = 0, Height = 0;
  int32_t Rotation = 0;
};
// The frame of the facade's selected page.
TPageFrame ReadPageFrame(engine::TCorvane& Facade);

// A box in user-space points: Left, Top (its upper edge, y upward), size.
struct TPointBox {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};
// The user-space box of a layer at PosX, PosY of W x H pixels of the
// 300-dpi page picture: the picture shows the visible box turned by the
// page's rotation, so the layer is mapped back through both.
TPointBox MapLayerBox(const TPageFrame& Frame, double PosX, double PosY, double W, double H);

// One object layer to apply, in page-picture pixels.
struct TApplyLayer {
  TDataProperties* Object = nullptr;  // not owned
  int32_t PosX = 0, PosY = 0, Width = 0, Height = 0;
};

// The font name the engine is given: the record's name with its style and
// the code-page suffix.
std::u16string EngineFontName(const std::string& Name, bool Bold, bool Italic);

// An object kind's name as the panel bar shows it (Mark ... Stamp).
std::string ObjectKindName(uint8_t Kind);
// The heading of the list of objects that could not be written.
std::string SkippedObjectsText();

// Draws every layer into the page. The page's stream is loaded into the
// facade first (replacing its selected document), so what a failed apply
// drew never reaches the next one. Stamps are placed last, through
// TPDFSimple over two temporary files in TempFolder; only the stamps come
// back into the page's document, which keeps every object it had under its
// own number (so the row writer still sees its file's navigation and form
// as the file's). On success NewPDF
// and NewBMP hold one reference each (the caller takes them); on failure
// both are null and the error is raised.
// An object that cannot be written (its picture unreadable, its font not
// usable) never keeps the others out: with Skipped given it is left out
// and named there as its kind and the reason ("Mark: The picture cannot be
// read."), and the others are written; when none could be, both streams
// stay null and nothing is raised. Without Skipped its failure is raised,
// the heading of SkippedObjectsText and its line.
void ApplyLayersToPage(engine::TCorvane& Facade, plat::TStream& PageStream,
                       const std::vector<TApplyLayer>& Layers, int32_t PagePictureWidth,
                       int32_t AnnotationSkip, TPDFMemoryStream*& NewPDF,
                       TBMPMemoryStream*& NewBMP, std::vector<std::string>* Skipped = nullptr);

}  // namespace app
