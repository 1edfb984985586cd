// The document component: opens a PDF document from a file or stream
// (asking for a password through an event), changes it (page deletion,
// page layout, watermarks) and writes it out again. Lengths are given in
// its measurement unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PDDocument.h"
#include "znEMailInfo.h"
#include "znFont.h"
#include "znPDFUtils.h"

namespace plat {
class TStream;
class TGraphic;
class TFont;
class TMemoryStream;
}  // namespace plat

namespace toolkit {

class TznAdvPDFStamp;
class TznPDFFormField;
class TznBaseDlg;
class TznCustomPDFDocument;

enum TznMeasurementUnit : uint8_t { muPixels, muPoints, muInches, muMM, muTwips };
using TznPageNumbers = std::vector<int32_t>;
enum TznOperation : uint8_t { opMerge, opAppend, opInsert, opExtract, opDelete };
enum TznMergeOptionsType : uint8_t { moIncludeOutlines, moIncludeFormFields, moRenameLikeNameFields };
// A set of TznMergeOptionsType: bit (1 << option).
using TznMergeOptions = uint8_t;

// Modal results of the settings dialog.
inline constexpr int32_t kDialogOK = 1;
inline constexpr int32_t kDialogCancel = 2;

// The settings dialog lives in the dialog library, above this one; it
// installs how it is shown. Supplied is the dialog the component was given,
// or nullptr for a new one of the standard kind. Returns the modal result.
using TznSettingsDialogEntry = int32_t (*)(TznCustomPDFDocument& Document, TznBaseDlg* Supplied);
void SetSettingsDialogEntry(TznSettingsDialogEntry Entry);
TznSettingsDialogEntry GetSettingsDialogEntry();

// The base of the toolkit's components: fixed About and Version texts
// (writing them is ignored).
class TznPDFBaseComponent {
 public:
  virtual ~TznPDFBaseComponent() = default;
  std::string GetAbout() const { return "Document toolkit component"; }
  std::string GetVersion() const { return "3.4"; }
  void SetAbout(const std::string&) {}
  void SetVersion(const std::string&) {}
};

double PointsToUnit(TznMeasurementUnit Unit, double Value);
double UnitToPoints(TznMeasurementUnit Unit, double Value);

class EInvalidPageError : public EPDFException {
 public:
  using EPDFException::EPDFException;
};
class EUnsupportedImageError : public EPDFException {
 public:
  using EPDFException::EPDFException;
};
class EFileNotFound : public EPressane {
 public:
  using EPressane::EPressane;
};
class EFileOpenError : public EPressane {
 public:
  using EPressane::EPressane;
};

// Page numbers of a range text ("1-3,5", "-3", "8-", empty for all), in the
// order written; EInvalidPageError for a malformed item.
void PageRangeToNumbers(const std::string& RangeText, int32_t PageCount, TznPageNumbers& Numbers);

// The security to apply on saving.
struct TznPDFEncryptionSettings {
  bool Enabled = false;
  TznPDFEncryptionLevel Level = el128Bit;
  std::string OwnerPassword;
  std::string UserPassword;
  TznUserPermissions UserPermissions = 0;
};

// Document information as wide texts.
class TznPDFInfo {
 public:
  explicit TznPDFInfo(TznPDDocument* Root_) : Root(Root_) {}
  std::u16string GetTitle() { return Get("Title"); }
  std::u16string GetAuthor() { return Get("Author"); }
  std::u16string GetSubject() { return Get("Subject"); }
  std::u16string GetKeywords() { return Get("Keywords"); }
  std::u16string GetCreator() { return Get("Creator"); }
  std::u16string GetProducer() { return Get("Producer"); }
  void SetTitle(const std::u16string& V) { Set("Title", V); }
  void SetAuthor(const std::u16string& V) { Set("Author", V); }
  void SetSubject(const std::u16string& V) { Set("Subject", V); }
  void SetKeywords(const std::u16string& V) { Set("Keywords", V); }
  void SetCreator(const std::u16string& V) { Set("Creator", V); }

 private:
  std::u16string Get(std::string_view Key);
  void Set(std::string_view Key, const std::u16string& V);
  TznPDDocument* Root;
};

// The viewer preferences of the loaded document, read and written through
// its catalog.
class TznPDFViewerPreferences {
 public:
  explicit TznPDFViewerPreferences(TznPDDocument* Root_) : Root(Root_) {}
  bool GetCenterWindow() { return Pref() && Pref()->GetCenterWindow(); }
  bool GetDisplayDocTitle() { return Pref() && Pref()->GetDisplayDocTitle(); }
  bool GetFitWindow() { return Pref() && Pref()->GetFitWindow(); }
  bool GetHideMenubar() { return Pref() && Pref()->GetHideMenubar(); }
  bool GetHideToolbar() { return Pref() && Pref()->GetHideToolbar(); }
  bool GetHideWindowUI() { return Pref() && Pref()->GetHideWindowUI(); }
  void SetCenterWindow(bool V) { if (Pref()) Pref()->SetCenterWindow(V); }
  void SetDisplayDocTitle(bool V) { if (Pref()) Pref()->SetDisplayDocTitle(V); }
  void SetFitWindow(bool V) { if (Pref()) Pref()->SetFitWindow(V); }
  void SetHideMenubar(bool V) { if (Pref()) Pref()->SetHideMenubar(V); }
  void SetHideToolbar(bool V) { if (Pref()) Pref()->SetHideToolbar(V); }
  void SetHideWindowUI(bool V) { if (Pref()) Pref()->SetHideWindowUI(V); }

 private:
  TznPDViewerPref* Pref() { return Root ? Root->GetViewerPref() : nullptr; }
  TznPDDocument* Root;
};

class TznWatermarkTemplate {
 public:
  virtual ~TznWatermarkTemplate() = default;
};

class TznCustomWatermarkTemplate : public TznWatermarkTemplate {
 public:
  int32_t Angle = 0;
  bool Overlay = false;
  double X = 0, Y = 0;
  // 0 near edge, 1 centred, 2 far edge, 3 custom (X, Y).
  uint8_t HorzAlign = 3, VertAlign = 3;
  // Positions in points, Y from the top.
  void CalcPosition(double& X_, double& Y_, double PageWidth, double PageHeight, double Width, double Height,
                    TznMeasurementUnit Unit) const;
};

class TznImageWatermarkTemplate : public TznCustomWatermarkTemplate {
 public:
  double Width = 0, Height = 0;
  int32_t Opacity = 100;
  uint8_t Kind = 0;
  bool Inline = false;
  // The picture file's bytes; not owned.
  plat::TStream* ImageStream = nullptr;
  // A picture object (bitmap, JPEG or TIFF graphic); not owned.
  void SetImage(plat::TGraphic* Graphic);
  plat::TGraphic* GetImage() const { return Image; }

 private:
  plat::TGraphic* Image = nullptr;
};

class TznTextWatermarkTemplate : public TznCustomWatermarkTemplate {
 public:
  std::u16string Text;
  TznFont Font;
  bool EmbedFont = false;
  uint32_t OutlineColor = 0;
  uint8_t RenderMode = 0;
  uint8_t Vertical = 0;
  int32_t Opacity = 100;
};

// Shape watermarks. Points and lengths are in the component's measurement
// unit, Y from the page's top; LineWidth is in points.
constexpr uint32_t kWatermarkColorNone = 0x1FFFFFFF;

struct TznWatermarkPoint {
  double X = 0, Y = 0;
};

class TznShapeWatermark : public TznWatermarkTemplate {
 public:
  uint32_t LineColor = 0;  // kWatermarkColorNone: no line
  double LineWidth = 1;
  int32_t LineOpacity = 100;
};

class TznOpenShapeWatermark : public TznShapeWatermark {
 public:
  TznWatermarkPoint StartPoint, EndPoint;
};

class TznClosedShapeWatermark : public TznShapeWatermark {
 public:
  uint32_t FillColor = kWatermarkColorNone;
  int32_t FillOpacity = 100;
};

class TznLineWatermarkTemplate : public TznOpenShapeWatermark {};

class TznCurveWaterMarkTemplate : public TznOpenShapeWatermark {
 public:
  // A control point at (0, 0) counts as unset.
  TznWatermarkPoint Control1, Control2;
};

class TznRectangleWatermarkTemplate : public TznClosedShapeWatermark {
 public:
  TznWatermarkPoint Corner1, Corner2;  // opposite corners
};

class TznCircleWaterMarkTemplate : public TznClosedShapeWatermark {
 public:
  double Radius = 0;
  TznWatermarkPoint Center;
};

class TznEllipseWaterMarkTemplate : public TznClosedShapeWatermark {
 public:
  TznWatermarkPoint Center;
  double RadiusX = 0, RadiusY = 0;
};

class TznPolygonWatermark : public TznClosedShapeWatermark {
 public:
  TznWatermarkPoint Center;
  int32_t Sides = 0;
  double SideLength = 0;
};

class TznCustomPDFDocument : public TznPDFBaseComponent {
 public:
  using TPasswordEvent = std::function<void(TznCustomPDFDocument* Sender, std::string& Password, bool& Continue,
                                            int32_t Tries)>;
  using TCalcVariablesEvent =
      std::function<void(TznCustomPDFDocument* Sender, const std::u16string& Name, std::u16string& Value, int32_t PageNo)>;
  using TStatusEvent = std::function<void(TznCustomPDFDocument* Sender, const std::string& Message)>;

  using TOperationProgressEvent = std::function<void(TznCustomPDFDocument* Sender, TznOperation CurrentOperation,
                                                     int32_t CurrentCount, int32_t TotalCount)>;
  using TIOProgressEvent = std::function<void(TznCustomPDFDocument* Sender, int32_t Percentage)>;
  using TRenameFieldEvent = std::function<void(TznCustomPDFDocument* Sender, const std::string& OldFieldName,
                                               std::string& NewFieldName, int32_t PageNumber, bool& Rename)>;
  using TNotifyEvent = std::function<void(TznCustomPDFDocument* Sender)>;

  TznCustomPDFDocument();
  virtual ~TznCustomPDFDocument();

  TznMeasurementUnit MeasurementUnit = muPixels;
  TPasswordEvent OnPassword;
  TCalcVariablesEvent OnCalcVariables;
  TStatusEvent OnStatusMessage;
  // Kept for users of the component; no operation of the toolkit raises
  // the progress, rename and read events. OnWarning also tells of an
  // after-save action that could not be started.
  TOperationProgressEvent OnOperationProgress;
  TIOProgressEvent OnIOProgress;
  TStatusEvent OnWarning;
  TRenameFieldEvent OnRenameField;
  TNotifyEvent OnBeginRead, OnEndRead;

  // After SaveToFile: the saved file is opened with the desktop's default
  // viewer, or handed to its mail program with EMailInfo.
  bool OpenAfterSave = false;
  bool EMailAfterSave = false;
  TznEMailInfo EMailInfo;
  // Kept for merging; nothing reads it.
  TznMergeOptions MergeOptions = 0;
  // Before saving, show the settings dialog; cancelling it cancels the save.
  bool ShowSetupDialog = false;
  // A dialog to show instead of a new one; not owned (nullptr: none).
  TznBaseDlg* SettingsDialog = nullptr;

  // The settings dialog for this component, modally; its modal result.
  int32_t ShowSettingsDialog();
  // The whole font file of an installed font into Stream (left as it is
  // when the font has none).
  static void ReadFontData(const plat::TFont& Font, plat::TMemoryStream& Stream);

  bool LoadFromFile(const std::string& FileName, bool ReadNewest = true);
  // Stream must stay open and unchanged while the document is loaded.
  bool LoadFromStream(plat::TStream* Stream, bool ReadNewest = true);
  // Writes through a temporary file beside the target, moved over it when
  // complete (the loaded file itself can be the target).
  void SaveToFile(const std::string& FileName, bool Incremental = false);
  void SaveToStream(plat::TStream* Stream, bool Incremental = false);
  void Reset();

  bool IsLoaded() const { return Loaded; }
  bool IsEncrypted() const { return Encrypted; }
  bool IsOwner() const { return Loaded && Root && Root->IsOwner(); }
  const std::string& GetFilename() const { return FileName; }
  // A non-empty name loads that file (newest revision); an empty one only
  // clears the name.
  void SetFilename(const std::string& Name);
  const std::string& GetWorkFileName() const { return WorkFileName; }
  void SetWorkFileName(const std::string& Name) { WorkFileName = Name; }
  int64_t GetFileSize() const { return FileSize; }
  TznPDFEncryptionSettings& Encryption() { return EncryptionSettings; }

  int32_t GetPageCount();
  // Deletes the distinct pages of the range, the highest first.
  void DeletePages(const std::string& PageRange);
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Code);
  TznPDFInfo* GetDocInfo();
  TznPDFViewerPreferences* GetViewerPreferences();
  TznPDDocument* GetRoot() const { return Root.get(); }

  // Variables of Text ("<%PageNo%>", "<%TotPage%>", dates, information and
  // the handler's own) replaced for page PageNo.
  std::u16string ExpandVariables(const std::u16string& Text, int32_t PageNo);

  // Draws the template on every page of the range; returns the pages drawn.
  // A page that cannot take a drawing is skipped: its error goes to
  // OnStatusMessage and into LastWatermarkErrors.
  int32_t InsertWatermark(TznWatermarkTemplate* Template, const std::string& PageRange);
  void DrawImageWatermark(TznImageWatermarkTemplate* Template, int32_t PageNo);
  void DrawTextWatermark(TznTextWatermarkTemplate* Template, int32_t PageNo);
  void DrawLineWatermark(TznLineWatermarkTemplate* Template, int32_t PageNo);
  void DrawCurveWatermark(TznCurveWaterMarkTemplate* Template, int32_t PageNo);
  void DrawRectangleWatermark(TznRectangleWatermarkTemplate* Template, int32_t PageNo);
  void DrawCircleWatermark(TznCircleWaterMarkTemplate* Template, int32_t PageNo);
  void DrawEllipseWatermark(TznEllipseWaterMarkTemplate* Template, int32_t PageNo);
  void DrawPolygonWatermark(TznPolygonWatermark* Template, int32_t PageNo);
  // "Page N: reason" for each page the last InsertWatermark skipped.
  const std::vector<std::string>& GetLastWatermarkErrors() const { return LastWatermarkErrors; }

 private:
  void QueryPassword(bool Ask);
  void PageSize(TznPDPage* Page, double& Width, double& Height);
  // The save itself; false when nothing was written (no document, or the
  // settings dialog was cancelled).
  bool WriteDocument(plat::TStream* Stream, bool Incremental);
  void AfterFileSaved(const std::string& Name);

  // The file the last save wrote, so that a second save of the same
  // document (whose objects the first save used up) writes it again, and
  // the security and password that save wrote it with.
  struct TSavedFile {
    std::string Path;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1, MTimeNs = 0;
    TznPDSecurity Security;
    std::string Password;
  };
  // A second save whose security differs from the first's: the first save's
  // file is read again and written with the security of now.
  void RewriteLastSaved(plat::TStream* Stream, bool Incremental);
  bool SameFileAsSaved(const std::string& Path) const;
  TSavedFile LastSaved;
  bool SavedSinceLoad = false;
  std::unique_ptr<TznPDFViewerPreferences> ViewerPreferences;
  std::string WorkFileName;
  // The page of a shape drawer with a new overlay stream started; nullptr
  // without a document or page.
  TznPDPage* BeginShape(int32_t PageNo);
  // Line width, opacities and colours of a closed outline, set before its
  // path; then the painting that ends the path.
  void SetClosedShapeState(TznPDPage* Page, const TznClosedShapeWatermark& Template);
  void PaintClosedShape(TznPDPage* Page, const TznClosedShapeWatermark& Template);
  std::vector<std::string> LastWatermarkErrors;

  std::unique_ptr<TznPDDocument> Root;
  std::unique_ptr<plat::TStream> Input;
  std::unique_ptr<TznPDFInfo> Info;
  TznPDFEncryptionSettings EncryptionSettings;
  TznPDSecurity Security;
  std::string Password;
  std::string FileName;
  std::string OutputName;
  int64_t FileSize = 0;
  int32_t Tries = 0;
  bool Continue = true;
  bool Loaded = false;
  bool Encrypted = false;
};

class TznExPDFDocument : public TznCustomPDFDocument {
 public:
  TznExPDFDocument();
  ~TznExPDFDocument() override;
  // Inserts a blank page of Width x Height (in the measurement unit) at
  // PageNo (1 to page count + 1). Without any document, a one-page document
  // of that size is made instead.
  void InsertBlankPage(int32_t PageNo, double Width, double Height);
  // Converts the stamp's lengths from the measurement unit into points and
  // places it on page PageNo; nothing without a document. The caller keeps
  // the stamp.
  void AddFormField(TznAdvPDFStamp* Field, int32_t PageNo);
  // Places a field of any other kind on page PageNo, converted from the
  // measurement unit first; nothing without a document. The caller keeps
  // the field.
  void AddFormField(TznPDFFormField* Field, int32_t PageNo);
  // Writes Text on every page of the range, its left edge at X and its top
  // at Y (measurement unit, Y from the page's top). Tags <B>, <I>, <U>, <S>
  // and <FONT SIZE= COLOR= FACE="" CHARSET=""> with their closing forms
  // change the type; segments follow each other on one line.
  virtual void TextOutOnPages(const std::u16string& Text, const std::string& PageRange, double X, double Y);
  virtual void TextOutOnAllPages(const std::u16string& Text, double X, double Y);

 private:
  std::unique_ptr<plat::TStream> BlankDocument;
};
class TznExProPDFDocument : public TznExPDFDocument {};
class TznPDFDocument : public TznExProPDFDocument {};

}  // namespace toolkit
