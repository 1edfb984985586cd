// Partner mode of the program: the negotiation with a partner program at
// start, the ready and end statuses, and the main window's close query with
// the report of the documents to the partner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TVKEC.h"

namespace app {

class TMainFrm;

// The first argument read as the partner's number; -1 when it is none.
int32_t PartnerNumberOf(const std::vector<std::string>& Arguments);
// The language code to take from the partner's answer: a listed language
// (any case), else "" (the answer is never used as a path).
std::string PartnerLanguage(const std::string& Answer);

// Right after the main window exists: creates the exchange window and, when
// the first argument names a partner that answers, enters partner mode,
// moves the temporary folder to the partner's private one, and takes the
// partner's object descriptions, language and skin. True in partner mode.
bool StartPartner(TMainFrm* Form, const std::vector<std::string>& Arguments, int32_t TimeOut = 20);
// The start timer in partner mode: the ready status "0".
void PartnerReady();
// At exit: "1" when the partner never heard "0", then the disconnect, which
// also frees the exchange window.
void EndPartner();

// The Close tool (Validate in partner mode): in partner mode the close is
// confirmed beforehand, so the changes are saved and reported without a
// question. Closes the main window.
void CloseFromTool(TMainFrm& Form);
// The main window's close query, in both modes.
void MainFormCloseQuery(TMainFrm& Form, bool& CanClose);

// The report at close in partner mode, with the progress panel: after a
// confirmed close commands 3, 4 and 5 for the new, modified and destroyed
// documents; then the release of the received ones and the wait for the
// partner's idle answer. A saved file is deleted only once the partner
// said it is idle and its own command went through; otherwise it is kept
// (also through the exit clean-up) and the user is told where it is.
void ReportToPartner(TMainFrm& Form, bool Confirmed);
// Command 6 for every received document; its file is deleted when the
// connected partner handed it over.
void ReleasePartnerDocuments(TMainFrm& Form);

// How the close waits for the partner's idle answer (tests shorten it).
extern TIdleWait PartnerIdleWait;
// The texts of the warnings shown at close, in order.
extern std::vector<std::string> PartnerWarnings;

}  // namespace app
