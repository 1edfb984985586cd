// One page of a model document: its boxes, rotation, resources and content
// streams, and the drawing operations that append to a new content stream
// placed above or beneath what the page already shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PDElement.h"
#include "PDInheritedProperty.h"
#include "PDRect.h"
#include "znFont.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDContentStream;
class TznPDResource;
class TznPDPage;
class TznPDFont;
class TznPD8bitFont;

// The page's Contents value (a stream or an array of streams) and its
// streams in order.
class TznPDContents : public TznPDElement {
 public:
  TznPDContents(TznPDDocument* Document_, TznPDBaseObject* ContentsObject, TznPDPage* Page);
  ~TznPDContents() override;
  void Update() override {}

  int32_t GetCount() const;
  TznPDContentStream* GetStream(int32_t Index);
  // Places Stream (owned from now on) at the start, the end (Index -1) or
  // at Index of the contents and returns it. Contents that are neither an
  // array nor a stream raise EPDFException (see CanInsert).
  TznPDContentStream* Insert(std::unique_ptr<TznPDContentStream> Stream, bool AtStart, int32_t Index);
  bool CanInsert() const;
  TznPDBaseObject* GetObject() const { return Object; }

 private:
  void BuildStreams();

  TznPDBaseObject* Object;
  TznPDPage* Page;
  bool Built = false;
  std::vector<std::unique_ptr<TznPDContentStream>> Streams;
};

class TznPDPage : public TznPDElement {
 public:
  TznPDPage(TznPDDocument* Document_, TznPDDictionary* PageDictionary, TznPDElement* Parent_);
  ~TznPDPage() override;

  TznPDBaseDoc* GetDocumentBase() const;
  void SetInherited(std::shared_ptr<TznPDInheritedProperty> Property) { Inherited = std::move(Property); }
  TznPDInheritedProperty* GetInherited() const { return Inherited.get(); }

  // Boxes: the page's own, else the inherited one, else nullptr. An entry
  // that is neither an array nor null raises ExBadPage.
  TznPDRect* GetMediaBox();
  TznPDRect* GetCropBox();
  // Width and height of the CropBox as written, else of the MediaBox as
  // absolute values; 0 x 0 without either. Returns the box used.
  TznPDRect* GetSize(double& Width, double& Height);
  double GetWidth();
  double GetHeight();
  // The page's Rotate, else the value inherited from its page-tree nodes.
  int32_t GetRotate();
  void SetRotate(int32_t Angle);
  // Top-down y to bottom-up y of the page as it is shown.
  double FlipY(double Y);
  void SetMediaBox(double Left, double Bottom, double Right, double Top);

  // Never nullptr. A page that inherits its resources gets its own copy of
  // them on first use, so additions never reach a shared ancestor.
  TznPDResource* GetResources();
  // Registers Obj (an indirect object) under Name in the category of Kind
  // (0 ExtGState, 1 ColorSpace, 4 XObject, 5 Font); other kinds are ignored.
  void AddResource(uint8_t Kind, const std::string& Name, TznPDBaseObject* Obj);
  // A new simple font for Font, kept in Resources' font list under a new
  // generated name and registered as a font resource of this page; nullptr
  // when no font can be made for the description.
  TznPD8bitFont* AddFont(TznPDDocument* Document, TznPDResource* Resources, const TznFont& Font);

  TznPDContents* GetContents();
  // Starts a new drawing stream above (Overlay) or beneath the page's
  // content. Raises EPDFException, changing nothing, when the page's
  // Contents is neither a stream nor an array.
  void BeginWatermark(bool Overlay);
  TznPDContentStream* GetCurrentStream() const { return CurrentStream; }

  // Drawing, in points, x from the left and y from the top of the page.
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void Fill();
  void FillStroke();
  void Stroke();
  void SetEvenOddRule(bool Flag);
  void SetFillColor(uint8_t R, uint8_t G, uint8_t B);
  void SetStrokeColor(uint8_t R, uint8_t G, uint8_t B);
  void SetLineWidth(double Width);
  void SetTextRenderMode(uint8_t Mode);
  void SetTransparency(int32_t StrokePercent, int32_t FillPercent);
  void DrawImage(plat::TStream& ImageStream, uint8_t Kind, double X, double Y, bool Inline, double Width,
                 double Height, int32_t Angle);
  void TextOut(const std::u16string& Text, const TznFont& Font, double X, double Y, bool Vertical, int32_t Angle);
  void UpdateLength();

  // Copies MediaBox, CropBox, Resources and Rotate inherited from the
  // page-tree nodes into the page itself, so it stands alone as a direct
  // kid of the root node.
  void MaterializeInherited();
  void Update() override;

  // Output fonts made by TextOut, kept so that the same font description
  // reuses one resource; a simple font is shared with the document's other
  // pages (TznPDDocument::GetSharedFont).
  struct TOutputFont {
    std::string Key;
    std::string ResourceName;
    std::shared_ptr<TznPDFont> Font;
  };
  std::vector<TOutputFont>& OutputFonts() { return Fonts; }

 private:
  TznPDRect* ReadBox(std::string_view Key, std::unique_ptr<TznPDRect>& Box);
  TznPDContentStream* RequireStream();
  std::unique_ptr<TznPDContentStream> NewContentStream(std::string_view Text);

  std::unique_ptr<TznPDRect> MediaBoxRect;
  std::unique_ptr<TznPDRect> CropBoxRect;
  std::unique_ptr<TznPDContents> PageContents;
  std::unique_ptr<TznPDResource> PageResources;
  TznPDContentStream* CurrentStream = nullptr;
  std::shared_ptr<TznPDInheritedProperty> Inherited;
  std::vector<TOutputFont> Fonts;
};

}  // namespace toolkit
