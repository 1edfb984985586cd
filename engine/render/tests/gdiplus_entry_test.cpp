// The engine's entry points: load statuses (built-in name, shared libraries
// with and without every name, a missing file), unload, the hook's view of
// the variables, encoder lookup and page selection.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/CorvaneGDIPlus.h"
#include "platform/PlatText.h"

using namespace engine;

namespace {

// Leaves the built-in interface bound for whatever runs next.
class EntryPoints : public ::testing::Test {
 protected:
  // The entry variables are global, and a test may end with them null or bound to a stub library.
  // This runs even when an ASSERT ended the test early.
  void TearDown() override { LoadGDIPlusLibrary(u""); }
};

// GDIPlusEntryVariable gives the address of an entry's variable, so it takes one more dereference
// to see whether a function is bound there.
int32_t BoundCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < kGDIPlusEntryCount; ++i) n += *GDIPlusEntryVariable(i) != nullptr;
  return n;
}

// The rows run in order with no unload between them, so each load also has to replace what the row
// before left: the missing file follows a full table and must still end with nothing bound.
TEST_F(EntryPoints, LoadStatuses) {
  struct Case {
    const char* name;
    std::u16string library;
    int32_t status;
    int32_t bound;
  } cases[] = {
      {"empty name is the built-in interface", u"", gpsComplete, kGDIPlusEntryCount},
      {"built-in name in any case", u"GdiPlus.DLL", gpsComplete, kGDIPlusEntryCount},
      {"missing file", u"/nonexistent/libgdiplus-missing.so", gpsLoadFailed, 0},
      {"library with every name", plat::Utf8ToUtf16(GDIPLUS_STUB_FULL), gpsComplete, kGDIPlusEntryCount},
      {"library lacking one name", plat::Utf8ToUtf16(GDIPLUS_STUB_PARTIAL), gpsIncomplete,
       kGDIPlusEntryCount - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadGDIPlusLibrary(c.library), c.status);
    // The status is both returned and kept in the global, and the two must agree.
    EXPECT_EQ(GDIPlusStatus, c.status);
    EXPECT_EQ(BoundCount(), c.bound);
  }
  // The partial library lacks exactly the miter limit; its neighbours are bound.
  LoadGDIPlusLibrary(plat::Utf8ToUtf16(GDIPLUS_STUB_PARTIAL));
  EXPECT_EQ(GdipSetPenMiterLimit, nullptr);
  EXPECT_NE(GdipLoadImageFromStreamICM, nullptr);
  EXPECT_NE(GdipDrawImageI, nullptr);
  // An incomplete library stays loaded, as the names it does have are bound to addresses inside
  // it.
  EXPECT_NE(GDIPlusLibrary, nullptr);
}

TEST_F(EntryPoints, UnloadClearsVariablesAndTheHookMark) {
  ASSERT_EQ(LoadGDIPlusLibrary(plat::Utf8ToUtf16(GDIPLUS_STUB_FULL)), gpsComplete);
  // Set by hand, so that the check after the unload shows it being cleared.
  GDIPlusHooked = true;
  UnloadGDIPlusLibrary();
  EXPECT_EQ(GDIPlusStatus, gpsNotLoaded);
  EXPECT_EQ(GDIPlusLibrary, nullptr);
  EXPECT_EQ(BoundCount(), 0);
  EXPECT_FALSE(GDIPlusHooked);
  // A second load starts from nothing: the built-in table replaces the
  // library's addresses and the library is released.
  ASSERT_EQ(LoadGDIPlusLibrary(plat::Utf8ToUtf16(GDIPLUS_STUB_FULL)), gpsComplete);
  ASSERT_EQ(LoadGDIPlusLibrary(u"gdiplus.dll"), gpsComplete);
  // The built-in interface has no library handle, so null here does not mean that nothing is
  // loaded.
  EXPECT_EQ(GDIPlusLibrary, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GdipCreatePath), plat::GdiplusBuiltinEntry("GdipCreatePath"));
}

// Code that goes by index relies on these positions, so an entry inserted or moved in the table
// shows up here.
TEST_F(EntryPoints, TableOrderAndNames) {
  EXPECT_STREQ(GDIPlusEntryName(0), "GdiplusStartup");
  EXPECT_STREQ(GDIPlusEntryName(kGDIPlusWrappedCount - 1), "GdipCreateBitmapFromHBITMAP");
  EXPECT_STREQ(GDIPlusEntryName(73), "GdipSetPenDashCap197819");
  EXPECT_STREQ(GDIPlusEntryName(87), "GdipScaleTextureTransform");
  // The index just past the end gives null, not a read beyond the table.
  EXPECT_EQ(GDIPlusEntryName(kGDIPlusEntryCount), nullptr);
  EXPECT_EQ(GDIPlusEntryVariable(2), reinterpret_cast<void**>(&GdipCreateFromHDC));
}

TEST_F(EntryPoints, EncoderByExactMimeType) {
  ASSERT_EQ(LoadGDIPlusLibrary(u""), gpsComplete);
  plat::CLSID clsid{};
  EXPECT_TRUE(FindGDIPlusEncoder(u"image/png", clsid));
  EXPECT_TRUE(clsid == plat::PngEncoderClsid);
  EXPECT_TRUE(FindGDIPlusEncoder(u"image/tiff", clsid));
  EXPECT_TRUE(clsid == plat::TiffEncoderClsid);
  // Holds the TIFF encoder's id, to show that the failed lookups below leave the output alone.
  const plat::CLSID before = clsid;
  // Unlike the library name, the MIME type is matched with regard to case.
  EXPECT_FALSE(FindGDIPlusEncoder(u"image/PNG", clsid));
  EXPECT_FALSE(FindGDIPlusEncoder(u"image/jpeg", clsid));
  EXPECT_TRUE(clsid == before) << "untouched when nothing matches";
  UnloadGDIPlusLibrary();
  // After the unload every entry variable is null, and the lookup has to report failure in that
  // state.
  EXPECT_FALSE(FindGDIPlusEncoder(u"image/png", clsid));
}

TEST_F(EntryPoints, PageSelection) {
  ASSERT_EQ(LoadGDIPlusLibrary(u""), gpsComplete);
  plat::GdiplusStartupInput in;
  plat::ULONG_PTR token = 0;
  // GDI+ has to be started before an image is created, and the image disposed of before the
  // shutdown.
  ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), plat::Ok);
  plat::GpBitmap* image = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, plat::PixelFormat24bppRGB, nullptr, &image), plat::Ok);
  // Pages count from 1 and this bitmap has a single one, so 0 and 2 are the nearest numbers out of
  // range on either side.
  EXPECT_EQ(SelectGDIPlusImagePage(image, 1), plat::Ok);
  EXPECT_EQ(SelectGDIPlusImagePage(image, 0), plat::GenericError);
  EXPECT_EQ(SelectGDIPlusImagePage(image, 2), plat::GenericError);
  GdipDisposeImage(image);
  GdiplusShutdown(token);
}

}  // namespace
