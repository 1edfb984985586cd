// Keeps the user interface alive during long renders: the wrapped entry
// points of the engine's vector-graphics table call the real function, then
// count the call, and on the first call and every 1000th after it run the
// application's message pump.
//
// While the pump runs inside a render, user input other than to the progress
// panel's cancel control must not reach the windows (it could start a second
// job inside the first): the pump is bracketed by the input filter, which the
// window layer installs and which asks PumpInputAllowed for each event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// The application's message pump; Sender nullptr pumps all pending messages.
using TPumpCallback = std::function<void(void* Sender)>;
extern TPumpCallback PumpCallback;

// Told true just before the hook's pump runs and false right after (also when
// the pump raises); the window layer holds user input back in between.
extern std::function<void(bool Hold)> PumpInputFilter;

// Calls per pump.
constexpr int32_t kGDIPlusPumpInterval = 1000;

// Sets the library path (program folder + "gdiplus.dll"), the counter to 0.
// The built-in vector-graphics interface is part of the process, so no
// library has to be loaded to keep it present.
void InitGDIPlusHookUnit(const std::u16string& ProgramFolder);
const std::u16string& GDIPlusLibraryPath();

// Binds the engine's table (the library path first, then the bare name) and
// wraps its first 66 entry points. Raises "Can not initialize GDIPlus" when
// no load binds every entry point. A second call while the wrappers are in
// place does nothing, so the wrappers are never saved as the real functions.
void InstallGDIPlusHook();
// Puts the saved real functions back (tests, shut-down).
void RemoveGDIPlusHook();

// True on the thread that installed the hook, the only one whose calls are
// counted and pumped; renders on other threads may bypass the entry points.
bool GDIPlusHookWatchesThisThread();
// Runs the pump on the first counted call and every 1000th after it.
void CountGDIPlusCall();
int32_t GDIPlusCallCounter();
void ResetGDIPlusCallCounter();

// True while the hook's pump runs.
bool PumpHoldsInput();
// The control that keeps taking input while the pump runs (the progress
// panel's cancel button); nullptr for none.
void SetPumpInputException(const void* Control);
// Whether a user-input event aimed at Target may be delivered now.
bool PumpInputAllowed(const void* Target);

}  // namespace app
