// The facade's drawing calls that need no font: rectangles, images,
// transparency and note annotations. Each call converts the caller's units
// to points, registers what the operator needs in the current page's
// resources, then lets the page's painter write the operator.
#include <cmath>
#include <exception>
#include <unordered_map>

#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/PDFLimits.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatStreams.h"

namespace engine {

int32_t TCorvane::DrawRectangle(double left, double top, double width, double height,
                                int32_t options) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  TPDFPainter& painter = Selected_->PageTree->Painter();
  const double x = ToPageX(left), y = ToPageY(top);
  const double w = ToPoints(width), h = ToPoints(height);
  painter.DrawRectangle(options == 1 || options == 2, options == 0 || options == 2, x, y, w, h);
  return 1;
}

int32_t TCorvane::SetTransparency(int32_t value) {
  if (value < 0 || value > 100 || !Selected_ || !Selected_->PageTree) return 0;
  TPDFDocument& doc = *Selected_;
  const int32_t alpha = 100 - value;
  const TPDFTransparencyGS* state = nullptr;
  for (const auto& s : doc.TransparencyStates)
    if (s.Alpha == alpha) state = &s;
  if (!state) {
    TPDFStructure& st = *doc.Structure;
    TPDFDictionary* dict = st.NewDictionary();
    dict->SetValue("Type", st.NewName("ExtGState"));
    dict->SetValue("SMask", st.NewName("None"));
    dict->SetValue("ca", st.NewNumeric(alpha / 100.0));
    dict->SetValue("CA", st.NewNumeric(alpha / 100.0));
    TPDFTransparencyGS record;
    record.Alpha = alpha;
    record.ResourceName = "CorvaneGS" + UniqueTag();
    record.Reference = doc.NewIndirectRef(dict);
    doc.TransparencyStates.push_back(record);
    state = &doc.TransparencyStates.back();
  }
  doc.PageTree->AddExtGStateResource(state->ResourceName, state->Reference);
  doc.PageTree->Painter().SetGraphicsState(state->ResourceName);
  return 1;
}

int32_t TCorvane::AddImageFromFile(const std::u16string& fileName, int32_t options) {
  if (!Selected_) return 0;
  TPDFDocument& doc = *Selected_;
  try {
    if (!WideFileExists(fileName)) return 0;
    std::unique_ptr<TCorvaneWideFileStream> file = OpenWideFileStream(fileName, 0);
    if (!file) return 0;
    auto image = std::make_unique<TPDFImage>(doc.Structure.get(), "CorvaneIm" + UniqueTag());
    // Samples of decoded pictures are always stored compressed.
    image->Compress = 1;
    if (options == -1) image->GDIPlusSettings = GDIPlusSettings_;
    // The application adds every picture with option 2, which gives a PNG
    // its alpha channel as an 8-bit soft mask; for a TIFF it means the
    // picture the user chose, its first page.
    int32_t option = options;
    if (options == kImageOptionApplication &&
        TPDFImage::DetectImageType(*file) == TPDFImage::PictureTIFF)
      option = 1;
    if (!image->LoadFromStream(*file, option)) return 0;
    // Fonts a converted metafile made belong to the document from now on.
    for (auto& font : image->CreatedFonts) doc.Fonts.push_back(std::move(font));
    image->CreatedFonts.clear();
    if (image->NeedsPDF15 && doc.Version < "1.5") doc.Version = "1.5";
    SelectedImage_ = image.get();
    doc.Images.push_back(std::move(image));
    return HandleOf(SelectedImage_);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t TCorvane::DrawSelectedImage(double x, double y, double width, double height,
                                    double angle) {
  if (!SelectedImage_ || !Selected_ || !Selected_->PageTree) return 0;
  TPDFPageTree& tree = *Selected_->PageTree;
  tree.AddImageResources(SelectedImage_);
  tree.Painter().DrawImage(SelectedImage_, ToPageX(x), ToPageY(y), ToPoints(width),
                           ToPoints(height), angle);
  return 1;
}

int32_t TCorvane::ReleaseImage(int32_t handle) {
  TPDFImage* image = ImageFromHandle(handle);
  if (!image || !Selected_) return 0;
  auto& images = Selected_->Images;
  for (auto it = images.begin(); it != images.end(); ++it) {
    if (it->get() != image) continue;
    if (SelectedImage_ == image) SelectedImage_ = nullptr;
    ForgetHandle(image);
    images.erase(it);
    return 1;
  }
  return 0;
}

int32_t TCorvane::AddNoteAnnotation(int32_t icon, const std::u16string& title,
                                    double noteLeft, double noteTop, double popupLeft,
                                    double popupTop, double popupWidth, double popupHeight,
                                    const std::u16string& contents, double colour1,
                                    double colour2, double colour3, int32_t open) {
  if (!Selected_ || !Selected_->PageTree) return 0;
  Selected_->PageTree->AddNoteAnnotation(icon, title, ToPageX(noteLeft), ToPageY(noteTop),
                                         ToPageX(popupLeft), ToPageY(popupTop),
                                         ToPoints(popupWidth), ToPoints(popupHeight), contents,
                                         colour1, colour2, colour3, open == 1);
  return 1;
}

namespace {

// Copies objects of one document into another: direct objects as new ones,
// indirect objects once each as new indirect objects of the target (a
// cycle, such as a popup's Parent, closes on the copy already begun).
class TObjectCopier {
 public:
  TObjectCopier(TPDFDocument& from, TPDFDocument& to, int32_t fromPage, TPDFIndRef* toPage)
      : From_(from), To_(to), S_(*to.Structure), FromPage_(fromPage), ToPage_(toPage) {}

  // The copy of value; nullptr for what is left out (a reference to
  // another page, or to an object the source does not have).
  TPDFObject* Copy(TPDFObject* value, int32_t depth = 0) {
    if (!value || depth > kMaxNestingDepth) return nullptr;
    if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) return Reference(ref->ObjectNumber, depth);
    if (auto* dict = dynamic_cast<TPDFDictionary*>(value)) {
      TPDFDictionary* copy = S_.NewDictionary();
      Fill(copy, dict, depth);
      return copy;
    }
    if (auto* array = dynamic_cast<TPDFArray*>(value)) {
      TPDFArray* copy = S_.NewArray();
      Fill(copy, array, depth);
      return copy;
    }
    if (auto* stream = dynamic_cast<TPDFStream*>(value)) {
      // A stream is always indirect; one met inside another object is
      // written as an indirect object of its own.
      TPDFStream* copy = S_.NewStreamFromData(std::string(), S_.NewDictionary());
      TPDFIndRef* ref = To_.NewIndirectRef(copy);
      Fill(copy, stream, depth);
      return ref;
    }
    if (auto* name = dynamic_cast<TPDFName*>(value)) return S_.NewName(name->Value());
    if (auto* text = dynamic_cast<TPDFString*>(value)) return S_.NewString(text->Value(), text->Mode);
    if (auto* number = dynamic_cast<TPDFNumeric*>(value)) {
      TPDFNumeric* copy = S_.NewNumeric(number->Value());
      if (number->IntegerToken()) {
        copy->MarkIntegerToken(number->WholeToken());
      } else if (number->FromText()) {
        copy->MarkFromText();
      }
      return copy;
    }
    if (auto* flag = dynamic_cast<TPDFBoolean*>(value)) return S_.NewBoolean(flag->Value());
    return S_.NewNull();
  }

 private:
  // Depth counts every step from the annotation, through references too,
  // so a long chain of objects cannot run the copy out of stack.
  TPDFObject* Reference(int32_t number, int32_t depth) {
    if (number == FromPage_) return ToPage_ ? S_.NewIndRef(ToPage_->ObjectNumber, ToPage_->Generation) : nullptr;
    if (auto it = Copied_.find(number); it != Copied_.end()) return S_.NewIndRef(it->second, 0);
    TPDFObject* object = From_.ObjectByNumber(number);
    if (!object) return nullptr;
    auto* dict = dynamic_cast<TPDFDictionary*>(object);
    if (dict && dict->TypeName() == "Page") return nullptr;
    // The target object is made (and numbered) before its entries are
    // copied, so a reference back to it finds it.
    TPDFObject* copy = nullptr;
    if (dict) copy = S_.NewDictionary();
    else if (dynamic_cast<TPDFArray*>(object)) copy = S_.NewArray();
    else if (dynamic_cast<TPDFStream*>(object)) copy = S_.NewStreamFromData(std::string(), S_.NewDictionary());
    else copy = Copy(object, depth);
    if (!copy) return nullptr;
    TPDFIndObj* made = To_.NewIndirect(copy);
    Copied_.emplace(number, made->Number);
    if (dict) Fill(static_cast<TPDFDictionary*>(copy), dict, depth);
    else if (auto* array = dynamic_cast<TPDFArray*>(object)) Fill(static_cast<TPDFArray*>(copy), array, depth);
    else if (auto* stream = dynamic_cast<TPDFStream*>(object)) Fill(static_cast<TPDFStream*>(copy), stream, depth);
    return S_.NewIndRef(made->Number, made->Generation);
  }

  void Fill(TPDFDictionary* copy, TPDFDictionary* source, int32_t depth) {
    for (const TPDFDictEntry& e : source->Entries()) {
      if (!e.Key) continue;
      if (TPDFObject* value = Copy(e.Value, depth + 1)) copy->SetValue(e.Key->Value(), value);
    }
  }
  void Fill(TPDFArray* copy, TPDFArray* source, int32_t depth) {
    for (TPDFObject* item : source->Items()) {
      TPDFObject* value = Copy(item, depth + 1);
      copy->Add(value ? value : S_.NewNull());
    }
  }
  // The stream's data as stored (still filtered), its Length made direct.
  void Fill(TPDFStream* copy, TPDFStream* source, int32_t depth) {
    for (const TPDFDictEntry& e : source->Dictionary()->Entries()) {
      if (!e.Key || e.Key->Value() == "Length") continue;
      if (TPDFObject* value = Copy(e.Value, depth + 1)) copy->Dictionary()->SetValue(e.Key->Value(), value);
    }
    copy->SetRawData(source->Data);
  }

  TPDFDocument& From_;
  TPDFDocument& To_;
  TPDFStructure& S_;
  int32_t FromPage_;
  TPDFIndRef* ToPage_;
  std::unordered_map<int32_t, int32_t> Copied_;
};

}  // namespace

int32_t TCorvane::CopyAnnotationsFrom(int32_t source, int32_t page, int32_t first) {
  TPDFDocument* from = DocumentFromHandle(source);
  if (!from || DocumentIndex(from) < 0 || from == Selected_ || !Selected_ || !Selected_->PageTree ||
      !from->PageTree || first < 1)
    return 0;
  try {
    TPDFPageTree& target = *Selected_->PageTree;
    TPDFDictionary* current = target.CurrentPage();
    if (!current || page < 1 || page > from->PageTree->PageCount()) return 0;
    TPDFIndRef* fromRef = from->PageTree->PageReference(page);
    TPDFDictionary* fromPage = from->PageTree->GetPage(page);
    if (!fromRef || !fromPage) return 0;
    auto* theirs = dynamic_cast<TPDFArray*>(fromPage->GetValue("Annots", true));
    if (!theirs || theirs->Count() < first) return 0;
    TPDFStructure& s = *Selected_->Structure;
    TPDFIndRef* toRef = target.PageReference(target.CurrentPageNumber());
    auto* annots = dynamic_cast<TPDFArray*>(current->GetValue("Annots", true));
    if (!annots) {
      current->DeleteKey("Annots");
      annots = s.NewArray();
      current->SetValue("Annots", annots);
    }
    TObjectCopier copier(*from, *Selected_, fromRef->ObjectNumber, toRef);
    int32_t copied = 0;
    for (int32_t i = first - 1; i < theirs->Count(); ++i) {
      auto* ref = dynamic_cast<TPDFIndRef*>(theirs->ItemAt(i));
      // An annotation written straight into the array gets a number of its own.
      TPDFObject* copy = ref ? copier.Copy(ref) : nullptr;
      if (!copy && theirs->ItemAt(i)) {
        if (TPDFObject* direct = copier.Copy(theirs->ItemAt(i))) copy = Selected_->NewIndirectRef(direct);
      }
      if (!copy) continue;
      annots->Add(copy);
      ++copied;
    }
    target.Annotations().SetList(annots);
    return copied;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace engine
