#include "VoExchCommUnit.h"

#include "VoUtilsUnit.h"

namespace app {

plat::HWND PartnerFileWindow = 0;

void TVoExchCommFrm::DoConnect(int32_t, int32_t) {}
void TVoExchCommFrm::DoDisconnect(int32_t, int32_t) {}

int32_t TVoExchCommFrm::DoCommand(uint16_t Id, int32_t, const std::string& Text) {
  if (Id != 2) return 1;
  const size_t eq = Text.find('=');
  // A hand-over names a document and a file; anything else opens nothing.
  if (eq == std::string::npos || eq + 1 >= Text.size()) return 1;
  const std::string name = Text.substr(0, eq);
  const std::string path = Text.substr(eq + 1);
  PartnerReceived.push_back(path + "=" + name);
  plat::PostTextMessage(PartnerFileWindow, WM_PARTNER_FILE, kPartnerFileTag, path);
  return 0;
}

bool TVoExchCommFrm::DoRequest(uint16_t, int32_t, std::string& Text) {
  Text.clear();
  return false;
}

}  // namespace app
