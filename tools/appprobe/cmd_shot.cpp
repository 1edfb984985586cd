// appprobe shot OUT.png [--size WxH] [--open FILE...] [--edit ROW PAGE [--type-size N]] [--lang CODE] [--skin FILE] [--busy] [--dialog message|settings|export|save|pictures [--tab N]] [--partner PID]
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "AppProbe.h"
#include "AppProbeEditor.h"
#include "ModuleSkin.h"
#include "VoImagesUnit.h"
#include "app/editor/PDFViewFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSaveDialogs.h"
#include "VoSupportUnit.h"
#include "znSettingsDlg.h"
#include "toolkit/document/znCstPDFDoc.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

namespace appprobe {
namespace {

// The settings dialog as the document component shows it, for a sample
// document of twelve pages made by the component itself.
void RunSettingsDialog(TAppSession& Session, int Tab) {
  toolkit::TznPDFDocument doc;
  doc.MeasurementUnit = toolkit::muPoints;
  for (int32_t n = 1; n <= 12; ++n) doc.InsertBlankPage(n, 595, 842);
  if (toolkit::TznPDFInfo* info = doc.GetDocInfo()) {
    info->SetTitle(u"Annual report");
    info->SetSubject(u"Figures of the year");
    info->SetAuthor(u"Accounts");
    info->SetCreator(u"Velloria");
  }
  if (toolkit::TznPDFViewerPreferences* v = doc.GetViewerPreferences()) {
    v->SetFitWindow(true);
    v->SetCenterWindow(true);
    v->SetDisplayDocTitle(true);
  }
  // A dialog owned by the main window, handed to the component, which
  // binds it to itself and shows it.
  toolkit::TznPDFSettingsDlg dlg(&Session.MainForm());
  auto show = dlg.OnShow;
  dlg.OnShow = [&](plat::TObject* S) {
    show(S);
    if (Tab >= 0 && Tab < dlg.Pages->PageCount()) dlg.Pages->SetActivePage(dlg.Pages->Pages(Tab));
  };
  doc.SettingsDialog = &dlg;
  doc.ShowSettingsDialog();
}

// The program's own file dialog (export, save or pictures) as the user sees
// it, for a document named "/tmp/report.pdf": grabbed once shown, then
// cancelled.
int ShotFileDialog(TAppSession& Session, const std::string& Dialog, const std::string& Out) {
  std::string png;
  plat::TTimer timer(nullptr);
  timer.SetInterval(500);
  timer.OnTimer = [&](plat::TObject*) {
    timer.SetEnabled(false);
    Session.App().WaitIdle(500);
    if (!plat::GrabAndCloseModalDialog(png)) timer.SetEnabled(true);
  };
  timer.SetEnabled(true);
  std::string name = "/tmp/report.pdf";
  uint8_t format = 0;
  if (Dialog == "export") {
    app::AskExportFileName(&Session.MainForm(), nullptr, format, name);
  } else if (Dialog == "save") {
    app::AskSaveFileName(&Session.MainForm(), nullptr, name);
  } else {
    std::unique_ptr<plat::TOpenDialog> dialog(app::MakePicturesDialog(nullptr));
    dialog->Execute();
  }
  std::ofstream file(Out, std::ios::binary);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (png.empty() || !file.good()) {
    std::cerr << "shot: cannot write " << Out << "\n";
    return 1;
  }
  std::cout << "{\"dialog\": " << JsonString(Dialog) << "}\n";
  return 0;
}

// Opens the dialog over the main window, grabs it once it is shown and
// closes it again.
int ShotDialog(TAppSession& Session, const std::string& Dialog, int Tab, const std::string& Out) {
  bool grabbed = false;
  std::string windows;
  plat::TTimer timer(nullptr);
  timer.SetInterval(300);
  timer.OnTimer = [&](plat::TObject*) {
    timer.SetEnabled(false);
    Session.App().WaitIdle(1000);
    grabbed = GrabLastWindow(Out);
    windows = WindowsJson();
    if (plat::TForm* f = plat::Application()->ActiveForm()) f->ModalResult = plat::mrCancel;
  };
  timer.SetEnabled(true);
  if (Dialog == "message") {
    app::VoMessageBox(&Session.MainForm(), "Save the modified documents before closing ?", "",
                      nullptr, app::MB_YESNOCANCEL | app::MB_ICONQUESTION);
  } else {
    RunSettingsDialog(Session, Tab);
  }
  if (!grabbed) {
    std::cerr << "shot: cannot write " << Out << "\n";
    return 1;
  }
  std::cout << "{\"windows\": " << windows << "}\n";
  return 0;
}

// The editor on page PAGE of row ROW with the Text panel shown and Size
// typed into its font-size box, key by key, then a text placed in that size;
// grabbed as Out and closed without applying.
bool ShotEditorTypedSize(TAppSession& Session, int Row, int Page, const std::string& Size, const std::string& Out) {
  std::vector<app::TVoLiner*> rows;
  for (app::TVoLiner* r : Session.MainForm().Support->Container()->Liners())
    if (!r->Cancelled) rows.push_back(r);
  if (Row < 1 || Row > static_cast<int>(rows.size())) return false;
  auto pages = rows[Row - 1]->Strip()->Thumbnails();
  if (Page < 1 || Page > static_cast<int>(pages.size())) return false;
  bool grabbed = false;
  std::string typed;
  plat::TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.OnTimer = [&](plat::TObject*) {
    auto* frm = dynamic_cast<app::TViewFrm*>(plat::Application()->ActiveForm());
    if (!frm || !frm->Modal()) return;
    timer.SetEnabled(false);
    frm->AdvNavBar->SetActivePanelIndex(app::pnText);
    plat::TEdit* field = frm->TextFont.Size->EditField();
    if (field) {
      field->SelectAll();
      plat::SendKeyStroke(*field, plat::VK_BACK);
      for (char c : Size) plat::SendKeyStroke(*field, static_cast<uint16_t>(c));
    }
    typed = frm->TextFont.Size->Text();
    plat::SendKeyStroke(*frm->AdvPnTextMMContent, 'A', plat::ssCtrl);
    plat::SendKeyText(*frm->AdvPnTextMMContent, "Typed size " + typed);
    try {
      frm->ActionClick(frm->PlaceButtons[app::pnText]);
    } catch (const std::exception& e) {
      std::cerr << "shot: " << e.what() << "\n";
    }
    Session.App().WaitIdle(500);
    grabbed = GrabLastWindow(Out);
    frm->AskSaveChanges = [](const std::string&) { return static_cast<int32_t>(app::IDNO); };
    uint16_t key = plat::VK_ESCAPE;
    frm->HitKey(frm, key, 0);
  };
  timer.SetEnabled(true);
  bool dflt = false;
  Session.App().Guard([&] { Session.MainForm().Support->HandleMouseAction(4, 0, pages[Page - 1], dflt); });
  timer.SetEnabled(false);
  Session.App().WaitIdle(500);
  if (grabbed) std::cout << "{\"typedSize\": " << JsonString(typed) << "}\n";
  return grabbed;
}

int Shot(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::cerr << "shot: output file missing\n";
    return 2;
  }
  const std::string out = Args[0];
  int width = 0, height = 0;
  std::string lang, dialog, skin, typeSize;
  int tab = 0, editRow = 0, editPage = 0;
  // --busy: the picture is taken while the files open, at their second page.
  bool busy = false;
  std::vector<std::string> files;
  // --partner PID: started by a partner, as "run" is.
  std::vector<std::string> programArgs;
  for (size_t i = 1; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a == "--size" && i + 1 < Args.size()) {
      if (std::sscanf(Args[++i].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::cerr << "shot: --size wants WxH\n";
        return 2;
      }
    } else if (a == "--lang" && i + 1 < Args.size()) {
      lang = Args[++i];
    } else if (a == "--skin" && i + 1 < Args.size()) {
      // A skin file loaded over the start's, as a partner hands one over.
      skin = Args[++i];
    } else if (a == "--type-size" && i + 1 < Args.size()) {
      typeSize = Args[++i];
    } else if (a == "--open") {
      while (i + 1 < Args.size() && Args[i + 1].rfind("--", 0) != 0) files.push_back(Args[++i]);
    } else if (a == "--dialog" && i + 1 < Args.size()) {
      dialog = Args[++i];
      if (dialog != "message" && dialog != "settings" && dialog != "export" && dialog != "save" &&
          dialog != "pictures") {
        std::cerr << "shot: --dialog wants message, settings, export, save or pictures\n";
        return 2;
      }
    } else if (a == "--busy") {
      busy = true;
    } else if (a == "--partner" && i + 1 < Args.size()) {
      programArgs.push_back(Args[++i]);
    } else if (a == "--tab" && i + 1 < Args.size()) {
      tab = std::atoi(Args[++i].c_str());
    } else if (a == "--edit" && i + 2 < Args.size()) {
      editRow = std::atoi(Args[i + 1].c_str());
      editPage = std::atoi(Args[i + 2].c_str());
      i += 2;
    } else {
      std::cerr << "shot: unknown option " << a << "\n";
      return 2;
    }
  }
  TAppSession session(programArgs);
  if (!lang.empty() && !app::SetLanguage(lang)) {
    std::cerr << "shot: no language file for " << lang << "\n";
    return 1;
  }
  // A box the program shows while it starts (unreadable favourites, an
  // engine that cannot start) is the picture: grabbed once the queue is
  // idle and answered with Enter, as a user takes it, so the start goes on
  // and the shot ends.
  bool startBoxGrabbed = false;
  std::string startBoxWindows;
  plat::TTimer startBoxes(nullptr);
  startBoxes.SetInterval(100);
  startBoxes.OnTimer = [&](plat::TObject*) {
    plat::TForm* box = plat::Application()->ActiveForm();
    if (!box || box == &session.MainForm() || !box->Modal()) return;
    startBoxes.SetEnabled(false);
    session.App().WaitIdle(300);
    if (!startBoxGrabbed) {
      startBoxGrabbed = GrabLastWindow(out);
      startBoxWindows = WindowsJson();
    }
    plat::SendKeyStroke(*box, plat::VK_RETURN);
    startBoxes.SetEnabled(true);
  };
  startBoxes.SetEnabled(true);
  session.Start();
  startBoxes.SetEnabled(false);
  if (startBoxGrabbed) {
    std::cout << "{\"windows\": " << startBoxWindows << "}\n";
    return 0;
  }
  if (!skin.empty()) {
    app::LoadSkin(std::filesystem::absolute(skin).string());
    session.MainForm().ApplySkin();
    session.App().WaitIdle(300);
  }
  if (!files.empty()) {
    // The files open as a list, as when they are dropped on the workspace.
    std::string list;
    for (const std::string& f : files) list += std::filesystem::absolute(f).string() + "\r\n";
    bool grabbed = false;
    if (busy) {
      auto& f = session.MainForm();
      f.Support->SetOnProgress([&](plat::TObject* S, bool* C, int32_t T, int32_t N) {
        f.ShowProgress(S, C, N, T);
        if (grabbed || N < 2) return;
        grabbed = true;
        session.App().WaitIdle(300);
        GrabLastWindow(out);
      });
    }
    // A file that cannot be opened shows an error box, modal: once the queue
    // is idle the box shown last is grabbed and closed, so the shot ends.
    bool boxGrabbed = false;
    std::string boxWindows;
    plat::TTimer boxes(nullptr);
    boxes.SetInterval(100);
    boxes.OnTimer = [&](plat::TObject*) {
      plat::TForm* box = plat::Application()->ActiveForm();
      if (!box || box == &session.MainForm() || !box->Modal()) return;
      boxes.SetEnabled(false);
      session.App().WaitIdle(300);
      boxGrabbed = GrabLastWindow(out);
      boxWindows = WindowsJson();
      box->ModalResult = plat::mrCancel;
      boxes.SetEnabled(true);
    };
    if (!busy) boxes.SetEnabled(true);
    session.App().Guard([&] { session.MainForm().Support->OpenFiles(list); });
    boxes.SetEnabled(false);
    if (boxGrabbed) {
      std::cout << "{\"windows\": " << boxWindows << "}\n";
      return 0;
    }
    if (busy) {
      std::cout << "{\"busyShot\": " << (grabbed ? "true" : "false") << "}\n";
      return grabbed ? 0 : 1;
    }
    session.App().WaitIdle(2000);
  }
  if (width > 0) {
    auto& f = session.MainForm();
    f.SetBounds(f.Left(), f.Top(), width, height);
    session.App().WaitIdle(2000);
  }
  if (dialog == "export" || dialog == "save" || dialog == "pictures") return ShotFileDialog(session, dialog, out);
  if (!dialog.empty()) return ShotDialog(session, dialog, tab, out);
  if (editRow > 0 && !typeSize.empty())
    return ShotEditorTypedSize(session, editRow, editPage, typeSize, out) ? 0 : 1;
  if (editRow > 0) return ShotEditor(session, editRow, editPage, out) ? 0 : 1;
  if (!GrabLastWindow(out)) {
    std::cerr << "shot: cannot write " << out << "\n";
    return 1;
  }
  std::cout << "{\"windows\": " << WindowsJson() << "}\n";
  return 0;
}

const Registrar kShot("shot", "OUT.png [--size WxH] [--open FILE...] [--edit ROW PAGE [--type-size N]] [--lang CODE] [--skin FILE] [--busy] [--dialog message|settings|export|save|pictures [--tab N]] [--partner PID]", Shot);

}  // namespace
}  // namespace appprobe
