// Services of the application's utilities: engine start-up (engine side),
// page rendering and thumbnails over the facade, picture and text
// utilities, page ranges and the installed-font list, with the
// process-wide state they fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/CorvaneGDIPlusHook.h"
#include "app/foundation/VoConstUnit.h"
#include "engine/facade/Corvane.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatFonts.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTextMeasure.h"

namespace app {

// ---- process-wide state ----

// Lines "face=sizes", sorted, one per family.
extern std::vector<std::string> FontList;
// The measuring surface: its font is set before each measurement.
extern plat::TFont MeasureBitmapFont;
extern plat::TBitmap MeasureBitmap;
// A per-thread scratch stream for page pictures; reused, never shrunk. The
// thumbnail road no longer fills it (it takes the renderer's bitmap).
extern thread_local plat::TMemoryStream ThumbnailScratchStream;
// The application's one engine facade.
extern std::unique_ptr<engine::TCorvane> EngineFacade;
// Bit k set: data-object kind k (0 Mark .. 5 Stamp) is offered.
extern uint8_t ObjectKindMask;
// Width and height of the note picture.
extern plat::TSize NotePictureSize;

// ---- engine start-up ----

// Creates EngineFacade, gives it the temporary folder and its rendering
// options and installs the vector-graphics hook; Callback (the main
// window's pump, bound to it) becomes PumpCallback. In partner mode TempFolder
// becomes LocalAppDataFolder + "Quillon/Temp/<process id>/". Raises
// "Error setting temporary folder to: "<folder>"" when the folder cannot be
// made and "Privilege error for temporary folder: "<folder>"" when the
// engine cannot write there; with TempFolderError, that message (and the
// system's reason on a line of its own) is stored there instead and the
// engine starts all the same, without a folder of its own. 0 when ready, -1
// when the options or the hook failed. GlobalBusy (owned by the caller) is
// true for the whole call.
int32_t StartEngine(TPumpCallback Callback, std::u16string& TempFolder, bool PartnerMode,
                    const std::u16string& LocalAppDataFolder, bool& GlobalBusy,
                    std::string* TempFolderError = nullptr);
// Calls PumpCallback with Sender when one is registered.
void CallProcessMessages(void* Sender);
// NotePictureSize from "ZRV_Note.png" of ImagesFolder (ending with "/");
// raises when the picture cannot be read.
void ReadNotePictureSize(const std::u16string& ImagesFolder);
// Frees the favourites and then EngineFacade.
void FreeResources();

// Kinds offered: all six in normal mode; in partner mode Rect and Text, plus
// Stamp, Mark and Sign, Note for partner descriptions of kinds 1, 2, 3.
uint8_t ComputeObjectKindMask(bool PartnerMode);

// ---- page rendering and thumbnails (the facade's selected page) ----

constexpr int32_t kThumbnailSize = 160;
constexpr int32_t kPageImageDpi = 300;

double GetVisiblePageWidth(engine::TCorvane& Facade);
double GetVisiblePageHeight(engine::TCorvane& Facade);
bool MakeBlankThumbnail(plat::TStream& Stream);
// The 160 x 160 thumbnail of the selected page; annotations after the first
// SkipCount are hatched (never those whose flags are 25). Dpi 0 draws the
// page for the size it is shown, straight into the thumbnail (a page under
// 0.54 inch at 300 dpi, enlarged); a positive Dpi renders it at that
// resolution and scales it (halftone).
bool RenderThumbnailToStream(engine::TCorvane& Facade, plat::TStream& Stream, int32_t SkipCount,
                             int32_t Dpi = 0);
// The 300-dpi picture of the selected page, every annotation hatched when
// Hatch; true when the engine rendered the page.
bool RenderPageImage(engine::TCorvane& Facade, plat::TStream& Stream, bool Hatch);
// Draws Source rotated about its centre into Target (clockwise for positive
// angles) and sizes Target to the rotated bounds. Raises
// "RotateBitmap Failure: ..." when the transform cannot be set.
void RotateBitmap(plat::TBitmap& Source, plat::TBitmap& Target, double Angle, int32_t Size);
// Rotates the one-page document in PDFStream by Angle and its thumbnail in
// BitmapStream to match; every failure gives false.
bool RotatePDFPageToStream(engine::TCorvane& Facade, plat::TMemoryStream& PDFStream,
                           plat::TMemoryStream& BitmapStream, int32_t Angle);

// ---- picture, text and page-range utilities ----

constexpr double kPointsPer300DpiPixel = 0.24;

bool ExtractSignatureImage(const std::u16string& SourceFile, const std::u16string& TargetFile,
                           int32_t DarknessThreshold, int32_t DarkenPercent);
void ConvertImageToPNG(const std::u16string& SourceFile, const std::u16string& TargetFile, bool Grey);
// The Exif orientation (1 to 8) of a picture file: a JPEG's, 1 for anything
// else or a file that cannot be read.
int32_t PictureFileOrientation(const std::u16string& File);
// Turns or mirrors a 24- or 32-bit Bitmap from its stored rows to the way
// an Exif Orientation shows it.
void OrientBitmap(plat::TBitmap& Bitmap, int32_t Orientation);
// A picture file decoded (with its alpha channel when WithAlpha), upright as
// a JPEG's Exif orientation says. Raises the picture error of the decoder.
void LoadUprightPictureFile(const std::u16string& File, plat::TBitmap& Out, bool WithAlpha);
void MeasureTextLine(const std::u16string& Text, const TPropFont& Font, int32_t& Width, int32_t& Height,
                     double Scale);
void MeasureTextBlock(const std::u16string& Text, const TPropFont& Font, int32_t& Width, int32_t& LineHeight,
                      int32_t& TotalHeight, double Scale);
inline double DotsToPoints(double Length) { return Length * kPointsPer300DpiPixel; }
int32_t RoundHalfUp(double X);
void ExpandPageRange(const std::string& Text, int32_t PageCount, std::vector<int32_t>& Pages);
void EnumerateFonts();

}  // namespace app

namespace app {

// Reads every "*.pconfig" file of ObjectsFolder (sorted by path) into
// FavouriteItems, then, in partner mode, one favourite per stamp or
// signature-picture description of PartnerTools. A file that cannot be read,
// a kind without a record, and in partner mode a kind outside
// ObjectKindMask, is skipped; the unreadable files are returned so that the
// caller reports them once.
std::vector<std::u16string> LoadFavourites(const std::u16string& ObjectsFolder, bool PartnerMode);

}  // namespace app
