/*
 * Brings the process up, runs the message loop and takes everything down again. RunProgram calls
 * ProgramStart and ProgramExit around the loop, and TProgramState carries what has been started
 * from one to the other. ProgramExit also runs after a failed start, so it tests that state before
 * it ends the exchange, the window and the units.
 */
#include "VoProgram.h"

#include "VoPartnerUnit.h"
#include "VoResourcesUnit.h"
#include "VoUtilsServices.h"
#include "XMLModuleSkin.h"

#include <cstdio>
#include <cstdlib>

namespace app {

using namespace plat;

void ProgramStart(TApplication& App, int argc, char** argv, TProgramState& State) {
  InitVoUtilsUnit(argc > 0 ? argv[0] : "");
  // Set at once, so that a failure in any later step still leads to DoneVoUtilsUnit.
  State.UnitsStarted = true;
  for (int i = 1; i < argc; ++i) State.Arguments.emplace_back(argv[i]);
  // The per-process temporary folder, private to the user.
  ForceTempFolder();
  InitSkin();
  App.Initialize();
  App.ShowMainForm = false;
  State.MainForm = App.CreateForm<TMainFrm>();
  State.MainForm->Arguments = State.Arguments;
  // The exchange window, and the partner when the first argument names one.
  State.ExchangeCreated = true;
  // Needs the main window, whose handle it passes on. The result is not used because ProgramMode,
  // tested next, tells the same.
  StartPartner(State.MainForm, State.Arguments, State.PartnerTimeOut);
  // Normal mode: the stored language, when its file exists.
  if (ProgramMode == pmNormal) {
    const std::string code = ReadSetting(LanguageCode);
    if (LanguageFileExists(code)) SetLanguage(code);
  }
}

void ProgramExit(TProgramState& State) {
  if (State.ExchangeCreated) {
    try {
      // Comes before the window is deleted, because PartnerFileWindow refers to a handle inside
      // that window until EndPartner clears it.
      EndPartner();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    State.ExchangeCreated = false;
  }
  if (State.MainForm) {
    try {
      delete State.MainForm;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    State.MainForm = nullptr;
  }
  try {
    FreeInterfacePictures();
    FreeResources();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  if (State.UnitsStarted) {
    DoneVoUtilsUnit();
    State.UnitsStarted = false;
  }
}

int RunProgram(int argc, char** argv) {
  TApplication app(argc, argv);
  app.Title = "Velloria";
  // The window class is the menu entry's id (packaging/org.corvane.Velloria.desktop).
  app.SetDesktopEntry("org.corvane.Velloria");
  TProgramState state;
  int code = 0;
  try {
    ProgramStart(app, argc, argv, state);
    app.ShowMainForm = true;
    app.MainForm = state.MainForm;
    app.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    code = 1;
  }
  ProgramExit(state);
  return code;
}

}  // namespace app
