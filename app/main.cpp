// The editor's entry point.
#include "VoProgram.h"

int main(int argc, char** argv) { return app::RunProgram(argc, argv); }
