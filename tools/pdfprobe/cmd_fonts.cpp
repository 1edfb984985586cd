// pdfprobe fonts FILE PAGE [--password P]: loads every font of the page's
// /Resources /Font (inherited resources included) through a font collection
// with glyph production on, and prints a JSON list with one entry per key:
// {"resource", "baseFont", "subtype", "embedded", "program", "substitute",
// "glyphs"}. Exit status 0 when the page was found, 1 otherwise.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "platform/PlatFonts.h"

#if __has_include("engine/fonts/CorvaneType1Decoder.h")
#include "engine/fonts/CorvaneType1Decoder.h"
// Set when the decoder's header is in the tree. DrawableGlyphs names the Type 1 type only under
// this flag, so a build without the header still compiles and counts 0 for such a font.
#define PROBE_HAS_TYPE1_DECODER 1
#else
#define PROBE_HAS_TYPE1_DECODER 0
#endif

namespace {

// None and Substitute both fall to the default, so a font that got no record at all also prints
// "substitute".
const char* ProgramName(engine::TFontProgramKind k) {
  switch (k) {
    case engine::TFontProgramKind::Type1: return "type1";
    case engine::TFontProgramKind::CFF: return "cff";
    case engine::TFontProgramKind::TrueType: return "truetype";
    case engine::TFontProgramKind::OpenType: return "opentype";
    case engine::TFontProgramKind::Type3: return "type3";
    default: return "substitute";
  }
}

// Glyphs the producer can draw: outlines of a parsed sfnt, charstrings of a
// Type 1 or CFF program, or the glyphs of the installed font a CJK
// substitute asks the system for.
int64_t DrawableGlyphs(engine::TPDFFontRasterizer* r) {
  if (!r) return 0;
  if (auto* tt = dynamic_cast<engine::TPDFTrueTypeRasterizer2*>(r))
    return tt->Parser.HasGlyphs() ? tt->Parser.GlyphCount() : 0;
  if (auto* simple = dynamic_cast<engine::TPDFSimpleTrueTypeRasterizer*>(r)) {
    // A simple rasterizer is not asked for a glyph count itself: its font description goes to a
    // temporary full rasterizer, which loads the system's font data and parses it. Within this
    // block the name probe is that rasterizer, not the namespace.
    engine::TPDFTrueTypeRasterizer2 probe;
    probe.Font() = simple->Font();
    if (probe.LoadSystemFontData() == engine::TSystemFontStatus::Unavailable) return 0;
    // A system font without TrueType outlines still counts, by the parser's NumGlyphs. The first
    // branch of this function gives 0 in that case.
    return probe.Parser.HasGlyphs() ? probe.Parser.GlyphCount() : probe.Parser.NumGlyphs;
  }
#if PROBE_HAS_TYPE1_DECODER
  if (auto* t1 = dynamic_cast<engine::TPDFType1Decoder*>(r)) return t1->Charstrings.Count();
#endif
  return 0;
}

int FontsCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password"});
  const std::string& password = parsed.Value("--password");
  const auto& positional = parsed.Positional();
  // A missing operand becomes an empty string, so the one test below covers both missing and empty
  // arguments.
  const std::string file = positional.size() > 0 ? positional[0] : std::string();
  const std::string pageText = positional.size() > 1 ? positional[1] : std::string();
  int32_t pageNumber = 0;
  if (file.empty() || pageText.empty() ||
      std::from_chars(pageText.data(), pageText.data() + pageText.size(), pageNumber).ec != std::errc()) {
    std::fprintf(stderr, "usage: pdfprobe fonts FILE PAGE [--password P]\n");
    return 2;
  }
  std::string data;
  if (!probe::ReadFile(file, data)) {
    std::fprintf(stderr, "pdfprobe fonts: cannot read %s\n", file.c_str());
    return 1;
  }
  engine::TPDFDocument doc;
  // The order of the tests matters: a failed load ends the condition before PageTree is touched.
  // Page numbers start at 1, and a load failure gives the same message as a page out of range.
  if (doc.LoadFromBytes(std::move(data), engine::Utf8ToWide(password)) != 0 || pageNumber < 1 ||
      pageNumber > doc.PageTree->PageCount()) {
    std::fprintf(stderr, "pdfprobe fonts: no page %d\n", pageNumber);
    return 1;
  }
  engine::TPDFDictionary* page = doc.PageTree->GetPage(pageNumber);
  if (!page) {
    std::fprintf(stderr, "pdfprobe fonts: no page %d\n", pageNumber);
    return 1;
  }
  engine::TPDFFontCollection fonts;
  // Set ahead of the first selection, so that it is in force for each font this collection loads.
  fonts.ProduceGlyphs = true;
  // A dynamic_cast of null is null, so a page with no resources, or with resources of another
  // type, passes through as a null fontDict and prints an empty list with exit status 0.
  auto* resources = dynamic_cast<engine::TPDFDictionary*>(fonts.Resolve(doc.InheritedValue(page, "Resources")));
  auto* fontDict =
      resources ? dynamic_cast<engine::TPDFDictionary*>(fonts.Resolve(resources->GetValue("Font", false))) : nullptr;
  std::string out = "[";
  const int32_t count = fontDict ? fontDict->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const engine::TPDFDictEntry entry = fontDict->EntryAt(i);
    if (!entry.Key) continue;
    engine::TPDFObject* value = entry.Value;
    // Cleared before each selection: an entry that is neither a reference nor a dictionary selects
    // nothing, and would otherwise be reported with the record of the font before it.
    fonts.Current = nullptr;
    // The reference itself is handed over here, not the dictionary it leads to. The resolved
    // dictionary below serves only to read BaseFont and Subtype.
    if (auto* ref = dynamic_cast<engine::TPDFIndRef*>(value)) fonts.SelectFont(ref);
    else if (auto* dict = dynamic_cast<engine::TPDFDictionary*>(value)) fonts.SelectDirectFont(dict);
    auto* d = dynamic_cast<engine::TPDFDictionary*>(fonts.Resolve(value));
    // Gives finished JSON text, either a quoted string or a bare null, so the output line adds no
    // quotes around it.
    auto nameOf = [&](const char* key) -> std::string {
      auto* n = d ? dynamic_cast<engine::TPDFName*>(fonts.Resolve(d->GetValue(key, false))) : nullptr;
      return n ? probe::JsonString(n->Value(), true) : "null";
    };
    const engine::TPDFFontCollectionData* rec = fonts.Current;
    const engine::TFontProgramKind kind = rec ? rec->ProgramKind : engine::TFontProgramKind::None;
    // Type 3 counts as embedded too, since only None and Substitute are excluded.
    const bool embedded = kind != engine::TFontProgramKind::None && kind != engine::TFontProgramKind::Substitute;
    // Stays null for an embedded font, for one without a record, and when a wanted system font has
    // no installed match. The second branch needs SubstituteFont to be unset, so a failed match
    // never falls through to the record's own FontName.
    std::string substitute = "null";
    if (rec && !embedded) {
      engine::TPDFTrueTypeRasterizer2* builtIn = dynamic_cast<engine::TPDFTrueTypeRasterizer2*>(rec->Rasterizer.get());
      plat::TInstalledFont installed;
      if (rec->SubstituteFont && plat::MatchInstalledFont(*rec->SubstituteFont, installed))
        substitute = probe::JsonString(installed.Family, true);
      else if (builtIn && !rec->SubstituteFont)
        substitute = probe::JsonString(rec->FontName, true);
    }
    if (i > 0) out += ",";
    out += "\n  {\"resource\": " + probe::JsonString(entry.Key->Value(), true) +
           ", \"baseFont\": " + nameOf("BaseFont") + ", \"subtype\": " + nameOf("Subtype") +
           ", \"embedded\": " + (embedded ? "true" : "false") +
           ", \"program\": \"" + ProgramName(kind) + "\", \"substitute\": " + substitute +
           ", \"glyphs\": " + std::to_string(rec ? DrawableGlyphs(rec->Rasterizer.get()) : 0) + "}";
  }
  out += count > 0 ? "\n]\n" : "]\n";
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("fonts", "FILE PAGE [--password P]  (the page's fonts as loaded for rendering, JSON)", FontsCommand);

// pdfprobe fonts-bench FILE [--password P]: the time to load every font of
// every page (the page's /Resources /Font), once with a fresh collection per
// page as page rendering does, once with one collection for the document.
// Prints {"pages", "fonts", "perPageMs", "sharedMs"}; the document's own
// loading is not counted.
#include <chrono>

namespace {

// Walks a page's fonts as FontsCommand does, but only loads them. The caller owns the collection,
// and its lifetime decides whether pages share loaded fonts.
int64_t LoadPageFonts(engine::TPDFDocument& doc, int32_t n, engine::TPDFFontCollection& fonts) {
  engine::TPDFDictionary* page = doc.PageTree->GetPage(n);
  if (!page) return 0;
  auto* resources = dynamic_cast<engine::TPDFDictionary*>(fonts.Resolve(doc.InheritedValue(page, "Resources")));
  auto* fontDict =
      resources ? dynamic_cast<engine::TPDFDictionary*>(fonts.Resolve(resources->GetValue("Font", false))) : nullptr;
  int64_t count = 0;
  for (int32_t i = 0; fontDict && i < fontDict->Count(); ++i) {
    engine::TPDFObject* value = fontDict->EntryAt(i).Value;
    if (auto* ref = dynamic_cast<engine::TPDFIndRef*>(value)) fonts.SelectFont(ref);
    else if (auto* dict = dynamic_cast<engine::TPDFDictionary*>(value)) fonts.SelectDirectFont(dict);
    // Counts dictionary entries, not distinct fonts: a font listed on three pages adds 3 to the
    // total.
    ++count;
  }
  return count;
}

int FontsBenchCommand(const std::vector<std::string>& args) {
  const probe::Args parsed(args, {"--password"});
  const std::string& password = parsed.Value("--password");
  const std::string file = parsed.Positional().empty() ? std::string() : parsed.Positional().back();
  std::string data;
  if (file.empty() || !probe::ReadFile(file, data)) {
    std::fprintf(stderr, "usage: pdfprobe fonts-bench FILE [--password P]\n");
    return 2;
  }
  engine::TPDFDocument doc;
  // Loading is finished before the first clock reading, which keeps it out of both times.
  if (doc.LoadFromBytes(std::move(data), engine::Utf8ToWide(password)) != 0) return 1;
  const int32_t pages = doc.PageTree->PageCount();
  using Clock = std::chrono::steady_clock;
  int64_t fontsSeen = 0;
  const auto t0 = Clock::now();
  for (int32_t n = 1; n <= pages; ++n) {
    // Built and destroyed inside the loop, so each page starts with nothing loaded and the cost of
    // the teardown falls into the per-page time.
    engine::TPDFFontCollection fonts;
    fonts.ProduceGlyphs = true;
    fontsSeen += LoadPageFonts(doc, n, fonts);
  }
  const auto t1 = Clock::now();
  {
    // The enclosing block ends this collection before t2 is read, so its teardown is timed as in
    // the first pass. The returned counts are dropped here, as the first pass has already summed
    // them.
    engine::TPDFFontCollection fonts;
    fonts.ProduceGlyphs = true;
    for (int32_t n = 1; n <= pages; ++n) LoadPageFonts(doc, n, fonts);
  }
  const auto t2 = Clock::now();
  // Converts to fractional milliseconds, so 1500 microseconds become 1.5.
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  char out[160];
  std::snprintf(out, sizeof out, "{\"pages\": %d, \"fonts\": %lld, \"perPageMs\": %.1f, \"sharedMs\": %.1f}\n", pages,
                static_cast<long long>(fontsSeen), ms(t1 - t0), ms(t2 - t1));
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("fonts-bench", "FILE [--password P]  (time to load every page's fonts, JSON)", FontsBenchCommand);
