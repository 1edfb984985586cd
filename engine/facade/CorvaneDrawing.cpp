// The facade's drawing calls that need no font: rectangles, images,
// transparency and note annotations. Each call converts the caller's units
// to points, registers what the operator needs in the current page's
// resources, then lets the page's painter write the operator.
#include <exception>

#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUtils.h"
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

}  // namespace engine
