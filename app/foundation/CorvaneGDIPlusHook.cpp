/*
 * Replaces entry pointers in the engine's table with generated wrappers that run the real function
 * first and then report the call to a counter, which decides when the message pump runs. Each
 * wrapper type holds its real function in a static pointer, filled on installation and copied back
 * on removal. InitGDIPlusHookUnit has to come before InstallGDIPlusHook for the program folder's
 * library to be tried first.
 */
#include "app/foundation/CorvaneGDIPlusHook.h"

#include <stdexcept>
#include <thread>
#include <type_traits>

#include "engine/render/CorvaneGDIPlus.h"

namespace app {

TPumpCallback PumpCallback;
std::function<void(bool Hold)> PumpInputFilter;

namespace {

int32_t g_counter = 0;
// The thread that installed the hook (the user-interface thread): renders on
// other threads (thumbnails drawn ahead) neither count nor pump.
std::thread::id g_pumpThread;
std::u16string g_libraryPath = u"gdiplus.dll";
bool g_pumping = false;
const void* g_inputException = nullptr;

// Position of each entry in the engine's table.
enum TEntryIndex : int32_t {
#define GDIPLUS_ENTRY(Name) kIndex_##Name,
#include "platform/PlatGdiPlusNames.h"
#undef GDIPLUS_ENTRY
};

// The wrapper of entry I: same parameters and result as the real function.
template <int32_t I, typename Fn>
struct TWrap;
// The index makes every entry a type of its own, so two functions with the same signature still
// get separate Saved pointers.
template <int32_t I, typename R, typename... A>
struct TWrap<I, R (*)(A...)> {
  static inline R (*Saved)(A...) = nullptr;
  static R Call(A... Args) {
    if constexpr (std::is_void_v<R>) {
      Saved(Args...);
      CountGDIPlusCall();
    } else {
      R result = Saved(Args...);
      CountGDIPlusCall();
      return result;
    }
  }
};

struct TSlot {
  int32_t Index;
  void** SavedAddress;  // the wrapper's saved pointer
  void* Wrapper;
};

// Every entry gets a wrapper; only the first kGDIPlusWrappedCount are used.
#define GDIPLUS_ENTRY(Name)                                                                            \
  TSlot{kIndex_##Name,                                                                                 \
        reinterpret_cast<void**>(&TWrap<kIndex_##Name, decltype(engine::Name)>::Saved),                \
        reinterpret_cast<void*>(&TWrap<kIndex_##Name, decltype(engine::Name)>::Call)},
const TSlot kSlots[] = {
#include "platform/PlatGdiPlusNames.h"
};
#undef GDIPLUS_ENTRY

// Ties the flag and the input filter to a scope, so both are released even when the pump throws.
// The flag changes before the filter is told, so a filter that asks PumpHoldsInput sees the new
// state.
struct TPumpBracket {
  TPumpBracket() {
    g_pumping = true;
    if (PumpInputFilter) PumpInputFilter(true);
  }
  ~TPumpBracket() {
    g_pumping = false;
    if (PumpInputFilter) PumpInputFilter(false);
  }
};

}  // namespace

void InitGDIPlusHookUnit(const std::u16string& ProgramFolder) {
  g_counter = 0;
  g_libraryPath = ProgramFolder + u"gdiplus.dll";
}

const std::u16string& GDIPlusLibraryPath() { return g_libraryPath; }

void InstallGDIPlusHook() {
  if (engine::GDIPlusHooked) return;
  if (engine::LoadGDIPlusLibrary(g_libraryPath) != engine::gpsComplete &&
      engine::LoadGDIPlusLibrary(u"gdiplus.dll") != engine::gpsComplete)
    throw std::runtime_error("Can not initialize GDIPlus");
  // The real pointers are all saved before the first wrapper goes into the table, so no wrapper
  // can be reached through it with an empty Saved.
  for (int32_t i = 0; i < engine::kGDIPlusWrappedCount; ++i)
    *kSlots[i].SavedAddress = *engine::GDIPlusEntryVariable(kSlots[i].Index);
  for (int32_t i = 0; i < engine::kGDIPlusWrappedCount; ++i)
    *engine::GDIPlusEntryVariable(kSlots[i].Index) = kSlots[i].Wrapper;
  g_pumpThread = std::this_thread::get_id();
  engine::GDIPlusHookWatchesThisThread = &GDIPlusHookWatchesThisThread;
  engine::GDIPlusHooked = true;
}

void RemoveGDIPlusHook() {
  if (!engine::GDIPlusHooked) return;
  for (int32_t i = 0; i < engine::kGDIPlusWrappedCount; ++i) {
    void** variable = engine::GDIPlusEntryVariable(kSlots[i].Index);
    // Restores only entries that still hold this wrapper; a pointer put there since by something
    // else is left alone.
    if (*variable == kSlots[i].Wrapper) *variable = *kSlots[i].SavedAddress;
  }
  engine::GDIPlusHooked = false;
}

bool GDIPlusHookWatchesThisThread() { return std::this_thread::get_id() == g_pumpThread; }

void CountGDIPlusCall() {
  if (std::this_thread::get_id() != g_pumpThread) return;
  // Calls made by the pump itself are counted but cannot start a second pump. Call 1 finds 0 and
  // pumps; call 1000 wraps 999 back to 0, so call 1001 pumps again.
  if (g_counter == 0 && PumpCallback && !g_pumping) {
    TPumpBracket bracket;
    PumpCallback(nullptr);
  }
  g_counter = (g_counter + 1) % kGDIPlusPumpInterval;
}

int32_t GDIPlusCallCounter() { return g_counter; }
void ResetGDIPlusCallCounter() { g_counter = 0; }

bool PumpHoldsInput() { return g_pumping; }
void SetPumpInputException(const void* Control) { g_inputException = Control; }
// The null check matters while no exception is set: without it an event with no target would equal
// the null exception and pass during a pump.
bool PumpInputAllowed(const void* Target) {
  return !g_pumping || (Target != nullptr && Target == g_inputException);
}

}  // namespace app
