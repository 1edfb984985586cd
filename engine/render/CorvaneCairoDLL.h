// The run-time binding of a cairo library: loaded by file name with dlopen,
// one entry-point field per function the cairo canvas uses. The library's
// Windows-only surface constructor has no counterpart here; its field binds
// to a constructor of an image surface over a device context's pixels,
// made by the loaded library itself.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatCairoLibrary.h"
#include "platform/PlatGDI.h"
#include "platform/PlatStreams.h"

namespace engine {

class TCairoDLL;

// X(name, return type, parameter list): the functions Load binds, in
// binding order, then those the canvas needs beyond them.
#define CORVANE_CAIRO_FUNCTIONS(X)                                                                           \
  X(cairo_create, cairo_t*, (cairo_surface_t*))                                                              \
  X(cairo_set_source_rgba, void, (cairo_t*, double, double, double, double))                                 \
  X(cairo_paint, void, (cairo_t*))                                                                           \
  X(cairo_move_to, void, (cairo_t*, double, double))                                                         \
  X(cairo_line_to, void, (cairo_t*, double, double))                                                         \
  X(cairo_close_path, void, (cairo_t*))                                                                      \
  X(cairo_fill, void, (cairo_t*))                                                                            \
  X(cairo_destroy, void, (cairo_t*))                                                                         \
  X(cairo_surface_destroy, void, (cairo_surface_t*))                                                         \
  X(cairo_new_path, void, (cairo_t*))                                                                        \
  X(cairo_stroke, void, (cairo_t*))                                                                          \
  X(cairo_curve_to, void, (cairo_t*, double, double, double, double, double, double))                        \
  X(cairo_set_line_width, void, (cairo_t*, double))                                                          \
  X(cairo_image_surface_create_from_png_stream, cairo_surface_t*, (cairo_read_func_t, void*))                \
  X(cairo_set_source_surface, void, (cairo_t*, cairo_surface_t*, double, double))                            \
  X(cairo_set_matrix, void, (cairo_t*, const cairo_matrix_t*))                                               \
  X(cairo_identity_matrix, void, (cairo_t*))                                                                 \
  X(cairo_transform, void, (cairo_t*, const cairo_matrix_t*))                                                \
  X(cairo_image_surface_get_width, int, (cairo_surface_t*))                                                  \
  X(cairo_image_surface_get_height, int, (cairo_surface_t*))                                                 \
  X(cairo_paint_with_alpha, void, (cairo_t*, double))                                                        \
  X(cairo_set_operator, void, (cairo_t*, cairo_operator_t))                                                  \
  X(cairo_surface_create_similar, cairo_surface_t*, (cairo_surface_t*, cairo_content_t, int, int))           \
  X(cairo_mask_surface, void, (cairo_t*, cairo_surface_t*, double, double))                                  \
  X(cairo_pattern_create_linear, cairo_pattern_t*, (double, double, double, double))                         \
  X(cairo_pattern_add_color_stop_rgb, void, (cairo_pattern_t*, double, double, double, double))              \
  X(cairo_set_source, void, (cairo_t*, cairo_pattern_t*))                                                    \
  X(cairo_pattern_set_matrix, void, (cairo_pattern_t*, const cairo_matrix_t*))                               \
  X(cairo_matrix_invert, cairo_status_t, (cairo_matrix_t*))                                                  \
  X(cairo_save, void, (cairo_t*))                                                                            \
  X(cairo_restore, void, (cairo_t*))                                                                         \
  X(cairo_fill_preserve, void, (cairo_t*))                                                                   \
  X(cairo_status, cairo_status_t, (cairo_t*))                                                                \
  X(cairo_clip, void, (cairo_t*))                                                                            \
  X(cairo_set_fill_rule, void, (cairo_t*, cairo_fill_rule_t))                                                \
  X(cairo_stroke_preserve, void, (cairo_t*))                                                                 \
  X(cairo_clip_extents, void, (cairo_t*, double*, double*, double*, double*))                                \
  X(cairo_surface_status, cairo_status_t, (cairo_surface_t*))                                                \
  X(cairo_pattern_set_extend, void, (cairo_pattern_t*, cairo_extend_t))                                      \
  X(cairo_pattern_destroy, void, (cairo_pattern_t*))                                                         \
  X(cairo_set_line_cap, void, (cairo_t*, cairo_line_cap_t))                                                  \
  X(cairo_set_line_join, void, (cairo_t*, cairo_line_join_t))                                                \
  X(cairo_set_miter_limit, void, (cairo_t*, double))                                                         \
  X(cairo_set_dash, void, (cairo_t*, const double*, int, double))                                            \
  X(cairo_image_surface_create_for_data, cairo_surface_t*, (unsigned char*, cairo_format_t, int, int, int))  \
  X(cairo_pattern_create_for_surface, cairo_pattern_t*, (cairo_surface_t*))                                  \
  X(cairo_surface_set_device_offset, void, (cairo_surface_t*, double, double))                               \
  X(cairo_surface_flush, void, (cairo_surface_t*))                                                           \
  X(cairo_surface_mark_dirty, void, (cairo_surface_t*))                                                      \
  X(cairo_image_surface_get_data, unsigned char*, (cairo_surface_t*))                                        \
  X(cairo_image_surface_get_stride, int, (cairo_surface_t*))                                                 \
  X(cairo_image_surface_get_format, cairo_format_t, (cairo_surface_t*))                                     \
  X(cairo_push_group, void, (cairo_t*))                                                                      \
  X(cairo_pop_group_to_source, void, (cairo_t*))

class TCairoDLL {
 public:
  TCairoDLL() = default;
  ~TCairoDLL();
  TCairoDLL(const TCairoDLL&) = delete;
  TCairoDLL& operator=(const TCairoDLL&) = delete;

  // Loads the library and binds every function. False for an empty name, a
  // library that does not load, or one that lacks any of the functions (a
  // canvas must never call a missing one); the library is then released.
  bool Load(const std::u16string& LibraryName);
  bool Loaded() const { return Module != nullptr; }

  // The cairo operator of a blend mode (1 Multiply .. 15 Luminosity map to
  // MULTIPLY .. HSL_LUMINOSITY); anything else is OVER.
  static cairo_operator_t BlendToOperator(uint8_t BlendMode);
  // PNG read callback over a TStream (the closure): success when exactly
  // Length bytes were read, else a read error.
  static cairo_status_t ReadPNG(void* Closure, unsigned char* Data, unsigned int Length);

  void* Module = nullptr;
#define CORVANE_CAIRO_FIELD(name, ret, params) ret(*name) params = nullptr;
  CORVANE_CAIRO_FUNCTIONS(CORVANE_CAIRO_FIELD)
#undef CORVANE_CAIRO_FIELD
  // An image surface of the loaded library over the pixels DC draws on;
  // nullptr when the DC has none. The DC's pixels stay locked until
  // ReleaseDCSurface.
  cairo_surface_t* (*cairo_win32_surface_create)(TCairoDLL& Library, plat::HDC DC) = nullptr;
  void ReleaseDCSurface(plat::HDC DC);
};

}  // namespace engine
