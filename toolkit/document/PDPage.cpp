/*
 * Reads a page's boxes, rotation and resources, falling back on inherited values, and draws on the
 * page through content streams it adds. BeginWatermark brackets the existing contents with q and Q
 * and points CurrentStream at an empty stream; the drawing calls flip Y, append to that stream and
 * refresh its Length. The page's own boxes, its resources and its contents are cached on first
 * use, so a change to the dictionary must keep these caches in step. Update readies fonts,
 * resources and the parent link before the page is written.
 */
#include "PDPage.h"

#include <algorithm>
#include <cmath>

#include "PD8bitFont.h"
#include "PDColorSpace.h"
#include "PDContentStream.h"
#include "PDDocument.h"
#include "PDFont.h"
#include "PDGState.h"
#include "PDModelException.h"
#include "PDResource.h"
#include "PDXObject.h"
#include "znPDFUtils.h"

namespace toolkit {

namespace {

// Obj must not be null. A generation of -1, as a direct object carries, becomes 0.
std::unique_ptr<TznPDIndirectRef> RefTo(const TznPDBaseObject* Obj) {
  return TznPDIndirectRef::Create(Obj->GetObjNum(), std::max(Obj->GetGenNum(), 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Contents

TznPDContents::TznPDContents(TznPDDocument* Document_, TznPDBaseObject* ContentsObject, TznPDPage* Page_)
    : TznPDElement(Document_, DictionaryOf(ContentsObject), Page_), Object(ContentsObject), Page(Page_) {}

TznPDContents::~TznPDContents() = default;

// Counts array entries, whether or not they are streams, and gives 1 for anything else, even when
// there is no object. The number can therefore exceed the size of Streams, which is why GetStream
// checks both.
int32_t TznPDContents::GetCount() const {
  return Object && Object->IsArray() ? static_cast<TznPDArray*>(Object)->GetCount() : 1;
}

void TznPDContents::BuildStreams() {
  if (Built) return;
  // Set before the work, so the list is built once; from then on Insert has to keep it in step
  // with the array.
  Built = true;
  if (!Object) return;
  if (Object->IsArray()) {
    auto* a = static_cast<TznPDArray*>(Object);
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      TznPDBaseObject* item = a->GetItem(i);
      if (item && item->IsStream())
        Streams.push_back(std::make_unique<TznPDContentStream>(Document, static_cast<TznPDStream*>(item), Page));
    }
  } else if (Object->IsStream()) {
    Streams.push_back(std::make_unique<TznPDContentStream>(Document, static_cast<TznPDStream*>(Object), Page));
  }
}

TznPDContentStream* TznPDContents::GetStream(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  BuildStreams();
  return Index < static_cast<int32_t>(Streams.size()) ? Streams[static_cast<size_t>(Index)].get() : nullptr;
}

bool TznPDContents::CanInsert() const { return Object && (Object->IsArray() || Object->IsStream()); }

// Adds the stream to the PDF array and to Streams, and returns a pointer that the contents own. An
// Index of -1 leaves the place to AtStart; any other Index counts entries of the array.
TznPDContentStream* TznPDContents::Insert(std::unique_ptr<TznPDContentStream> Stream, bool AtStart, int32_t Index) {
  // Contents of any other kind cannot be extended; the stream is refused
  // before the contents take it, so no caller keeps a pointer to it.
  if (!CanInsert()) throw EPDFException("The page's contents cannot be read, so nothing can be drawn on it.");
  // Must come before the array changes: built afterwards, the list would hold the new stream
  // twice, once from the array and once from place().
  BuildStreams();
  TznPDBaseDoc& base = *Page->GetDocumentBase();
  // Made while Stream still owns the object, since place() moves it away.
  auto ref = RefTo(Stream->GetStream());
  TznPDContentStream* placed = Stream.get();
  auto place = [&](size_t at) {
    // Streams can be shorter than the array when some entries are not streams, so the position is
    // capped at its end.
    at = std::min(at, Streams.size());
    Streams.insert(Streams.begin() + static_cast<std::ptrdiff_t>(at), std::move(Stream));
  };
  if (Object->IsArray()) {
    auto* a = static_cast<TznPDArray*>(Object);
    if (Index == -1 && AtStart) {
      a->Insert(std::move(ref), 0);
      place(0);
    } else if (Index == -1) {
      a->Add(std::move(ref));
      place(Streams.size());
    } else {
      a->Insert(std::move(ref), std::clamp(Index, 0, a->GetCount()));
      place(static_cast<size_t>(std::max(Index, 0)));
    }
  } else {
    // A single stream becomes an indirect array of two references, the old stream and the new one.
    // Object then points at the array, so the next Insert takes the branch above.
    const int32_t num = NewIndirectNumber(base);
    auto arr = TznPDArray::CreateIndirect(&base, num, 0);
    const bool first = AtStart || Index != -1;
    if (first) {
      arr->Add(std::move(ref));
      arr->Add(RefTo(Object));
      place(0);
    } else {
      arr->Add(RefTo(Object));
      arr->Add(std::move(ref));
      place(Streams.size());
    }
    arr->SetModified(true);
    // The document owns the array after AddObject; this pointer is what Object keeps.
    TznPDArray* raw = arr.get();
    base.AddObject(std::move(arr));
    Page->GetDictionary()->SetValue("Contents", TznPDIndirectRef::Create(num, 0));
    Object = raw;
  }
  return placed;
}

// ---------------------------------------------------------------------------
// Page

TznPDPage::TznPDPage(TznPDDocument* Document_, TznPDDictionary* PageDictionary, TznPDElement* Parent_)
    : TznPDElement(Document_, PageDictionary, Parent_) {}

TznPDPage::~TznPDPage() = default;

TznPDBaseDoc* TznPDPage::GetDocumentBase() const { return Document->GetBaseDoc(); }

// An own entry that is not an array throws, whereas the inherited lookup passes over such a value.
// An inherited box is returned without being stored in Box: SetMediaBox would otherwise edit the
// ancestor's rectangle instead of giving the page its own.
TznPDRect* TznPDPage::ReadBox(std::string_view Key, std::unique_ptr<TznPDRect>& Box) {
  if (Box) return Box.get();
  // A null (or a reference that names no object) is no entry.
  TznPDBaseObject* v = Dictionary->GetValue(Key);
  if (v && !v->IsNull()) {
    if (!v->IsArray()) throw ExBadPage();
    Box = TznPDRect::CreateFromArray(static_cast<TznPDArray*>(v));
    return Box.get();
  }
  if (!Inherited) return nullptr;
  return Key == "MediaBox" ? Inherited->GetMediaBox() : Inherited->GetCropBox();
}

TznPDRect* TznPDPage::GetMediaBox() { return ReadBox("MediaBox", MediaBoxRect); }
TznPDRect* TznPDPage::GetCropBox() { return ReadBox("CropBox", CropBoxRect); }

// The crop box, own or inherited, takes precedence over the media box. With neither, both sizes
// are 0 and the result is nullptr.
TznPDRect* TznPDPage::GetSize(double& Width, double& Height) {
  if (TznPDRect* crop = GetCropBox()) {
    Width = crop->GetRight() - crop->GetLeft();
    Height = crop->GetTop() - crop->GetBottom();
    return crop;
  }
  TznPDRect* media = GetMediaBox();
  Width = media ? std::fabs(media->GetRight() - media->GetLeft()) : 0;
  Height = media ? std::fabs(media->GetTop() - media->GetBottom()) : 0;
  return media;
}

double TznPDPage::GetWidth() {
  double w = 0, h = 0;
  GetSize(w, h);
  return w;
}

double TznPDPage::GetHeight() {
  double w = 0, h = 0;
  GetSize(w, h);
  return h;
}

int32_t TznPDPage::GetRotate() {
  TznPDBaseObject* v = Dictionary->GetValue("Rotate");
  // A null entry counts as absent and falls through to the inherited angle.
  if (v && !v->IsNull()) {
    if (!v->IsInteger()) throw ExBadPage();
    return static_cast<TznPDInteger*>(v)->GetValue();
  }
  // A Rotate on a page-tree node applies to the page as well.
  return Inherited ? Inherited->GetRotate() : 0;
}

void TznPDPage::SetRotate(int32_t Angle) {
  // The remainder keeps its sign: 450 becomes 90 and -90 stays -90, so readers of the angle must
  // expect negative values.
  const int32_t a = Angle % 360;
  TznPDBaseObject* v = Dictionary->GetValue("Rotate");
  if (v && v->IsInteger()) {
    static_cast<TznPDInteger*>(v)->SetValue(a);
    Dictionary->SetModified(true);
  } else {
    Dictionary->SetValue("Rotate", TznPDInteger::Create(a));
  }
}

// Turns a distance from the top into PDF's upward Y: on an unrotated page 800 high, 100 becomes
// 700. On a quarter turn the width is the visible height, so it is used instead; both signs are
// tested because SetRotate keeps them. A page without a size gives 0.
double TznPDPage::FlipY(double Y) {
  double w = 0, h = 0;
  GetSize(w, h);
  const int32_t r = GetRotate();
  const double D = (r == 90 || r == 270 || r == -90 || r == -270) ? w : h;
  if (D == 0) return 0;
  return std::fabs(D - Y);
}

// An own box that was already read is changed through its rectangle; otherwise a new array
// replaces the entry. Where a crop box exists, GetSize and FlipY go on using that one.
void TznPDPage::SetMediaBox(double Left, double Bottom, double Right, double Top) {
  if (MediaBoxRect) {
    MediaBoxRect->SetLeft(Left);
    MediaBoxRect->SetRight(Right);
    MediaBoxRect->SetBottom(Bottom);
    MediaBoxRect->SetTop(Top);
    return;
  }
  auto a = TznPDArray::Create(Document->GetBaseDoc());
  for (double v : {Left, Bottom, Right, Top}) a->Add(TznPDReal::Create(v));
  // The rectangle is made from the array the dictionary now owns, hence the pointer taken before
  // the move.
  TznPDArray* raw = a.get();
  Dictionary->SetValue("MediaBox", std::move(a));
  MediaBoxRect = TznPDRect::CreateFromArray(raw);
}

// Gives the page a resource dictionary of its own, creating one when needed, so this getter may
// change the page. Callers can add entries to the result without touching an ancestor.
TznPDResource* TznPDPage::GetResources() {
  if (PageResources) return PageResources.get();
  TznPDBaseObject* own = Dictionary->GetValue("Resources");
  if (!own || !own->IsDictionary()) {
    TznPDResource* inherited = Inherited ? Inherited->GetResources() : nullptr;
    if (inherited && inherited->GetDictionary()) {
      // A copy of the inherited dictionary: what is added to it stays on
      // this page instead of reaching every page under the ancestor.
      // The copy is direct: a clone keeps its source's object number, and
      // the writer neither numbers an object held in place nor follows the
      // references inside what it takes for another indirect object.
      auto copy = inherited->GetDictionary()->Clone();
      copy->SetObjNum(-1);
      copy->SetGenNum(-1);
      copy->SetModified(true);
      Dictionary->SetValue("Resources", std::move(copy));
    } else {
      // With nothing to inherit, the page refers to a new, empty indirect dictionary.
      std::unique_ptr<TznPDIndirectRef> ref;
      CreateIndirectDictionary(*Document->GetBaseDoc(), &ref);
      Dictionary->SetValue("Resources", std::move(ref));
    }
    // Read back through the dictionary, which yields the stored object itself, also where a
    // reference was stored.
    own = Dictionary->GetValue("Resources");
  }
  PageResources = std::make_unique<TznPDResource>(Document, static_cast<TznPDDictionary*>(own), this);
  return PageResources.get();
}

// Enters Obj under Name in the category dictionary and then tells the resource object, so that
// both know it. Obj is stored by reference and so needs an object number. Kinds other than 0, 1, 4
// and 5 are ignored without an error.
void TznPDPage::AddResource(uint8_t Kind, const std::string& Name, TznPDBaseObject* Obj) {
  if (Kind != 0 && Kind != 1 && Kind != 4 && Kind != 5) return;
  TznPDResource* r = GetResources();
  const std::string key(ResourceCategoryKey(Kind));
  TznPDDictionary* res = r->GetDictionary();
  TznPDBaseObject* cat = res->GetValue(key);
  // A missing category, or one that is not a dictionary, is replaced by an empty one; it is read
  // back because SetValue took the new object.
  if (!cat || !cat->IsDictionary()) {
    res->SetValue(key, TznPDDictionary::Create(Document->GetBaseDoc()));
    cat = res->GetValue(key);
  }
  auto* category = static_cast<TznPDDictionary*>(cat);
  category->SetValue(Name, RefTo(Obj));
  res->SetModified(true);
  switch (Kind) {
    case 0: r->AddGState(std::make_unique<TznPDGState>(Document, Name, DictionaryOf(Obj), r)); break;
    case 1:
      if (auto cs = CreateColorSpace(Document, Obj, Name)) r->AddColorSpace(std::move(cs));
      break;
    case 4:
      if (auto x = CreateXObject(Document, r, Name, Obj)) r->AddXObject(std::move(x));
      break;
    case 5:
      // Made from the entry when asked for: a page drawn with a font keeps
      // no second object of it.
      r->FontEntryAdded(Name);
      break;
    default: break;
  }
}

// A missing entry is not remembered, so contents added later are still found.
TznPDContents* TznPDPage::GetContents() {
  if (PageContents) return PageContents.get();
  TznPDBaseObject* v = Dictionary->GetValue("Contents");
  if (!v) return nullptr;
  PageContents = std::make_unique<TznPDContents>(Document, v, this);
  return PageContents.get();
}

std::unique_ptr<TznPDContentStream> TznPDPage::NewContentStream(std::string_view Text) {
  // The line end separates this stream's last operator from the next stream's first, since a
  // page's streams are read as one. For "q" the Length is 3, for an empty text 2.
  const std::string bytes = std::string(Text) + "\r\n";
  auto dict = TznPDDictionary::Create(Document->GetBaseDoc());
  dict->Add("Length", TznPDInteger::Create(static_cast<int32_t>(bytes.size())));
  TznPDStream* s = CreateIndirectStream(*Document->GetBaseDoc(), MemoryDataStream(bytes), std::move(dict), false);
  return std::make_unique<TznPDContentStream>(Document, s, this);
}

// Brackets the drawing and the old contents so that neither leaks graphics state into the other.
// With old contents P and drawing D, an overlay gives q P Q q D Q and an underlay q D Q q P Q.
// Calling it again adds a further set of streams.
void TznPDPage::BeginWatermark(bool Overlay) {
  // Cleared first, so that a failure below leaves no earlier drawing stream in use.
  CurrentStream = nullptr;
  // A Contents entry that resolves to nothing or to null is an absent one
  // (ISO 32000-1, 7.3.9): the page gets a new, empty array.
  TznPDBaseObject* value = Dictionary->GetValue("Contents");
  if (!value || value->IsNull()) {
    Dictionary->SetValue("Contents", TznPDArray::Create(Document->GetBaseDoc()));
    // The cached contents may still wrap the old value; GetContents must make new ones around the
    // array just stored.
    PageContents.reset();
  }
  TznPDContents* c = GetContents();
  // Checked before any stream is made, so a refused page gains no objects.
  if (!c || !c->CanInsert())
    throw EPDFException("The page's contents cannot be read, so nothing can be drawn on it.");
  // The drawing stream belongs to the contents from the moment it is made;
  // CurrentStream only points at it.
  TznPDContentStream* current = nullptr;
  if (Overlay) {
    // The order matters: the first call goes to the start, the others append, which puts D after
    // P.
    c->Insert(NewContentStream("q"), true, -1);
    c->Insert(NewContentStream("Q"), false, -1);
    c->Insert(NewContentStream("q"), false, -1);
    current = c->Insert(NewContentStream(""), false, -1);
    c->Insert(NewContentStream("Q"), false, -1);
  } else {
    // The fixed positions rely on this q being entry 0. D goes to 1, its Q to 2 and the next q to
    // 3, which pushes P to 4; the last Q is appended.
    c->Insert(NewContentStream("q"), true, -1);
    current = c->Insert(NewContentStream(""), false, 1);
    c->Insert(NewContentStream("Q"), false, 2);
    c->Insert(NewContentStream("q"), false, 3);
    c->Insert(NewContentStream("Q"), false, -1);
  }
  Dictionary->SetModified(true);
  // Set last, once the bracketing streams are in place.
  CurrentStream = current;
}

TznPDContentStream* TznPDPage::RequireStream() {
  if (!CurrentStream) throw EPressane("No drawing stream: BeginWatermark first");
  return CurrentStream;
}

// Drawing makes the stream longer, so Length is replaced by the current size after an operation.
// Without a drawing stream this does nothing.
void TznPDPage::UpdateLength() {
  if (!CurrentStream) return;
  TznPDStream* s = CurrentStream->GetStream();
  s->GetDictionary()->SetValue("Length", TznPDInteger::Create(static_cast<int32_t>(s->GetStream()->GetSize())));
}

// The drawing calls take Y from the top of the page and pass X unchanged. They throw when no
// drawing has begun.
void TznPDPage::MoveTo(double X, double Y) { RequireStream()->MoveTo(X, FlipY(Y)); UpdateLength(); }
void TznPDPage::LineTo(double X, double Y) { RequireStream()->LineTo(X, FlipY(Y)); UpdateLength(); }
void TznPDPage::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  RequireStream()->CurveTo(X1, FlipY(Y1), X2, FlipY(Y2), X3, FlipY(Y3));
  UpdateLength();
}
void TznPDPage::Rectangle(double X1, double Y1, double X2, double Y2) {
  // Takes two corners, not a corner and a size, so both Y values are flipped.
  RequireStream()->Rectangle(X1, FlipY(Y1), X2, FlipY(Y2));
  UpdateLength();
}
void TznPDPage::Fill() { RequireStream()->Fill(); UpdateLength(); }
void TznPDPage::FillStroke() { RequireStream()->FillStroke(); UpdateLength(); }
void TznPDPage::Stroke() { RequireStream()->Stroke(); UpdateLength(); }
// Sets a flag and writes no operator, so Length stays valid.
void TznPDPage::SetEvenOddRule(bool Flag) { RequireStream()->EvenOdd = Flag; }
void TznPDPage::SetFillColor(uint8_t R, uint8_t G, uint8_t B) { RequireStream()->SetFillColor(R, G, B); UpdateLength(); }
void TznPDPage::SetStrokeColor(uint8_t R, uint8_t G, uint8_t B) {
  RequireStream()->SetStrokeColor(R, G, B);
  UpdateLength();
}
void TznPDPage::SetLineWidth(double Width) { RequireStream()->SetLineWidth(Width); UpdateLength(); }
void TznPDPage::SetTextRenderMode(uint8_t Mode) { RequireStream()->SetTextRenderMode(Mode); UpdateLength(); }
void TznPDPage::SetTransparency(int32_t StrokePercent, int32_t FillPercent) {
  RequireStream()->SetTransparency(StrokePercent, FillPercent);
  UpdateLength();
}

void TznPDPage::DrawImage(plat::TStream& ImageStream, uint8_t Kind, double X, double Y, bool Inline, double Width,
                          double Height, int32_t Angle) {
  RequireStream()->DrawImage(ImageStream, Kind, X, FlipY(Y), Inline, Width, Height, Angle);
  UpdateLength();
}

void TznPDPage::TextOut(const std::u16string& Text, const TznFont& Font, double X, double Y, bool Vertical,
                        int32_t Angle) {
  // Unlike the other drawing calls, text starts an overlay by itself when none is open.
  if (!CurrentStream) BeginWatermark(true);
  const uint32_t c = Font.GetColor();
  // Red is in the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255.
  CurrentStream->SetFillColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  CurrentStream->TextOut(Text, Font, X, FlipY(Y), Vertical, Angle);
  UpdateLength();
}

// Writes the inherited attributes into the page's own dictionary, so that it no longer depends on
// its ancestors for them. Entries the page already has win.
void TznPDPage::MaterializeInherited() {
  if (!Inherited) return;
  TznPDBaseDoc* base = Document->GetBaseDoc();
  auto copyBox = [&](std::string_view Key, TznPDRect* box) {
    if (Dictionary->GetValue(Key) || !box) return;
    auto a = TznPDArray::Create(base);
    for (double v : {box->GetLeft(), box->GetBottom(), box->GetRight(), box->GetTop()}) a->Add(TznPDReal::Create(v));
    Dictionary->SetValue(Key, std::move(a));
  };
  copyBox("MediaBox", Inherited->GetMediaBox());
  copyBox("CropBox", Inherited->GetCropBox());
  // Called for its side effect of storing a Resources entry.
  if (!Dictionary->GetValue("Resources")) GetResources();
  if (!Dictionary->GetValue("Rotate")) {
    const int32_t r = Inherited->GetRotate();
    // An angle of 0 is the default and needs no entry.
    if (r != 0) Dictionary->SetValue("Rotate", TznPDInteger::Create(r));
  }
}

void TznPDPage::Update() {
  // Fonts that gathered their glyphs until now (those the page's stamps
  // share) are written with all of them.
  for (TOutputFont& f : Fonts)
    if (f.Font && f.Font->GetReserved() && !f.Font->GetDictionary()) f.Font->BuildDictionary();
  Dictionary->SetModified(true);
  Dictionary->SetWritten(false);
  GetResources()->Update();
  // The old link is dropped first, so a page whose parent has no numbered dictionary ends up
  // without one instead of pointing at a former tree.
  Dictionary->Remove("Parent");
  if (Parent && Parent->GetDictionary() && Parent->GetDictionary()->GetObjNum() > 0)
    Dictionary->SetValue("Parent", RefTo(Parent->GetDictionary()));
}

}  // namespace toolkit
