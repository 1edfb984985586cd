#include "znCstPDFDoc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <set>
#include <typeinfo>
#include <cxxabi.h>
#include <unistd.h>

#include "PD8bitFont.h"
#include "FontProcessor.h"
#include "PDContentStream.h"
#include "PDModelException.h"
#include "PDPage.h"
#include "engine/images/TIFFImage.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatPNGObject.h"
#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

namespace toolkit {

namespace {

// The handler is asked about at most this many names in one text: a value
// that keeps naming new variables cannot grow the text for ever.
constexpr int32_t kMaxVariableCalls = 1000;

// Two security records write the same encryption; without encryption the
// passwords and permissions do not matter.
bool SameSecurity(const TznPDSecurity& A, const TznPDSecurity& B) {
  if (!A.Enabled || !B.Enabled) return A.Enabled == B.Enabled;
  return A.OwnerPassword == B.OwnerPassword && A.UserPassword == B.UserPassword && A.Level == B.Level &&
         A.Print == B.Print && A.HighResPrint == B.HighResPrint && A.Modify == B.Modify && A.Copy == B.Copy &&
         A.Annotations == B.Annotations && A.FormFill == B.FormFill && A.Assembly == B.Assembly &&
         A.Accessibility == B.Accessibility;
}

std::string Trim(std::string S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.erase(0, 1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.pop_back();
  return S;
}

std::string Format(const char* Pattern, const std::string& Arg) {
  std::string out(Pattern);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, Arg);
  const size_t d = out.find("%d");
  if (d != std::string::npos) out.replace(d, 2, Arg);
  return out;
}

// Items of a comma text: commas, blanks and control characters separate;
// double quotes group.
std::vector<std::string> CommaItems(const std::string& Text) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ',' || static_cast<unsigned char>(Text[i]) <= ' ')) ++i;
    if (i >= Text.size()) break;
    std::string item;
    if (Text[i] == '"') {
      ++i;
      while (i < Text.size() && Text[i] != '"') item += Text[i++];
      ++i;
    } else {
      while (i < Text.size() && Text[i] != ',' && static_cast<unsigned char>(Text[i]) > ' ') item += Text[i++];
    }
    items.push_back(item);
  }
  return items;
}

std::u16string W(const std::string& S) { return plat::Utf8ToUtf16(S); }

std::string TimeText(const char* Fmt) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, Fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

double PointsToUnit(TznMeasurementUnit Unit, double Value) {
  switch (Unit) {
    case muPixels: return PointsToPixels(Value);
    case muPoints: return Value;
    case muInches: return Value / 72;
    case muMM: return Value / 2.83464;
    case muTwips: return Value / 0.05;
  }
  return Value;
}

double UnitToPoints(TznMeasurementUnit Unit, double Value) {
  switch (Unit) {
    case muPixels: return PixelsToPoints(Value);
    case muPoints: return Value;
    case muInches: return Value * 72;
    case muMM: return Value * 2.83464;
    case muTwips: return Value * 0.05;
  }
  return Value;
}

void PageRangeToNumbers(const std::string& RangeText, int32_t PageCount, TznPageNumbers& Numbers) {
  Numbers.clear();
  const std::string text = RangeText.empty() ? "1-" + std::to_string(PageCount) : RangeText;
  for (const std::string& item : CommaItems(text)) {
    const size_t dash = item.find('-');
    if (dash != std::string::npos) {
      const std::string l = Trim(item.substr(0, dash)), r = Trim(item.substr(dash + 1));
      int32_t first = 1, last = PageCount;
      if ((!l.empty() && !TryTextToInt(l, first)) || (!r.empty() && !TryTextToInt(r, last)))
        throw EInvalidPageError(Format("Invalid page range (%s)", RangeText));
      if (first < 1 || last < first) throw EInvalidPageError(Format("Invalid page range (%s)", item));
      last = std::min(last, PageCount);
      for (int32_t n = first; n <= last; ++n) Numbers.push_back(n);
    } else {
      int32_t n = 0;
      if (!TryTextToInt(item, n)) throw EInvalidPageError(Format("Invalid page range (%s)", RangeText));
      if (n < 1 || n > PageCount) throw EInvalidPageError(Format("Invalid page number (%d)", std::to_string(n)));
      Numbers.push_back(n);
    }
  }
}

// ---------------------------------------------------------------------------
// Information wrapper

std::u16string TznPDFInfo::Get(std::string_view Key) {
  TznPDDocInfo* info = Root ? Root->GetDocInfo() : nullptr;
  // Strings are decoded by how the file wrote them: a hex string's bytes,
  // never a literal text that happens to look like hex digits.
  return info ? info->GetWide(Key) : std::u16string();
}

void TznPDFInfo::Set(std::string_view Key, const std::u16string& V) {
  if (TznPDDocInfo* info = Root ? Root->GetDocInfo() : nullptr) info->SetWide(Key, V);
}

// ---------------------------------------------------------------------------
// Templates

void TznCustomWatermarkTemplate::CalcPosition(double& X_, double& Y_, double PageWidth, double PageHeight,
                                              double Width, double Height, TznMeasurementUnit Unit) const {
  switch (HorzAlign) {
    case 0: X_ = 0; break;
    case 1: X_ = PageWidth / 2 - Width / 2; break;
    case 2: X_ = PageWidth - Width; break;
    case 3: X_ = UnitToPoints(Unit, X); break;
    default: break;
  }
  switch (VertAlign) {
    case 0: Y_ = 0; break;
    case 1: Y_ = PageHeight / 2 - Height / 2; break;
    case 2: Y_ = PageHeight - Height; break;
    case 3: Y_ = UnitToPoints(Unit, Y); break;
    default: break;
  }
}

namespace {

// The class's own name, as a user reads it: demangled, without namespaces.
std::string PlainClassName(const std::type_info& Type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : Type.name();
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

void TznImageWatermarkTemplate::SetImage(plat::TGraphic* Graphic) {
  uint8_t kind;
  if (dynamic_cast<plat::TBitmap*>(Graphic)) kind = ikBitmap;
  else if (dynamic_cast<engine::TPDFJPEGImage*>(Graphic)) kind = ikJPEG;
  else if (dynamic_cast<plat::TPNGObject*>(Graphic)) kind = ikPNG;
  else if (dynamic_cast<engine::TTIFFImage*>(Graphic)) kind = ikTIFF;
  else throw EUnsupportedImageError(Format("Unsupported image format (%s)", Graphic ? PlainClassName(typeid(*Graphic)) : "nil"));
  Kind = kind;
  Image = Graphic;
}

// ---------------------------------------------------------------------------
// Component

TznCustomPDFDocument::TznCustomPDFDocument() = default;

TznCustomPDFDocument::~TznCustomPDFDocument() {
  Info.reset();
  Root.reset();
  Input.reset();
}

void TznCustomPDFDocument::Reset() {
  Info.reset();
  ViewerPreferences.reset();
  WorkFileName.clear();
  LastSaved = TSavedFile();
  SavedSinceLoad = false;
  Root = std::make_unique<TznPDDocument>();
  Input.reset();
  Loaded = false;
  Encrypted = false;
  Tries = 0;
  Password.clear();
  OutputName.clear();
  FileName.clear();
  Security = TznPDSecurity();
  Security.Level = 0;
}

bool TznCustomPDFDocument::LoadFromFile(const std::string& Name, bool ReadNewest) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFileNotFound("File Not Found");
  if (Loaded) Reset();
  auto file = std::make_unique<plat::TFileStream>(plat::Utf8ToUtf16(Name), plat::fmOpenRead | plat::fmShareDenyWrite);
  plat::TStream* raw = file.get();
  Input = std::move(file);
  bool ok = false;
  try {
    ok = LoadFromStream(raw, ReadNewest);
  } catch (...) {
    FileName = Name;
    WorkFileName = Name;
    FileSize = raw->Size();
    throw;
  }
  FileName = Name;
  WorkFileName = Name;
  FileSize = raw->Size();
  return ok;
}

bool TznCustomPDFDocument::LoadFromStream(plat::TStream* Stream, bool ReadNewest) {
  for (;;) {
    if (!Root) Root = std::make_unique<TznPDDocument>();
    if (Loaded) {
      // A new load keeps the stream the caller handed in.
      std::unique_ptr<plat::TStream> keep = std::move(Input);
      Reset();
      if (keep.get() == Stream) Input = std::move(keep);
    }
    try {
      Root->LoadFromStream(Stream, Password, ReadNewest);
    } catch (const ExPasswordRequired&) {
      // Without a handler nothing is loaded and the caller is told why.
      if (!OnPassword) throw;
      QueryPassword(true);
      Root->SetSecurity(Security, Password);
      if (Continue) continue;
      Continue = true;
      return false;
    }
    Encrypted = Root->IsEncrypted();
    Loaded = true;
    // A new document: what an earlier save wrote is no longer it.
    LastSaved = TSavedFile();
    SavedSinceLoad = false;
    Continue = true;
    FileSize = Stream->Size();
    return true;
  }
}

void TznCustomPDFDocument::QueryPassword(bool Ask) {
  // Encryption switched off since an earlier save is off for the next one.
  if (!EncryptionSettings.Enabled) Security.Enabled = false;
  if (!OnPassword && !EncryptionSettings.Enabled) return;
  if (Ask && OnPassword) OnPassword(this, Password, Continue, Tries);
  ++Tries;
  if (Continue || EncryptionSettings.Enabled) {
    Security.OwnerPassword = EncryptionSettings.OwnerPassword;
    Security.UserPassword = EncryptionSettings.UserPassword;
    Security.Level = EncryptionSettings.Level == el40Bit ? 0 : 1;
    // The permissions are what the settings say now: one taken away since
    // an earlier call is taken away from the record too.
    const TznUserPermissions p = EncryptionSettings.UserPermissions;
    Security.Copy = (p & PermissionBit(AllowCopy)) != 0;
    Security.Modify = (p & PermissionBit(AllowModify)) != 0;
    Security.Print = (p & PermissionBit(AllowPrint)) != 0;
    Security.Annotations = (p & PermissionBit(AllowAnnotation)) != 0;
    Security.FormFill = (p & PermissionBit(AllowFormFill)) != 0;
    Security.Accessibility = (p & PermissionBit(AllowAccessibility)) != 0;
    Security.Assembly = (p & PermissionBit(AllowDocAssembly)) != 0;
    Security.HighResPrint = (p & PermissionBit(AllowHighResPrint)) != 0;
    Security.Enabled = EncryptionSettings.Enabled;
  }
}

void TznCustomPDFDocument::SaveToFile(const std::string& Name, bool Incremental) {
  if (!Root) return;
  // The temporary file lies beside the target, so the move is a rename on
  // one file system; a target that is the loaded file keeps its old bytes
  // for the reader until the move. A save that writes nothing (no
  // document, a cancelled dialog, an error) leaves the target as it was.
  const std::string temp = Name + ".~" + std::to_string(::getpid()) + ".tmp";
  OutputName = Name;
  bool wrote = false;
  {
    std::unique_ptr<plat::TFileStream> out;
    try {
      out = std::make_unique<plat::TFileStream>(plat::Utf8ToUtf16(temp), plat::fmCreate);
    } catch (...) {
      throw EFileOpenError("Could not create file");
    }
    try {
      wrote = WriteDocument(out.get(), Incremental);
    } catch (...) {
      out.reset();
      std::remove(temp.c_str());
      throw;
    }
  }
  if (!wrote) {
    std::remove(temp.c_str());
    return;
  }
  if (std::rename(temp.c_str(), Name.c_str()) != 0) {
    std::remove(temp.c_str());
    throw EFileOpenError("Could not create file");
  }
  AfterFileSaved(Name);
}

void TznCustomPDFDocument::SaveToStream(plat::TStream* Stream, bool Incremental) {
  WriteDocument(Stream, Incremental);
}

bool TznCustomPDFDocument::WriteDocument(plat::TStream* Stream, bool Incremental) {
  if (!Root) return false;
  if (ShowSetupDialog && ShowSettingsDialog() == kDialogCancel) return false;
  if (!Root->GetCatalog()) {
    // The model's objects went into the last save. The same document is
    // written again from the file that save made, as long as that file is
    // still what it wrote.
    if (!LastSaved.Path.empty()) {
      if (!SameFileAsSaved(LastSaved.Path))
        throw EPDFException("The saved document has changed on disk since it was saved: load it again to save it");
      if (OnStatusMessage) OnStatusMessage(this, Format("Saving File %s", OutputName));
      // Settings changed since that save (a password, a permission, the
      // level) are written; otherwise its bytes are the document.
      QueryPassword(false);
      if (SameSecurity(Security, LastSaved.Security)) {
        plat::TFileStream source(plat::Utf8ToUtf16(LastSaved.Path), plat::fmOpenRead);
        Stream->CopyFrom(source, 0);
      } else {
        RewriteLastSaved(Stream, Incremental);
      }
      if (OnStatusMessage) OnStatusMessage(this, "Save Complete");
      return true;
    }
    if (SavedSinceLoad)
      throw EPDFException("The document was saved to a stream and is no longer loaded: load it again to save it");
    return false;
  }
  if (OnStatusMessage) OnStatusMessage(this, Format("Saving File %s", OutputName));
  QueryPassword(false);
  Root->SetSecurity(Security, Password);
  Info.reset();
  ViewerPreferences.reset();
  Root->SaveToStream(Stream, Incremental);
  Loaded = false;
  LastSaved = TSavedFile();
  SavedSinceLoad = true;
  if (OnStatusMessage) OnStatusMessage(this, "Save Complete");
  return true;
}

void TznCustomPDFDocument::RewriteLastSaved(plat::TStream* Stream, bool Incremental) {
  // The saved file is read from disk as the reader asks for its parts, not
  // copied into memory: a document of large streams is written from it.
  plat::TFileStream bytes(plat::Utf8ToUtf16(LastSaved.Path), plat::fmOpenRead);
  // Changing a file's encryption takes its owner password: the one that
  // save wrote (the user password stands in for an empty one), else the
  // password the document was opened with.
  const TznPDSecurity& was = LastSaved.Security;
  std::vector<std::string> candidates;
  if (was.Enabled) candidates.push_back(was.OwnerPassword.empty() ? was.UserPassword : was.OwnerPassword);
  candidates.push_back(LastSaved.Password);
  std::unique_ptr<TznPDDocument> again;
  for (const std::string& password : candidates) {
    auto doc = std::make_unique<TznPDDocument>();
    try {
      doc->LoadFromStream(&bytes, password);
    } catch (const ExPasswordRequired&) {
      continue;
    }
    if (!doc->GetCatalog()) continue;
    const bool owner = !doc->IsEncrypted() || doc->IsOwner();
    again = std::move(doc);
    if (owner) break;
  }
  if (!again) throw EPDFException("The saved document could not be read again: load it again to save it");
  if (!Security.Enabled) {
    // Switched off: a document that came unencrypted goes out unencrypted.
    // One that came encrypted would take its own encryption again, which
    // only the file it was loaded from still holds.
    if (Encrypted)
      throw EPDFException("The document's own encryption cannot be written by a second save: load it again to save it");
    again->GetBaseDoc()->SetEncryptionSettings(std::make_unique<TznEncryptionSettings>());
  }
  again->SetSecurity(Security, Password);
  again->SaveToStream(Stream, Incremental);
}

int32_t TznCustomPDFDocument::GetPageCount() { return Root && Loaded ? Root->GetPageCount() : 0; }

void TznCustomPDFDocument::DeletePages(const std::string& PageRange) {
  if (!Root || !Loaded) return;
  TznPageNumbers numbers;
  PageRangeToNumbers(PageRange, Root->GetPageCount(), numbers);
  // Each number names a page of the document as it was: distinct numbers
  // from the highest down, so no deletion moves a page still to go.
  std::set<int32_t, std::greater<int32_t>> distinct(numbers.begin(), numbers.end());
  for (int32_t n : distinct) Root->DeletePage(n);
  if (OnStatusMessage) OnStatusMessage(this, Format("%d pages deleted", std::to_string(distinct.size())));
}

uint8_t TznCustomPDFDocument::GetPageLayout() {
  if (!Root) return 0;
  const uint8_t c = Root->GetPageLayout();
  return c >= 1 && c <= 6 ? c : 0;
}

void TznCustomPDFDocument::SetPageLayout(uint8_t Code) {
  if (Root) Root->SetPageLayout(Code);
}

TznPDFInfo* TznCustomPDFDocument::GetDocInfo() {
  if (!Root) return nullptr;
  if (!Info) Info = std::make_unique<TznPDFInfo>(Root.get());
  return Info.get();
}

std::u16string TznCustomPDFDocument::ExpandVariables(const std::u16string& Text, int32_t PageNo) {
  if (Text.empty()) return Text;
  std::u16string r = Text;
  r = WideReplaceAllText(r, u"<%PageNo%>", W(std::to_string(PageNo)));
  r = WideReplaceAllText(r, u"<%TotPage%>", W(std::to_string(GetPageCount())));
  r = WideReplaceAllText(r, u"<%ShortDate%>", W(TimeText("%d/%m/%Y")));
  r = WideReplaceAllText(r, u"<%ShortTime%>", W(TimeText("%H:%M")));
  r = WideReplaceAllText(r, u"<%LongDate%>", W(TimeText("%A, %B %d, %Y")));
  r = WideReplaceAllText(r, u"<%LongTime%>", W(TimeText("%H:%M:%S")));
  TznPDFInfo* info = GetDocInfo();
  r = WideReplaceAllText(r, u"<%Author%>", info && Loaded ? info->GetAuthor() : u"");
  r = WideReplaceAllText(r, u"<%Creator%>", info && Loaded ? info->GetCreator() : u"");
  r = WideReplaceAllText(r, u"<%Subject%>", info && Loaded ? info->GetSubject() : u"");
  r = WideReplaceAllText(r, u"<%Title%>", info && Loaded ? info->GetTitle() : u"");
  if (!OnCalcVariables) return r;
  std::set<std::u16string> asked;
  int32_t calls = 0;
  size_t from = 0;
  while (from < r.size()) {
    const size_t p = r.find(u"<%", from);
    if (p == std::u16string::npos) break;
    const size_t q = r.find(u"%>", p + 2);
    if (q == std::u16string::npos) break;
    if (q - p < 3) {
      from = q + 2;
      continue;
    }
    const size_t inner = r.find(u"<%", p + 2);
    if (inner != std::u16string::npos && inner < q) {
      from = p + 2;
      continue;
    }
    const std::u16string whole = r.substr(p, q + 2 - p);
    const std::u16string name = r.substr(p + 2, q - p - 2);
    std::u16string upper = name;
    for (auto& c : upper)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    // A name is asked once; a value naming it again is left as it stands.
    if (whole == u"<%PageNo%>" || whole == u"<%TotPage%>" || asked.count(upper) || calls >= kMaxVariableCalls) {
      from = q + 2;
      continue;
    }
    asked.insert(upper);
    ++calls;
    std::u16string value;
    OnCalcVariables(this, name, value, PageNo);
    r = WideReplaceAllText(r, whole, value);
    from = p;
  }
  return r;
}

void TznCustomPDFDocument::PageSize(TznPDPage* Page, double& Width, double& Height) {
  Width = Page->GetWidth();
  Height = Page->GetHeight();
  int32_t r = Page->GetRotate() % 360;
  if (r < 0) r += 360;
  if (r == 90 || r == 270) std::swap(Width, Height);
}

int32_t TznCustomPDFDocument::InsertWatermark(TznWatermarkTemplate* Template, const std::string& PageRange) {
  LastWatermarkErrors.clear();
  if (!Root || !Loaded) return 0;
  TznPageNumbers numbers;
  PageRangeToNumbers(PageRange, Root->GetPageCount(), numbers);
  int32_t drawn = 0;
  for (int32_t n : numbers) {
    // Tested from the most used kind on; a template of any other class
    // draws nothing.
    bool known = true;
    try {
      if (auto* t = dynamic_cast<TznTextWatermarkTemplate*>(Template)) DrawTextWatermark(t, n);
      else if (auto* l = dynamic_cast<TznLineWatermarkTemplate*>(Template)) DrawLineWatermark(l, n);
      else if (auto* r = dynamic_cast<TznRectangleWatermarkTemplate*>(Template)) DrawRectangleWatermark(r, n);
      else if (auto* c = dynamic_cast<TznCircleWaterMarkTemplate*>(Template)) DrawCircleWatermark(c, n);
      else if (auto* e = dynamic_cast<TznEllipseWaterMarkTemplate*>(Template)) DrawEllipseWatermark(e, n);
      else if (auto* p = dynamic_cast<TznPolygonWatermark*>(Template)) DrawPolygonWatermark(p, n);
      else if (auto* v = dynamic_cast<TznCurveWaterMarkTemplate*>(Template)) DrawCurveWatermark(v, n);
      else if (auto* i = dynamic_cast<TznImageWatermarkTemplate*>(Template)) DrawImageWatermark(i, n);
      else known = false;
    } catch (const EPDFException& e) {
      // The page cannot take a drawing (its contents are unreadable): it is
      // left as it was and the others are still drawn.
      LastWatermarkErrors.push_back("Page " + std::to_string(n) + ": " + e.what());
      if (OnStatusMessage) OnStatusMessage(this, LastWatermarkErrors.back());
      continue;
    }
    if (!known) break;
    ++drawn;
  }
  return drawn;
}

void TznCustomPDFDocument::DrawImageWatermark(TznImageWatermarkTemplate* Template, int32_t PageNo) {
  if (!Root) return;
  TznPDPage* page = Root->GetPage(PageNo);
  if (!page) return;
  // The picture's bytes: the template's stream, else the picture saved.
  plat::TMemoryStream saved;
  plat::TStream* stream = Template->ImageStream;
  if (!stream) {
    if (!Template->GetImage()) return;
    Template->GetImage()->SaveToStream(saved);
    stream = &saved;
  }
  double pw = 0, ph = 0;
  PageSize(page, pw, ph);
  double w = Template->Width, h = Template->Height;
  if (w == 0 || h == 0) {
    int32_t pxW = 0, pxH = 0;
    if (Template->GetImage()) {
      pxW = Template->GetImage()->GetWidth();
      pxH = Template->GetImage()->GetHeight();
    } else {
      std::string bytes(static_cast<size_t>(std::max<int64_t>(stream->Size(), 0)), '\0');
      stream->SetPosition(0);
      stream->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream->SetPosition(0);
      plat::gdipcodec::TDecoded pic;
      const auto format = plat::gdipcodec::Sniff(bytes);
      if (format != plat::gdipcodec::TFormat::Unknown && plat::gdipcodec::Decode(bytes, format, 0, false, pic)) {
        pxW = pic.Bitmap.GetWidth();
        pxH = pic.Bitmap.GetHeight();
        // A JPEG turned a quarter by its Exif orientation shows its sides
        // exchanged.
        if (format == plat::gdipcodec::TFormat::JPEG &&
            engine::ExifOrientationSwapsSides(engine::ScanJPEGHeader(bytes).Orientation))
          std::swap(pxW, pxH);
      }
    }
    if (w == 0) w = UnitToPoints(muPixels, pxW);
    if (h == 0) h = UnitToPoints(muPixels, pxH);
  }
  const double W_ = Template->Width != 0 ? UnitToPoints(MeasurementUnit, Template->Width) : w;
  const double H_ = Template->Height != 0 ? UnitToPoints(MeasurementUnit, Template->Height) : h;
  double x = Template->X, y = Template->Y;
  Template->CalcPosition(x, y, pw, ph, W_, H_, MeasurementUnit);
  page->BeginWatermark(Template->Overlay);
  Root->MarkChanged();
  page->SetTransparency(100, Template->Opacity);
  page->DrawImage(*stream, Template->Kind, x, y, Template->Inline, W_, H_, Template->Angle);
}

void TznCustomPDFDocument::DrawTextWatermark(TznTextWatermarkTemplate* Template, int32_t PageNo) {
  if (!Root) return;
  TznPDPage* page = Root->GetPage(PageNo);
  if (!page) return;
  TznFont font = Template->Font;
  // Either the face's program read from the system, or an empty one, which
  // asks for the font to be written without its program.
  std::string program;
  if (Template->EmbedFont) {
    plat::TFont face;
    face.Name = font.GetName();
    face.Size = font.GetSize();
    face.Style = font.GetStyle();
    uint8_t status = fpNoFontData;
    TznFontProcessor processor(face, status);
    if (status == fpOK) program = processor.GetProgram();
  }
  font.SetFontData(std::move(program));
  page->BeginWatermark(Template->Overlay);
  Root->MarkChanged();
  const uint32_t oc = Template->OutlineColor;
  page->SetStrokeColor(oc & 0xFF, (oc >> 8) & 0xFF, (oc >> 16) & 0xFF);
  const uint32_t fc = font.GetColor();
  page->SetFillColor(fc & 0xFF, (fc >> 8) & 0xFF, (fc >> 16) & 0xFF);
  page->SetTransparency(Template->Opacity, Template->Opacity);
  page->SetTextRenderMode(Template->RenderMode == 0 ? 0 : Template->RenderMode == 1 ? 1 : 2);
  double pw = 0, ph = 0;
  PageSize(page, pw, ph);
  const std::u16string text = ExpandVariables(Template->Text, PageNo);
  plat::TFont pf;
  pf.Name = font.GetName();
  pf.Size = font.GetSize();
  pf.Style = font.GetStyle();
  double width = 0, height = 0, lw = 0, lh = 0;
  std::u16string line;
  bool breaks = false;
  auto measure = [&](const std::u16string& L) {
    GetTextExtent(L, pf, lw, lh);
    width = std::max(width, lw);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      measure(line);
      line.clear();
      breaks = true;
    } else {
      line += text[i];
    }
  }
  if (breaks) measure(line);
  else GetTextExtent(text, pf, width, lh);
  width = PixelsToPoints(width);
  height = PixelsToPoints(font.GetSize());
  double x = Template->X, y = Template->Y;
  Template->CalcPosition(x, y, pw, ph, width, height, MeasurementUnit);
  page->TextOut(text, font, x, y, Template->Vertical == 1, Template->Angle);
}

}  // namespace toolkit
