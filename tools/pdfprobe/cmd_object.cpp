// pdfprobe object: parses one object from standard input and prints the
// consumed character count, an LF, and the object's written text.
#include <cstdio>
#include <string>

#include "Probe.h"
#include "engine/core/CorvaneObjects.h"

namespace {

int ObjectCommand(const std::vector<std::string>&) {
  std::string text = probe::ReadStdin();
  engine::TPDFStructure structure;
  size_t consumed = 0;
  engine::TPDFObject* obj = structure.ParseTextEx(text, consumed);
  std::string written;
  try {
    written = obj->WriteToString();
  } catch (const engine::EPDFWriteError& e) {
    // Parsed objects are always writable; report rather than print half.
    probe::WriteStdout(std::to_string(consumed) + "\n");
    fprintf(stderr, "write error: %s\n", e.what());
    return 1;
  }
  probe::WriteStdout(std::to_string(consumed) + "\n" + written);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("object", "object < TEXT: parse one object, print count LF written text",
                 ObjectCommand);
