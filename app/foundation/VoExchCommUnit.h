// The program's exchange window: opens the documents the partner hands over
// (command 2 "name=path") and answers no request.
#pragma once

#include "TVKEC.h"
#include "platform/PlatMessages.h"

namespace app {

// The message that opens a partner's file in the workspace, and its tag.
constexpr uint32_t WM_PARTNER_FILE = plat::WM_USER + 7;  // 1031
constexpr uint32_t kPartnerFileTag = 0x56D10431;

// The window that opens partner files (the workspace root); 0 while none.
extern plat::HWND PartnerFileWindow;

// A PartnerReceived entry "path=name": the name follows the last "=", so a
// path may hold "=" (names never do: a hand-over splits at the first).
void SplitReceivedEntry(const std::string& Entry, std::string& Path, std::string& Name);
// True when the partner connected now handed Path over (command 2): only
// such files may be deleted as the partner's documents.
bool HandedOverByPartner(const std::string& Path);
// Forgets the hand-overs (at exit and in tests).
void ClearHandedOver();

class TVoExchCommFrm : public TExchCommFrm {
 public:
  explicit TVoExchCommFrm(plat::TComponent* AOwner) : TExchCommFrm(AOwner) {}
  std::string ClassName() const override { return "TVoExchCommFrm"; }

  void DoConnect(int32_t PeerWindow, int32_t PeerPid) override;
  void DoDisconnect(int32_t PeerWindow, int32_t PeerPid) override;
  int32_t DoCommand(uint16_t Id, int32_t Sender, const std::string& Text) override;
  bool DoRequest(uint16_t Id, int32_t Requester, std::string& Text) override;
};

}  // namespace app
