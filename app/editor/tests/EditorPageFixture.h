// A page editor opened on a blank A4 page, as the workspace opens it: the
// one-page document in memory, loaded by a facade, with a white page picture.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatStreams.h"

namespace app::test {

inline constexpr char kBlankPage[] =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\n"
    "trailer\n<< /Root 1 0 R >>\n%%EOF\n";

struct EditorPageFixture : testing::Test {
  std::string dir;
  engine::TCorvane facade;
  TPDFMemoryStream* pdf = new TPDFMemoryStream();
  TBMPMemoryStream* bmp = new TBMPMemoryStream();
  std::unique_ptr<TViewFrm> frm;

  // Makes a temporary folder named after Tag, sets the editor's folders and
  // its 96-dpi screen factors, and loads the blank page.
  void LoadBlankPage(const std::string& Tag) {
    engine::InstallPageRenderEntry();
    std::string tmpl = "/tmp/" + Tag + "_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
    TempFolder = dir;
    ImagesFolder = dir;
    FactorScreenTo300 = 300.0 / 96;
    Factor300ToScreen = 96.0 / 300;
    ObjectKindMask = 63;
    pdf->Write(kBlankPage, sizeof kBlankPage - 1);
    pdf->SetPosition(0);
    ASSERT_EQ(facade.LoadFromStream(*pdf, u""), 1);
  }

  // Makes the editor on the page, shown as page Number of Count of File,
  // with a white page picture of Width x Height pixels; not yet shown.
  void MakeEditor(const std::string& File, int32_t Count, int32_t Number, int32_t Width = 2480,
                  int32_t Height = 3508) {
    frm = std::make_unique<TViewFrm>(nullptr);
    frm->SetPageStreams(facade, pdf, bmp, 0);
    frm->SetPageContext(File, "Page ", plat::wsNormal, Count, Number);
    plat::TBitmap page(Width, Height, plat::pf24bit);
    page.Fill(plat::clWhite);
    frm->SetPagePicture(page);
  }

  void TearDown() override {
    frm.reset();
    TVoMemoryStream::Release(pdf);
    TVoMemoryStream::Release(bmp);
    std::filesystem::remove_all(dir);
  }
};

}  // namespace app::test
