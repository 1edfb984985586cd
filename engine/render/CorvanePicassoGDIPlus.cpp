// Mode 2 of the canvas: drawing through the vector graphics interface.
#include "engine/render/CorvanePicasso.h"

namespace engine {

TImageBytesStreamAdapter::~TImageBytesStreamAdapter() = default;
plat::HRESULT TImageBytesStreamAdapter::Read(void*, uint32_t, uint32_t*) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::Write(const void*, uint32_t, uint32_t*) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::Seek(int64_t, int32_t, uint64_t*) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::Stat(uint64_t*) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::CountBytes(uint32_t*) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::LockBytes(uint32_t, uint64_t, const void**) { return plat::E_FAIL; }
plat::HRESULT TImageBytesStreamAdapter::UnlockBytes(const void*, uint32_t, uint64_t) { return plat::E_FAIL; }
size_t TImageBytesStreamAdapter::LockedCount() const { return 0; }

bool TPDFPicasso::StartGDIPlus(plat::TCanvas* ACanvas, const TGDIPlusSettings& ASettings) {
  Settings = ASettings;
  SetGDICanvas(ACanvas);
  return false;
}
void TPDFPicasso::SetMetafileTarget(int32_t, int32_t, plat::TStream*) {}
void TPDFPicasso::SetDCTarget(int32_t, int32_t, plat::HDC) {}
void TPDFPicasso::DrawImageStream(plat::TStream&, int32_t, double, double, double, double, bool) {}
void TPDFPicasso::DrawImageStreamPoints(plat::TStream&, double, double, double, double, double, double) {}
void TPDFPicasso::DrawImageStreamColorKey(plat::TStream&, double, double, double, double, double, double, int32_t,
                                          int32_t, uint32_t, uint32_t) {}
void TPDFPicasso::BeginImageDraw() {}
void TPDFPicasso::EndImageDraw() {}
plat::GpBrush* TPDFPicasso::CreatePatternBrush(TVRXPattern*) { return nullptr; }
bool TPDFPicasso::ConvertImageStream(plat::TStream&, plat::TStream&, const plat::CLSID&) { return false; }
bool TPDFPicasso::ConvertToBilevelTIFF(plat::TStream&, plat::TStream&) { return false; }

}  // namespace engine
