// The engine's facade: the one object through which the application drives
// the document engine. It owns the open documents, hands out integer handles
// for documents, fonts and images, keeps a selected document (and through it
// a selected page, font and image), converts the caller's units to points,
// records the code of the last failure, and runs the document operations:
// new, load, save, measure, rotate, annotations, render, security status,
// merge and page copy.
//
// Operations that succeed or fail return 1 or 0; operations that make an
// object return its handle or 0. Nothing below the facade raises out of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/core/CorvaneGDIPlusSettings.h"
#include "engine/core/CorvaneOCG.h"
#include "engine/core/CorvaneRenderEntry.h"

namespace plat {
class TStream;
class TBitmap;
}

namespace engine {

class TPDFDocument;
class TPDFFont;
class TPDFImage;
class TCorvane;
class TCorvaneCopySession;
class TSmartShareTable;
struct TSmartPlacedObject;

// Handles are the position in the facade's handle table plus this base.
inline constexpr int32_t kHandleBase = 0x58000000;
inline constexpr int32_t kHandleIndexMask = 0x7FFFFFF;

// Last-error codes of the facade.
enum : int32_t {
  kCorvaneNoError = 0,
  kCorvaneErrorCannotRead = 401,     // an input cannot be opened or read, or not loaded
  kCorvaneErrorCannotDelete = 402,   // an existing output cannot be removed
  kCorvaneErrorWrite = 403,          // the output cannot be created or written
  kCorvaneErrorPassword = 404,       // the password opens neither as user nor owner
  kCorvaneErrorNotPDF = 409,         // an input is not a readable PDF
  kCorvaneErrorEncrypted = 410,      // an input of a merge is encrypted
  kCorvaneErrorEmptyRange = 412,     // the page-range text selects no page
  kCorvaneErrorFontRefused = 413,    // a font cannot be made, or may not be embedded
  kCorvaneErrorNumberCap = 414,      // the output would number objects past the highest a PDF file may use
  kCorvaneErrorPictureRefused = 415, // a picture of a rendered page could not be drawn (the page is written without it)
  kCorvaneErrorNothingSaved = 999,   // saving produced no bytes
};

// The loading option the application passes to AddImageFromFile.
inline constexpr int32_t kImageOptionApplication = 2;
// The option of AddFontByName that embeds only the glyphs drawn with the
// font (a subset of its program), where its embedding permission allows.
inline constexpr int32_t kFontOptionEmbedSubset = 3;

// Measurement units of SetUnits.
enum : int32_t { kUnitPoints = 0, kUnitMillimetres = 1, kUnitInches = 2 };

// The receiver gets the percentage of the running job.
using TCorvaneProgressEvent = std::function<void(TCorvane* sender, int32_t percent)>;

// What a handle names: nothing, or a document, font or image.
using TCorvaneHandleObject = std::variant<std::monostate, TPDFDocument*, TPDFFont*, TPDFImage*>;

// The text written as Producer and Creator into new documents.
inline constexpr char16_t kCorvaneProducer[] = u"Corvane PDF engine";

class TCorvane {
 public:
  // Starts with one blank document, selected, on its page 1.
  TCorvane();
  ~TCorvane();
  TCorvane(const TCorvane&) = delete;
  TCorvane& operator=(const TCorvane&) = delete;

  // ---- handles ----
  // The object's handle, given out on first request; 0 for no object.
  int32_t HandleOf(TPDFDocument* object) { return HandleOfEntry(object); }
  int32_t HandleOf(TPDFFont* object) { return HandleOfEntry(object); }
  int32_t HandleOf(TPDFImage* object) { return HandleOfEntry(object); }
  TCorvaneHandleObject ObjectFromHandle(int32_t handle) const;
  TPDFDocument* DocumentFromHandle(int32_t handle) const;
  TPDFFont* FontFromHandle(int32_t handle) const;
  TPDFImage* ImageFromHandle(int32_t handle) const;

  // ---- selection ----
  int32_t SelectDocument(int32_t handle);
  int32_t SelectedDocument();
  int32_t SelectedFont();
  int32_t SelectedPage() const;
  int32_t PageCount() const;
  int32_t SelectPage(int32_t number);
  int32_t RemoveDocument(int32_t handle);
  int32_t DocumentCount() const { return static_cast<int32_t>(Documents_.size()); }

  // ---- units (per document) ----
  int32_t SetUnits(int32_t kind);
  // Only the lower-left origin with y upward exists: 0 is accepted.
  int32_t SetOrigin(int32_t origin);
  double ToPoints(double length) const;
  double ToPageX(double x) const;
  double ToPageY(double y) const;

  // ---- temporary folder ----
  const std::u16string& GetTempFolder() const { return TempFolder_; }
  int32_t SetTempFolder(const std::u16string& path);
  int32_t TempFolderWritable();

  // ---- rendering settings ----
  int32_t SetGDIPlusOption(int32_t item, int32_t value);
  int32_t SelectRenderer(int32_t kind);
  const TGDIPlusSettings& GDIPlusSettings() const { return GDIPlusSettings_; }
  bool UsesRenderer2() const { return UseRenderer2_; }
  const std::string& RenderLog() const { return RenderLog_; }

  // ---- progress ----
  void ReportProgress(int32_t percent);
  void ProgressDone();

  int32_t LastErrorCode() const { return LastErrorCode_; }

  // ---- documents ----
  int32_t NewDocument();
  int32_t LoadFromFile(const std::u16string& fileName, const std::u16string& password);
  int32_t LoadFromStream(plat::TStream& stream, const std::u16string& password);
  int32_t SaveToFile(const std::u16string& fileName);
  std::string SaveToString();
  int32_t SaveToStream(plat::TStream& stream);

  // ---- the selected page, in caller units ----
  double PageWidth();
  double PageHeight();
  double PageBoxValue(int32_t box, int32_t item);
  int32_t PageRotation();
  int32_t SetPageRotation(int32_t angle);
  int32_t AnnotationCount();
  int32_t AnnotationIntProperty(int32_t index, int32_t code);
  double AnnotationFloatProperty(int32_t index, int32_t code);

  // 1 when the page was rendered into the stream. 0 when it failed; a page
  // with a picture that could not be drawn at all is still written (drawn
  // with everything else), with the result 0, LastErrorCode 415 and the
  // picture named in RenderLog.
  int32_t RenderPageToStream(int32_t dpi, int32_t page, int32_t format, plat::TStream& stream);
  // The same render as format 0, the picture handed over as a bitmap.
  int32_t RenderPageToBitmap(int32_t dpi, int32_t page, plat::TBitmap& bitmap);
  // The page box drawn stretched over exactly width x height pixels (a
  // thumbnail drawn at the size it is shown), handed over at 32 bits with
  // byte 3 unused.
  int32_t RenderPageToSize(int32_t width, int32_t height, int32_t page, plat::TBitmap& bitmap);
  // Loads the fonts the pages select (their programs parsed) for the
  // renders that follow, without drawing: processes forked afterwards
  // start with them. 1 when the renderer took the pages.
  int32_t LoadPageFonts(const std::vector<int32_t>& pages);

  int32_t SecurityInfo(int32_t item);

  // ---- fonts and text on the selected page (CorvaneFacadeText.cpp) ----
  // Positions are in caller units from the page's lower-left corner.
  // Standard font 0..13 (Courier .. ZapfDingbats), added and selected; 0 for
  // any other number.
  int32_t AddStandardFont(int32_t number);
  // An installed family by face name with the optional style and code-page
  // suffixes ("Arial [Bold] {1250}"). A code page that no one-byte encoding
  // carries (the East Asian ones, or 1200 for Unicode) gives a font with
  // two-byte glyph codes and a ToUnicode map, which draws every character
  // of the Basic Multilingual Plane the face holds. Options 1 and 2 embed the font file,
  // kFontOptionEmbedSubset a subset holding only the glyphs drawn with it
  // (compressed), each only when the font's embedding permission allows it;
  // 0 embeds nothing. 0 (and FontRefusal says why) when the font cannot be
  // made.
  int32_t AddFontByName(const std::u16string& fontName, int32_t options);
  // Makes a font of the selected document current at size 12 and enters it
  // in the current page's resources. 0 for a handle that is not one.
  int32_t SelectFont(int32_t handle);
  int32_t SetTextSize(double size);
  double TextSize();
  // 0 left, 1 centred, 2 right; 3..5 are kept and draw as left; others 0.
  int32_t SetTextAlign(int32_t alignment);
  int32_t SetTextColor(double r, double g, double b);
  // Fill and stroke colours (components 0..1) and the line width in caller
  // units, for the shapes that follow.
  int32_t SetFillColor(double r, double g, double b);
  int32_t SetLineColor(double r, double g, double b);
  int32_t SetLineWidth(double width);
  // Corners of the shapes that follow: 0 mitred, 1 round, 2 bevelled.
  int32_t SetLineJoin(int32_t join);
  // One line of text, its baseline starting at (x, y); characters the
  // selected font cannot encode are left out. Helvetica is added first when
  // no font is selected. Angle turns the line counter-clockwise about its
  // baseline's start, in degrees (not a number counts as 0).
  int32_t DrawTextAt(double x, double y, const std::u16string& text, double angle = 0);
  // How far DrawTextAt moves along the baseline for text with the selected
  // font at its size, in caller units: the advances of the characters the
  // font can encode. 0 without a selected font.
  double TextWidth(const std::u16string& text);
  // One run of one direction and script of a line that shaping changes (a
  // shaped piece of plat::LayOutLine), shaped in the selected font's face: its
  // glyphs in visual order from (x, y), the run's characters kept beside
  // them as the span's actual text, so that the page reads back as typed. Needs a two-byte font (code page 1200); with
  // any other font the text is drawn as DrawTextAt draws it.
  int32_t DrawShapedTextAt(double x, double y, const std::u16string& text, bool rightToLeft, double angle = 0);
  // How far DrawShapedTextAt moves along the baseline, in caller units.
  double ShapedTextWidth(const std::u16string& text, bool rightToLeft);
  // Text whose characters are placed at the given advances (in ems of the
  // font size, one per UTF-16 unit of text: a kerned piece of
  // plat::LayOutLine, its characters' own glyphs at their shaped advances),
  // written with the selected one-byte font's codes. A two-byte font, a
  // character the font cannot encode or advances that do not match the text
  // draw the text as DrawTextAt does.
  int32_t DrawPlacedTextAt(double x, double y, const std::u16string& text, const std::vector<double>& advances,
                           double angle = 0);
  // How far DrawPlacedTextAt moves along the baseline, in caller units.
  double PlacedTextWidth(const std::vector<double>& advances);
  // Why the last AddFontByName refused; empty when it did not.
  const std::string& FontRefusal() const { return FontRefusal_; }

  // ---- merge and page copy ----
  int32_t MergeFiles(const std::u16string& inputA, const std::u16string& inputB,
                     const std::u16string& output);
  int32_t MergeStreams(plat::TStream& a, plat::TStream& b, plat::TStream& output);
  int32_t CopyPagesToFile(const std::u16string& inputFileName, const std::u16string& outputFileName,
                          const std::u16string& pageRanges);

  // ---- drawing: rectangles, images, transparency and notes ----
  // Positions in caller units from the page's lower-left corner; Top is the
  // upper edge. Options 1 fill, 0 outline, 2 both, others only build the path.
  int32_t DrawRectangle(double left, double top, double width, double height,
                        int32_t options);
  // Value 0 opaque .. 100 fully transparent; 0 outside that range. One
  // graphics state per opacity serves every page of the document.
  int32_t SetTransparency(int32_t value);
  // Makes an image of the picture file in the selected document and selects
  // it: the handle, or 0 when the file cannot be read or is no usable
  // picture. Options: the page of a multi-page TIFF (a negative value draws
  // it as a bitmap), or how a PNG's alpha channel is written (0..6). The
  // application's option kImageOptionApplication gives a PNG's alpha as an
  // 8-bit soft mask and takes page 1 of a TIFF.
  int32_t AddImageFromFile(const std::u16string& fileName, int32_t options);
  // Draws the selected image with its upper-left corner at (x, y), turned
  // counter-clockwise about that corner by angle degrees (not a number
  // counts as 0); 0 when no image is selected.
  int32_t DrawSelectedImage(double x, double y, double width, double height, double angle = 0);
  int32_t SelectedImage() { return HandleOf(SelectedImage_); }
  // Frees an image of the selected document (the objects it wrote stay).
  int32_t ReleaseImage(int32_t handle);
  // A text note with its popup on the selected page. Icon 0..6; 100 + icon
  // leaves out the modification date. Open 1 shows the popup open.
  int32_t AddNoteAnnotation(int32_t icon, const std::u16string& title, double noteLeft,
                            double noteTop, double popupLeft, double popupTop,
                            double popupWidth, double popupHeight,
                            const std::u16string& contents, double colour1, double colour2,
                            double colour3, int32_t open);
  // Copies the annotations of page `page` of document `source` from the
  // first-th (1-based) on onto the selected page, each with all it reaches
  // (its appearance streams, their fonts and states, its popup), as new
  // objects after the selected document's highest; the selected document
  // keeps every object it had under its own number. A reference to the
  // source page becomes one to the selected page; one to another page is
  // left out. Returns how many were copied; 0 when there is no such
  // document, page or annotation.
  int32_t CopyAnnotationsFrom(int32_t source, int32_t page, int32_t first);

  // ---- public settings ----
  TCorvaneProgressEvent OnProgress;
  double ProgressWeight = 1.0;
  int32_t ProgressBase = 0;
  int32_t ProgressPart = 1;
  int32_t ProgressParts = 1;
  int32_t LastProgress = 0;
  int32_t RenderQuality = 75;
  double RenderScale = 1.0;
  int32_t RenderBox = 2;

 private:
  friend class TCorvaneMergeSession;
  friend class TCorvaneCopySession;
  // Loads a new document with load (a TPDFDocument load result) and adds it.
  int32_t LoadWith(const std::function<int32_t(TPDFDocument&)>& load);
  // One page render into a stream or, for format 0, into a bitmap.
  int32_t RenderPage(int32_t dpi, int32_t page, int32_t format, plat::TStream* stream, plat::TBitmap* bitmap,
                     int32_t fitWidth = 0, int32_t fitHeight = 0);
  struct THandleEntry {
    TCorvaneHandleObject Object;
  };
  // Identity of a file's present content: device, inode, size and time of
  // the last change; empty when the file cannot be examined.
  static std::string FileIdentity(const std::u16string& name);

  template <class T>
  int32_t HandleOfEntry(T* object);
  // Blanks the handle of an object that is about to be freed, so the handle
  // names nothing from then on and a new object at the same address gets a
  // handle of its own.
  void ForgetHandle(const void* object);
  // The position of doc in Documents_, or -1.
  int32_t DocumentIndex(const TPDFDocument* doc) const;
  // Adds an owned document, selects it and its page 1; returns its handle.
  int32_t AddDocument(std::unique_ptr<TPDFDocument> doc);
  void SetModDate(TPDFDocument& doc);
  double UnitFactor() const;
  // Maps a failure code of the streaming merge and copy to the facade's.
  void SetSmartCode(int32_t code);
  // Selects Helvetica when no font of the selected document is selected.
  void EnsureFont();
  std::string FontRefusal_;

  // What renders of this facade's documents share (the renderer's font
  // programs and glyph masks, opaque here): a long document's pages split
  // into one-page documents draw from programs parsed once. Declared
  // before the documents, so it is freed after them.
  std::shared_ptr<void> RenderShared_;
  std::vector<std::unique_ptr<TPDFDocument>> Documents_;
  TPDFDocument* Selected_ = nullptr;
  TPDFImage* SelectedImage_ = nullptr;
  TPDFFont* SelectedFont_ = nullptr;
  int32_t LastErrorCode_ = 0;
  std::u16string TempFolder_;
  std::string RenderLog_;
  TGDIPlusSettings GDIPlusSettings_;
  std::vector<THandleEntry> Handles_;
  std::unordered_map<const void*, int32_t> HandleIndex_;
  std::u16string Renderer2Library_;
  bool UseRenderer2_ = false;
  // The last input file of CopyPagesToFile kept open with its reader, its
  // cross-reference data and what copies learnt about its unchanged objects:
  // splitting a document copies from the same file once per page, and each
  // copy then costs what its own page costs, not what the file's table does.
  std::unique_ptr<TCorvaneCopySession> CopySession_;
};

// A row of merges in which each output becomes the first input of the next
// merge, as a document is saved page by page: page 1 and page 2 into one
// work file, that file and page 3 into the other, and so on, the last merge
// into the file that replaces the target.
//
// Each MergeFiles keeps the contract of TCorvane::MergeFiles (result 1 or 0,
// the facade's LastErrorCode, its progress, inputs never written, an
// existing output replaced), but costs what the second input costs rather
// than what the row holds so far: when the first input is the file this
// session wrote in the previous merge and the output is the one it wrote in
// the merge before that, both unchanged since (device, inode, size and
// times), the output is not rewritten; the objects it lacks are appended to
// it as one incremental section. Objects that the pages' resources reach
// (fonts, pictures, colour spaces) are written once: a later page's
// identical object is replaced by a reference to the one already written. Every output is a complete PDF file. A
// merge with last set writes its output whole and compact (one
// cross-reference table, no superseded objects), and ends the row.
//
// A failed merge leaves an appended-to output as it was before the merge
// and forgets the row; the caller stops there. Dropping the session at any
// point (a cancelled save) touches no file.
class TCorvaneMergeSession {
 public:
  explicit TCorvaneMergeSession(TCorvane& facade);
  ~TCorvaneMergeSession();
  TCorvaneMergeSession(const TCorvaneMergeSession&) = delete;
  TCorvaneMergeSession& operator=(const TCorvaneMergeSession&) = delete;

  int32_t MergeFiles(const std::u16string& inputA, const std::u16string& inputB, const std::u16string& output,
                     bool last);
  // True when the last successful merge appended to its output.
  bool LastAppended() const { return LastAppended_; }
  // Forgets the files written so far: the next merge writes its output whole.
  void Reset();

 private:
  struct TWritten;
  TCorvane& Facade_;
  // The output of the previous merge and of the one before it.
  std::unique_ptr<TWritten> Last_, BeforeLast_;
  // Resource objects written so far, which later pages may share.
  std::unique_ptr<TSmartShareTable> Share_;
  bool LastAppended_ = false;
};

}  // namespace engine
