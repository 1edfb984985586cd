// pdfprobe info FILE [--password P]: loads a document through the facade and
// prints one JSON object with the load result (0 loaded, 1 wrong password, 2
// not loadable), header version, page count, whether the file is encrypted,
// and per page [MediaBox, CropBox, Rotate] as inherited through the page
// tree. Exit status 0 when loaded, 1 otherwise.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartReader.h"
#include "platform/PlatStreams.h"
#include "engine/core/CorvaneUnicode.h"

namespace {

std::string Number(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The four numbers of a box array (references resolved), or the fallback.
std::vector<double> BoxOf(engine::TPDFObject* value, const std::vector<double>& fallback) {
  std::vector<double> box;
  if (!engine::PDFNumbersOf(value, box) || box.size() != 4) return fallback;
  return box;
}

// What a file that refused the password is: its header version and the page
// count of its page tree, both stored in clear in an encrypted file.
struct LockedFacts {
  bool encrypted = false;
  std::string version;
  int32_t pages = 0;
};

// The file is read where it lies, as much as the reader asks for: a file
// holding a large stream is not read whole.
LockedFacts ReadLockedFacts(plat::TStream& stream) {
  LockedFacts facts;
  engine::TSmartPDFReader reader(stream);
  if (reader.Status != engine::TSmartPDFReader::StatusReady) return facts;
  facts.encrypted = reader.Encrypted;
  facts.version = reader.Version;
  if (engine::TPDFDictionary* root = reader.TrailerDictionary("Root"))
    if (auto* pages = dynamic_cast<engine::TPDFDictionary*>(root->GetValue("Pages", true)))
      facts.pages = std::max(0, pages->GetInteger("Count", 0));
  return facts;
}

int InfoCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password"});
  const std::string& password = parsed.Value("--password");
  const std::string file = parsed.Positional().size() == 1 ? parsed.Positional()[0] : std::string();
  if (file.empty()) {
    std::fprintf(stderr, "usage: pdfprobe info FILE [--password P]\n");
    return 2;
  }
  std::unique_ptr<plat::TFileStream> input;
  try {
    input = std::make_unique<plat::TFileStream>(engine::Utf8ToWide(file), plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    std::fprintf(stderr, "pdfprobe info: cannot read %s\n", file.c_str());
    return 1;
  }
  engine::TCorvane facade;
  const bool loaded = facade.LoadFromFile(engine::Utf8ToWide(file), engine::Utf8ToWide(password)) == 1;
  const int32_t status = loaded ? 0 : facade.LastErrorCode() == engine::kCorvaneErrorPassword ? 1 : 2;
  engine::TPDFDocument* doc = loaded ? facade.DocumentFromHandle(facade.SelectedDocument()) : nullptr;
  // A refused password, or an encryption the engine cannot open, still
  // says what the document is.
  LockedFacts locked = status != 0 ? ReadLockedFacts(*input) : LockedFacts();
  if (status == 2 && !locked.encrypted) locked = LockedFacts();
  std::string out = "{\"status\": " + std::to_string(status) + ", \"version\": \"";
  for (char c : doc ? doc->Version : locked.version)
    if ((c >= '0' && c <= '9') || c == '.') out += c;
  const int32_t pages = doc ? facade.PageCount() : 0;
  out += "\", \"pages\": " + std::to_string(doc ? pages : locked.pages) + ", \"encrypted\": ";
  out += (doc && facade.SecurityInfo(0) > 0) || locked.encrypted ? "true" : "false";
  out += ", \"pageBoxes\": [";
  for (int32_t n = 1; n <= pages; ++n) {
    facade.SelectPage(n);
    engine::TPDFDictionary* page = doc->PageTree->CurrentPage();
    const std::vector<double> media =
        BoxOf(doc->InheritedValue(page, "MediaBox"), {0, 0, 612, 792});
    const std::vector<double> crop = BoxOf(doc->InheritedValue(page, "CropBox"), media);
    out += n > 1 ? ", [" : "[";
    for (double v : media) out += Number(v) + ", ";
    for (double v : crop) out += Number(v) + ", ";
    out += Number(facade.PageRotation()) + "]";
  }
  out += "]}\n";
  probe::WriteStdout(out);
  return status == 0 ? 0 : 1;
}

}  // namespace

PDFPROBE_COMMAND("info", "FILE [--password P]  (load result, version, pages, boxes as JSON)", InfoCommand);
