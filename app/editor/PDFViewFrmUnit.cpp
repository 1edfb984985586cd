#include "app/editor/PDFViewFrmUnit.h"

#include <algorithm>
#include <stdexcept>

#include "app/foundation/CorvaneGDIPlusHook.h"
#include "app/foundation/ModuleSkin.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatStreams.h"

namespace app {

namespace {

constexpr int32_t kNavBarWidth = 218;
constexpr int32_t kMinHeight = 430;

const char* const kPanelNames[7] = {"AdvPnAll", "AdvPnMark", "AdvPnSign", "AdvPnRect",
                                    "AdvPnText", "AdvPnNote", "AdvPnStamp"};

// Holds user input back from the windows while a job pumps messages, and
// lets it through again however the job ends.
struct TInputHold {
  TInputHold() {
    if (PumpInputFilter) PumpInputFilter(true);
  }
  ~TInputHold() {
    if (PumpInputFilter) PumpInputFilter(false);
  }
};

}  // namespace

TViewFrm::TViewFrm(plat::TComponent* AOwner) : plat::TForm(AOwner) {
  SetName("ViewFrm");
  SetBorderStyle(plat::bsSizeable);
  StylerOffice = new plat::TAdvToolBarOfficeStyler(this);
  ToolBarPager = new plat::TAdvToolBarPager(this);
  ToolBarPager->SetParent(this);
  ToolBarPager->ToolBarStyler = StylerOffice;
  ToolBarPager->CaptionHeight = 24;
  ToolBarPager->CaptionButtons = true;
  ImgLeft = new plat::TPngView(this);
  ImgLeft->SetName("ImgLeft");
  ImgLeft->Tag = 1;
  ImgLeft->SetParent(ToolBarPager);
  ImgLeft->SetBounds(0, 0, 27, 22);
  ImgRight = new plat::TPngView(this);
  ImgRight->SetName("ImgRight");
  ImgRight->Tag = 2;
  ImgRight->SetParent(ToolBarPager);
  ImgRight->SetBounds(0, 0, 27, 22);
  for (plat::TPngView* arrow : {ImgLeft, ImgRight})
    arrow->OnClick = [this](plat::TObject* s) { ActionClick(s); };
  LblFilename = new plat::TLabel(this);
  LblFilename->SetParent(ToolBarPager);
  LblFilename->SetBounds(6, 4, 200, 16);
  AdvPBar = new plat::TAdvProgressBar(this);
  AdvPBar->SetParent(ToolBarPager);
  AdvPBar->SetVisible(false);

  Image = new plat::TLayeredView(this);
  Image->SetName("Image");
  Image->SetParent(ToolBarPager);
  Image->SetColor(plat::clWhite);
  Image->ZoomFilter = plat::zfBilinear;
  Image->MouseInteract = plat::miZoom | plat::miScroll;
  Image->OnZoomIn = [this](plat::TObject*, double& z) { ImageZoomIn(z); };
  Image->OnZoomOut = [this](plat::TObject*, double& z) { ImageZoomOut(z); };
  Image->OnDblClick = [this](plat::TObject*) { ImageDblClick(); };
  Image->OnKeyUp = [this](plat::TObject* s, uint16_t& k, plat::TShiftState sh) { HitKey(s, k, sh); };
  Image->OnMouseEnter = [this](plat::TObject*) {
    if (!Image->Focused() && Image->CanFocus()) Image->SetFocus();
  };
  // The page is fixed: it can neither be selected nor moved.
  Image->Layers(0).Selectable = false;

  AdvNavBar = new plat::TAdvNavBar(this);
  AdvNavBar->SetName("AdvNavBar");
  AdvNavBar->SetParent(ToolBarPager);
  BuildPanels();

  PopupMenuLayer = new plat::TPopupMenu(this);
  MenuDelLayer = new plat::TMenuItem(this);
  MenuRepLayer = new plat::TMenuItem(this);
  PopupMenuLayer->Items()->Add(MenuDelLayer);
  PopupMenuLayer->Items()->Add(MenuRepLayer);

  Layers = std::make_unique<TViewLayers>(*Image, *this);
  MenuDelLayer->OnClick = [this](plat::TObject*) {
    if (!Applying && !Busy) Layers->DeleteSelectedLayer();
  };
  Layers->OnLayerMenu = [this](int32_t X, int32_t Y) {
    if (!Applying && !Busy) PopupMenuLayer->Popup(X, Y);
  };

  KeyPreview = true;
  OnKeyUp = [this](plat::TObject* s, uint16_t& k, plat::TShiftState sh) { HitKey(s, k, sh); };
  OnCloseQuery = [this](plat::TObject* s, bool& can) { FormCloseQuery(s, can); };
  OnResize = [this](plat::TObject*) { FormResize(); };
  AskSaveChanges = [this](const std::string& Text) {
    return VoMessageBox(this, Text, "", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION);
  };

  if (AppSkin) {
    AppSkin->ApplyOfficeStyler(*StylerOffice);
    AppSkin->ApplyNavBar(*AdvNavBar);
    SkinControls();
  }
  ApplyLanguage();
  SetBounds(0, 0, 1000, 760);
  UpdateNavigation();
}

TViewFrm::~TViewFrm() {
  // The layers free the objects made here and their temporary pictures.
  Layers.reset();
}

void TViewFrm::BuildPanels() {
  for (int32_t i = 0; i < 7; ++i) {
    Panels[i] = AdvNavBar->AddPanel("");
    Panels[i]->SetName(kPanelNames[i]);
    if (i == pnAll) continue;
    auto button = [&](int32_t Tag, const char* Suffix, const char* Picture) {
      auto* b = new plat::TAdvGlowButton(this);
      b->SetName(std::string(kPanelNames[i]) + Suffix);
      b->Tag = Tag;
      b->SetParent(Panels[i]);
      b->Picture.LoadFromFile(ImagesFolder + Picture);
      b->OnClick = [this](plat::TObject* s) { ActionClick(s); };
      return b;
    };
    PlaceButtons[i] = button(3, "BtPlace", "ZRV_PObj24.png");
    SaveButtons[i] = button(4, "BtSave", "ZRV_Save24.png");
    PlaceButtons[i]->SetBounds(8, 206, 96, 28);
    SaveButtons[i]->SetBounds(112, 206, 96, 28);
  }
  auto selector = [&](int32_t Panel, const char* Name, plat::TColor Start, int32_t Top) {
    auto* s = new plat::TAdvColorSelector(this);
    s->SetName(Name);
    s->SetParent(Panels[Panel]);
    s->SetBounds(110, Top, 90, 22);
    s->SetSelectedColor(Start);
    return s;
  };
  auto edit = [&](int32_t Panel, const char* Name, int32_t Top) {
    auto* e = new plat::TEdit(this);
    e->SetName(Name);
    e->SetParent(Panels[Panel]);
    e->SetBounds(8, Top, 190, 22);
    return e;
  };
  auto memo = [&](int32_t Panel, const char* Name, int32_t Top) {
    auto* m = new plat::TMemo(this);
    m->SetName(Name);
    m->SetParent(Panels[Panel]);
    m->SetBounds(8, Top, 200, 60);
    return m;
  };
  const plat::TColor red = plat::RGBColor(255, 0, 0), paper = 0xFFFBF0;
  AdvPnMarkEdImage = edit(pnMark, "AdvPnMarkEdImage", 60);
  AdvPnSignEdImage = edit(pnSign, "AdvPnSignEdImage", 150);
  AdvPnSignClrColor = selector(pnSign, "AdvPnSignClrColor", red, 60);
  AdvPnSignMMContent = memo(pnSign, "AdvPnSignMMContent", 86);
  AdvPnRectCBWidth = new plat::TAdvPenWidthSelector(this);
  AdvPnRectCBWidth->SetName("AdvPnRectCBWidth");
  AdvPnRectCBWidth->SetParent(Panels[pnRect]);
  AdvPnRectCBWidth->SetBounds(110, 34, 90, 22);
  AdvPnRectClrBorder = selector(pnRect, "AdvPnRectClrBorder", red, 60);
  AdvPnRectClrFill = selector(pnRect, "AdvPnRectClrFill", paper, 86);
  AdvPnTextClrColor = selector(pnText, "AdvPnTextClrColor", red, 60);
  AdvPnTextMMContent = memo(pnText, "AdvPnTextMMContent", 86);
  AdvPnNoteClrColor = selector(pnNote, "AdvPnNoteClrColor", plat::RGBColor(255, 255, 0), 34);
  AdvPnNoteEdTitle = edit(pnNote, "AdvPnNoteEdTitle", 60);
  AdvPnNoteEdTitle->SetText("Title");
  AdvPnNoteMMContent = memo(pnNote, "AdvPnNoteMMContent", 86);
  AdvPnStampClrTextColor = selector(pnStamp, "AdvPnStampClrTextColor", red, 34);
  AdvPnStampClrBkgrnd = selector(pnStamp, "AdvPnStampClrBkgrnd", paper, 60);
  AdvPnStampEdTitle = edit(pnStamp, "AdvPnStampEdTitle", 86);
  AdvPnStampEdTitle->SetText("Title");
  AdvPnStampMmContent = memo(pnStamp, "AdvPnStampMmContent", 112);
  // Kinds this program does not offer (a partner's choice) stay disabled.
  const uint8_t mask = ObjectKindMask;
  for (int32_t i = pnMark; i <= pnStamp; ++i) Panels[i]->SetEnabled((mask >> (i - 1)) & 1);
  AdvNavBar->SetActivePanelIndex(pnAll);
}

void TViewFrm::SkinControls() {
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    plat::TComponent* c = Components(i);
    const std::string kind = c->ClassName();
    if (kind == "TLabel") AppSkin->ApplyLabel(*static_cast<plat::TLabel*>(c));
    else if (kind == "TAdvGlowButton") AppSkin->ApplyGlowButton(*static_cast<plat::TAdvGlowButton*>(c));
    else if (kind == "TEdit") AppSkin->ApplyEdit(*static_cast<plat::TEdit*>(c));
    else if (kind == "TMemo") AppSkin->ApplyMemo(*static_cast<plat::TMemo*>(c));
    else if (kind == "TAdvColorSelector" || kind == "TAdvPenWidthSelector") {
      auto* s = static_cast<plat::TAdvCustomSelector*>(c);
      const bool on = !s->Parent() || s->Parent()->Enabled();
      s->SetEnabled(on);
      if (!on && kind == "TAdvColorSelector")
        static_cast<plat::TAdvColorSelector*>(s)->SetSelectedColor(plat::clSilver);
      AppSkin->ApplySelector(*s);
    }
  }
}

void TViewFrm::ApplyLanguage() {
  static const char* const captions[7] = {"All", "Mark", "Signature", "Rectangle", "Text", "Note", "Stamp"};
  for (int32_t i = 0; i < 7; ++i) {
    Panels[i]->SetCaption(GetNLSText(2100 + i, captions[i]));
    const std::string objects = GetNLSText(2111, "Objects");
    Panels[i]->Sections = i == pnAll ? std::vector<std::string>{objects}
                                     : std::vector<std::string>{GetNLSText(2110, "Properties"), objects};
    if (PlaceButtons[i]) PlaceButtons[i]->SetCaption(GetNLSText(2112, "Place"));
    if (SaveButtons[i]) SaveButtons[i]->SetCaption(GetNLSText(2113, "Save"));
  }
  MenuRepLayer->Caption = GetNLSText(2107, "Duplicate item");
  MenuDelLayer->Caption = GetNLSText(2109, "Delete item");
  const std::string more = GetNLSText(2121, "More ...");
  for (auto* s : {AdvPnSignClrColor, AdvPnRectClrBorder, AdvPnRectClrFill, AdvPnTextClrColor, AdvPnNoteClrColor,
                  AdvPnStampClrTextColor, AdvPnStampClrBkgrnd})
    s->SetMoreCaption(more);
  Layers->UnspecifiedImageText = GetNLSText(2500, "Unspecified image file");
  Layers->InvalidImageText = GetNLSText(2501, "Please select a valid image");
}

void TViewFrm::SetPageContext(const std::string& FileName, const std::string& PagePrefix,
                              plat::TWindowState WindowState, int32_t APageCount, int32_t APageNumber) {
  ContextSet = true;
  LblFilename->SetCaption(FileName);
  SetCaption(PagePrefix + std::to_string(APageNumber) + " / " + std::to_string(APageCount));
  ToolBarPager->SetCaption(Caption());
  PageCount = APageCount;
  PageNumber = APageNumber;
  SetWindowState(WindowState);
  UpdateNavigation();
  LayoutCaption();
}

void TViewFrm::SetPageStreams(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP,
                              int32_t AnnotationCount) {
  facade_ = &Facade;
  pdf_ = &PDF;
  bmp_ = &BMP;
  annotationCount_ = AnnotationCount;
}

void TViewFrm::SetPagePicture(const plat::TBitmap& Picture) {
  plat::TLayer& page = Image->Layers(0);
  page.SetSize(Picture.Width(), Picture.Height());
  page.Bitmap.Assign(Picture);
  page.Bitmap.SetPixelFormat(plat::pf24bit);
  page.Selectable = false;
  FitPage();
}

void TViewFrm::UpdateNavigation() {
  const bool back = PageNumber > 1, forward = PageNumber < PageCount;
  ImgLeft->SetEnabled(back);
  ImgLeft->Png.LoadFromFile(ImagesFolder + (back ? "ZRV_Rwd27En.png" : "ZRV_Rwd27Dis.png"));
  ImgRight->SetEnabled(forward);
  ImgRight->Png.LoadFromFile(ImagesFolder + (forward ? "ZRV_Fwd27En.png" : "ZRV_Fwd27Dis.png"));
  ImgLeft->Invalidate();
  ImgRight->Invalidate();
}

void TViewFrm::LayoutCaption() {
  // The caption's width, from the label font's average character.
  const int32_t a = static_cast<int32_t>(Caption().size()) * 7;
  const int32_t w = ClientWidth();
  const int32_t c = (w - a) / 2;
  ToolBarPager->CaptionIndent = c - a / 10;
  ToolBarPager->CaptionRightIndent = w - (w + a) / 2 - a / 10;
  const int32_t rightEdge = ImgRight->Left() + ImgRight->Width();
  ImgLeft->SetLeft(c - ImgLeft->Width() - 5);
  AdvPBar->SetBounds(ImgLeft->Left(), 2, std::max(1, rightEdge - ImgLeft->Left()), 20);
  ImgRight->SetLeft((w + a) / 2 + 5);
  if (MinWidth == -1)
    MinWidth = static_cast<int32_t>(LblFilename->Caption().size()) * 7 + LblFilename->Left() + kNavBarWidth +
               4 * ImgLeft->Width() + 2 * a + 72;
}

void TViewFrm::FormResize() {
  if (MinWidth > 0 && Width() < MinWidth) SetWidth(MinWidth);
  if (Height() < kMinHeight) SetHeight(kMinHeight);
  ToolBarPager->SetBounds(0, 0, ClientWidth(), ClientHeight());
  const int32_t margin = 2, top = ToolBarPager->CaptionHeight + 2;
  const int32_t h = std::max(1, ClientHeight() - top - margin);
  AdvNavBar->SetBounds(ClientWidth() - kNavBarWidth - 2 * margin, top, kNavBarWidth, h);
  Image->SetBounds(margin, top, std::max(1, AdvNavBar->Left() - margin - margin), h);
  if (ContextSet) {
    LayoutCaption();
    FitPage();
  }
}

void TViewFrm::FitPage() {
  Image->Fit();
  FitZoom = Image->Zoom();
  Image->Invalidate();
}

void TViewFrm::ImageZoomIn(double& NewZoom) {
  if (ZoomInOverrides > 0) {
    NewZoom = FitZoom;
    --ZoomInOverrides;
  }
}

void TViewFrm::ImageZoomOut(double& NewZoom) {
  // The page is never smaller than the view.
  if (NewZoom < FitZoom) NewZoom = FitZoom;
}

void TViewFrm::ImageDblClick() {
  FitPage();
  ZoomInOverrides = 1;
}

void TViewFrm::ActionClick(plat::TObject* Sender) {
  if (Applying || Busy) return;
  auto* c = dynamic_cast<plat::TComponent*>(Sender);
  if (!c) return;
  switch (c->Tag) {
    case 1:
      if (!ImgLeft->Enabled()) return;
      NavigationResult = nrPrevious;
      Close();
      break;
    case 2:
      if (!ImgRight->Enabled()) return;
      NavigationResult = nrNext;
      Close();
      break;
    default:
      break;
  }
}

void TViewFrm::HitKey(plat::TObject*, uint16_t& Key, plat::TShiftState) {
  if (Applying || Busy) return;
  switch (Key) {
    case plat::VK_ESCAPE:
      Key = 0;
      Close();
      break;
    case plat::VK_LEFT:
      if (ImgLeft->Enabled()) ActionClick(ImgLeft);
      break;
    case plat::VK_RIGHT:
      if (ImgRight->Enabled()) ActionClick(ImgRight);
      break;
    case plat::VK_DELETE:
      Layers->DeleteSelectedLayer();
      break;
    default:
      break;
  }
}

void TViewFrm::FormCloseQuery(plat::TObject*, bool& CanClose) {
  if (Busy || Applying) {
    CanClose = false;
    return;
  }
  CanClose = true;
  if (Layers->ObjectLayerCount() <= 0) return;
  const int32_t answer = AskSaveChanges(GetNLSText(2129, "Save changes ?"));
  if (answer == IDCANCEL) {
    CanClose = false;
  } else if (answer == IDYES) {
    try {
      ApplyChanges();
    } catch (const std::exception& e) {
      CanClose = false;
      VoMessageBox(this, e.what(), "", nullptr, MB_OK | MB_ICONERROR);
    }
  }
}

void TViewFrm::ApplyChanges() {
  if (Layers->ObjectLayerCount() <= 0 || !facade_ || !pdf_ || !*pdf_) return;
  Applying = true;
  TInputHold hold;
  try {
    std::vector<TApplyLayer> list;
    for (int32_t i = 1; i < Image->LayersCount(); ++i) {
      const plat::TLayer& l = Image->Layers(i);
      list.push_back({Layers->LayerObject(i), l.PosX, l.PosY, l.Width(), l.Height()});
    }
    TPDFMemoryStream* pdf = nullptr;
    TBMPMemoryStream* bmp = nullptr;
    ApplyLayersToPage(*facade_, **pdf_, list, Image->BitmapWidth(), annotationCount_, pdf, bmp);
    TVoMemoryStream::Release(*pdf_);
    *pdf_ = pdf;
    if (bmp_) {
      TVoMemoryStream::Release(*bmp_);
      *bmp_ = bmp;
    } else {
      TVoMemoryStream::Release(bmp);
    }
    ++ApplyCount;
  } catch (...) {
    Applying = false;
    throw;
  }
  Applying = false;
}

bool EditPage(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP, int32_t PageIndex,
              int32_t PageCount, const std::string& FileName, int32_t AnnotationCount, uint8_t& Navigation) {
  Navigation = nrNone;
  if (!PDF) return false;
  PDF->SetPosition(0);
  if (Facade.LoadFromStream(*PDF, u"") != 1) return false;
  Facade.SelectPage(1);
  plat::TMemoryStream picture;
  if (!RenderPageImage(Facade, picture, true)) return false;
  picture.SetPosition(0);
  plat::TBitmap bitmap;
  bitmap.LoadFromStream(picture);
  TViewFrm frm(nullptr);
  frm.SetPageStreams(Facade, PDF, BMP, AnnotationCount);
  frm.SetPageContext(FileName, GetNLSText(54, "Page "), plat::wsNormal, PageCount, PageIndex + 1);
  frm.SetPagePicture(bitmap);
  frm.ShowModal();
  Navigation = frm.NavigationResult;
  return frm.ApplyCount > 0;
}

}  // namespace app
