// pdfprobe tk-fields IN.pdf: every field widget and annotation of every page
// as the toolkit reads them:
// {"fields": [{"page": n, "name": "...", "kind": "...", "subtype": "...",
// "rect": [x1, y1, x2, y2], "value": "..."}]}; kind is text, check, radio,
// button, choice or signature for fields, stamp or annotation for others.
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "Probe.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace {

using namespace toolkit;

// Parent chains are followed no further than this.
constexpr int kMaxFieldDepth = 64;

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the below-0x20
    // test; the cast keeps it out of the escape branch.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else out += c;
  }
  return out + "\"";
}

// Six significant digits, trailing zeros dropped: 612.12345 gives 612.123, and 1234567 gives
// 1.23457e+06, which JSON still reads as a number.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Flattens a scalar or an array to plain text. Array items go through this same function and are
// joined with bare commas, so a choice field with two selected values reads "a,b". Null and object
// kinds not tested here give an empty string.
std::string TextOf(TznPDBaseObject* v) {
  if (!v) return {};
  if (v->IsString()) return plat::Utf16ToUtf8(static_cast<TznPDString*>(v)->GetWideText());
  if (v->IsName()) return static_cast<TznPDName*>(v)->GetValue();
  if (v->IsBoolean()) return static_cast<TznPDBoolean*>(v)->GetValue() ? "true" : "false";
  double n = 0;
  if (NumberValue(v, n)) return Number(n);
  if (v->IsArray()) {
    auto* a = static_cast<TznPDArray*>(v);
    std::string out;
    for (int32_t i = 0; i < a->GetCount(); ++i) out += (i ? "," : "") + TextOf(a->GetItem(i));
    return out;
  }
  return {};
}

// The field's chain from the widget up: inherited FT, Ff and V, and the
// fully qualified name.
struct FieldFacts {
  std::string Name, FT, Value;
  int32_t Flags = 0;
  // Tells a V that was found but is empty from no V so far; an empty Value alone could not stop
  // the search.
  bool HaveValue = false;
};

// Walks from the widget up through Parent. The entry nearest the widget wins for FT and V, while
// every T on the way adds a part to the name.
FieldFacts Facts(TznPDDictionary* Widget) {
  FieldFacts f;
  std::unordered_set<TznPDDictionary*> seen;
  std::vector<std::string> parts;
  TznPDDictionary* d = Widget;
  // The walk ends at the top of the chain, at the depth limit, or when insert finds a dictionary
  // already visited, which stops a Parent loop.
  for (int depth = 0; d && depth < kMaxFieldDepth && seen.insert(d).second; ++depth) {
    if (auto* t = d->GetValue("T"); t && t->IsString())
      parts.push_back(plat::Utf16ToUtf8(static_cast<TznPDString*>(t)->GetWideText()));
    if (f.FT.empty())
      if (auto* ft = d->GetValue("FT"); ft && ft->IsName()) f.FT = static_cast<TznPDName*>(ft)->GetValue();
    if (!f.Flags)
      if (auto* ff = d->GetValue("Ff"); ff && ff->IsInteger()) f.Flags = static_cast<TznPDInteger*>(ff)->GetValue();
    if (!f.HaveValue)
      if (auto* v = d->GetValue("V")) {
        f.HaveValue = true;
        // A dictionary, as a signature's V is, has no text form. It still counts as found, so no
        // ancestor's V replaces it.
        f.Value = v->IsDictionary() ? std::string() : TextOf(v);
      }
    auto* p = d->GetValue("Parent");
    d = p && p->IsDictionary() ? static_cast<TznPDDictionary*>(p) : nullptr;
  }
  // Parts were gathered leaf first, so they are joined in reverse: {"city", "address"} becomes
  // "address.city".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) f.Name += (f.Name.empty() ? "" : ".") + *it;
  return f;
}

std::string Kind(const FieldFacts& f) {
  if (f.FT == "Tx") return "text";
  if (f.FT == "Ch") return "choice";
  if (f.FT == "Sig") return "signature";
  // Ff bit 17 marks a push button and bit 16 a radio button, counted from 1 as PDF does. Flags of
  // 32768 give radio, 65536 button, 0 check; with both bits set, button wins.
  if (f.FT == "Btn") return (f.Flags & (1 << 16)) ? "button" : (f.Flags & (1 << 15)) ? "radio" : "check";
  return "annotation";
}

int TkFieldsCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: pdfprobe tk-fields IN.pdf\n");
    return 2;
  }
  try {
    TznPDFDocument doc;
    if (!doc.LoadFromFile(args[0])) return 1;
    // The output is built whole and printed after the last page, so an exception halfway leaves
    // standard output empty.
    std::string out = "{\"fields\": [";
    bool first = true;
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
      auto* annots = doc.GetRoot()->GetPage(n)->GetDictionary()->GetValue("Annots");
      if (!annots || !annots->IsArray()) continue;
      auto* list = static_cast<TznPDArray*>(annots);
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        auto* a = list->GetItem(i);
        if (!a || !a->IsDictionary()) continue;
        auto* d = static_cast<TznPDDictionary*>(a);
        auto* st = d->GetValue("Subtype");
        const std::string subtype = st && st->IsName() ? static_cast<TznPDName*>(st)->GetValue() : "";
        std::string name, kind, value;
        if (subtype == "Widget") {
          // Widgets need the Parent walk because name, type and value may sit on an ancestor;
          // other annotations are read from their own dictionary alone.
          const FieldFacts f = Facts(d);
          name = f.Name;
          kind = Kind(f);
          value = f.Value;
        } else {
          kind = subtype == "Stamp" ? "stamp" : "annotation";
          if (auto* nm = d->GetValue("NM"); nm && nm->IsString()) name = TextOf(nm);
          if (auto* c = d->GetValue("Contents"); c && c->IsString()) value = TextOf(c);
        }
        std::string rect = "[";
        // Coordinates keep the order stored in the file, with no sorting of corners. A missing
        // Rect prints as [].
        if (auto* r = d->GetValue("Rect"); r && r->IsArray()) {
          auto* ra = static_cast<TznPDArray*>(r);
          for (int32_t k = 0; k < ra->GetCount() && k < 4; ++k) {
            double v = 0;
            NumberValue(ra->GetItem(k), v);
            rect += (k ? ", " : "") + Number(v);
          }
        }
        rect += "]";
        out += std::string(first ? "" : ", ") + "{\"page\": " + std::to_string(n) + ", \"name\": " + Json(name) +
               ", \"kind\": " + Json(kind) + ", \"subtype\": " + Json(subtype) + ", \"rect\": " + rect +
               ", \"value\": " + Json(value) + "}";
        // Cleared only once an entry is written, so skipped items never leave a stray comma.
        first = false;
      }
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe tk-fields: %s\n", e.what());
    return 1;
  }
}

}  // namespace

PDFPROBE_COMMAND("tk-fields", "IN.pdf  (fields and annotations of every page, through the toolkit)", TkFieldsCommand);
