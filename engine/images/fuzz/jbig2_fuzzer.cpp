// libFuzzer target for the JBIG2 decoder. The first byte chooses whether the
// input carries a globals stream: when its low bit is set, the next two bytes
// give the length of the globals that follow, and the rest is the page data.
// When its bit 1 is set, the page is decoded for a picture of 33 x 17 pixels
// (only the part of the page it shows).
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/images/CorvaneJBIG2.h"
#include "platform/PlatGraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  engine::TJBIG2ByteArray globals, page;
  if ((data[0] & 1) && size >= 3) {
    size_t n = (static_cast<size_t>(data[1]) << 8) | data[2];
    if (n > size - 3) n = size - 3;
    globals.assign(data + 3, data + 3 + n);
    page.assign(data + 3 + n, data + size);
  } else {
    page.assign(data + 1, data + size);
  }
  engine::TVRXJBIG2Decoder decoder;
  if (data[0] & 2) {
    decoder.ClipWidth = 33;
    decoder.ClipHeight = 17;
  }
  try {
    if (decoder.DecodePage(page, globals)) {
      engine::TJBIG2ByteArray row;
      for (int32_t y = 0; y < decoder.PageHeight; ++y) decoder.ReadRow(y, row);
    }
  } catch (const engine::EJBIG2Error&) {
  } catch (const plat::EOutOfResources&) {  // refused as the renderer refuses it
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
