// Loads the input through the document component, draws a text watermark,
// a shape and a stamp on every page, and saves the result. Failures must be
// exceptions of the toolkit or platform, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/PlatStreams.h"
#include "toolkit/document/PDPageStamp.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace toolkit_watermark_fuzz {

// Pages drawn on at most: keeps one run short on a file with many pages.
constexpr int32_t kMaxPages = 8;

inline void RunInput(const uint8_t* Data, size_t Size) {
  plat::TMemoryStream source;
  source.SetBytes(std::string(reinterpret_cast<const char*>(Data), Size));
  try {
    toolkit::TznPDFDocument doc;
    doc.MeasurementUnit = toolkit::muPoints;
    doc.OnPassword = [](toolkit::TznCustomPDFDocument*, std::string&, bool& Continue, int32_t) { Continue = false; };
    if (!doc.LoadFromStream(&source)) return;
    const std::string range = "1-" + std::to_string(kMaxPages);

    toolkit::TznTextWatermarkTemplate text;
    text.Text = u"Draft <%PageNo%>/<%TotPage%>\r\nline two";
    text.Font.SetName("Helvetica");
    text.Font.SetSize(18);
    text.HorzAlign = text.VertAlign = 1;
    text.Angle = 45;
    text.Opacity = 50;
    text.Overlay = Size % 2 == 0;
    doc.InsertWatermark(&text, range);

    toolkit::TznEllipseWaterMarkTemplate ellipse;
    ellipse.Center = {100, 100};
    ellipse.RadiusX = 40;
    ellipse.RadiusY = 20;
    ellipse.FillColor = 0x00FF00;
    ellipse.FillOpacity = 30;
    doc.InsertWatermark(&ellipse, range);

    toolkit::TznAdvPDFStamp stamp;
    stamp.SetFieldName("Approved");
    stamp.SetValue("Approved");
    stamp.SetRect(50, 50, 200, 100);
    stamp.SetTransparency(20);
    doc.AddFormField(&stamp, 1);

    plat::TMemoryStream target;
    doc.SaveToStream(&target);
  } catch (const std::exception&) {
  }
}

}  // namespace toolkit_watermark_fuzz

#ifndef TOOLKIT_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  toolkit_watermark_fuzz::RunInput(Data, Size);
  return 0;
}
#endif
