// The engine's entry points into the vector graphics flat interface. The
// library is never linked: LoadGDIPlusLibrary binds every entry point by name
// into a process-wide function-pointer variable (one per name, in the order of
// platform/PlatGdiPlusNames.h) and keeps a load status. Engine code reads the
// variable at every call and never keeps a copy, so an application hook can
// replace variables with forwarders after a complete load.
//
// The name "gdiplus.dll" (and an empty name) binds the built-in interface of
// the platform layer; any other name is loaded as a shared library with
// dlopen and bound with dlsym.
//
// Not thread-safe: load, unload and hooking happen on the user-interface
// thread, between renders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatGdiPlus.h"

namespace engine {

// Load status: nothing loaded; the library failed to load; loaded but an
// entry point is missing; loaded with every entry point bound.
enum : int32_t { gpsNotLoaded = 0, gpsLoadFailed = 1, gpsIncomplete = 2, gpsComplete = 3 };

// Number of entry points bound (the table of PlatGdiPlusNames.h).
constexpr int32_t kGDIPlusEntryCount = 91;
// Entry points 1..kGDIPlusWrappedCount are the set an application hook wraps.
constexpr int32_t kGDIPlusWrappedCount = 66;

// Handle of the loaded shared library (nullptr when none, or when the
// built-in interface is bound).
extern void* GDIPlusLibrary;
extern int32_t GDIPlusStatus;
// Set by an application hook once it has wrapped the variables, cleared by
// every load and unload (which rebind or clear them). A hook that finds it
// set must not wrap again, or it would wrap its own forwarders.
extern bool GDIPlusHooked;
// Set by such a hook: true when it watches the calls made on the calling
// thread. Null counts every thread as watched. Drawing that bypasses the
// entry points (glyph masks) is kept to threads no hook watches.
extern bool (*GDIPlusHookWatchesThisThread)();

// One writable variable per entry point, named after it, with the
// signature of the flat function.
#define GDIPLUS_ENTRY(Name) extern decltype(&plat::gdiplus::Name) Name;
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY

// The address of variable Index (0-based, table order), so that a hook can
// walk the table. nullptr outside 0..kGDIPlusEntryCount-1.
void** GDIPlusEntryVariable(int32_t Index);
// The exported name of entry Index, or nullptr.
const char* GDIPlusEntryName(int32_t Index);

// Unloads whatever was loaded, then loads LibraryName (empty means
// "gdiplus.dll") and binds every entry point; returns the new status. A name
// that does not load gives status 1 and touches no variable; each missing
// name leaves its variable empty and gives status 2.
int32_t LoadGDIPlusLibrary(const std::u16string& LibraryName);
// Frees the library, clears every variable (none points into freed code)
// and sets the status to 0.
void UnloadGDIPlusLibrary();
// True with Clsid filled when an installed encoder has exactly this MIME
// type (case-sensitive); Clsid untouched otherwise.
bool FindGDIPlusEncoder(const std::u16string& MimeType, plat::CLSID& Clsid);
// Selects page Page (from 1) of a multi-page image; 0 (Ok) when selected,
// 1 (GenericError) for page 0, a page past the last, or no page dimension.
plat::GpStatus SelectGDIPlusImagePage(plat::GpImage* Image, uint32_t Page);

}  // namespace engine
