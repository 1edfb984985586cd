/*
 * Fills a process-wide table of function pointers by name, from either the built-in interface or a
 * shared library, and offers two helpers that call through it. One name list is expanded three
 * times, into the variables, their names and their addresses, so one index reaches all three.
 * Loading starts by unloading, which resets handle, pointers, hook flag and status together. The
 * helpers test their pointers first, so they fail cleanly before a load or after a partial one.
 */
#include "engine/render/CorvaneGDIPlus.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "platform/PlatText.h"

namespace engine {

void* GDIPlusLibrary = nullptr;
int32_t GDIPlusStatus = gpsNotLoaded;
bool GDIPlusHooked = false;
bool (*GDIPlusHookWatchesThisThread)() = nullptr;

#define GDIPLUS_ENTRY(Name) decltype(&plat::gdiplus::Name) Name = nullptr;
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY

namespace {

const char* const kNames[] = {
#define GDIPLUS_ENTRY(Name) #Name,
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY
};

void** const kVariables[] = {
#define GDIPLUS_ENTRY(Name) reinterpret_cast<void**>(&Name),
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY
};

// The count also bounds every index into both tables, so a changed name list must change the
// constant too.
static_assert(std::size(kNames) == kGDIPlusEntryCount, "one name per entry point");

// The name that binds the built-in interface.
bool IsBuiltinName(const std::u16string& Name) {
  std::u16string lower;
  // Folds ASCII letters only: 'G' (71) becomes 'g' (103), and other characters pass unchanged.
  for (char16_t c : Name) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lower == u"gdiplus.dll";
}

void ClearVariables() {
  for (void** v : kVariables) *v = nullptr;
}

// Unloads at process end.
struct TUnloadAtExit {
  ~TUnloadAtExit() { UnloadGDIPlusLibrary(); }
} g_unloadAtExit;

}  // namespace

void** GDIPlusEntryVariable(int32_t Index) {
  return Index >= 0 && Index < kGDIPlusEntryCount ? kVariables[Index] : nullptr;
}

const char* GDIPlusEntryName(int32_t Index) {
  return Index >= 0 && Index < kGDIPlusEntryCount ? kNames[Index] : nullptr;
}

int32_t LoadGDIPlusLibrary(const std::u16string& LibraryName) {
  UnloadGDIPlusLibrary();
  const std::u16string name = LibraryName.empty() ? u"gdiplus.dll" : LibraryName;
  const bool builtin = IsBuiltinName(name);
  void* handle = nullptr;
  if (!builtin) {
    // RTLD_LOCAL: the library's names stay out of the process's global scope.
    handle = dlopen(plat::Utf16ToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    // The unload above has already cleared the pointers, so a failed load leaves none from the
    // previous library.
    if (!handle) {
      GDIPlusStatus = gpsLoadFailed;
      return GDIPlusStatus;
    }
  }
  GDIPlusLibrary = handle;
  GDIPlusStatus = gpsComplete;
  for (int32_t i = 0; i < kGDIPlusEntryCount; ++i) {
    void* address = builtin ? plat::GdiplusBuiltinEntry(kNames[i]) : dlsym(handle, kNames[i]);
    *kVariables[i] = address;
    // The loop carries on after a miss, and nothing later in it restores gpsComplete.
    if (!address) GDIPlusStatus = gpsIncomplete;
  }
  return GDIPlusStatus;
}

void UnloadGDIPlusLibrary() {
  // The handle is null for the built-in interface and after an earlier unload, so dlclose is
  // skipped then.
  if (GDIPlusLibrary) dlclose(GDIPlusLibrary);
  GDIPlusLibrary = nullptr;
  // No variable may keep pointing into a library that is gone, and a hook's
  // forwarders are dropped with the functions they forward to.
  ClearVariables();
  GDIPlusHooked = false;
  GDIPlusStatus = gpsNotLoaded;
}

bool FindGDIPlusEncoder(const std::u16string& MimeType, plat::CLSID& Clsid) {
  if (!GdipGetImageEncodersSize || !GdipGetImageEncoders) return false;
  uint32_t count = 0, size = 0;
  // A size too small for count records is refused, which keeps the loop below inside the block.
  if (GdipGetImageEncodersSize(&count, &size) != plat::Ok || count == 0 || size < count * sizeof(plat::ImageCodecInfo))
    return false;
  // Records first, their texts after: align the block for the records.
  std::vector<plat::ImageCodecInfo> block((size + sizeof(plat::ImageCodecInfo) - 1) / sizeof(plat::ImageCodecInfo));
  if (GdipGetImageEncoders(count, size, block.data()) != plat::Ok) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const plat::WCHAR* mime = block[i].MimeType;
    // The null test comes first because comparing a string with a null pointer is undefined.
    if (mime && MimeType == mime) {
      Clsid = block[i].Clsid;
      return true;
    }
  }
  return false;
}

plat::GpStatus SelectGDIPlusImagePage(plat::GpImage* Image, uint32_t Page) {
  if (!GdipImageGetFrameCount || !GdipImageSelectActiveFrame) return plat::GenericError;
  uint32_t count = 0;
  if (GdipImageGetFrameCount(Image, &plat::FrameDimensionPage, &count) != plat::Ok || Page == 0 || Page > count)
    return plat::GenericError;
  // Pages count from 1 and frames from 0: page 3 of 3 selects frame 2. Page 0 was refused above,
  // as the unsigned subtraction would wrap.
  return GdipImageSelectActiveFrame(Image, &plat::FrameDimensionPage, Page - 1);
}

}  // namespace engine
