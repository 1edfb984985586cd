// The component's blank pages.
#include <string>

#include "PDDocument.h"
#include "PDPage.h"
#include "PDPageStamp.h"
#include "PDModelException.h"
#include "platform/PlatStreams.h"
#include "znCstPDFDoc.h"

namespace toolkit {
namespace {

// A one-page document whose page inherits an A4 box from the page tree.
const char* const kBlankDocument =
    "%PDF-1.4\r\n"
    "1 0 obj\r\n"
    "<</Type /Catalog/Pages 2 0 R>>\r\n"
    "endobj\r\n"
    "2 0 obj\r\n"
    "<</Type /Pages/Kids [3 0 R]/MediaBox [0 0 595 842]/Count 1>>\r\n"
    "endobj\r\n"
    "3 0 obj\r\n"
    "<</Type /Page/Parent 2 0 R>>\r\n"
    "endobj\r\n"
    "xref\r\n"
    "0 4\r\n"
    "0000000000 65535 f\r\n"
    "0000000010 00000 n\r\n"
    "0000000059 00000 n\r\n"
    "0000000138 00000 n\r\n"
    "trailer\r\n"
    "<</Size 4/Root 1 0 R>>\r\n"
    "startxref\r\n"
    "185\r\n"
    "%%EOF";

}  // namespace

TznExPDFDocument::TznExPDFDocument() = default;
TznExPDFDocument::~TznExPDFDocument() {
  // The document may read the built-in one: it goes first.
  Reset();
}

void TznExPDFDocument::InsertBlankPage(int32_t PageNo, double Width, double Height) {
  const double w = UnitToPoints(MeasurementUnit, Width), h = UnitToPoints(MeasurementUnit, Height);
  if (GetRoot() && IsLoaded()) {
    GetRoot()->InsertPage(PageNo, 0, 0, w, h);
    GetRoot()->MarkChanged();
    return;
  }
  if (GetRoot()) return;
  // No document yet: the built-in one, its page given the size asked for.
  auto blank = std::make_unique<plat::TMemoryStream>();
  blank->SetBytes(kBlankDocument);
  blank->SetPosition(0);
  plat::TStream* raw = blank.get();
  BlankDocument = std::move(blank);
  if (!LoadFromStream(raw, true)) return;
  if (w > 0 && h > 0)
    if (TznPDPage* page = GetRoot()->GetPage(1)) {
      page->SetMediaBox(0, 0, w, h);
      GetRoot()->MarkChanged();
    }
}

void TznExPDFDocument::AddFormField(TznAdvPDFStamp* Field, int32_t PageNo) {
  if (!Field || !GetRoot() || !IsLoaded()) return;
  TznPDPage* page = GetRoot()->GetPage(PageNo);
  if (!page) throw EInvalidPageError("Invalid page number");
  Field->ApplyMeasurementUnit(MeasurementUnit);
  AddStampAnnotation(*GetRoot(), *page, Field->ModelField);
}

}  // namespace toolkit
