// The drawing-call hook, engine start-up and the reference-counted streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/foundation/CorvaneGDIPlusHook.h"
#include "app/foundation/VoConstUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "ServicesFixtures.h"
#include "engine/render/CorvaneGDIPlus.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

using namespace app;
using services_test::TScratch;

namespace {

// Leaves no hook, pump or filter behind for the next test.
class Hook : public ::testing::Test {
 protected:
  // The hook is removed first, so nothing can pump while the rest is taken down. The callbacks
  // capture locals of the test body by reference, and these are gone by now, so a callback left in
  // place would reach dead variables. The counter is reset so that the next test's first drawing
  // call pumps again.
  void TearDown() override {
    RemoveGDIPlusHook();
    PumpCallback = nullptr;
    PumpInputFilter = nullptr;
    SetPumpInputException(nullptr);
    ResetGDIPlusCallCounter();
    engine::LoadGDIPlusLibrary(u"");
  }
};

TEST_F(Hook, PumpsOnTheFirstAndEveryThousandthCall) {
  InitGDIPlusHookUnit(u"/nonexistent/folder/");  // no library there: the built-in one is bound
  InstallGDIPlusHook();
  ASSERT_TRUE(engine::GDIPlusHooked);
  std::vector<int32_t> pumpedAt;
  int32_t round = 0;
  PumpCallback = [&](void* sender) {
    EXPECT_EQ(sender, nullptr);
    pumpedAt.push_back(round);
  };
  // Two wrapped calls per round, which forward their arguments and results.
  for (round = 1; round <= 1501; ++round) {
    plat::GpPath* path = nullptr;
    ASSERT_EQ(engine::GdipCreatePath(plat::FillModeAlternate, &path), plat::Ok);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(engine::GdipDeletePath(path), plat::Ok);
  }
  // Calls 1, 1001, 2001 and 3001 pump: the first calls of rounds 1, 501, 1001, 1501.
  EXPECT_EQ(pumpedAt, (std::vector<int32_t>{1, 501, 1001, 1501}));
  // 1501 rounds of two calls make 3002, and the counter starts over after each thousand, which
  // leaves 2.
  EXPECT_EQ(GDIPlusCallCounter(), 3002 % 1000);
}

// Installing twice must not save the wrappers as the real functions, or a wrapper would forward to
// itself without end.
TEST_F(Hook, SecondInstallationKeepsTheRealFunctions) {
  InstallGDIPlusHook();
  void* wrapped = *engine::GDIPlusEntryVariable(0);
  InstallGDIPlusHook();
  EXPECT_EQ(*engine::GDIPlusEntryVariable(0), wrapped);
  int32_t pumps = 0;
  PumpCallback = [&](void*) { ++pumps; };
  plat::GpPath* path = nullptr;
  ASSERT_EQ(engine::GdipCreatePath(plat::FillModeAlternate, &path), plat::Ok);  // no endless self-call
  engine::GdipDeletePath(path);
  // The create call is the first one counted and pumps; the delete call is the second and does
  // not.
  EXPECT_EQ(pumps, 1);
  // Entries past the wrapped set stay unwrapped.
  RemoveGDIPlusHook();
  // Read while the hook is removed, so this is the plain entry. Wrapped entries have the indexes
  // below kGDIPlusWrappedCount, which makes this the first one that installing must leave alone.
  void* unwrapped = *engine::GDIPlusEntryVariable(engine::kGDIPlusWrappedCount);
  InstallGDIPlusHook();
  EXPECT_EQ(*engine::GDIPlusEntryVariable(engine::kGDIPlusWrappedCount), unwrapped);
}

TEST_F(Hook, InputIsHeldWhileThePumpRuns) {
  InstallGDIPlusHook();
  // Only the addresses of these two matter; they stand for windows, and their values are not used.
  const int cancelButton = 0, otherWindow = 0;
  SetPumpInputException(&cancelButton);
  std::vector<bool> filterStates;
  PumpInputFilter = [&](bool hold) { filterStates.push_back(hold); };
  // Both flags start opposite to the expected result, so the test also fails if the pump does not
  // run.
  bool cancelAllowed = false, otherAllowed = true;
  PumpCallback = [&](void*) {
    EXPECT_TRUE(PumpHoldsInput());
    cancelAllowed = PumpInputAllowed(&cancelButton);
    otherAllowed = PumpInputAllowed(&otherWindow);
    // A render started from inside the pump must not pump again.
    plat::GpPath* inner = nullptr;
    engine::GdipCreatePath(plat::FillModeAlternate, &inner);
    engine::GdipDeletePath(inner);
  };
  plat::GpPath* path = nullptr;
  engine::GdipCreatePath(plat::FillModeAlternate, &path);
  engine::GdipDeletePath(path);
  EXPECT_TRUE(cancelAllowed);
  EXPECT_FALSE(otherAllowed);
  // A single hold and release: neither the calls made inside the pump nor the delete call after it
  // started another pump.
  EXPECT_EQ(filterStates, (std::vector<bool>{true, false}));
  EXPECT_FALSE(PumpHoldsInput());
  EXPECT_TRUE(PumpInputAllowed(&otherWindow));
}

TEST_F(Hook, StartEngineSetsUpTheFacade) {
  TScratch dir("start");
  std::u16string temp = plat::Utf8ToUtf16(dir.Dir() + "work/");
  // The callback looks at the same variable that StartEngine receives by reference, and so sees it
  // set while the start is still running.
  bool busy = false, busyDuringPump = false;
  int32_t pumps = 0;
  const int32_t result = StartEngine(
      [&](void*) {
        ++pumps;
        busyDuringPump = busy;
      },
      temp, false, u"", busy);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(busyDuringPump);
  // A lower bound only, so a start that pumps more often still passes.
  EXPECT_GE(pumps, 7);
  ASSERT_NE(EngineFacade, nullptr);
  EXPECT_EQ(EngineFacade->GetTempFolder(), temp);
  EXPECT_FALSE(EngineFacade->UsesRenderer2());
  EXPECT_TRUE(engine::GDIPlusHooked);
  FreeResources();
  EXPECT_EQ(EngineFacade, nullptr);

  // Partner mode: the folder lies under local application data.
  std::u16string partnerTemp;
  // The folder argument works both ways: outside partner mode the caller's folder is used as
  // given, here an empty string goes in and the chosen folder comes back. A null callback is
  // accepted. The process id in the path gives each running program its own folder.
  ASSERT_EQ(StartEngine(nullptr, partnerTemp, true, plat::Utf8ToUtf16(dir.Dir()), busy), 0);
  EXPECT_EQ(partnerTemp, plat::Utf8ToUtf16(dir.Dir() + "Quillon/Temp/" + std::to_string(::getpid()) + "/"));
  EXPECT_TRUE(std::filesystem::is_directory(plat::Utf16ToUtf8(partnerTemp)));
  FreeResources();
}

TEST_F(Hook, RendersThroughTheHookPumpWhileDrawing) {
  TScratch dir("hook_render");
  std::u16string temp = plat::Utf8ToUtf16(dir.Dir());
  bool busy = false;
  int32_t pumps = 0;
  ASSERT_EQ(StartEngine([&](void*) { ++pumps; }, temp, false, u"", busy), 0);
  plat::TMemoryStream pdf;
  pdf.SetBytes(services_test::MakePDF({services_test::TPage{}}));
  ASSERT_EQ(EngineFacade->LoadFromStream(pdf, u""), 1);
  EngineFacade->SetUnits(engine::kUnitInches);
  // Taken after the start, which pumps by itself, so that the comparison below covers only the
  // render.
  const int32_t before = pumps;
  plat::TMemoryStream thumb;
  ASSERT_TRUE(RenderThumbnailToStream(*EngineFacade, thumb, 0));
  plat::TBitmap b;
  services_test::LoadBitmap(thumb, b);
  EXPECT_EQ(b.GetPixel(80, 80), plat::clBlack);
  EXPECT_GT(pumps, before);  // the render's drawing calls went through the wrappers
  FreeResources();
}

TEST_F(Hook, WatchesOnlyTheThreadThatInstalledIt) {
  TScratch dir("hook_threads");
  bool busy = false;
  int32_t pumps = 0;
  std::u16string temp = plat::Utf8ToUtf16(dir.Dir());
  ASSERT_EQ(StartEngine([&](void*) { ++pumps; }, temp, false, u"", busy), 0);
  EXPECT_TRUE(GDIPlusHookWatchesThisThread());
  // The engine reaches the check through a function pointer, so it has to be set before it can be
  // called.
  ASSERT_NE(engine::GDIPlusHookWatchesThisThread, nullptr);
  EXPECT_TRUE(engine::GDIPlusHookWatchesThisThread());
  // A worker's render neither counts nor pumps, and draws the same picture.
  const std::string pdf = services_test::MakePDF({services_test::TPage{}});
  // Every call loads its own document and facade, so the worker shares neither with this thread.
  // The ASSERTs leave only the lambda, not the test.
  auto thumbnail = [&](plat::TMemoryStream& Out) {
    services_test::TLoaded loaded(pdf);
    ASSERT_TRUE(loaded.Loaded);
    ASSERT_TRUE(RenderThumbnailToStream(loaded.Facade, Out, 0));
  };
  plat::TMemoryStream here, there;
  thumbnail(here);
  // Read after the first thumbnail, whose calls on this thread are counted, and before the worker
  // starts.
  const int32_t before = pumps, counter = GDIPlusCallCounter();
  bool watched = true, engineWatched = true;
  std::thread worker([&] {
    watched = GDIPlusHookWatchesThisThread();
    engineWatched = engine::GDIPlusHookWatchesThisThread();
    thumbnail(there);
  });
  // The flags and the second stream may be read only after the join, when the worker has finished
  // writing them.
  worker.join();
  EXPECT_FALSE(watched);
  EXPECT_FALSE(engineWatched);
  EXPECT_EQ(pumps, before);
  EXPECT_EQ(GDIPlusCallCounter(), counter);
  EXPECT_EQ(here.Bytes(), there.Bytes());
  FreeResources();
}

TEST_F(Hook, StartEngineReportsTemporaryFolderFailures) {
  TScratch dir("start_fail");
  // An ordinary file where a folder is needed: nothing can be created below it, so "file/sub/"
  // fails even for root.
  std::ofstream(dir.Path / "file") << "x";
  std::u16string temp = plat::Utf8ToUtf16(dir.Dir() + "file/sub/");
  bool busy = false;
  // Caught by hand instead of with EXPECT_THROW because the wording of the message is checked too.
  try {
    StartEngine(nullptr, temp, false, u"", busy);
    ADD_FAILURE() << "started";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error setting temporary folder to: \"" + dir.Dir() + "file/sub/\"");
  }
  EXPECT_FALSE(busy);
  // Root may write despite the permission bits, so this part makes sense only for other users.
  if (::geteuid() != 0) {
    std::filesystem::create_directories(dir.Path / "ro");
    std::filesystem::permissions(dir.Path / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    temp = plat::Utf8ToUtf16(dir.Dir() + "ro/");
    EXPECT_THROW(StartEngine(nullptr, temp, false, u"", busy), std::runtime_error);
    // Write permission is given back so that the scratch folder can be cleaned up.
    std::filesystem::permissions(dir.Path / "ro", std::filesystem::perms::owner_all);
  }
  FreeResources();
  // Asked to, the start goes on without a folder and says why.
  temp = plat::Utf8ToUtf16(dir.Dir() + "file/sub/");
  std::string why;
  // With a string for the reason, the same failure is not thrown: the start returns 0 and the
  // message gets the system's error text on a second line.
  EXPECT_EQ(StartEngine(nullptr, temp, false, u"", busy, &why), 0);
  EXPECT_EQ(why, "Error setting temporary folder to: \"" + dir.Dir() + "file/sub/\"\r\n" + std::strerror(ENOTDIR));
  EXPECT_NE(EngineFacade, nullptr);
  FreeResources();
}

TEST(NotePicture, SizeIsReadAndAMissingPictureRaises) {
  TScratch dir("note");
  // Width and height differ, so swapped values would be noticed.
  plat::TBitmap note(21, 17, plat::pf24bit);
  EXPECT_THROW(ReadNotePictureSize(plat::Utf8ToUtf16(dir.Dir())), plat::Exception);
  plat::imageproc::SavePNG(note, plat::Utf8ToUtf16(dir.Dir() + "ZRV_Note.png"), false);
  ReadNotePictureSize(plat::Utf8ToUtf16(dir.Dir()));
  EXPECT_EQ(NotePictureSize, (plat::TSize{21, 17}));
}

TEST(SharedStreams, ReferenceCounting) {
  TVoMemoryStream::Release(nullptr);  // ignored
  // A new stream starts with one reference, its creator's. It must come from new, because the last
  // Release frees it.
  auto* stream = new TBMPMemoryStream;
  EXPECT_EQ(stream->RefCount, 1);
  stream->AddRef();
  TVoMemoryStream::Release(stream);
  EXPECT_EQ(stream->RefCount, 1);  // survives one release after one AddRef
  stream->WriteBuffer("abc");
  TVoMemoryStream::Release(stream);  // freed here (LeakSanitizer would tell otherwise)
}

}  // namespace
