/*
 * Opens a cairo library chosen at run time and fills a table of function pointers through which
 * the canvas draws. Load either binds the whole table or leaves it empty, so Loaded is enough to
 * tell whether the pointers can be called. Surfaces over a device context lock its pixels, and
 * each such use ends with ReleaseDCSurface.
 */
#include "engine/render/CorvaneCairoDLL.h"

#include <dlfcn.h>

#include "platform/PlatText.h"

namespace engine {

namespace {

cairo_surface_t* SurfaceOverDC(TCairoDLL& Library, plat::HDC DC) {
  plat::TDCPixels pixels;
  if (!Library.cairo_image_surface_create_for_data || !plat::LockDCPixels(DC, pixels)) return nullptr;
  return Library.cairo_image_surface_create_for_data(pixels.Bits, pixels.Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                     pixels.Width, pixels.Height, pixels.Stride);
}

}  // namespace

TCairoDLL::~TCairoDLL() {
  // Unloading invalidates every bound pointer, so cairo objects must be destroyed before this
  // object is.
  if (Module) dlclose(Module);
}

bool TCairoDLL::Load(const std::u16string& LibraryName) {
  if (LibraryName.empty() || Module) return false;
  Module = dlopen(plat::Utf16ToUtf8(LibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Module) return false;
  bool complete = true;
#define CORVANE_CAIRO_BIND(name, ret, params)                            \
  name = reinterpret_cast<ret(*) params>(dlsym(Module, #name));          \
  complete = complete && name != nullptr;
  CORVANE_CAIRO_FUNCTIONS(CORVANE_CAIRO_BIND)
#undef CORVANE_CAIRO_BIND
  if (!complete) {
#define CORVANE_CAIRO_CLEAR(name, ret, params) name = nullptr;
    CORVANE_CAIRO_FUNCTIONS(CORVANE_CAIRO_CLEAR)
#undef CORVANE_CAIRO_CLEAR
    dlclose(Module);
    // A null Module lets Load be tried again with another name.
    Module = nullptr;
    return false;
  }
  cairo_win32_surface_create = &SurfaceOverDC;
  return true;
}

void TCairoDLL::ReleaseDCSurface(plat::HDC DC) { plat::UnlockDCPixels(DC); }

cairo_operator_t TCairoDLL::BlendToOperator(uint8_t BlendMode) {
  // Mode 1 gives 14, CAIRO_OPERATOR_MULTIPLY, and mode 15 gives 28, CAIRO_OPERATOR_HSL_LUMINOSITY.
  if (BlendMode >= 1 && BlendMode <= 15) return static_cast<cairo_operator_t>(13 + BlendMode);
  return CAIRO_OPERATOR_OVER;
}

cairo_status_t TCairoDLL::ReadPNG(void* Closure, unsigned char* Data, unsigned int Length) {
  auto* stream = static_cast<plat::TStream*>(Closure);
  if (!stream) return CAIRO_STATUS_READ_ERROR;
  // No exception may unwind through cairo's C frames.
  try {
    return stream->Read(Data, Length) == static_cast<int64_t>(Length) ? CAIRO_STATUS_SUCCESS
                                                                       : CAIRO_STATUS_READ_ERROR;
  } catch (...) {
    return CAIRO_STATUS_READ_ERROR;
  }
}

}  // namespace engine
