// A long page of many soft masks and translucent paints: each soft mask is
// drawn over the part of the page its group's box covers, not over the
// whole page, and the page still looks as the reference renderers draw it
// on every canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CanvasRender.h"
#include "PeerPages.h"
#include "engine/render/CorvanePicasso.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatGDI.h"

namespace {

// A canvas on a bitmap that keeps every soft mask the interpreter sets.
class MaskKeepingPicasso : public engine::TPDFPicasso {
 public:
  void SetSoftMask(std::shared_ptr<plat::TBitmap> Mask) override {
    if (Mask) Masks.push_back(Mask);
    TPDFPicasso::SetSoftMask(std::move(Mask));
  }
  std::vector<std::shared_ptr<plat::TBitmap>> Masks;
};

TEST(LongPage, SoftMaskCoversWhatItsGroupCanReach) {
  // The target is 200 x 3000 pixels; content space is device space.
  struct Case {
    const char* name;
    std::string smask;   // the SMask dictionary (its group is object 6)
    std::string matrix;  // the group's Matrix entry, or empty
    std::string cm;      // cm before the gs, or empty
    int left, top, width, height;  // the mask's picture on the target
  } cases[] = {
      {"luminosity mask: its box", "<< /S /Luminosity /G 6 0 R >>", "", "", 30, 2020, 80, 100},
      {"alpha mask: its box", "<< /S /Alpha /G 6 0 R >>", "", "", 30, 2020, 80, 100},
      {"the group's matrix and the CTM move the box", "<< /S /Luminosity /G 6 0 R >>", "/Matrix [1 0 0 1 5 0]",
       "1 0 0 1 10 -2000 cm", 45, 20, 80, 100},
      // Past its box the mask is its backdrop: a grey one, or black turned
      // white by the transfer function, reaches the whole target.
      {"grey backdrop", "<< /S /Luminosity /G 6 0 R /BC [0.5 0.5 0.5] >>", "", "", 0, 0, 200, 3000},
      {"inverting transfer function",
       "<< /S /Luminosity /G 6 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>", "", "", 0, 0,
       200, 3000},
      // A box off the target: nothing of the group shows anywhere.
      {"box off the target", "<< /S /Luminosity /G 6 0 R >>", "", "1 0 0 1 0 5000 cm", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::TPDFStructure s;
    engine::TPDFStructure* sp = &s;
    engine::TPDFObject* group = nullptr;
    s.OnResolveReference = [&](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      return n == 6 ? group : nullptr;
    };
    group = sp->NewStreamFromData(
        "1 1 1 rg 0 0 200 3000 re f",
        dynamic_cast<engine::TPDFDictionary*>(sp->ParseText(
            "<< /Type /XObject /Subtype /Form /BBox [30 2020 110 2120] " + c.matrix +
            " /Group << /S /Transparency /CS /DeviceRGB >> >>")));
    auto* page = dynamic_cast<engine::TPDFDictionary*>(
        s.ParseText("<< /Type /Page /MediaBox [0 0 200 3000] /Resources << /ExtGState << /M << /SMask " + c.smask +
                    " >> >> >> >>"));
    page->SetValue("Contents", s.NewStream(c.cm + " /M gs 0 0 1 rg 0 0 200 3000 re f", false));
    engine::TPDFRenderer r(nullptr);
    r.PageDict = page;
    r.Resolution = 72;
    r.Structure = &s;
    r.PixelWidth = 200;
    r.PixelHeight = 3000;
    plat::TBitmap target(200, 3000, plat::pf24bit);
    plat::TCanvas canvas(target);
    MaskKeepingPicasso pic;
    pic.SetGDICanvas(&canvas);
    r.InterpretContent(pic, page, nullptr, {});
    ASSERT_EQ(pic.Masks.size(), 1u);
    const plat::TBitmap& m = *pic.Masks[0];
    int32_t left = -1, top = -1;
    engine::SoftMaskOrigin(&m, left, top);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(m.Width(), c.width);
    EXPECT_EQ(m.Height(), c.height);
  }
}

// 50 rows of 144 points down a page of 7,200: in each, a blue fill under a
// luminosity mask of its own whose group paints white past its box (the box
// cuts it), a red fill at half opacity and a green stroke at half opacity.
struct TLongPage {
  static constexpr int kW = 200, kRows = 50, kRow = 144, kH = kRows * kRow;
  std::string PDF;

  TLongPage() {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    std::string states, content;
    for (int i = 0; i < kRows; ++i) {
      const int yb = kH - (i + 1) * kRow;
      const std::string n = std::to_string(i);
      states += "/M" + n + " << /SMask << /S /Luminosity /G " + std::to_string(5 + i) + " 0 R >> >> ";
      content += "q /M" + n + " gs 0 0 1 rg 10 " + std::to_string(yb + 10) + " 140 124 re f Q\n";
      content += "q /T gs 1 0 0 rg 160 " + std::to_string(yb + 10) + " 30 60 re f Q\n";
      content += "q /S gs 0 0.6 0 RG 6 w 165 " + std::to_string(yb + 90) + " m 185 " + std::to_string(yb + 130) +
                 " l S Q\n";
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kW) + " " + std::to_string(kH) +
                      "] /Resources << /ExtGState << " + states +
                      "/T << /ca 0.5 >> /S << /CA 0.5 >> >> >> /Contents 4 0 R >>");
    objects.push_back(testsupport::StreamObject("", content));
    for (int i = 0; i < kRows; ++i) {
      const int yb = kH - (i + 1) * kRow;
      objects.push_back(testsupport::StreamObject(
          "/Type /XObject /Subtype /Form /BBox [30 " + std::to_string(yb + 20) + " 110 " + std::to_string(yb + 120) +
              "] /Group << /S /Transparency /CS /DeviceRGB >>",
          "1 1 1 rg 0 0 " + std::to_string(kW) + " " + std::to_string(kH) + " re f"));
    }
    PDF = testsupport::AssemblePDF(objects, "%PDF-1.7\n");
  }
};

TEST(LongPage, ManyMasksAndTranslucentPaintsLookAsThePeersDrawThem) {
  const TLongPage page;
  const auto peers = peerpages::References(page.PDF, "long");
  struct Spot {
    const char* what;
    int x, dy;  // points from the left and from the row's top
    int r, g, b;
  } spots[] = {
      {"inside the mask's box", 70, 74, 0, 0, 255},
      {"under the fill, left of the box", 20, 74, 255, 255, 255},
      {"under the fill, right of the box", 130, 74, 255, 255, 255},
      {"under the fill, below the box", 70, 130, 255, 255, 255},
      {"red at half opacity", 175, 100, 255, 128, 128},
      {"green stroke at half opacity", 175, 34, 128, 204, 128},
  };
  const char* names[] = {"device-context canvas", "vector graphics canvas", "cairo canvas"};
  for (auto canvas : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics, rendertest::ckCairo}) {
    SCOPED_TRACE(names[canvas]);
    int32_t refused = -1;
    std::string log;
    const auto ours = rendertest::RenderPageOne(page.PDF, canvas, refused, &log);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->Height(), TLongPage::kH);
    EXPECT_EQ(ours->PixelFormat(), plat::pf24bit);
    EXPECT_EQ(log, "");
    for (int row : {0, 1, TLongPage::kRows / 2, TLongPage::kRows - 1}) {
      for (const Spot& s : spots) {
        SCOPED_TRACE(std::string(s.what) + ", row " + std::to_string(row));
        const int y = row * TLongPage::kRow + s.dy;
        const plat::TColor got = ours->GetPixel(s.x, y);
        EXPECT_NEAR(plat::GetRValue(got), s.r, 3);
        EXPECT_NEAR(plat::GetGValue(got), s.g, 3);
        EXPECT_NEAR(plat::GetBValue(got), s.b, 3);
        for (const auto& [tool, ref] : peers) {
          SCOPED_TRACE(tool);
          ASSERT_EQ(ref.H, TLongPage::kH);
          const auto p = ref.At(s.x, y);
          EXPECT_NEAR(plat::GetRValue(got), p[0], 4);
          EXPECT_NEAR(plat::GetGValue(got), p[1], 4);
          EXPECT_NEAR(plat::GetBValue(got), p[2], 4);
        }
      }
    }
  }
}

}  // namespace
