/*
 * Connects the program to a partner process at start and hands the documents back to it at close.
 * StartPartner switches ProgramMode once a partner has answered, PartnerReady and EndPartner send
 * the status, and MainFormCloseQuery saves or drops the open rows before it calls ReportToPartner.
 * The shared state is PartnerReceived, PartnerNew, PartnerModified and PartnerDestroyed: saving
 * and discarding change the last three, and the report turns the lists into commands. The report
 * must therefore come after the rows are saved.
 */
#include "VoPartnerUnit.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "HmvPDFToolsUnit.h"
#include "VoExchCommUnit.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSaveUnit.h"
#include "VoSupportUnit.h"
#include "VoUtilsUnit.h"
#include "XMLModuleSkin.h"
#include "platform/PlatText.h"

namespace app {

// The exchange posts the partner's files to the workspace root with this
// message and tag; the root acts only on the same pair.
static_assert(WM_PARTNER_FILE == WM_VO_PARTNERFILE, "partner file message");
static_assert(kPartnerFileTag == kTagPartnerFile, "partner file tag");

TIdleWait PartnerIdleWait;
std::vector<std::string> PartnerWarnings;

namespace {

namespace fs = std::filesystem;

// Paths of PartnerNew added at close for open documents that were not made
// here: they are reported but never deleted.
std::vector<std::string> gForeignNew;

bool Contains(const std::vector<std::string>& List, const std::string& S) {
  return std::find(List.begin(), List.end(), S) != List.end();
}

// A "name=path" entry of PartnerModified: names hold no "=", paths may.
void SplitModifiedEntry(const std::string& Entry, std::string& Name, std::string& Path) {
  // The split is at the first "=": "plan=/t/a=b.pdf" gives the name "plan" and the path
  // "/t/a=b.pdf". An entry without "=" is all name with an empty path, which ReportToPartner skips
  // when it deletes or keeps files.
  const size_t eq = Entry.find('=');
  Name = eq == std::string::npos ? Entry : Entry.substr(0, eq);
  Path = eq == std::string::npos ? std::string() : Entry.substr(eq + 1);
}

// The first PartnerReceived entry whose name part is Name, or end.
std::vector<std::string>::iterator FindPartnerDocument(const std::string& Name) {
  return std::find_if(PartnerReceived.begin(), PartnerReceived.end(), [&](const std::string& E) {
    std::string path, name;
    SplitReceivedEntry(E, path, name);
    return name == Name;
  });
}

// A comparison of text prefixes after "." and ".." are resolved; links are not followed. The
// closing "/" of the folder matters: "/t/12/" does not match "/t/123/a.pdf", while "/t/12" would.
bool InsideTempFolder(const std::string& Path) {
  const std::string folder = fs::path(TempFolder).lexically_normal().string();
  const std::string p = fs::path(Path).lexically_normal().string();
  return !folder.empty() && p.compare(0, folder.size(), folder) == 0;
}

std::vector<TVoLiner*> OpenRows(TMainFrm& Form) {
  std::vector<TVoLiner*> rows;
  if (!Form.Support) return rows;
  for (TVoLiner* r : Form.Support->Container()->Liners())
    if (!r->Cancelled) rows.push_back(r);
  return rows;
}

// Switches the busy state and the progress panel for the report.
class TReportPanel {
 public:
  // Construction and destruction form a pair, so the busy state and the panel are also put back
  // when an exception leaves ReportToPartner.
  explicit TReportPanel(TMainFrm& F) : form_(F) {
    if (form_.Support) form_.Support->SetBusy(nullptr, true);
    form_.HideCancel();
    form_.PnProc->SetVisible(true);
    form_.PnProc->BringToFront();
    form_.LblInfo->SetCaption(form_.Text(67));
  }
  ~TReportPanel() {
    if (form_.Support) form_.Support->SetBusy(nullptr, false);
    GlobalBusy = false;
    form_.ProcessMessages(nullptr);
    form_.PnProc->SetVisible(false);
    form_.ShowCancel();
  }

 private:
  TMainFrm& form_;
};

}  // namespace

// ---- start and exit ----

int32_t PartnerNumberOf(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return -1;
  const std::string& a = Arguments[0];
  // Eleven characters hold the longest 32-bit value, "-2147483648", and keep strtoll far from
  // overflow. An eleven-digit number such as "99999999999" still gets through here and is turned
  // down by the range check below.
  if (a.empty() || a.size() > 11) return -1;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::isdigit(static_cast<unsigned char>(a[i])) || (i == 0 && (a[i] == '-' || a[i] == '+') && a.size() > 1)))
      return -1;
  const long long v = std::strtoll(a.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

// Blanks are dropped wherever they stand and a to z are raised, so " fr\r\n" becomes "FR". The
// match against LanguageList is exact, so its entries must be in capitals to be found.
std::string PartnerLanguage(const std::string& Answer) {
  std::string code;
  for (char c : Answer)
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n'))
      code += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return code.size() == 2 && Contains(LanguageList, code) ? code : std::string();
}

bool StartPartner(TMainFrm* Form, const std::vector<std::string>& Arguments, int32_t TimeOut) {
  // Created before the arguments are looked at, so the exchange window is there in normal mode
  // too; EndPartner returns at once when there is none.
  CreateExchangeForm<TVoExchCommFrm>();
  PartnerFileWindow = Form && Form->Support ? Form->Support->Handle() : 0;
  const int32_t number = PartnerNumberOf(Arguments);
  // An argument of "-1" reads the same as no number and leaves the program in normal mode.
  if (number == -1) return false;
  bool connected = false;
  try {
    connected = ConnectPartner(number, TimeOut);
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected) return false;
  ProgramMode = pmPartner;
  PartnerStatus = psConnected;
  // The partner's documents are written in a folder of this process that
  // only the user can enter.
  MoveTempFolder(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + "/Quillon/Temp/" + std::to_string(getpid()) + "/");
  std::string text;
  RequestPartnerString(1002, text);
  // TempFolder is read here after the move above, so the tools get the partner's folder; asking
  // for them earlier would pass the old one.
  PartnerTools.AddFromText(text, plat::Utf8ToUtf16(TempFolder));
  RequestPartnerString(1000, text);
  const std::string code = PartnerLanguage(text);
  if (!code.empty()) SetLanguage(code);
  RequestPartnerString(1001, text);
  LoadSkin(text);
  if (Form) Form->ApplySkin();
  return true;
}

void PartnerReady() {
  SendPartnerCommand(1, "0");
  // Set after the command: from here on EndPartner no longer sends "1".
  PartnerStatus = psReady;
}

void EndPartner() {
  if (!ExchangeForm()) return;
  if (PartnerStatus == psConnected) SendPartnerCommand(1, "1");
  DisconnectPartner(10);
  ClearHandedOver();
  PartnerFileWindow = 0;
}

// ---- close ----

void CloseFromTool(TMainFrm& Form) {
  // Assigned in both modes, so a confirmation left from an earlier attempt is cleared in normal
  // mode and the close query asks its question.
  Form.CloseConfirmed = ProgramMode == pmPartner;
  Form.Close();
}

// The query first works out whether anything is pending, then settles on an answer (asked, or
// given by CloseConfirmed), then saves or drops, and reports last. A return before the report
// leaves the partner uninformed and the program open.
void MainFormCloseQuery(TMainFrm& Form, bool& CanClose) {
  Form.CancelFlag = false;
  CanClose = Form.CloseAllowed;
  if (!CanClose) return;
  const bool partner = ProgramMode == pmPartner;
  const std::vector<TVoLiner*> rows = OpenRows(Form);
  if (partner) {
    // A close that was cancelled leaves its entries in PartnerNew; the test for them keeps a
    // second query from listing the same file twice.
    for (TVoLiner* r : rows)
      if (r->PartnerName.empty() && !Contains(PartnerNew, r->FileName)) {
        PartnerNew.push_back(r->FileName);
        gForeignNew.push_back(r->FileName);
      }
    CanClose = PartnerDestroyed.empty() && PartnerNew.empty() && PartnerModified.empty();
  }
  if (CanClose)
    for (TVoLiner* r : rows)
      if (r->Modified) CanClose = false;
  int32_t answer;
  // Nothing pending counts as No: no question is shown, and the partner gets just the release of
  // its documents.
  if (CanClose) answer = IDNO;
  else if (Form.CloseConfirmed) answer = IDYES;
  else
    answer = VoMessageBox(&Form,
                          partner ? GetNLSText(69, "Apply the changes before closing ?")
                                  : GetNLSText(62, "Save the modified documents before closing ?"),
                          "", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer != IDYES && answer != IDNO) {
    CanClose = false;
    return;
  }
  if (answer == IDYES) {
    // Modified documents are written through the row's save action (in
    // partner mode without a question); one without pages is destroyed
    // through its destroy action, without a question, its row kept. A save
    // that failed, was refused or was cancelled keeps the program open, so
    // no change is lost.
    TVoSupport& root = *Form.Support;
    // The two handlers are put back on each way out of this block, including the early returns, so
    // a program that stays open asks its questions again.
    struct TRestore {
      TVoSupport& R;
      decltype(TVoSupport::OnSaveDocumentAs) SaveAs;
      decltype(TVoSupport::OnDestroyDocument) Destroy;
      ~TRestore() {
        R.OnSaveDocumentAs = SaveAs;
        R.OnDestroyDocument = Destroy;
      }
    } restore{root, root.OnSaveDocumentAs, root.OnDestroyDocument};
    if (partner) root.OnSaveDocumentAs = nullptr;
    root.OnDestroyDocument = nullptr;
    for (TVoLiner* r : rows) {
      if (!r->Modified) continue;
      try {
        bool accept = true;
        if (r->Strip()->PageCount() == 0) {
          root.HandleLinerAction(r, 4, accept);
          // Skips the Modified test below, which would otherwise take a destroyed document for a
          // failed save.
          continue;
        }
        root.HandleLinerAction(r, 1, accept);
      } catch (const std::exception& e) {
        Form.AppException(&Form, e);
        CanClose = false;
        Form.CloseConfirmed = false;
        return;
      }
      // The flag is how a failed save shows: SaveDocument clears it only after the file is in
      // place. CloseConfirmed is reset so that the next close asks again.
      if (r->Modified) {
        CanClose = false;
        Form.CloseConfirmed = false;
        return;
      }
    }
    CanClose = true;
    Form.CloseConfirmed = true;
  } else {
    if (partner)
      for (TVoLiner* r : rows)
        if (r->Origin == 2 || r->Origin == 3) DeleteTempFile(r->FileName, true);
    Form.CloseConfirmed = false;
    CanClose = true;
  }
  if (CanClose && partner) ReportToPartner(Form, Form.CloseConfirmed);
}

void ReleasePartnerDocuments(TMainFrm& Form) {
  // Messages are processed inside the loop, so it walks a copy that their handlers cannot change.
  const std::vector<std::string> entries = PartnerReceived;
  const int32_t count = static_cast<int32_t>(entries.size());
  for (int32_t i = 0; i < count; ++i) {
    std::string path, name;
    SplitReceivedEntry(entries[static_cast<size_t>(i)], path, name);
    Form.ShowProgress(nullptr, nullptr, i + 1, count);
    if (HandedOverByPartner(path)) DeleteTempFile(path, true);
    SendPartnerCommand(6, name);
    Form.ProcessMessages(nullptr);
  }
}

void ReportToPartner(TMainFrm& Form, bool Confirmed) {
  TReportPanel panel(Form);
  if (!Confirmed) {
    ReleasePartnerDocuments(Form);
    WaitPartnerIdle(PartnerIdleWait);
    return;
  }
  // Each file saved for the partner, and whether its command went through.
  struct TSaved {
    std::string Path;
    bool Foreign;
    bool Sent;
  };
  std::vector<TSaved> saved;
  // Two new, one modified and one destroyed document make a total of 4, and the steps show 1 to 4.
  const int32_t total = static_cast<int32_t>(PartnerNew.size() + PartnerModified.size() + PartnerDestroyed.size());
  int32_t counter = 1;
  auto step = [&] {
    Form.ShowProgress(nullptr, nullptr, counter, total);
    ++counter;
    Form.ProcessMessages(nullptr);
  };
  for (const std::string& path : std::vector<std::string>(PartnerNew)) {
    const int32_t r = SendPartnerCommand(3, path);
    // Results -1 and -2 mean the command did not go through; such a file is kept at the end even
    // if the partner is idle.
    saved.push_back({path, Contains(gForeignNew, path), r != -1 && r != -2});
    step();
  }
  for (const std::string& entry : std::vector<std::string>(PartnerModified)) {
    std::string name, path;
    SplitModifiedEntry(entry, name, path);
    // A document both modified and destroyed gets command 5 alone, from the next loop. Its saved
    // file is marked as sent so that it is deleted once the partner is idle.
    if (Contains(PartnerDestroyed, name)) {
      saved.push_back({path, false, true});
      continue;
    }
    auto it = FindPartnerDocument(name);
    // Taken off the received list so that ReleasePartnerDocuments does not also send command 6 for
    // it. The destroyed documents below are taken off for the same reason.
    if (it != PartnerReceived.end()) PartnerReceived.erase(it);
    const int32_t r = SendPartnerCommand(4, entry);
    saved.push_back({path, false, r != -1 && r != -2});
    step();
  }
  for (const std::string& name : std::vector<std::string>(PartnerDestroyed)) {
    auto it = FindPartnerDocument(name);
    if (it != PartnerReceived.end()) {
      std::string path, n;
      SplitReceivedEntry(*it, path, n);
      if (HandedOverByPartner(path)) DeleteTempFile(path, true);
      PartnerReceived.erase(it);
    }
    SendPartnerCommand(5, name);
    step();
  }
  Form.LblInfo->SetCaption(Form.Text(68));
  // What is still listed here was neither modified nor destroyed.
  ReleasePartnerDocuments(Form);
  const bool idle = WaitPartnerIdle(PartnerIdleWait);
  // The partner has taken the files once it is idle; until then they are
  // the only copy of the user's work.
  std::string kept;
  for (const TSaved& s : saved) {
    if (s.Path.empty()) continue;
    if (idle && s.Sent) {
      // A foreign file was opened, not made, by this program, so it stays on disk even after the
      // partner took it.
      if (!s.Foreign) DeleteTempFile(s.Path, true);
      continue;
    }
    std::error_code ec;
    // A foreign file outside the temporary folder stays where the user has it and needs neither
    // keeping nor a warning.
    if (s.Foreign && !InsideTempFolder(s.Path)) continue;
    if (!fs::exists(s.Path, ec)) continue;
    KeepTempFile(s.Path);
    kept += "\r\n" + s.Path;
  }
  if (!kept.empty()) {
    const std::string text =
        GetNLSText(78, "The partner program did not confirm that it took these documents; they were kept:") + kept;
    PartnerWarnings.push_back(text);
    VoMessageBox(&Form, text, "", nullptr, MB_ICONWARNING);
  }
}

}  // namespace app
