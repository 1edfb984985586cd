// Three-state check box, bitmap cursor, picture button.
#include <gtest/gtest.h>

#include "TVKBitmapCursor.h"
#include "TVKCheckBoxImage3State.h"
#include "TestEnv.h"
#include "VetuImageAdv.h"
#include "VoMsgBoxUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace {

using namespace app;

// Fills each of the W rows with 4 * W bytes of V, so the bitmap must hold four bytes per pixel.
// The control tests give each picture its own width and tell by Width() which one is shown.
plat::TPngImage Solid(int W, uint8_t V) {
  plat::TPngImage p;
  p.Bitmap.SetSize(W, W);
  for (int y = 0; y < W; ++y) std::fill_n(p.Bitmap.ScanLine(y), 4 * W, V);
  return p;
}

TEST(CheckBox3State, StatesFollowEnabledAndChecked) {
  TTVKCheckBox3State c(nullptr);
  c.PictureUnchecked = Solid(2, 10);
  c.PictureChecked = Solid(3, 20);
  c.PictureDisabled = Solid(4, 30);
  c.HintChecked = "on";
  c.HintDisabled = "off";
  int clicks = 0;
  c.OnStateClick = [&](plat::TObject*) { ++clicks; };
  c.SetEnabled(false);
  // The check is set while the box is disabled: it is stored, but state 2 for disabled wins over
  // state 1 for checked until the box is enabled again.
  c.SetChecked(true);
  EXPECT_EQ(c.State(), 2);
  EXPECT_EQ(c.ShownPicture().Width(), 4);
  EXPECT_EQ(c.Hint, "off");
  c.Click();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(c.Checked());
  c.SetEnabled(true);
  EXPECT_EQ(c.State(), 1);
  EXPECT_EQ(c.ShownPicture().Width(), 3);
  EXPECT_EQ(c.Hint, "on");
  c.Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(c.Checked());
  c.SetHint("run time");
  EXPECT_EQ(c.Hint, "run time");
}

struct Cursor : testenv::World {};

TEST_F(Cursor, MaskAndColourFromOneBitmap) {
  // 32 x 32, white but for a block whose colour differs from white in one
  // channel only.
  plat::TBitmap bmp(32, 32, plat::pf24bit);
  for (int y = 0; y < 32; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < 32; ++x) {
      const bool block = x >= 8 && x < 24 && y >= 8 && y < 24;
      // Bytes run blue, green, red, so only red differs, 254 against 255: one step away from white
      // must already count as not transparent.
      p[3 * x] = 255, p[3 * x + 1] = 255, p[3 * x + 2] = block ? 254 : 255;
    }
  }
  const std::string path = (root / "cur.bmp").string();
  {
    plat::TFileStream out(plat::Utf8ToUtf16(path), plat::fmCreate);
    bmp.SaveToStream(out);
  }
  TTVKBitmapCursor c;
  EXPECT_EQ(c.Handle(), 0);
  // 50 is a scale in percent: 32 pixels become 16, the hot spot lands in the middle at 8, and the
  // block shrinks from 8..23 to 4..11, so pixel (8, 8) lies inside it.
  c.LoadFromFile(path, plat::clWhite, 50);
  ASSERT_NE(c.Handle(), 0);
  int32_t w, h, hx, hy;
  ASSERT_TRUE(plat::GetCursorSize(c.Handle(), w, h, hx, hy));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(hx, 8);
  EXPECT_EQ(hy, 8);
  // Corner: transparent (white mask, black colour); centre: shown.
  EXPECT_EQ(c.Mask().ScanLine(0)[0], 255);
  EXPECT_EQ(c.ColorBitmap().ScanLine(0)[0], 0);
  EXPECT_EQ(c.Mask().ScanLine(8)[3 * 8], 0);
  EXPECT_EQ(c.ColorBitmap().ScanLine(8)[3 * 8 + 2], 254);
  // The handle is copied first because the check after ReleaseCursor asks about the old cursor,
  // which must be destroyed and not merely forgotten.
  const plat::HCURSOR old = c.Handle();
  c.ReleaseCursor();
  EXPECT_FALSE(plat::GetCursorSize(old, w, h, hx, hy));
  TTVKBitmapCursor bad;
  EXPECT_ANY_THROW(bad.LoadFromFile((root / "none.bmp").string(), plat::clWhite, 100));
}

TEST(ImageAdv, PressMovesAndReleaseReturns) {
  plat::TForm form(nullptr);
  TVetuImageAdv i(&form);
  i.SetParent(&form);
  i.SetBounds(10, 20, 32, 32);
  i.SetAdvNormalPic(Solid(1, 1));
  i.AdvHotPic = Solid(2, 2);
  i.AdvDownPic = Solid(3, 3);
  i.MouseEnter();
  EXPECT_EQ(i.Shown().Width(), 2);
  i.MouseDown(plat::mbLeft, 0, 1, 1);
  EXPECT_EQ(i.Left(), 11);
  EXPECT_EQ(i.Shown().Width(), 3);
  i.MouseUp(plat::mbLeft, 0, 1, 1);
  EXPECT_EQ(i.Left(), 10);
  EXPECT_EQ(i.Top(), 20);
  EXPECT_EQ(i.Shown().Width(), 2);
  // A second press starts from the restored place: 20 + 1 gives 21, so the shifts do not add up
  // over several clicks.
  i.MouseDown(plat::mbLeft, 0, 1, 1);
  EXPECT_EQ(i.Top(), 21);
  i.SetCompVersion("9.9");
  EXPECT_EQ(i.CompVersion(), "1.0");
}

}  // namespace

namespace {

TEST(InterfacePictures, ShippedOnesLoadAndAMissingOneStaysEmpty) {
  // ImagesFolder is global, so it is put back at the end. The checks in between are EXPECTs, which
  // do not leave the test early when they fail.
  const std::string saved = app::ImagesFolder;
  app::ImagesFolder = std::string(CORVANE_APP_DATA) + "/../../resources/images/";
  for (const char* name : {"ZRV_MsgBoxQue.png", "ZRV_MsgBoxInf.png", "ZRV_MsgBoxWar.png", "ZRV_MsgBoxErr.png",
                           "ZRV_PDFIcon24.png"}) {
    plat::TPngImage p;
    EXPECT_TRUE(app::LoadInterfacePicture(name, p)) << name;
    EXPECT_FALSE(p.Empty()) << name;
  }
  // p starts with a picture so that the failed load can be seen to clear it.
  plat::TPngImage p = Solid(3, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app::LoadInterfacePicture("ZRV_Nowhere.png", p));
  EXPECT_FALSE(app::LoadInterfacePicture("ZRV_Nowhere.png", p));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.Empty());
  // Reported once.
  EXPECT_EQ(err.find("ZRV_Nowhere.png"), err.rfind("ZRV_Nowhere.png"));
  // find and rfind also agree when the name is absent, as both give npos, so this check proves
  // that it was reported at all.
  EXPECT_NE(err.find("ZRV_Nowhere.png"), std::string::npos);
  app::ImagesFolder = saved;
}

}  // namespace
