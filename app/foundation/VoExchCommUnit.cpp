/*
 * Receives the partner's commands, queues each handed-over document for the workspace window, and
 * remembers which partner process gave which path. The hand-over record and PartnerReceived are
 * both filled in DoCommand; HandedOverByPartner later consults the record.
 */
#include "VoExchCommUnit.h"

#include "VoUtilsUnit.h"

namespace app {

plat::HWND PartnerFileWindow = 0;

namespace {
// Paths handed over by command 2, with the partner that handed each over.
std::vector<std::pair<std::string, int32_t>> gHandedOver;
}  // namespace

void SplitReceivedEntry(const std::string& Entry, std::string& Path, std::string& Name) {
  const size_t eq = Entry.rfind('=');
  Path = eq == std::string::npos ? Entry : Entry.substr(0, eq);
  Name = eq == std::string::npos ? std::string() : Entry.substr(eq + 1);
}

bool HandedOverByPartner(const std::string& Path) {
  const TExchCommFrm* f = ExchangeForm();
  if (!f || f->PartnerPid() == -1 || Path.empty()) return false;
  // The process must match as well, so a path from an earlier partner no longer counts once
  // another one is connected.
  for (const auto& [path, pid] : gHandedOver)
    if (path == Path && pid == f->PartnerPid()) return true;
  return false;
}

void ClearHandedOver() { gHandedOver.clear(); }

void TVoExchCommFrm::DoConnect(int32_t, int32_t) {}
void TVoExchCommFrm::DoDisconnect(int32_t, int32_t) {}

int32_t TVoExchCommFrm::DoCommand(uint16_t Id, int32_t, const std::string& Text) {
  if (Id != 2) return 1;
  const size_t eq = Text.find('=');
  // A hand-over names a document and a file; anything else opens nothing.
  if (eq == std::string::npos || eq == 0 || eq + 1 >= Text.size()) return 1;
  const std::string name = Text.substr(0, eq);
  const std::string path = Text.substr(eq + 1);
  // "Report=/tmp/a=b.pdf" splits at the first "=" and is stored as "/tmp/a=b.pdf=Report", which
  // SplitReceivedEntry can undo from the last "=".
  PartnerReceived.push_back(path + "=" + name);
  gHandedOver.emplace_back(path, PartnerPid());
  plat::PostTextMessage(PartnerFileWindow, WM_PARTNER_FILE, kPartnerFileTag, path);
  return 0;
}

bool TVoExchCommFrm::DoRequest(uint16_t, int32_t, std::string& Text) {
  Text.clear();
  return false;
}

}  // namespace app
