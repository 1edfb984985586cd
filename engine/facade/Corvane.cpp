/*
 * Keeps a list of open PDF documents with one selected document, font and image, and runs page
 * queries, saving and rendering on that selection. Callers refer to documents, fonts and images by
 * integer handles, which a table maps to raw pointers; the document list owns the documents, so
 * handles must be retired and the selection moved before a document is destroyed. Creating and
 * loading both end in one routine that stores the document, selects it and then selects page 1.
 * Failures come back as 0 or an empty result, often with the reason in a shared last error code.
 * Merging and page copying work on files or streams instead of the selected document, and a merge
 * session remembers its last two outputs so that a chain of merges can append rather than rewrite.
 */
#include "engine/facade/Corvane.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/facade/CorvaneBlockCache.h"
#include "engine/facade/CorvaneCopySession.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"

namespace engine {

namespace {

// PageBoxValue indexes this with box - 1, so the order is part of the numbering callers use: box 1
// reads MediaBox and box 5 reads ArtBox.
constexpr const char* kBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Round half to even, as the progress arithmetic wants.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The empty test has to come first, because back() on an empty string is undefined.
bool EndsWithSeparator(const std::u16string& path) { return !path.empty() && path.back() == u'/'; }

// Write-only front of a file stream that hands the file large pieces: the
// writers write one object at a time and ask for the position after each.
class TWriteBehindStream : public plat::TStream {
 public:
  // Counting starts at the target's current position, not at zero, so positions stay true file
  // offsets when an appending merge has already moved to the end of its output.
  explicit TWriteBehindStream(plat::TStream& target) : Target_(target), Flushed_(target.Position()) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    // The limit is a quarter of kFlushBytes, 262144 bytes. The buffer is emptied first because its
    // bytes were written earlier and must come before this piece in the file.
    if (static_cast<size_t>(count) >= kFlushBytes / 4) {
      // Large pieces (stream data) go straight to the file.
      Flush();
      Target_.WriteBuffer(buffer, count);
      Flushed_ += count;
      return count;
    }
    // Reserved at the first small write, so a stream that gets only large pieces never allocates
    // the buffer.
    if (Buffer_.capacity() < kFlushBytes) Buffer_.reserve(kFlushBytes);
    Buffer_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    // A small piece is under 256 KiB and is added before this test, so the buffer stays below 1.25
    // MiB.
    if (Buffer_.size() >= kFlushBytes) Flush();
    return count;
  }
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override {
    // A plain position query is answered without touching the file: with 1000 bytes flushed and
    // 300 waiting it returns 1300. This is what keeps the frequent position requests from forcing
    // a flush each time.
    if (offset == 0 && origin == plat::soCurrent) return Flushed_ + static_cast<int64_t>(Buffer_.size());
    // Waiting bytes belong at the old position, so they are written before the target moves;
    // Flushed_ then restarts from the new position.
    Flush();
    Flushed_ = Target_.Seek(offset, origin);
    return Flushed_;
  }
  void SetSize(int64_t size) override {
    // The new size must apply to the waiting bytes too, so they reach the file first.
    Flush();
    Target_.SetSize(size);
  }
  // Raises plat::EWriteError when the file does not take everything.
  void Flush() {
    if (Buffer_.empty()) return;
    // The count and the buffer change only after the write returns. If it raises, the bytes are
    // still held and the reported position is unchanged.
    Target_.WriteBuffer(Buffer_);
    Flushed_ += static_cast<int64_t>(Buffer_.size());
    Buffer_.clear();
  }

 private:
  static constexpr size_t kFlushBytes = 1 << 20;
  // Borrowed, not owned: the target must outlive this object.
  plat::TStream& Target_;
  // Target position just after the last byte handed over. The position seen by writers is this
  // plus Buffer_.size().
  int64_t Flushed_;
  // Bytes accepted but not yet in the file. Destruction does not write them, so whoever uses the
  // stream calls Flush() as its last step, inside the try block that reports write errors.
  std::string Buffer_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TCorvane::TCorvane() : CopySession_(std::make_unique<TCorvaneCopySession>(*this, false)) {
  TempFolder_ = plat::GetTempPath();
  // The stored folder ends in a separator because file names are appended to it directly.
  if (!EndsWithSeparator(TempFolder_)) TempFolder_ += u'/';
  // A facade always holds a selected document.
  NewDocument();
}

TCorvane::~TCorvane() {
  // The selection pointers only borrow objects that belong to the documents, so they are cleared
  // before the documents go.
  Selected_ = nullptr;
  SelectedFont_ = nullptr;
  SelectedImage_ = nullptr;
  Documents_.clear();
}

// ---------------------------------------------------------------------------
// Handles

template <class T>
int32_t TCorvane::HandleOfEntry(T* object) {
  // Returns the same handle each time for the same object, adding a table slot on first use. A
  // null object gives 0, and so does a full table.
  if (!object) return 0;
  auto it = HandleIndex_.find(object);
  if (it != HandleIndex_.end()) return kHandleBase + it->second;
  // An index above the mask would run into the bits that mark a value as a handle, so the table
  // stops growing there.
  if (Handles_.size() > static_cast<size_t>(kHandleIndexMask)) return 0;
  const int32_t index = static_cast<int32_t>(Handles_.size());
  Handles_.push_back({TCorvaneHandleObject(object)});
  HandleIndex_.emplace(object, index);
  return kHandleBase + index;
}

// The template body is in this source file, so code elsewhere can link only to these three
// instantiations; another object type needs its own line here.
template int32_t TCorvane::HandleOfEntry(TPDFDocument*);
template int32_t TCorvane::HandleOfEntry(TPDFFont*);
template int32_t TCorvane::HandleOfEntry(TPDFImage*);

// Empties the slot but keeps it, so later indexes do not shift and the old number is not given to
// a new object. The address must also leave the index: a new object allocated at the same address
// would otherwise inherit the retired handle.
void TCorvane::ForgetHandle(const void* object) {
  auto it = HandleIndex_.find(object);
  if (it == HandleIndex_.end()) return;
  Handles_[static_cast<size_t>(it->second)].Object = std::monostate{};
  HandleIndex_.erase(it);
}

// Yields an empty variant for a number without the base bits, for an index past the table and for
// a forgotten object, so callers need only one check.
TCorvaneHandleObject TCorvane::ObjectFromHandle(int32_t handle) const {
  if ((handle & kHandleBase) != kHandleBase) return {};
  const size_t index = static_cast<size_t>(handle & kHandleIndexMask);
  if (index >= Handles_.size()) return {};
  return Handles_[index].Object;
}

TPDFDocument* TCorvane::DocumentFromHandle(int32_t handle) const {
  const TCorvaneHandleObject object = ObjectFromHandle(handle);
  // A handle of another kind, such as a font's, gives null here just like an unknown one.
  auto* doc = std::get_if<TPDFDocument*>(&object);
  return doc ? *doc : nullptr;
}

TPDFFont* TCorvane::FontFromHandle(int32_t handle) const {
  const TCorvaneHandleObject object = ObjectFromHandle(handle);
  auto* font = std::get_if<TPDFFont*>(&object);
  return font ? *font : nullptr;
}

TPDFImage* TCorvane::ImageFromHandle(int32_t handle) const {
  const TCorvaneHandleObject object = ObjectFromHandle(handle);
  auto* image = std::get_if<TPDFImage*>(&object);
  return image ? *image : nullptr;
}

// ---------------------------------------------------------------------------
// Selection

int32_t TCorvane::DocumentIndex(const TPDFDocument* doc) const {
  if (!doc) return -1;
  // Searches by address. The result -1 covers both null and a document this facade does not hold,
  // which lets callers skip a separate null check.
  for (size_t i = 0; i < Documents_.size(); ++i)
    if (Documents_[i].get() == doc) return static_cast<int32_t>(i);
  return -1;
}

int32_t TCorvane::SelectDocument(int32_t handle) {
  TPDFDocument* doc = DocumentFromHandle(handle);
  // A bad handle leaves the present selection untouched.
  if (DocumentIndex(doc) < 0) return 0;
  Selected_ = doc;
  // The font and image selection moves with the document, to the first of each or to null. Keeping
  // the old ones would leave pointers into a different document.
  SelectedImage_ = doc->Images.empty() ? nullptr : doc->Images.front().get();
  SelectedFont_ = doc->Fonts.empty() ? nullptr : doc->Fonts.front().get();
  return 1;
}

int32_t TCorvane::SelectedDocument() { return HandleOf(Selected_); }

int32_t TCorvane::SelectedFont() { return HandleOf(SelectedFont_); }

int32_t TCorvane::SelectedPage() const {
  return Selected_ && Selected_->PageTree ? Selected_->PageTree->CurrentPageNumber() : 0;
}

int32_t TCorvane::PageCount() const {
  if (!Selected_ || !Selected_->PageTree) return 0;
  // A negative count is reported as 0, which RenderPage relies on when it clamps its page number.
  return std::max(0, Selected_->PageTree->PageCount());
}

int32_t TCorvane::SelectPage(int32_t number) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  TPDFPageTree& tree = *Selected_->PageTree;
  try {
    tree.SelectPage(number);
    // Making a page current resets the painter; the selected font comes
    // back at the default size, or at the size the painter kept.
    TPDFPainter& painter = tree.Painter();
    // Read before SetFont below is called with 12. A kept size of 9 ends as 9; a kept size of 0
    // leaves the font at 12.
    const double kept = painter.FontSize;
    if (SelectedFont_) {
      // The font comes back with its resource on the new page, so text
      // drawn there names a font the page has.
      tree.AddFontResource(SelectedFont_);
      painter.SetFont(SelectedFont_, 12);
      if (kept > 0) painter.SetFont(SelectedFont_, kept);
    }
  } catch (const std::exception&) {
    return 0;
  }
  // Success is judged by the page that is current afterwards, so a tree that settles on a
  // different page counts as failure.
  return tree.CurrentPageNumber() == number ? 1 : 0;
}

int32_t TCorvane::RemoveDocument(int32_t handle) {
  TPDFDocument* doc = DocumentFromHandle(handle);
  const int32_t index = DocumentIndex(doc);
  if (index < 0) return 0;
  // The facade never stands without a document.
  if (Documents_.size() == 1 && NewDocument() == 0) return 0;
  // At least two documents exist here, so a neighbour is always found: removing index 2 selects
  // index 1, removing index 0 selects index 1. If the only document was just replaced, NewDocument
  // has already moved the selection and this step is skipped. The replacement is appended, so
  // index still points at doc.
  if (doc == Selected_) {
    const size_t neighbour = index > 0 ? static_cast<size_t>(index - 1) : static_cast<size_t>(index + 1);
    SelectDocument(HandleOf(Documents_[neighbour].get()));
  }
  // Handles are retired while the document is alive, since its font and image lists are needed to
  // find them. The erase below destroys it.
  for (const auto& font : doc->Fonts) ForgetHandle(font.get());
  for (const auto& image : doc->Images) ForgetHandle(image.get());
  ForgetHandle(doc);
  Documents_.erase(Documents_.begin() + index);
  return 1;
}

// ---------------------------------------------------------------------------
// Units

double TCorvane::UnitFactor() const {
  const double f = Selected_ ? Selected_->UnitFactor : 1.0;
  // The conversions divide by this factor, so zero, infinity and NaN are replaced by 1.0, which
  // means plain points.
  return f != 0 && std::isfinite(f) ? f : 1.0;
}

int32_t TCorvane::SetUnits(int32_t kind) {
  double factor = 1.0;
  // The factor is user units per point: 72 points times 25.4 / 72 gives 25.4 millimetres. A kind
  // that is neither millimetres nor inches selects points. It is stored in the selected document,
  // so each document has its own units.
  if (kind == kUnitMillimetres) factor = 25.4 / 72;
  else if (kind == kUnitInches) factor = 1.0 / 72;
  if (Selected_) Selected_->UnitFactor = factor;
  return 1;
}

// Accepts only origin 0 and stores nothing.
int32_t TCorvane::SetOrigin(int32_t origin) { return origin == 0 ? 1 : 0; }

// Inverse of the scaling done by the page size queries: 25.4 in millimetres divided by 25.4 / 72
// gives 72 points.
double TCorvane::ToPoints(double length) const { return length / UnitFactor(); }
double TCorvane::ToPageX(double x) const { return x / UnitFactor(); }
double TCorvane::ToPageY(double y) const { return y / UnitFactor(); }

// ---------------------------------------------------------------------------
// Temporary folder

int32_t TCorvane::SetTempFolder(const std::u16string& path) {
  // The write test reads TempFolder_, so the new path has to be installed before it can be tested.
  // The old one is kept to restore if the test fails.
  const std::u16string previous = TempFolder_;
  TempFolder_ = path;
  if (!EndsWithSeparator(TempFolder_)) TempFolder_ += u'/';
  if (WideDirectoryExists(TempFolder_) && TempFolderWritable() == 1) return 1;
  TempFolder_ = previous;
  return 0;
}

// Proves the folder usable by writing two random bytes to a uniquely named file and reading them
// back, instead of relying on permission flags.
int32_t TCorvane::TempFolderWritable() {
  if (!WideDirectoryExists(TempFolder_)) return 0;
  const std::u16string name = TempFolder_ + Utf8ToWide(UniqueTag()) + u".dat";
  if (WideFileExists(name)) WideDeleteFile(name);
  int32_t result = 0;
  // If a file of that name is still there after the delete, the test is not run and the result
  // stays 0.
  if (!WideFileExists(name)) {
    try {
      // Values 0 and 0xFFFF are drawn again, so a read that yields only zero bits or only one bits
      // cannot pass as a match.
      uint16_t value = 0;
      while (value == 0 || value == 0xFFFF) plat::SystemRandomBytes(&value, sizeof value);
      {
        // The inner block closes the file before it is opened again for reading.
        plat::TFileStream out(name, plat::fmCreate);
        out.WriteBuffer(&value, sizeof value);
      }
      uint16_t back = 0;
      {
        plat::TFileStream in(name, plat::fmOpenRead);
        in.ReadBuffer(&back, sizeof back);
      }
      result = back == value ? 1 : 0;
    } catch (const std::exception&) {
      result = 0;
    }
  }
  // Runs after success and failure alike, once both streams are closed, so the probe file does not
  // stay behind.
  WideDeleteFile(name);
  return result;
}

// ---------------------------------------------------------------------------
// Rendering settings

int32_t TCorvane::SetGDIPlusOption(int32_t item, int32_t value) {
  // Items 0 to 4 are switches that take only 0 or 1, while item 5 takes 0 to 255. Anything else
  // returns 0 and changes no setting.
  if (item >= 0 && item <= 4) {
    if (value != 0 && value != 1) return 0;
    uint8_t* options[] = {&GDIPlusSettings_.Option0, &GDIPlusSettings_.Option1, &GDIPlusSettings_.Option2,
                          &GDIPlusSettings_.Option3, &GDIPlusSettings_.Option4};
    *options[item] = static_cast<uint8_t>(value);
    return 1;
  }
  if (item == 5 && value >= 0 && value <= 255) {
    GDIPlusSettings_.Option5 = value;
    return 1;
  }
  return 0;
}

int32_t TCorvane::SelectRenderer(int32_t kind) {
  if (kind != 1 && kind != 2) return 0;
  UseRenderer2_ = kind == 2;
  // Success returns the kind itself, 1 or 2, rather than a plain 1.
  return kind;
}

// ---------------------------------------------------------------------------
// Progress

void TCorvane::ReportProgress(int32_t percent) {
  if (!OnProgress) return;
  // Guards the divisions below against a part count of zero or less.
  const int32_t parts = std::max(1, ProgressParts);
  // Scales twice: first the phase's percentage into the whole job, then the job into its part of a
  // series. With weight 0.25 and base 75, 50 percent gives 87.5, rounded to 88; as part 2 of 2
  // that becomes 88 / 2 + 50 = 94.
  const int32_t p = RoundEven(percent * ProgressWeight + ProgressBase);
  const int32_t q = p / parts + (ProgressPart - 1) * 100 / parts;
  // Many steps map to the same whole percentage, so the callback runs only when the value changes.
  if (q == LastProgress) return;
  LastProgress = q;
  OnProgress(this, q);
}

void TCorvane::ProgressDone() {
  // Sends 100 directly, past the scaling and the repeat check, and leaves LastProgress as it was.
  if (OnProgress) OnProgress(this, 100);
}

// ---------------------------------------------------------------------------
// Creating, loading and saving

int32_t TCorvane::AddDocument(std::unique_ptr<TPDFDocument> doc) {
  // Taken before the move, which leaves doc empty.
  TPDFDocument* raw = doc.get();
  Documents_.push_back(std::move(doc));
  const int32_t handle = HandleOf(raw);
  // The document must be selected first because SelectPage works on the selection. A document
  // whose page 1 cannot be selected is still added and its handle returned.
  SelectDocument(handle);
  SelectPage(1);
  return handle;
}

void TCorvane::SetModDate(TPDFDocument& doc) { doc.SetInfo("ModDate", Utf8ToWide(CurrentPDFDate())); }

int32_t TCorvane::NewDocument() {
  LastErrorCode_ = kCorvaneNoError;
  try {
    auto doc = std::make_unique<TPDFDocument>();
    doc->NewDocumentSkeleton();
    // Read once, so the creation and modification dates of a new document are identical.
    const std::u16string date = Utf8ToWide(CurrentPDFDate());
    doc->SetInfo("Producer", kCorvaneProducer);
    doc->SetInfo("Creator", kCorvaneProducer);
    doc->SetInfo("CreationDate", date);
    doc->SetInfo("ModDate", date);
    return AddDocument(std::move(doc));
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t TCorvane::LoadFromFile(const std::u16string& fileName, const std::u16string& password) {
  std::unique_ptr<plat::TFileStream> file;
  if (WideFileExists(fileName)) {
    try {
      // Writing by others is denied because the document goes on reading from this file after
      // loading.
      file = std::make_unique<plat::TFileStream>(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    } catch (const std::exception&) {
    }
  }
  if (!file) {
    LastErrorCode_ = kCorvaneErrorCannotRead;
    return 0;
  }
  // The document reads the file while it lives instead of a copy of it.
  return LoadWith([&file, &password](TPDFDocument& doc) { return doc.LoadFromFile(std::move(file), password); });
}

int32_t TCorvane::LoadFromStream(plat::TStream& stream, const std::u16string& password) {
  return LoadWith([&stream, &password](TPDFDocument& doc) { return doc.LoadFromStream(stream, password); });
}

int32_t TCorvane::LoadWith(const std::function<int32_t(TPDFDocument&)>& load) {
  LastErrorCode_ = kCorvaneNoError;
  // Starts as a failure, and the document stays local until loading succeeds, so a failed load
  // changes neither the list nor the selection.
  int32_t result = -1;
  auto doc = std::make_unique<TPDFDocument>();
  try {
    result = load(*doc);
  } catch (const std::exception&) {
    result = -1;
  }
  if (result == TPDFDocument::LoadOK) {
    try {
      AddDocument(std::move(doc));
      // Returns 1, not the handle; the loaded document is now selected, so SelectedDocument gives
      // its handle.
      return 1;
    } catch (const std::exception&) {
      result = -1;
    }
  }
  // Only a wrong password has its own code. Every other failure, including an exception while
  // adding the document, counts as unreadable.
  LastErrorCode_ = result == TPDFDocument::LoadBadPassword ? kCorvaneErrorPassword : kCorvaneErrorCannotRead;
  return 0;
}

int32_t TCorvane::SaveToFile(const std::u16string& fileName) {
  LastErrorCode_ = kCorvaneNoError;
  bool ok = false;
  try {
    SetModDate(*Selected_);
    // The writer fills a temporary file beside the target and moves it over
    // the target only when complete.
    ok = Selected_->SaveToFile(fileName);
  } catch (const std::exception&) {
    ok = false;
  }
  // A false return and an exception both end here with the same write error.
  if (!ok) LastErrorCode_ = kCorvaneErrorWrite;
  return ok ? 1 : 0;
}

std::string TCorvane::SaveToString() {
  LastErrorCode_ = kCorvaneNoError;
  std::string bytes;
  try {
    SetModDate(*Selected_);
    bytes = Selected_->SaveToString();
  } catch (const std::exception&) {
    bytes.clear();
  }
  // An empty string is the failure signal, which SaveToStream tests for as well.
  if (bytes.empty()) LastErrorCode_ = kCorvaneErrorNothingSaved;
  return bytes;
}

int32_t TCorvane::SaveToStream(plat::TStream& stream) {
  // The whole document is built in memory first, so a failure while building it writes nothing to
  // the caller's stream and keeps the code SaveToString set.
  const std::string bytes = SaveToString();
  if (bytes.empty()) return 0;
  try {
    stream.WriteBuffer(bytes);
  } catch (const std::exception&) {
    LastErrorCode_ = kCorvaneErrorWrite;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The selected page

double TCorvane::PageWidth() { return Selected_->PageTree->PageWidth() * UnitFactor(); }

// Scales points to user units: a height of 842 in millimetres gives 842 * 25.4 / 72, about 297.04.
double TCorvane::PageHeight() { return Selected_->PageTree->PageHeight() * UnitFactor(); }

double TCorvane::PageBoxValue(int32_t box, int32_t item) {
  // Boxes count from 1 and items from 0. An out-of-range request returns 0, which a real box value
  // can also be.
  if (box < 1 || box > 5 || item < 0 || item > 5) return 0;
  return Selected_->PageTree->PageBoxValue(kBoxNames[box - 1], item) * UnitFactor();
}

int32_t TCorvane::PageRotation() {
  TPDFDictionary* page = Selected_->PageTree->CurrentPage();
  if (!page) return 0;
  // Rotation may be set on a parent node of the page tree, so the lookup includes inherited
  // values. A missing or non-numeric entry gives 0.
  auto* rotate = dynamic_cast<TPDFNumeric*>(Selected_->InheritedValue(page, "Rotate"));
  return rotate ? rotate->AsInteger() : 0;
}

int32_t TCorvane::SetPageRotation(int32_t angle) {
  // Negative multiples pass this test, since -90 % 90 is 0; 45 is refused.
  if (angle % 90 != 0 || !Selected_->PageTree->CurrentPage()) return 0;
  // Stored within 0..270, the range every reader accepts.
  return Selected_->SetCurrentPageRotation(angle);
}

int32_t TCorvane::AnnotationCount() { return Selected_->PageTree->Annotations().Count(); }

int32_t TCorvane::AnnotationIntProperty(int32_t index, int32_t code) {
  TPDFAnnots& annots = Selected_->PageTree->Annotations();
  // Callers count annotations from 1 and the list from 0. Loading comes first because the property
  // calls take no index and read the annotation loaded last.
  annots.LoadAnnotation(index - 1);
  return annots.IntProperty(code);
}

double TCorvane::AnnotationFloatProperty(int32_t index, int32_t code) {
  TPDFAnnots& annots = Selected_->PageTree->Annotations();
  annots.LoadAnnotation(index - 1);
  const double value = annots.FloatProperty(code);
  // These codes are lengths and are converted to user units; values for other codes are returned
  // unscaled.
  const bool length = (code >= 105 && code <= 108) || code == 132;
  return length ? value * UnitFactor() : value;
}

// ---------------------------------------------------------------------------
// Rendering

int32_t TCorvane::RenderPageToStream(int32_t dpi, int32_t page, int32_t format, plat::TStream& stream) {
  return RenderPage(dpi, page, format, &stream, nullptr);
}

int32_t TCorvane::RenderPageToBitmap(int32_t dpi, int32_t page, plat::TBitmap& bitmap) {
  return RenderPage(dpi, page, 0, nullptr, &bitmap);
}

int32_t TCorvane::RenderPageToSize(int32_t width, int32_t height, int32_t page, plat::TBitmap& bitmap) {
  if (width <= 0 || height <= 0) return 0;
  // The given width and height set the size here, with 72 passed as the resolution.
  return RenderPage(72, page, 0, nullptr, &bitmap, width, height);
}

int32_t TCorvane::RenderPage(int32_t dpi, int32_t page, int32_t format, plat::TStream* stream,
                             plat::TBitmap* bitmap, int32_t fitWidth, int32_t fitHeight) {
  // Log and error code are cleared at the start, so afterwards they describe this render only.
  RenderLog_.clear();
  LastErrorCode_ = kCorvaneNoError;
  const int32_t kept = SelectedPage();
  const int32_t count = PageCount();
  if (page < 1) page = 1;
  // With 10 pages, page 0 becomes 1 and page 15 becomes 10. With no pages the number ends at 0 and
  // the test below skips rendering, giving 0.
  if (page > count) page = count;
  int32_t result = 0;
  int32_t refused = 0;
  const TPageRenderEntry entry = PageRenderEntry();
  if (entry && page >= 1) {
    try {
      TPageRenderRequest request;
      request.Document = Selected_;
      request.Page = page;
      request.Format = format;
      request.OCGStates = Selected_->OCGroupStates();
      request.Box = RenderBox;
      // The request carries pointers to members and to locals of this call, so they are good only
      // while entry runs.
      request.Log = &RenderLog_;
      request.Stream = stream;
      request.Bitmap = bitmap;
      request.FitWidth = fitWidth;
      request.FitHeight = fitHeight;
      request.Renderer2 = UseRenderer2_;
      request.GDIPlusSettings = &GDIPlusSettings_;
      request.Renderer2Library = &Renderer2Library_;
      request.Quality = RenderQuality;
      // A dpi of 150 with a scale of 2 asks for 300.
      request.Resolution = dpi * RenderScale;
      request.Shared = &RenderShared_;
      request.PicturesRefused = &refused;
      result = entry(request);
    } catch (const std::exception&) {
      result = 0;
    }
  }
  // The page was written without a picture it holds: the render fails, and
  // the code tells the caller the stream holds the rest of the page.
  if (refused > 0) LastErrorCode_ = kCorvaneErrorPictureRefused;
  // The renderer may move the current page; the caller's comes back.
  SelectPage(kept);
  return result;
}

int32_t TCorvane::LoadPageFonts(const std::vector<int32_t>& pages) {
  const TPageRenderEntry entry = PageRenderEntry();
  if (!entry || !Selected_ || PageCount() < 1) return 0;
  try {
    // Uses the renderer's entry point with no stream or bitmap, only a page list for fonts. It
    // passes the same shared state as RenderPage, so both calls work on one store.
    TPageRenderRequest request;
    request.Document = Selected_;
    request.Shared = &RenderShared_;
    request.FontsOfPages = &pages;
    return entry(request);
  } catch (const std::exception&) {
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Security

int32_t TCorvane::SecurityInfo(int32_t item) {
  LastErrorCode_ = kCorvaneNoError;
  const TPDFSecurityHandler& s = Selected_->Security;
  // Without encryption the answers are fixed and do not depend on the handler's other values. Item
  // 10 has no case here and falls to the default, 11.
  if (s.EncryptionStatus() == 0) {
    switch (item) {
      case 0: return 0;
      case 1: case 2: case 11: case 12: return 2;
      case 3: return 4;
      case 4: case 5: case 6: case 7: case 8: case 9: return 6;
      case 13: return 0;
      default: return 11;
    }
  }
  // Unsigned, because the permission value is often negative and its individual bits are tested
  // below.
  const uint32_t p = static_cast<uint32_t>(s.PermissionsValue());
  const int32_t bits = s.KeyLengthBits();
  // Lengths strictly between 40 and 128 are reported through two items: 56 bits gives 14 for item
  // 10 and 56 for item 13, while 128 bits gives 8 or an AES code and 0.
  const bool odd = bits >= 41 && bits <= 127;
  auto allowed = [p](uint32_t mask) { return (p & mask) != 0 ? 6 : 5; };
  // These permissions count only with a 128-bit key: with 40 bits the answer is 5 even if the bit
  // is set.
  auto allowed128 = [p, bits](uint32_t mask) { return bits == 128 && (p & mask) != 0 ? 6 : 5; };
  switch (item) {
    case 0: return 1;
    case 1: return s.UserPasswordNeeded() ? 3 : 2;
    case 2: return 3;
    case 3:
      // Without bit 4 the answer is 5. With it, a 40-bit key gives 4 at once, while longer keys
      // need bit 0x800 as well and otherwise give 10.
      if ((p & 4) == 0) return 5;
      return bits == 40 || (p & 0x800) != 0 ? 4 : 10;
    case 4: return allowed(8);
    case 5: return allowed(0x10);
    case 6: return allowed(0x20);
    case 7: return allowed128(0x100);
    case 8: return allowed128(0x200);
    case 9: return allowed128(0x400);
    case 10:
      // The AES kind is tested before the length, so a 128-bit AES key gives 12 and not 8.
      if (s.AESKind == TPDFSecurityHandler::Aes256) return 13;
      if (s.AESKind == TPDFSecurityHandler::Aes128) return 12;
      if (bits == 40) return 7;
      if (bits == 128) return 8;
      return odd ? 14 : 11;
    case 11: return s.UserOK ? 3 : 2;
    case 12: return s.OwnerOK ? 3 : 2;
    case 13: return odd ? bits : 0;
    default: return 11;
  }
}

// ---------------------------------------------------------------------------
// Merge and page copy

void TCorvane::SetSmartCode(int32_t code) { LastErrorCode_ = code; }

std::string TCorvane::FileIdentity(const std::u16string& name) {
  struct stat st {};
  // The identity joins device, inode, size and both time stamps, so replacing or rewriting a file
  // changes it even if its name and size stay the same. A failed stat gives an empty string, which
  // the merge session refuses to treat as a match.
  if (::stat(WideToUtf8(name).c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

int32_t TCorvane::MergeFiles(const std::u16string& inputA, const std::u16string& inputB,
                             const std::u16string& output) {
  LastErrorCode_ = kCorvaneNoError;
  // Both inputs are opened before the output is prepared, so an unreadable input leaves the output
  // alone.
  auto a = SmartOpenInputFile(inputA);
  auto b = SmartOpenInputFile(inputB);
  if (!a || !b) {
    LastErrorCode_ = kCorvaneErrorCannotRead;
    return 0;
  }
  std::unique_ptr<plat::TFileStream> out;
  if (const int32_t code = SmartPrepareOutputFile(output, out)) {
    SetSmartCode(code);
    return 0;
  }
  int32_t result = 0;
  try {
    TBlockCacheStream cachedA(*a), cachedB(*b);
    TWriteBehindStream buffered(*out);
    result = MergeStreams(cachedA, cachedB, buffered);
    buffered.Flush();
  } catch (const std::exception&) {
    LastErrorCode_ = kCorvaneErrorWrite;
    result = 0;
  }
  if (!result) SmartDiscardEmptyOutput(output, out);
  return result;
}

// ---------------------------------------------------------------------------
// Merge session

struct TCorvaneMergeSession::TWritten {
  // What the session remembers of one finished output. Name and Identity show whether the file is
  // still as written; the rest saves the next merges from working it out again.
  std::u16string Name;
  std::string Identity;
  // Passed on as OutXRef when a later merge appends to this file.
  int64_t XRef = 0;
  // Objects this merge added; the next appending merge carries them into the older file, which
  // lacks them.
  std::vector<TSmartPlacedObject> Added;
  TSmartReaderTable Table;
};

TCorvaneMergeSession::TCorvaneMergeSession(TCorvane& facade)
    : Facade_(facade), Share_(std::make_unique<TSmartShareTable>()) {}
// Defined here because TWritten is complete only in this source file, and destroying the owned
// records needs the full type.
TCorvaneMergeSession::~TCorvaneMergeSession() = default;

void TCorvaneMergeSession::Reset() {
  // The three are dropped together since they describe one chain of files. After this, two merges
  // must succeed before one can append again.
  Last_.reset();
  BeforeLast_.reset();
  Share_->Clear();
}

// Speeds up a chain of merges that alternates between two files. Say the first call writes P, the
// second reads P and writes Q, and the third reads Q and writes P again. P then lacks only what
// the second call added, so the third appends that and the new input instead of rewriting
// everything. Any failure forgets the chain, and a call with last set neither appends nor leaves
// anything to continue from.
int32_t TCorvaneMergeSession::MergeFiles(const std::u16string& inputA, const std::u16string& inputB,
                                         const std::u16string& output, bool last) {
  Facade_.LastErrorCode_ = kCorvaneNoError;
  LastAppended_ = false;
  auto a = SmartOpenInputFile(inputA);
  auto b = SmartOpenInputFile(inputB);
  if (!a || !b) {
    Facade_.LastErrorCode_ = kCorvaneErrorCannotRead;
    Reset();
    return 0;
  }
  // Appending needs both files exactly as this session left them: then the
  // output plus what the previous merge added is the first input.
  const bool append = !last && Last_ && BeforeLast_ && Last_->Name == inputA && BeforeLast_->Name == output &&
                      inputA != output && inputB != output && !Last_->Identity.empty() &&
                      TCorvane::FileIdentity(inputA) == Last_->Identity && !BeforeLast_->Identity.empty() &&
                      TCorvane::FileIdentity(output) == BeforeLast_->Identity;
  std::unique_ptr<plat::TFileStream> out;
  int64_t oldSize = 0;
  if (append) {
    try {
      // Opened without creating it anew, because its content is kept. The move to the end yields
      // the size to return to on failure and places the new data.
      out = std::make_unique<plat::TFileStream>(output, plat::fmOpenReadWrite | plat::fmShareDenyWrite);
      oldSize = out->Seek(0, plat::soEnd);
    } catch (const std::exception&) {
      Facade_.LastErrorCode_ = kCorvaneErrorWrite;
      Reset();
      return 0;
    }
  } else if (const int32_t code = SmartPrepareOutputFile(output, out)) {
    Facade_.SetSmartCode(code);
    Reset();
    return 0;
  }

  TSmartMergeStep step;
  // A's table is known when A is the previous output as it was written.
  if (Last_ && Last_->Name == inputA && !Last_->Table.Version.empty() && !Last_->Identity.empty() &&
      (append || TCorvane::FileIdentity(inputA) == Last_->Identity))
    step.TableA = &Last_->Table;
  // The share table describes the previous output, valid while A is that
  // file as it was written.
  step.Share = Share_.get();
  step.ShareValid = step.TableA != nullptr;
  if (append) {
    step.Append = true;
    step.OutXRef = BeforeLast_->XRef;
    // Moving these out spoils the records for reuse, which is fine: success replaces them and
    // failure resets them. Last_->Table must stay where it is, because TableA points to it and the
    // next appending merge takes it from BeforeLast_.
    step.Carry = std::move(Last_->Added);
    step.Table = std::move(BeforeLast_->Table);
  }
  int32_t code = kSmartErrorNone;
  try {
    // An appending merge reads little of A, scattered over the file (its
    // cross-reference sections): small blocks keep that cheap.
    TBlockCacheStream cachedA(*a, append ? 4096 : 64 * 1024), cachedB(*b);
    TWriteBehindStream buffered(*out);
    // The phase callback sets the scale that ReportProgress applies. When appending, phase 2 has
    // weight 0.95 and base 5, so 40 percent of it reports 43; otherwise phase 1 covers 0 to 75.
    code = SmartMergeStreamsStep(
        cachedA, cachedB, buffered, step, [this](void*, int32_t percent) { Facade_.ReportProgress(percent); },
        [this, &step](int32_t phase) {
          // An appending merge writes little of A: B's objects are the work.
          const double weightA = step.Append ? 0.05 : 0.75;
          Facade_.ProgressWeight = phase == 1 ? weightA : 1.0 - weightA;
          Facade_.ProgressBase = phase == 1 ? 0 : RoundEven(weightA * 100);
        });
    buffered.Flush();
  } catch (const std::exception&) {
    code = kSmartErrorWrite;
  }
  // Restored on failure too, or later progress reports would stay squeezed into this range.
  Facade_.ProgressWeight = 1.0;
  Facade_.ProgressBase = 0;
  if (code != kSmartErrorNone) {
    if (append) {
      // The output goes back to what the merge before the previous one left.
      try {
        // Cuts off whatever was appended, leaving the older content in place.
        out->SetSize(oldSize);
      } catch (const std::exception&) {
      }
      out.reset();
    } else {
      SmartDiscardEmptyOutput(output, out);
    }
    Facade_.SetSmartCode(code);
    Reset();
    return 0;
  }
  // Closed before FileIdentity is taken, so the recorded size and times belong to the finished
  // file. A later write would make the next merge see it as changed.
  out.reset();
  if (last) {
    Reset();
    return 1;
  }
  auto written = std::make_unique<TWritten>();
  written->Name = output;
  written->Identity = TCorvane::FileIdentity(output);
  written->XRef = step.XRef;
  written->Added = std::move(step.Added);
  written->Table = std::move(step.Table);
  // The order matters: the previous record moves down before the new one takes its place.
  BeforeLast_ = std::move(Last_);
  Last_ = std::move(written);
  LastAppended_ = append;
  return 1;
}

int32_t TCorvane::MergeStreams(plat::TStream& a, plat::TStream& b, plat::TStream& output) {
  // Phase 1 writes A's objects (three quarters of the work), phase 2 B's.
  const int32_t code = SmartMergeStreams(
      a, b, output, [this](void*, int32_t percent) { ReportProgress(percent); },
      [this](int32_t phase) {
        ProgressWeight = phase == 1 ? 0.75 : 0.25;
        ProgressBase = phase == 1 ? 0 : 75;
      });
  ProgressWeight = 1.0;
  ProgressBase = 0;
  SetSmartCode(code);
  return code == kSmartErrorNone ? 1 : 0;
}

int32_t TCorvane::CopyPagesToFile(const std::u16string& inputFileName, const std::u16string& outputFileName,
                                  const std::u16string& pageRanges) {
  LastErrorCode_ = kCorvaneNoError;
  // Opened only to find out whether it can be read before the output is touched. It is closed
  // again below, as the session gets the file by name.
  auto in = SmartOpenInputFile(inputFileName);
  if (!in) {
    LastErrorCode_ = kCorvaneErrorCannotRead;
    return 0;
  }
  // A failed copy leaves a file that stood under the output's name as it
  // was; the small file of an empty range is written only where none stood.
  const bool existed = WideFileExists(outputFileName);
  std::unique_ptr<plat::TFileStream> out;
  // Whether the output existed has to be known before this call, which opens it.
  if (const int32_t code = SmartPrepareOutputFile(outputFileName, out)) {
    SetSmartCode(code);
    return 0;
  }
  in.reset();
  // The session keeps the input between copies while it is the same,
  // unchanged file; it reports the progress and sets the error code.
  int32_t code = kSmartErrorNone;
  try {
    TWriteBehindStream buffered(*out);
    // A refused copy that left no error code is reported as a write error, so failure never
    // carries the success code.
    if (!CopySession_->CopyPagesToStream(inputFileName, pageRanges, buffered))
      code = LastErrorCode_ != kCorvaneNoError ? LastErrorCode_ : kSmartErrorWrite;
    buffered.Flush();
  } catch (const std::exception&) {
    code = kSmartErrorWrite;
    // An exception may have stopped the session halfway, so what it kept of the input is dropped.
    CopySession_->Reset();
  }
  if (!SmartKeepCopyOutput(code, existed)) SmartDiscardEmptyOutput(outputFileName, out);
  // Set last, so the final code replaces whatever the session left behind.
  SetSmartCode(code);
  return code == kSmartErrorNone ? 1 : 0;
}

}  // namespace engine
