// A shared library that exports every entry-point name of the vector
// graphics interface as a function doing nothing; built a second time with
// STUB_WITHOUT_MITER, which leaves one name out. The load-status tests bind
// them by name.
#ifdef STUB_WITHOUT_MITER
#define GdipSetPenMiterLimit GdipSetPenMiterLimit_left_out
#endif
#define GDIPLUS_ENTRY(N) \
  extern "C" __attribute__((visibility("default"))) int N() { return 0; }
#include "platform/PlatGdiPlusNames.h"
