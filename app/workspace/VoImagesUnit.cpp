#include "VoImagesUnit.h"

#include <climits>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "SimplePDF.h"
#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoResourcesUnit.h"
#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "engine/images/TIFFImage.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatText.h"

namespace app {

const char* const kPicturesFilter =
    "All (*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)|*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff|Bitmaps (*.bmp)|*.bmp|"
    "Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    "TIFF Image File (*.tif;*.tiff)|*.tif;*.tiff";

plat::TOpenDialog* MakePicturesDialog(plat::TComponent* Owner) {
  auto* dialog = new plat::TOpenPictureDialog(Owner);
  dialog->Filter = kPicturesFilter;
  dialog->Options = plat::ofHideReadOnly | plat::ofAllowMultiSelect | plat::ofEnableSizing;
  return dialog;
}

namespace {

std::string LowerExtension(const std::string& Name) {
  std::string ext = std::filesystem::path(Name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// One import into one strip: the toolkit document reused for every page,
// the work files and the count of pages made.
class TImageImport {
 public:
  TImageImport(TVoCollection& Strip, int32_t Total)
      : strip_(Strip), facade_(*EngineFacade), total_(Total), before_(Strip.PageCount()) {
    // A picture becomes a page through work files of the program's own
    // folder, never of a folder others share.
    const std::string temp = WorkFolder("AddImages");
    pdfTemp_ = temp + "~Coll_Temp.pdf";
    tifTemp_ = temp + "~Coll_Temp.tif";
  }
  ~TImageImport() {
    DeleteTempFile(pdfTemp_, false);
    DeleteTempFile(tifTemp_, false);
  }

  // Raises the strip's progress for file Current; true when the user
  // cancelled, which marks the row cancelled.
  bool Cancelled(int32_t Current) {
    if (!strip_.Events.OnProgress) return false;
    bool cancel = false;
    strip_.Events.OnProgress(&strip_, &cancel, total_, Current);
    if (cancel)
      if (TVoLiner* row = strip_.Liner()) row->Cancelled = true;
    return cancel;
  }

  // The pages of one TIFF file; false when cancelled between frames.
  bool AddTIFF(const std::string& File, int32_t Current) {
    engine::TTIFFImage tiff;
    tiff.Progress.OnProgress = [](plat::TGraphic&, int32_t) { CallProcessMessages(nullptr); };
    tiff.LoadFromFile(plat::Utf8ToUtf16(File));
    CallProcessMessages(nullptr);
    const int32_t frames = tiff.GetPageCount();
    if (frames <= 1) {
      AddPicturePage(File);
      return true;
    }
    for (int32_t i = 0; i < frames; ++i) {
      if (Cancelled(Current)) return false;
      if (i > 0) tiff.SetPageIndex(i);
      CallProcessMessages(nullptr);
      DeleteTempFile(tifTemp_, false);
      {
        // The frame alone, as the first page of a new file.
        plat::TMemoryStream frame;
        const int32_t index = tiff.IOParams.PageIndex;
        tiff.IOParams.PageIndex = 0;
        tiff.SaveToStream(frame);
        tiff.IOParams.PageIndex = index;
        frame.SaveToFile(plat::Utf8ToUtf16(tifTemp_));
      }
      AddPicturePage(tifTemp_);
    }
    return true;
  }

  // One page from one picture file.
  void AddPicturePage(const std::string& File) {
    struct TDropWork {
      const std::string& Name;
      ~TDropWork() { DeleteTempFile(Name, false); }
    } dropWork{pdfTemp_};
    simple_.NewDocument();
    TPDFPageImage image;
    image.Width = -3;
    image.Height = -3;
    image.FileName = File;
    image.Underlay = false;
    image.Transparency = 0;
    simple_.CreatePageFromImage(1, image);
    CallProcessMessages(nullptr);
    simple_.DeletePage(2);
    simple_.SaveToFile(pdfTemp_, false);
    CallProcessMessages(nullptr);

    // A document the engine cannot read makes no page and takes no number.
    if (facade_.LoadFromFile(plat::Utf8ToUtf16(pdfTemp_), u"") != 1) return;
    const int32_t handle = facade_.SelectedDocument();
    auto* bmp = new TBMPMemoryStream;
    int32_t annotations = 0;
    try {
      CallProcessMessages(nullptr);
      facade_.SetUnits(engine::kUnitInches);
      facade_.SelectPage(1);
      annotations = facade_.AnnotationCount();
      if (!RenderThumbnailToStream(facade_, *bmp, INT_MAX)) {
        bmp->SetSize(0);
        if (!MakeBlankThumbnail(*bmp)) Result = false;
      }
      CallProcessMessages(nullptr);
    } catch (...) {
      facade_.RemoveDocument(handle);
      TVoMemoryStream::Release(bmp);
      throw;
    }
    facade_.RemoveDocument(handle);
    CallProcessMessages(nullptr);

    const int32_t n = before_ + Made + 1;
    bmp->SetPosition(0);
    auto* t = new TVoThumbnail(&strip_, pdfTemp_, bmp, LeftMarkerPicture(), RightMarkerPicture(), n);
    const int32_t x = n * kThumbPitch;
    int32_t left = x - kThumbPitch - strip_.HorzScrollBar.Position();
    if (x >= strip_.Width()) {
      // Pages beyond the view: the view follows the newest page.
      strip_.HorzScrollBar.SetRange(x);
      strip_.HorzScrollBar.SetPosition(x - strip_.Width());
      left = x - kThumbPitch - strip_.HorzScrollBar.Position();
    }
    t->SetBounds(left, 0, kThumbSide, kThumbSide);
    t->SetName(strip_.Name() + "_Thb_" + std::to_string(n));
    t->OnMouseAction = strip_.Events.OnMouseAction;
    t->OnDragAction = strip_.Events.OnDragAction;
    t->OnContextMenu = strip_.Events.OnContextMenu;
    t->AnnotationCount = annotations;
    t->Invalidate();
    ++Made;
  }

  bool Result = true;
  int32_t Made = 0;

 private:
  TVoCollection& strip_;
  engine::TCorvane& facade_;
  TPDFSimple simple_;
  int32_t total_;
  int32_t before_;
  std::string pdfTemp_, tifTemp_;
};

}  // namespace

bool ConvertImagesToPages(TVoCollection* Strip, const std::vector<std::string>& Files) {
  TImageImport import(*Strip, static_cast<int32_t>(Files.size()));
  // A picture that cannot be read does not stop the batch: the others are
  // added and the user is told once, afterwards, which ones were left out.
  std::string unreadable;
  for (size_t i = 0; i < Files.size(); ++i) {
    const int32_t current = static_cast<int32_t>(i) + 1;
    if (import.Cancelled(current)) return true;
    try {
      if (LowerExtension(Files[i]).rfind(".tif", 0) == 0) {
        if (!import.AddTIFF(Files[i], current)) return true;
      } else {
        import.AddPicturePage(Files[i]);
      }
    } catch (const ESimplePDF&) {
      unreadable += "\r\n" + Files[i];
    } catch (const engine::ETIFFImageError&) {
      unreadable += "\r\n" + Files[i];
    }
    CallProcessMessages(nullptr);
  }
  if (!unreadable.empty()) throw std::runtime_error("These pictures could not be read:" + unreadable);
  return import.Result;
}

}  // namespace app
