// The program block: the order in which the process comes up and goes down
// around the message loop.
#pragma once

#include <string>
#include <vector>

#include "VoMainFrmUnit.h"

namespace app {

struct TProgramState {
  TMainFrm* MainForm = nullptr;
  bool UnitsStarted = false;
  std::vector<std::string> Arguments;  // after the program name
  bool ExchangeCreated = false;
  // Seconds each exchange with the partner may take at start.
  int32_t PartnerTimeOut = 20;
};

// Unit start, the main window (hidden) and the stored language.
void ProgramStart(plat::TApplication& App, int argc, char** argv, TProgramState& State);
// The exit steps, each guarded so that it runs whatever failed before it.
void ProgramExit(TProgramState& State);
// The whole program: start, show, message loop, exit. Returns the exit code.
int RunProgram(int argc, char** argv);

}  // namespace app
