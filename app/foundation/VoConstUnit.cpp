#include "app/foundation/VoConstUnit.h"

namespace app {

void TVoMemoryStream::Release(TVoMemoryStream* Stream) {
  if (!Stream) return;
  if (--Stream->RefCount < 1) delete Stream;
}

}  // namespace app
