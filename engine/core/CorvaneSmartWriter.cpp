#include "CorvaneSmartWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <unordered_set>

#include <unistd.h>

#include "PDFLimits.h"
#include "engine/core/CorvaneFormResources.h"
#include "engine/core/CorvaneOptionalContent.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageLabels.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "platform/PlatStreams.h"

namespace engine {

namespace {


TPDFDictionary* AsDict(TPDFObject* obj) { return dynamic_cast<TPDFDictionary*>(obj); }
TPDFArray* AsArray(TPDFObject* obj) { return dynamic_cast<TPDFArray*>(obj); }
TPDFIndRef* AsRef(TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj); }

TPDFObject* CopyInto(TPDFStructure& owner, TPDFObject* value) { return SmartCopyValue(owner, value); }

// Version texts compare by their numeric parts: "1.10" is above "1.9".
bool VersionAbove(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<long> out;
    long cur = 0;
    bool any = false;
    for (char c : v) {
      if (c >= '0' && c <= '9') {
        cur = std::min(cur * 10 + (c - '0'), 1000000L);
        any = true;
      } else if (c == '.') {
        out.push_back(cur);
        cur = 0;
        any = false;
      }
    }
    if (any || !out.empty()) out.push_back(cur);
    return out;
  };
  return parts(a) > parts(b);
}

bool ValidVersionText(const std::string& v) {
  if (v.empty() || v.size() > 8 || v[0] < '0' || v[0] > '9') return false;
  return v.find_first_not_of("0123456789.") == std::string::npos;
}

// The object text with the number of every indirect reference "n g R"
// replaced by map(n) (a reference map gives 0 becomes null), found by
// scanning the tokens up to the stream keyword, after which the text is
// copied as it stands. A number may carry a "-" (merge steps write other
// files' numbers that way). With zeroGeneration the generation becomes 0
// too, for a writer that numbers every object of its output anew. False
// when the text does not scan cleanly.
template <class TMap>
bool MapReferencesInText(std::string_view in, const TMap& map, std::string& out, bool zeroGeneration = false) {
  struct TNumber {
    size_t Start, End;
    int64_t Value;
  };
  struct TEdit {
    size_t Start, End;
    int64_t Value;  // 0: the whole reference becomes null
    bool ZeroGeneration;
  };
  std::vector<TEdit> edits;
  TNumber ints[2];
  int held = 0;  // integer tokens just before the current one
  size_t pos = 0;
  for (;;) {
    const TPDFTextToken t = NextPDFToken(in, pos);
    if (t.Kind == TPDFTextToken::kEnd) break;
    if (t.Kind == TPDFTextToken::kBroken) return false;
    if (t.Kind != TPDFTextToken::kRegular) {
      held = 0;
      continue;
    }
    const std::string_view token = in.substr(t.Start, t.End - t.Start);
    const std::string_view digits = token[0] == '-' ? token.substr(1) : token;
    if (token == "R") {
      if (held < 2) return false;
      if (ints[0].End - ints[0].Start > 10) return false;
      const int64_t value = map(ints[0].Value);
      if (value < 0 || value > kMaxSmartObjectNumber) return false;
      if (value == 0)
        edits.push_back({ints[0].Start, t.End, 0, false});
      else if (zeroGeneration)
        edits.push_back({ints[0].Start, ints[1].End, value, true});
      else
        edits.push_back({ints[0].Start, ints[0].End, value, false});
      held = 0;
    } else if (token == "stream") {
      break;  // stream data follows, copied as it stands
    } else if (!digits.empty() && digits.size() <= 10 &&
               digits.find_first_not_of("0123456789") == std::string_view::npos) {
      int64_t value = 0;
      for (char d : digits) value = value * 10 + (d - '0');
      if (token[0] == '-') value = -value;
      if (held == 2) ints[0] = ints[1];
      ints[held == 2 ? 1 : held] = {t.Start, t.End, value};
      if (held < 2) ++held;
    } else {
      held = 0;
    }
  }
  out.clear();
  out.reserve(in.size() + edits.size() * 2);
  size_t at = 0;
  for (const TEdit& e : edits) {
    out.append(in.substr(at, e.Start - at));
    out.append(e.Value == 0 ? std::string("null") : std::to_string(e.Value));
    if (e.ZeroGeneration) out.append(" 0");
    at = e.End;
  }
  out.append(in.substr(at));
  return true;
}

// The Type entry of the outermost dictionary of an object's text (a
// stream's dictionary included), or empty.
std::string TypeInText(std::string_view in) {
  size_t pos = 0;
  int depth = 0;
  bool expectKey = true;  // at depth 1: the next name is a key
  bool typeKey = false;   // the last key was /Type
  for (;;) {
    const TPDFTextToken t = NextPDFToken(in, pos);
    if (t.Kind == TPDFTextToken::kEnd || t.Kind == TPDFTextToken::kBroken) return {};
    const std::string_view token = in.substr(t.Start, t.End - t.Start);
    if (depth == 0 && token != "<<") return {};  // no dictionary
    if (t.Kind == TPDFTextToken::kDelimiter) {
      if (token == "<<" || token == "[") {
        ++depth;
      } else if (token == ">>" || token == "]") {
        if (--depth <= 0) return {};
        if (depth == 1) expectKey = true;  // a container value ended
      }
      if (depth <= 0) return {};
      continue;
    }
    if (depth != 1) {
      if (t.Kind == TPDFTextToken::kRegular && token == "stream") return {};
      continue;
    }
    if (expectKey) {
      // The rest of a reference value ("0 R") precedes the next key.
      if (t.Kind != TPDFTextToken::kName) continue;
      typeKey = token == "/Type";
      expectKey = false;
    } else {
      if (typeKey && t.Kind == TPDFTextToken::kName) return PDFNameValue(token);
      expectKey = true;
    }
  }
}

// The numbers of the references in an object's text, in order; false when
// the text does not scan cleanly.
bool ReferencesInText(std::string_view in, std::vector<int32_t>& refs) {
  refs.clear();
  std::string unused;
  return MapReferencesInText(
      in,
      [&refs](int64_t n) {
        refs.push_back(static_cast<int32_t>(std::clamp<int64_t>(n, -1, kMaxSmartObjectNumber)));
        return int64_t{1};
      },
      unused);
}

}  // namespace

TPDFObject* SmartCopyValue(TPDFStructure& owner, TPDFObject* value) {
  if (!value) return nullptr;
  if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) return owner.NewIndRef(ref->ObjectNumber, ref->Generation);
  try {
    return owner.ParseText(value->WriteToString());
  } catch (const EPDFWriteError&) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// TSmartPDFWriter

TSmartPDFWriter::TSmartPDFWriter(plat::TStream& stream) : Stream_(&stream) {}

void TSmartPDFWriter::Write(std::string_view bytes) { Stream_->WriteBuffer(bytes); }

void TSmartPDFWriter::WriteHeader(std::string_view version) {
  std::string text = "%PDF-";
  text.append(version);
  text.append("\n\x25\xE2\xE3\xCF\xD3\x0A");
  Write(text);
}

void TSmartPDFWriter::WriteObject(int32_t number, int32_t generation, std::string_view text) {
  if (number > kMaxSmartObjectNumber)
    throw ESmartNumberCap("object number " + std::to_string(number) + " is past the highest a PDF file may use");
  const int64_t offset = Stream_->Position();
  // Three writes rather than one joined copy: the text may hold a large
  // stream.
  const std::string head = std::to_string(number) + ' ' + std::to_string(generation) + " obj\n";
  Write(head);
  Entries_.push_back({number, generation, offset, offset + static_cast<int64_t>(head.size()),
                      static_cast<int64_t>(text.size())});
  Write(text);
  Write(text.empty() || text.back() != '\n' ? "\nendobj\n" : "endobj\n");
}

void TSmartPDFWriter::WriteStreamObject(int32_t number, int32_t generation, std::string_view dictionary,
                                        int64_t length, const std::function<void(plat::TStream&)>& copy) {
  if (number > kMaxSmartObjectNumber)
    throw ESmartNumberCap("object number " + std::to_string(number) + " is past the highest a PDF file may use");
  const int64_t offset = Stream_->Position();
  const std::string head = std::to_string(number) + ' ' + std::to_string(generation) + " obj\n";
  Write(head);
  Write(dictionary);
  Write("stream\n");
  const int64_t dataAt = Stream_->Position();
  copy(*Stream_);
  if (Stream_->Position() - dataAt != length) throw std::runtime_error("a stream's data was not copied whole");
  Write("\nendstream\nendobj\n");
  Entries_.push_back({number, generation, offset, offset + static_cast<int64_t>(head.size()),
                      static_cast<int64_t>(dictionary.size()) + 7 + length + 10});
}

bool TSmartPDFWriter::PassStream(TSmartPDFReader& reader, int32_t number, int32_t outNumber, int32_t generation,
                                 const std::function<int64_t(int64_t)>& map) {
  TPDFStructure scratch;
  scratch.Precision = kSmartNumberDecimals;
  TSmartPDFReader::TStreamPlace place;
  if (!reader.LargeStream(number, scratch, place)) return false;
  place.Dictionary->SetValue("Length", scratch.NewNumeric(static_cast<double>(place.DataLength)));
  std::string dictionary = place.Dictionary->WriteToString();
  if (map) {
    std::string mapped;
    if (!MapReferencesInText(dictionary, map, mapped)) return false;
    dictionary.swap(mapped);
  }
  WriteStreamObject(outNumber, generation, dictionary, place.DataLength, [&](plat::TStream& out) {
    reader.CopyData(place.DataOffset, place.DataLength, out);
  });
  return true;
}

void TSmartPDFWriter::WriteXRefAndTrailer(TPDFDictionary* trailer, int64_t delta, bool singleSection) {
  const int64_t start = Stream_->Position() + delta;
  // The last write of a number wins; numbers below 1 cannot be listed.
  // Objects written once each in rising order (as a whole new file is) are
  // listed as they stand, without a sorted copy of a long file's entries.
  bool rising = true;
  for (size_t i = 0; rising && i < Entries_.size(); ++i)
    rising = Entries_[i].Number > (i > 0 ? Entries_[i - 1].Number : 0);
  // Otherwise the entries are listed through their indexes sorted by
  // number (a tenth of a sorted copy of a long file's entries).
  std::vector<uint32_t> sorted;
  if (!rising) {
    sorted.reserve(Entries_.size());
    for (size_t i = 0; i < Entries_.size(); ++i)
      if (Entries_[i].Number > 0) sorted.push_back(static_cast<uint32_t>(i));
    std::sort(sorted.begin(), sorted.end(), [this](uint32_t x, uint32_t y) {
      return Entries_[x].Number != Entries_[y].Number ? Entries_[x].Number < Entries_[y].Number : x < y;
    });
    // The last write of each number is kept.
    size_t kept = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (kept > 0 && Entries_[sorted[kept - 1]].Number == Entries_[sorted[i]].Number)
        sorted[kept - 1] = sorted[i];
      else
        sorted[kept++] = sorted[i];
    }
    sorted.resize(kept);
  }
  struct TListed {
    const std::vector<TEntry>& All;
    const std::vector<uint32_t>* Order;
    size_t size() const { return Order ? Order->size() : All.size(); }
    bool empty() const { return size() == 0; }
    const TEntry& operator[](size_t k) const { return Order ? All[(*Order)[k]] : All[k]; }
    const TEntry& back() const { return (*this)[size() - 1]; }
  };
  const TListed entries{Entries_, rising ? nullptr : &sorted};
  const int32_t highest = entries.empty() ? 0 : entries.back().Number;
  std::string out = "xref\n";
  // One 20-byte table line, formatted in place.
  auto line = [&out](int64_t value, int32_t generation, char kind) {
    char text[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ',
                     '0', '0', '0', '0', '0', ' ', kind, ' ', '\n'};
    uint64_t v = static_cast<uint64_t>(std::clamp<int64_t>(value, 0, 9999999999));
    for (int i = 9; i >= 0 && v; --i, v /= 10) text[i] = static_cast<char>('0' + v % 10);
    uint32_t g = static_cast<uint32_t>(std::clamp(generation, 0, 65535));
    for (int i = 15; i >= 11 && g; --i, g /= 10) text[i] = static_cast<char>('0' + g % 10);
    out.append(text, 20);
  };
  auto inUse = [&line, delta](const TEntry& e) { line(e.Offset + delta, e.Generation, 'n'); };

  auto flush = [&](bool force) {
    if (force || out.size() >= 64 * 1024) {
      Write(out);
      out.clear();
    }
  };
  if (singleSection) {
    out += "0 " + std::to_string(int64_t{highest} + 1) + '\n';
    size_t k = 0;  // first entry not below i
    for (int32_t i = 0; i <= highest; ++i) {
      while (k < entries.size() && entries[k].Number < i) ++k;
      if (k < entries.size() && entries[k].Number == i) {
        inUse(entries[k]);
      } else {
        // The next number that is not written either; the chain ends in 0.
        int32_t next = i + 1;
        size_t j = k;
        while (j < entries.size() && entries[j].Number == next) {
          ++next;
          ++j;
        }
        if (next >= highest) next = 0;
        line(next, i == 0 ? 65535 : 1, 'f');
      }
      flush(false);
    }
  } else {
    size_t k = 0;
    // The first run holds the head of the free list and 1, 2, ... as long
    // as they are written.
    int32_t run = 1;
    while (k + run - 1 < entries.size() && entries[k + run - 1].Number == run) ++run;
    out += "0 " + std::to_string(run) + "\n0000000000 65535 f \n";
    for (int32_t i = 1; i < run; ++i) inUse(entries[k++]);
    while (k < entries.size()) {
      size_t end = k + 1;
      while (end < entries.size() && entries[end].Number == entries[end - 1].Number + 1) ++end;
      out += std::to_string(entries[k].Number) + ' ' + std::to_string(end - k) + '\n';
      for (; k < end; ++k) {
        inUse(entries[k]);
        flush(false);
      }
    }
  }
  out += "trailer\n";
  if (trailer) {
    if (singleSection) trailer->SetValue("Size", trailer->Owner->NewNumeric(double(highest) + 1));
    const std::string text = trailer->WriteToString();
    out += text;
    if (text.empty() || text.back() != '\n') out.push_back('\n');
  } else {
    out += "<<>>\n";
  }
  out += "startxref\n" + std::to_string(start) + "\n%%EOF\n";
  flush(true);
}

// ---------------------------------------------------------------------------
// TSmartPDFDocument

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& reader)
    : Reader_(&reader), Local_(std::make_unique<TPDFStructure>()) {
  reader.Structure().Precision = kSmartNumberDecimals;
  Local_->Precision = kSmartNumberDecimals;
  Local_->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
    return GetObject(number, nullptr);
  };
  if (TPDFIndRef* root = reader.TrailerReference("Root"))
    RootRef = Local_->NewIndRef(root->ObjectNumber, root->Generation);
  Root = reader.TrailerDictionary("Root");
  if (TPDFIndRef* info = reader.TrailerReference("Info"))
    InfoRef = Local_->NewIndRef(info->ObjectNumber, info->Generation);
  Info = reader.TrailerDictionary("Info");
  if (!Root) return;

  TPDFObject* pages = Root->GetValue("Pages", false);
  if (TPDFIndRef* ref = AsRef(pages)) {
    PagesRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
    Pages = AsDict(GetObject(ref->ObjectNumber, nullptr));
  } else {
    Pages = AsDict(pages);
  }

  TPDFObject* form = Root->GetValue("AcroForm", false);
  if (TPDFIndRef* ref = AsRef(form)) {
    AcroForm = AsDict(GetObject(ref->ObjectNumber, nullptr));
    if (AcroForm) AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
  } else if (TPDFDictionary* direct = AsDict(form)) {
    // A direct form dictionary becomes an object of its own, so fields can
    // be appended to it and it can be written under a number. The catalog
    // that refers to it is a copy: the reader's stays as the file has it,
    // so that later copies from the same reader do not parse it again (a
    // long form's Fields stand in it).
    AcroForm = direct;
    TPDFIndRef* ref = NewIndirectObject(direct);
    AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
    if (RootRef) {
      TPDFDictionary* copy = Local_->NewDictionary();
      for (const TPDFDictEntry& e : Root->Entries()) {
        if (!e.Key || !e.Value) continue;
        if (e.Key->Value() == "AcroForm") {
          copy->SetValue("AcroForm", Local_->NewIndRef(ref->ObjectNumber, ref->Generation));
        } else if (TPDFObject* value = SmartCopyValue(*Local_, e.Value)) {
          copy->SetValue(e.Key->Value(), value);
        }
      }
      Root = copy;
      CatalogCopied_ = true;
      RecordObject(RootRef->ObjectNumber, Root);
    } else {
      Root->SetValue("AcroForm", ref);
    }
  }
  if (AcroForm) {
    // The form dictionary is completed with CO and DR as the form model
    // gives them. The fields themselves are read only by what needs them:
    // a copy of one page of a long form reads the fields of that page.
    if (!AcroForm->GetValue("CO", false)) AcroForm->SetValue("CO", AcroForm->Owner->NewArray());
    if (!AcroForm->GetValue("DR", false)) AcroForm->SetValue("DR", AcroForm->Owner->NewDictionary());
  }
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

void TSmartPDFDocument::DetachCatalog() {
  if (CatalogDetached_ || !ObjectCache || !Root || !RootRef) return;
  // The labels come from the file's catalog, once for every copy.
  if (CatalogCopied_) {
    // A copy already: only its labels are taken out.
    if (!ObjectCache->Labels) ObjectCache->Labels = std::make_shared<const TPageLabels>(TPageLabels::Of(*this));
    if (Root->GetValue("PageLabels", false)) Root->SetValue("PageLabels", Local_->NewNull());
    CatalogDetached_ = true;
    return;
  }
  if (IsRecorded(RootRef->ObjectNumber)) return;
  if (Reader_->GetObject(RootRef->ObjectNumber, nullptr) != Root) return;
  if (!ObjectCache->Labels) ObjectCache->Labels = std::make_shared<const TPageLabels>(TPageLabels::Of(*this));
  TPDFDictionary* copy = Local_->NewDictionary();
  for (const TPDFDictEntry& e : Root->Entries()) {
    if (!e.Key || !e.Value) continue;
    if (e.Key->Value() == "PageLabels") {
      copy->SetValue("PageLabels", Local_->NewNull());
      continue;
    }
    if (TPDFObject* value = SmartCopyValue(*Local_, e.Value)) copy->SetValue(e.Key->Value(), value);
  }
  Root = copy;
  CatalogDetached_ = true;
}

TPDFObject* TSmartPDFDocument::GetObject(int32_t number, TPDFStructure* structure) {
  auto it = Replacements_.find(number);
  if (it != Replacements_.end()) return it->second;
  return Reader_->GetObject(number, structure);
}

void TSmartPDFDocument::RecordObject(int32_t number, TPDFObject* object) {
  if (number < 1 || !object) return;
  Replacements_[number] = object;
  HighestRecorded_ = std::max(HighestRecorded_, number);
}

bool TSmartPDFDocument::IsRecorded(int32_t number) const { return Replacements_.count(number) != 0; }

std::vector<int32_t> TSmartPDFDocument::RecordedNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(Replacements_.size());
  for (const auto& entry : Replacements_) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TPDFIndRef* TSmartPDFDocument::NewIndirectObject(TPDFObject* object) {
  int32_t number = ObjectCount() + 1;
  if (number > kMaxSmartObjectNumber && NewNumbersBelowCap) {
    if (!FreeKnown_) {
      Free_ = Reader_->FreeNumbers();
      FreeKnown_ = true;
    }
    while (NextFree_ < Free_.size() && Replacements_.count(Free_[NextFree_])) ++NextFree_;
    if (NextFree_ < Free_.size()) {
      number = Free_[NextFree_++];
    } else {
      for (; NextUnused_ <= kMaxSmartObjectNumber; ++NextUnused_)
        if (!Replacements_.count(NextUnused_) && Reader_->Entry(NextUnused_).Kind == 0 &&
            !Reader_->FoundUnlisted(NextUnused_)) {
          number = NextUnused_++;
          break;
        }
    }
  }
  Made_.insert(number);
  RecordObject(number, object);
  return object->Owner->NewIndRef(number, 0);
}

int32_t TSmartPDFDocument::ObjectCount() const {
  return std::max(Reader_->HighestObjectNumber(), HighestRecorded_);
}

std::vector<int32_t> TSmartPDFDocument::NumbersInUse() {
  std::vector<int32_t> numbers = Reader_->HeldNumbers(true);
  if (Replacements_.empty()) return numbers;
  const size_t held = numbers.size();
  for (const auto& entry : Replacements_) numbers.push_back(entry.first);
  std::sort(numbers.begin() + static_cast<std::ptrdiff_t>(held), numbers.end());
  std::inplace_merge(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(held), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

TPDFObject* TSmartPDFDocument::Resolve(TPDFObject* value) {
  // A reference to a reference is followed too (PDFResolve).
  if (!AsRef(value)) return value;
  return PDFResolve(value, [this](TPDFIndRef* ref) { return GetObject(ref->ObjectNumber, nullptr); });
}

int32_t TSmartPDFDocument::PageCount() {
  if (!Pages) return 1;
  if (auto* count = dynamic_cast<TPDFNumeric*>(Resolve(Pages->GetValue("Count", false)))) {
    // A tree that counts no page may still hold pages the list recovers.
    if (count->AsInteger() < 1 && !PageList().empty()) return static_cast<int32_t>(PageList().size());
    return count->AsInteger();
  }
  return 1;
}

const std::vector<std::pair<int32_t, int32_t>>& TSmartPDFDocument::PageList() {
  if (PageListBuilt_) return PageList_;
  PageListBuilt_ = true;
  DirectPages_.clear();
  if (!Pages) return PageList_;
  const bool shared = ObjectCache && !SubsetBuilt_;
  if (shared && ObjectCache->PageListKnown) {
    PageList_ = ObjectCache->PageList;
    ApplyParentMends(ObjectCache->ParentMends);
    return PageList_;
  }
  // Depth-first over Kids with an explicit stack; every intermediate node
  // and every Kids array held as an object is entered once, so Kids that
  // point back up the tree cannot loop and a shared array cannot multiply
  // its pages. Nodes and arrays held directly can be met only once.
  std::unordered_set<int32_t> visitedNodes, visitedKids, reached;
  if (PagesRef) visitedNodes.insert(PagesRef->ObjectNumber);
  // The node each page and node was reached under (by number; none for a
  // node held directly), for Parent chains that loop.
  std::vector<std::pair<int32_t, int32_t>> reachedUnder;
  struct TFrame {
    std::vector<TPDFKidEntry> Kids;
    size_t Next;
    int32_t Node;
  };
  std::vector<TFrame> stack;
  TPDFObject* rootKids = Pages->GetValue("Kids", false);
  if (TPDFIndRef* ref = AsRef(rootKids)) visitedKids.insert(ref->ObjectNumber);
  if (TPDFArray* kids = AsArray(Resolve(rootKids)))
    stack.push_back({PDFKidEntries(kids), 0, PagesRef ? PagesRef->ObjectNumber : 0});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Kids.size()) {
      stack.pop_back();
      continue;
    }
    const TPDFKidEntry entry = top.Kids[top.Next++];
    const int32_t holder = top.Node;
    const bool byReference = entry.Number > 0;
    // Numbers that lost their "R" name no page or node met before.
    if (byReference && !entry.Item && reached.count(entry.Number)) continue;
    TPDFDictionary* kid = AsDict(byReference ? GetObject(entry.Number, nullptr) : entry.Item);
    if (!kid) continue;
    if (byReference && reached.insert(entry.Number).second && holder > 0) reachedUnder.emplace_back(entry.Number, holder);
    // The same leaves and nodes as the document loader's page tree: a page
    // is a dictionary of Type Page (or untyped without Kids), a node one of
    // Type Pages (or untyped) with Kids, each held by reference or
    // directly; anything else (a catalog a damaged Kids points at) is
    // neither.
    const std::string type = kid->TypeName();
    TPDFObject* kidsValue = kid->GetValue("Kids", false);
    TPDFArray* kids = AsArray(Resolve(kidsValue));
    if (PDFIsPageKid(kid, kidsValue)) {
      if (PageList_.size() >= kMaxPageListEntries) break;
      if (!byReference) DirectPages_.emplace(PageList_.size(), kid);
      PageList_.emplace_back(byReference ? entry.Number : 0, byReference ? entry.Generation : 0);
    } else if ((type == "Pages" || type.empty()) && kids) {
      if (byReference && !visitedNodes.insert(entry.Number).second) continue;
      if (TPDFIndRef* kidsRef = AsRef(kidsValue); kidsRef && !visitedKids.insert(kidsRef->ObjectNumber).second)
        continue;
      stack.push_back({PDFKidEntries(kids), 0, byReference ? entry.Number : 0});
    }
  }
  // A page or node whose Parent chain loops is given the node it was
  // reached under, as the document loader mends it: it inherits along the
  // path it was found by, and the written tree does not loop.
  std::vector<std::pair<int32_t, int32_t>> mends;
  {
    std::unordered_map<int32_t, bool> known;
    auto parentOf = [this](int32_t n) {
      TPDFDictionary* d = AsDict(GetObject(n, nullptr));
      TPDFIndRef* parent = d ? AsRef(d->GetValue("Parent", false)) : nullptr;
      return parent ? parent->ObjectNumber : 0;
    };
    for (const auto& [number, holder] : reachedUnder)
      if (PDFParentChainLoops<int32_t>(number, PagesRef ? PagesRef->ObjectNumber : 0, 0, parentOf, known))
        mends.emplace_back(number, holder);
  }
  ApplyParentMends(mends);
  if (PageList_.empty()) {
    // A tree that leads to no page: the file's page objects in the order
    // they stand in the file (an object stream's members where the stream
    // stands, by their index in it), as the document loader lists them.
    std::vector<std::pair<std::pair<int64_t, int32_t>, int32_t>> order;
    for (const int32_t n : Reader_->HeldNumbers(false)) {
      const TSmartXRefEntry entry = Reader_->Entry(n);
      std::pair<int64_t, int32_t> at{entry.Value1, -1};
      if (entry.Kind == 'c') {
        const TSmartXRefEntry stream = Reader_->Entry(entry.Value1);
        at = {stream.Kind == 'n' ? stream.Value1 : std::numeric_limits<int64_t>::max(), entry.Value2};
      }
      order.push_back({at, n});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto scratch = std::make_unique<TPDFStructure>();
    for (const auto& [at, n] : order) {
      if (PageList_.size() >= kMaxPageListEntries) break;
      TPDFDictionary* dict = AsDict(Reader_->GetObject(n, scratch.get()));
      if (dict && dict->TypeName() == "Page") PageList_.emplace_back(n, Reader_->Generation(n));
      if (scratch->ObjectCount() > 100) scratch = std::make_unique<TPDFStructure>();
    }
    // No page of Type Page: pages whose Type was damaged, as the loader
    // takes them.
    const bool typed = !PageList_.empty();
    for (const auto& [at, n] : order) {
      if (typed || PageList_.size() >= kMaxPageListEntries) break;
      if (PDFIsUntypedPage(AsDict(Reader_->GetObject(n, scratch.get()))))
        PageList_.emplace_back(n, Reader_->Generation(n));
      if (scratch->ObjectCount() > 100) scratch = std::make_unique<TPDFStructure>();
    }
  }
  // A list with direct pages holds dictionaries of this view's reader: it
  // is not handed on.
  if (shared && DirectPages_.empty()) {
    ObjectCache->PageList = PageList_;
    ObjectCache->ParentMends = std::move(mends);
    ObjectCache->PageListKnown = true;
  }
  return PageList_;
}

void TSmartPDFDocument::ApplyParentMends(const std::vector<std::pair<int32_t, int32_t>>& mends) {
  for (const auto& [number, holder] : mends) {
    TPDFDictionary* dict = AsDict(GetObject(number, nullptr));
    if (!dict) continue;
    dict->SetValue("Parent", dict->Owner->NewIndRef(holder, Generation(holder)));
    RecordObject(number, dict);
  }
}

TPDFIndRef* TSmartPDFDocument::PageReference(int32_t n) {
  const auto& pages = PageList();
  if (n < 1 || n > static_cast<int32_t>(pages.size()) || pages[n - 1].first < 1) return nullptr;
  return Local_->NewIndRef(pages[n - 1].first, pages[n - 1].second);
}

void TSmartPDFDocument::Progress(int32_t percent) {
  if (OnProgress) OnProgress(this, percent);
}

int32_t TSmartPDFDocument::MendPageContents() {
  std::vector<int32_t> numbers;
  for (const auto& page : PageList()) numbers.push_back(page.first);
  return MendPageContents(numbers);
}

int32_t TSmartPDFDocument::MendPageContents(const std::vector<int32_t>& pageNumbers) {
  std::unordered_set<int32_t> done;
  auto scratch = std::make_unique<TPDFStructure>();
  TPDFIndRef* empty = nullptr;
  int32_t mended = 0;
  // Content streams can be large: they are read into a scratch structure
  // that is renewed as it fills.
  auto namesStream = [&](TPDFObject* value) {
    TPDFIndRef* ref = AsRef(value);
    if (!ref) return false;
    bool stream = false;
    if (IsRecorded(ref->ObjectNumber)) {
      stream = dynamic_cast<TPDFStream*>(GetObject(ref->ObjectNumber, nullptr)) != nullptr;
    } else {
      stream = dynamic_cast<TPDFStream*>(GetObject(ref->ObjectNumber, scratch.get())) != nullptr;
      if (scratch->ObjectCount() > 100) scratch = std::make_unique<TPDFStructure>();
    }
    return stream;
  };
  auto emptyStream = [&](TPDFStructure& owner) {
    if (!empty) empty = NewIndirectObject(Local_->NewStream("", false));
    ++mended;
    return owner.NewIndRef(empty->ObjectNumber, empty->Generation);
  };
  for (const int32_t number : pageNumbers) {
    if (number < 1 || !done.insert(number).second) continue;
    TPDFDictionary* page = AsDict(GetObject(number, nullptr));
    TPDFObject* contents = page ? page->GetValue("Contents", false) : nullptr;
    if (!contents || namesStream(contents)) continue;
    TPDFIndRef* arrayRef = AsRef(contents);
    TPDFArray* array = arrayRef ? AsArray(GetObject(arrayRef->ObjectNumber, nullptr)) : AsArray(contents);
    if (!array) {
      page->SetValue("Contents", emptyStream(*page->Owner));
      RecordObject(number, page);
      continue;
    }
    bool changed = false;
    for (int32_t i = 0; i < array->Count(); ++i) {
      if (namesStream(array->ItemAt(i))) continue;
      array->ReplaceAt(i, emptyStream(*array->Owner));
      changed = true;
    }
    if (changed && arrayRef)
      RecordObject(arrayRef->ObjectNumber, array);
    else if (changed)
      RecordObject(number, page);
  }
  return mended;
}

// ---- merge operations ----

void TSmartPDFDocument::PrepareAcroForm() {
  if (AcroForm || !Root) return;
  TPDFStructure& owner = *Root->Owner;
  TPDFDictionary* form = owner.NewDictionary();
  TPDFIndRef* ref = NewIndirectObject(form);
  AcroFormRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
  Root->SetValue("AcroForm", ref);
  if (RootRef) RecordObject(RootRef->ObjectNumber, Root);
  form->SetValue("Fields", owner.NewArray());
  form->SetValue("CO", owner.NewArray());
  form->SetValue("NeedAppearances", owner.NewBoolean(false));
  AcroForm = form;
}

TPDFArray* TSmartPDFDocument::PagesKids() {
  if (!Pages) return nullptr;
  TPDFObject* value = Pages->GetValue("Kids", false);
  if (TPDFIndRef* ref = AsRef(value)) {
    TPDFArray* kids = AsArray(GetObject(ref->ObjectNumber, nullptr));
    if (kids) RecordObject(ref->ObjectNumber, kids);
    return kids;
  }
  if (PagesRef)
    RecordObject(PagesRef->ObjectNumber, Pages);
  else if (RootRef)
    RecordObject(RootRef->ObjectNumber, Root);
  return AsArray(value);
}

bool TSmartPDFDocument::AddPagesKid(int32_t number, int32_t generation, int32_t count) {
  TPDFArray* kids = PagesKids();
  if (!kids) return false;
  const int32_t current = PageCount();
  kids->Add(kids->Owner->NewIndRef(number, generation));
  Pages->SetValue("Count", Pages->Owner->NewNumeric(double(count) + current));
  if (PagesRef) RecordObject(PagesRef->ObjectNumber, Pages);
  PageListBuilt_ = false;
  PageList_.clear();
  return true;
}

void TSmartPDFDocument::SetPagesParent(int32_t number, int32_t generation) {
  if (!Pages) return;
  if (PagesRef) RecordObject(PagesRef->ObjectNumber, Pages);
  Pages->SetValue("Parent", Pages->Owner->NewIndRef(number, generation));
  if (Pages->TypeName() != "Pages") Pages->SetValue("Type", Pages->Owner->NewName("Pages"));
}

bool TSmartPDFDocument::TreeHoldsFoundPages() {
  const auto& found = PageList();
  if (!Pages || !PagesRef || found.empty()) return false;
  // Depth first with an explicit stack; each frame counts the pages below
  // its node, which must equal the node's Count when the frame ends.
  struct TFrame {
    TPDFDictionary* Node;
    TPDFArray* Kids;
    int32_t Next;
    int64_t Leaves;
  };
  auto kidsOf = [this](TPDFDictionary* node) { return AsArray(Resolve(node->GetValue("Kids", false))); };
  auto countMatches = [this](const TFrame& f) {
    auto* count = dynamic_cast<TPDFNumeric*>(Resolve(f.Node->GetValue("Count", false)));
    return count && count->Value() == static_cast<double>(f.Leaves);
  };
  std::unordered_set<int32_t> visited{PagesRef->ObjectNumber};
  std::vector<TFrame> stack;
  TPDFArray* rootKids = kidsOf(Pages);
  if (!rootKids) return false;
  stack.push_back({Pages, rootKids, 0, 0});
  size_t at = 0;
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Kids->Count()) {
      if (!countMatches(top)) return false;
      const int64_t leaves = top.Leaves;
      stack.pop_back();
      if (!stack.empty()) stack.back().Leaves += leaves;
      continue;
    }
    TPDFIndRef* ref = AsRef(top.Kids->ItemAt(top.Next++));
    TPDFDictionary* kid = ref ? AsDict(GetObject(ref->ObjectNumber, nullptr)) : nullptr;
    if (!kid) return false;
    const std::string type = kid->TypeName();
    if (type == "Page") {
      if (at >= found.size() || found[at] != std::make_pair(ref->ObjectNumber, ref->Generation)) return false;
      ++at;
      ++top.Leaves;
    } else if (type == "Pages" && visited.insert(ref->ObjectNumber).second) {
      TPDFArray* kids = kidsOf(kid);
      if (!kids) return false;
      stack.push_back({kid, kids, 0, 0});
    } else {
      return false;
    }
  }
  return at == found.size();
}

bool TSmartPDFDocument::HangFoundPages() {
  if (!Root || !RootRef || !Pages || !PagesRef) return false;
  const std::vector<std::pair<int32_t, int32_t>> found = PageList();
  const auto direct = DirectPages_;
  TPDFStructure& owner = *Pages->Owner;
  // A root node that is itself among the pages (a catalog pointing at a
  // page) cannot be their parent: a new node takes its place.
  for (const auto& page : found) {
    if (page.first != PagesRef->ObjectNumber) continue;
    TPDFDictionary* node = owner.NewDictionary();
    node->SetValue("Type", owner.NewName("Pages"));
    TPDFIndRef* ref = NewIndirectObject(node);
    Root->SetValue("Pages", Root->Owner->NewIndRef(ref->ObjectNumber, ref->Generation));
    RecordObject(RootRef->ObjectNumber, Root);
    Pages = node;
    PagesRef = Local_->NewIndRef(ref->ObjectNumber, ref->Generation);
    break;
  }
  TPDFArray* kids = owner.NewArray();
  for (size_t i = 0; i < found.size(); ++i) {
    auto [number, generation] = found[i];
    TPDFDictionary* page = nullptr;
    if (number < 1) {
      auto it = direct.find(i);
      page = it == direct.end() ? nullptr : AsDict(SmartCopyValue(*Local_, it->second));
      if (!page) continue;
      number = NewIndirectObject(page)->ObjectNumber;
      generation = 0;
    } else {
      page = AsDict(GetObject(number, nullptr));
      if (!page) continue;
    }
    // What the page inherited through the nodes it leaves stays its own.
    try {
      PushDownOnto(page, number, true);
    } catch (const std::exception&) {
    }
    page->SetValue("Parent", page->Owner->NewIndRef(PagesRef->ObjectNumber, PagesRef->Generation));
    // A page that lost its Type gets it back.
    if (page->TypeName() != "Page") page->SetValue("Type", page->Owner->NewName("Page"));
    RecordObject(number, page);
    kids->Add(owner.NewIndRef(number, generation));
  }
  Pages->SetValue("Kids", kids);
  Pages->SetValue("Count", owner.NewNumeric(kids->Count()));
  if (Pages->TypeName() != "Pages") Pages->SetValue("Type", owner.NewName("Pages"));
  RecordObject(PagesRef->ObjectNumber, Pages);
  PageListBuilt_ = false;
  PageList_.clear();
  DirectPages_.clear();
  return true;
}

bool TSmartPDFDocument::IsNullValue(TPDFObject* value) {
  TPDFObject* target = Resolve(value);
  return !target || dynamic_cast<TPDFNull*>(target);
}

TPDFObject* TSmartPDFDocument::InheritedValue(TPDFDictionary* dict, std::string_view key) {
  std::unordered_set<int32_t> visited;
  TPDFDictionary* current = dict;
  while (current) {
    // A value that reads as null (a reference to a missing object) is as
    // good as absent: the parent's stands.
    if (TPDFObject* value = current->GetValue(key, false); value && !IsNullValue(value)) return value;
    TPDFIndRef* parent = AsRef(current->GetValue("Parent", false));
    if (!parent || !visited.insert(parent->ObjectNumber).second) return nullptr;
    if (IsRecorded(parent->ObjectNumber)) {
      current = AsDict(GetObject(parent->ObjectNumber, nullptr));
      continue;
    }
    auto [node, added] = InheritNodes_.try_emplace(parent->ObjectNumber, nullptr);
    if (added) node->second = AsDict(GetObject(parent->ObjectNumber, nullptr));
    current = node->second;
  }
  return nullptr;
}

void TSmartPDFDocument::PushDownOnto(TPDFDictionary* page, int32_t number, bool withResources) {
  TPDFStructure& owner = *page->Owner;
  bool changed = false;
  auto store = [&](std::string_view key, TPDFObject* value) {
    if (!value) return;
    page->SetValue(key, value);
    changed = true;
  };
  auto defaultBox = [&owner] { return owner.NewIntegerArray({0, 0, 612, 792}); };

  auto owns = [&](std::string_view key) {
    TPDFObject* value = page->GetValue(key, false);
    return value && !IsNullValue(value);
  };
  TPDFArray* mediaBox = nullptr;
  if (owns("MediaBox")) {
    mediaBox = AsArray(Resolve(page->GetValue("MediaBox", false)));
  } else {
    mediaBox = AsArray(Resolve(InheritedValue(page, "MediaBox")));
    // A page whose ancestors give no box takes the root node's, as the
    // document loader sizes it (a page held directly may have no Parent).
    if (!mediaBox && Pages) mediaBox = AsArray(Resolve(Pages->GetValue("MediaBox", false)));
    TPDFObject* copy = mediaBox ? CopyInto(owner, mediaBox) : nullptr;
    store("MediaBox", copy ? copy : defaultBox());
    mediaBox = AsArray(page->GetValue("MediaBox", false));
  }
  if (!owns("CropBox")) {
    TPDFArray* crop = AsArray(Resolve(InheritedValue(page, "CropBox")));
    TPDFObject* copy = CopyInto(owner, crop ? crop : mediaBox);
    store("CropBox", copy ? copy : defaultBox());
  }
  if (!owns("Rotate")) {
    auto* rotate = dynamic_cast<TPDFNumeric*>(Resolve(InheritedValue(page, "Rotate")));
    store("Rotate", owner.NewNumeric(rotate ? rotate->Value() : 0));
  }
  if (withResources && !owns("Resources")) {
    // A reference keeps pointing at the shared resources; a direct
    // dictionary is copied.
    TPDFObject* inherited = InheritedValue(page, "Resources");
    if (AsRef(inherited) || AsDict(inherited)) store("Resources", CopyInto(owner, inherited));
  }
  if (changed) RecordObject(number, page);
}

void TSmartPDFDocument::PushDownInheritedAttributes() {
  const auto pages = PageList();
  const int32_t count = std::min<int64_t>(PageCount(), static_cast<int64_t>(pages.size()));
  for (int32_t i = 0; i < count; ++i) {
    try {
      const int32_t number = pages[i].first;
      if (TPDFDictionary* page = AsDict(GetObject(number, nullptr))) PushDownOnto(page, number, true);
    } catch (const std::exception&) {
      // A page that cannot be handled keeps what it has.
    }
  }
}

std::vector<int32_t> TSmartPDFDocument::PageResourceObjects() {
  std::vector<int32_t> order;
  // Numbers never listed: the catalog, page-tree nodes, pages and their
  // content streams (and a Contents array held as an object).
  std::unordered_set<int32_t> barred;
  if (RootRef) barred.insert(RootRef->ObjectNumber);
  if (PagesRef) barred.insert(PagesRef->ObjectNumber);
  std::vector<int32_t> starts;
  std::vector<int32_t> refs;
  for (const auto& [number, generation] : PageList()) {
    barred.insert(number);
    TPDFDictionary* page = AsDict(GetObject(number, nullptr));
    if (!page) continue;
    if (TPDFIndRef* parent = AsRef(page->GetValue("Parent", false))) barred.insert(parent->ObjectNumber);
    TPDFObject* contents = page->GetValue("Contents", false);
    if (TPDFIndRef* ref = AsRef(contents)) barred.insert(ref->ObjectNumber);
    if (TPDFArray* parts = AsArray(Resolve(contents)))
      for (TPDFObject* part : parts->Items())
        if (TPDFIndRef* ref = AsRef(part)) barred.insert(ref->ObjectNumber);
    TPDFObject* resources = InheritedValue(page, "Resources");
    if (!resources) continue;
    try {
      if (!ReferencesInText(resources->WriteToString(), refs)) continue;
    } catch (const EPDFWriteError&) {
      continue;
    }
    starts.insert(starts.end(), refs.begin(), refs.end());
  }

  // Depth-first; an object is listed once everything below it was.
  const int32_t limit = ObjectCount();
  std::unordered_set<int32_t> seen;
  struct TFrame {
    int32_t Number;
    std::vector<int32_t> Refs;
    size_t Next = 0;
  };
  std::vector<TFrame> stack;
  TPDFStructure temp;
  temp.Precision = kSmartNumberDecimals;
  std::string text;
  auto enter = [&](int32_t number) {
    if (number < 1 || number > limit || barred.count(number) || IsRecorded(number) ||
        !seen.insert(number).second)
      return;
    TFrame frame{number, {}, 0};
    if (Reader_->RawObjectText(number, text)) {
      // A page or tree node reached from resources is never listed.
      const std::string type = TypeInText(text);
      if (type == "Page" || type == "Pages" || type == "Catalog") return;
      if (!ReferencesInText(text, frame.Refs)) return;
    } else {
      temp.Clear();
      TPDFObject* obj = Reader_->GetObject(number, &temp);
      if (!obj) return;
      auto* dict = AsDict(obj);
      const std::string type = dict ? dict->TypeName() : std::string();
      if (type == "Page" || type == "Pages" || type == "Catalog") return;
      for (const auto& o : temp.Objects())
        if (auto* ref = AsRef(o.get())) frame.Refs.push_back(ref->ObjectNumber);
    }
    stack.push_back(std::move(frame));
  };
  for (int32_t start : starts) {
    enter(start);
    while (!stack.empty()) {
      TFrame& top = stack.back();
      if (top.Next < top.Refs.size()) {
        enter(top.Refs[top.Next++]);
        continue;
      }
      order.push_back(top.Number);
      stack.pop_back();
    }
  }
  return order;
}

TPDFArray* TSmartPDFDocument::FormArray(std::string_view key) {
  if (!AcroForm) return nullptr;
  TPDFObject* value = AcroForm->GetValue(key, false);
  if (!value) {
    TPDFArray* empty = AcroForm->Owner->NewArray();
    AcroForm->SetValue(key, empty);
    return empty;
  }
  return AsArray(Resolve(value));
}

bool TSmartPDFDocument::NeedAppearances() {
  if (!AcroForm) return false;
  auto* flag = dynamic_cast<TPDFBoolean*>(Resolve(AcroForm->GetValue("NeedAppearances", false)));
  return flag && flag->Value();
}

void TSmartPDFDocument::AppendFields(TPDFArray* fields, TPDFArray* co, bool needAppearances,
                                     const TSmartNumberMap& outNumber) {
  if (!AcroForm) return;
  auto append = [&](std::string_view key, TPDFArray* mine, TPDFArray* theirs) {
    if (!mine || !theirs || mine == theirs) return;
    for (TPDFObject* item : theirs->Items())
      if (TPDFIndRef* ref = AsRef(item))
        if (const int32_t number = outNumber(ref->ObjectNumber))
          mine->Add(mine->Owner->NewIndRef(number, ref->Generation));
    // An array of its own is written from the table, else the additions
    // would be lost when its number is read afresh from the input.
    if (TPDFIndRef* own = AsRef(AcroForm->GetValue(key, false))) RecordObject(own->ObjectNumber, mine);
  };
  append("Fields", FormFields(), fields);
  append("CO", FormCO(), co);
  if (needAppearances) AcroForm->SetValue("NeedAppearances", AcroForm->Owner->NewBoolean(true));
  if (AcroFormRef) RecordObject(AcroFormRef->ObjectNumber, AcroForm);
}

TPDFDictionary* TSmartPDFDocument::OutlinesDictionary() {
  if (!Root) return nullptr;
  TPDFIndRef* ref = AsRef(Root->GetValue("Outlines", false));
  return ref ? AsDict(GetObject(ref->ObjectNumber, nullptr)) : nullptr;
}

bool TSmartPDFDocument::HasOutlines() {
  TPDFDictionary* outlines = OutlinesDictionary();
  return outlines && AsRef(outlines->GetValue("First", false));
}

TPDFIndRef* TSmartPDFDocument::OutlinesReference() {
  if (!HasOutlines()) return nullptr;
  return AsRef(Root->GetValue("Outlines", false));
}

void TSmartPDFDocument::TakeOutlines(TPDFIndRef* reference, const TSmartNumberMap& outNumber) {
  if (!Root || !reference) return;
  const int32_t number = outNumber(reference->ObjectNumber);
  if (!number) return;
  Root->SetValue("Outlines", Root->Owner->NewIndRef(number, reference->Generation));
  if (RootRef) RecordObject(RootRef->ObjectNumber, Root);
}

std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> TSmartPDFDocument::TopOutlineItems() {
  std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> items;
  TPDFDictionary* outlines = OutlinesDictionary();
  if (!outlines) return items;
  std::unordered_set<int32_t> visited;
  TPDFIndRef* ref = AsRef(outlines->GetValue("First", false));
  while (ref && visited.insert(ref->ObjectNumber).second) {
    TPDFDictionary* item = AsDict(GetObject(ref->ObjectNumber, nullptr));
    if (!item) break;
    items.emplace_back(ref, item);
    ref = AsRef(item->GetValue("Next", false));
  }
  return items;
}

void TSmartPDFDocument::AppendOutlines(TSmartPDFDocument& other, int32_t delta, const TSmartNumberMap& outNumber) {
  TPDFIndRef* ownRef = OutlinesReference();
  TPDFDictionary* own = OutlinesDictionary();
  TPDFDictionary* theirs = other.OutlinesDictionary();
  if (!ownRef || !own || !theirs) return;
  const auto theirItems = other.TopOutlineItems();
  const auto ownItems = TopOutlineItems();
  // Their objects name this file's objects delta lower.
  for (const auto& [ref, item] : theirItems) {
    if (TPDFIndRef* parent = AsRef(item->GetValue("Parent", false))) {
      parent->ObjectNumber = ownRef->ObjectNumber - delta;
      parent->Generation = ownRef->Generation;
      other.RecordObject(ref->ObjectNumber, item);
    }
  }
  if (!ownItems.empty() && !theirItems.empty()) {
    const auto& [lastRef, last] = ownItems.back();
    const auto& [firstRef, first] = theirItems.front();
    first->SetValue("Prev", first->Owner->NewIndRef(lastRef->ObjectNumber - delta, lastRef->Generation));
    other.RecordObject(firstRef->ObjectNumber, first);
    last->SetValue("Next", last->Owner->NewIndRef(outNumber(firstRef->ObjectNumber), firstRef->Generation));
    RecordObject(lastRef->ObjectNumber, last);
  }
  auto* theirCount = dynamic_cast<TPDFNumeric*>(other.Resolve(theirs->GetValue("Count", false)));
  auto* ownCount = dynamic_cast<TPDFNumeric*>(Resolve(own->GetValue("Count", false)));
  const double added = theirCount ? theirCount->Value() : 0;
  own->SetValue("Count", own->Owner->NewNumeric(ownCount ? ownCount->Value() + added : added));
  TPDFIndRef* ownLast = AsRef(own->GetValue("Last", false));
  TPDFIndRef* theirLast = AsRef(theirs->GetValue("Last", false));
  if (ownLast && theirLast) {
    ownLast->ObjectNumber = outNumber(theirLast->ObjectNumber);
    ownLast->Generation = theirLast->Generation;
  }
  RecordObject(ownRef->ObjectNumber, own);
}

// ---------------------------------------------------------------------------

std::string SmartObjectText(TPDFObject* object) {
  if (auto* stream = dynamic_cast<TPDFStream*>(object)) {
    TPDFDictionary* dict = stream->Dictionary();
    dict->SetValue("Length", dict->Owner->NewNumeric(static_cast<double>(stream->Data.size())));
  }
  return object->WriteToString();
}

std::string SmartOutputVersion(const std::vector<std::string>& versions) {
  std::string best = "1.4";
  for (const std::string& v : versions)
    if (ValidVersionText(v) && VersionAbove(v, best)) best = v;
  return best;
}

namespace {

bool HasEncryption(TSmartPDFReader& reader) {
  if (reader.Encrypted) return true;
  for (TPDFDictionary* trailer : reader.Trailers())
    if (trailer && trailer->IndexOfKey("Encrypt") >= 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSmartShareTable

int32_t TSmartShareTable::Find(std::string_view text, int32_t generation) const {
  const auto range = Entries_.equal_range(std::hash<std::string_view>{}(text));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.Generation == generation && it->second.Text == text) return it->second.Number;
  return 0;
}

void TSmartShareTable::Add(int32_t number, int32_t generation, std::string text) {
  if (Bytes_ + text.size() > kMaxBytes) return;
  Bytes_ += text.size();
  const size_t key = std::hash<std::string_view>{}(text);
  Entries_.emplace(key, TEntry{number, generation, std::move(text)});
}

void TSmartShareTable::Clear() {
  Entries_.clear();
  Bytes_ = 0;
}

namespace {

// The text of object d of view: as the file holds it when it can be copied
// byte for byte, else as parsed (from the replacement table or the file)
// and written again, into scratch. False when there is no such object.
bool ObjectText(TSmartPDFDocument& view, int32_t d, TPDFStructure& scratch, std::string& text) {
  if (!view.IsRecorded(d) && view.Reader().RawObjectText(d, text)) {
    // A reference to an object the file does not hold is written as the
    // null it reads as (as a parsed object holds it), so that no object
    // the output adds under that number takes its place.
    TSmartPDFReader& reader = view.Reader();
    std::string mapped;
    if (MapReferencesInText(text, [&reader](int64_t n) { return reader.NamesNoObject(n) ? int64_t{0} : n; }, mapped))
      text.swap(mapped);
    return true;
  }
  TPDFObject* obj = view.GetObject(d, &scratch);
  if (!obj) return false;
  text = SmartObjectText(obj);
  return true;
}

std::unique_ptr<TPDFStructure> NewScratch() {
  auto s = std::make_unique<TPDFStructure>();
  s->Precision = kSmartNumberDecimals;
  return s;
}

// The numbering of a merge whose output would otherwise pass the highest
// number a file may use: A's objects one after another from 1 in the order
// of their numbers, then B's (numbered Q + 1 on as B's objects are) after
// them. Every reference follows; one to a number of A that is not written
// becomes null.
struct TDenseNumbers {
  int32_t Q = 0;
  std::vector<int32_t> A;  // A's numbers written, ascending

  int64_t operator()(int64_t v) const {
    if (v > Q) return static_cast<int64_t>(A.size()) + (v - Q);
    const auto it = std::lower_bound(A.begin(), A.end(), v);
    return it != A.end() && *it == v ? (it - A.begin()) + 1 : 0;
  }
  // text with its references renumbered; false when it does not scan.
  bool Map(std::string& text) const {
    std::string mapped;
    if (!MapReferencesInText(text, *this, mapped)) return false;
    text.swap(mapped);
    return true;
  }
};

// Writes A's objects 1..count under their own numbers, through a scratch
// structure renewed as it fills so memory follows one object at a time.
// Unchanged objects are copied as the file holds them. An object the table
// lists as in use that cannot be read is written as null, as every reader
// and the page copy read it.
void WriteFirstObjects(TSmartPDFDocument& view, TSmartPDFWriter& writer, int32_t count, int32_t progressTo,
                       const TSmartProgressEvent& progress, const TDenseNumbers* dense) {
  auto scratch = NewScratch();
  int32_t lastPercent = -1;
  std::string text;
  std::function<int64_t(int64_t)> passMap;
  if (dense) passMap = [dense](int64_t n) -> int64_t { return (*dense)(n); };
  for (const int32_t d : view.NumbersInUse()) {
    if (d > count) break;
    bool known = false;
    // A large stream passes from the file to the output a block at a time.
    if (!view.IsRecorded(d) &&
        writer.PassStream(view.Reader(), d, dense ? static_cast<int32_t>((*dense)(d)) : d, view.Generation(d), passMap))
      continue;
    try {
      known = ObjectText(view, d, *scratch, text);
      // Renumbered, a text that does not scan is taken as parsed.
      if (known && dense && !dense->Map(text)) {
        TPDFObject* obj = view.GetObject(d, scratch.get());
        known = obj && dense->Map(text = SmartObjectText(obj));
      }
    } catch (const EPDFWriteError&) {
      known = false;
    }
    if (!known) text = "null";
    writer.WriteObject(dense ? static_cast<int32_t>((*dense)(d)) : d, view.Generation(d), text);
    if (scratch->ObjectCount() > 100) scratch = NewScratch();
    const int32_t percent = static_cast<int32_t>(int64_t{d} * progressTo / count);
    if (progress && percent != lastPercent) progress(nullptr, percent);
    lastPercent = percent;
  }
}

// How B's objects are numbered in the output. Objects B's table lists as in
// use (and those its view made or changed) follow A's from Q + 1 in their
// order, without gaps; free numbers get none. An object shared with one
// already in the output takes that object's number and is not written. B's
// changed objects name A's object n as n - Q.
struct TSecondNumbers {
  int32_t Q = 0;
  std::vector<int32_t> Written;  // B's numbers to write, in order
  std::unordered_set<int32_t> Keep;  // written objects whose text goes into the share table

  // B's numbers up to count will be given output numbers; held of them
  // are B's objects. A file numbered without long gaps keeps them in a
  // table by number, one that numbers a few objects up to the cap in a
  // hash table, so the cost follows its objects.
  void Prepare(int32_t count, size_t held) {
    if (int64_t{count} + 1 <= 4 * static_cast<int64_t>(held) + 4096) Dense_.assign(static_cast<size_t>(count) + 1, 0);
  }
  void Set(int32_t n, int32_t number) {
    if (!Dense_.empty()) Dense_[static_cast<size_t>(n)] = number;
    else Sparse_[n] = number;
  }
  // B's number n in the output; 0: not in the output.
  int32_t Out(int64_t n) const {
    if (!Dense_.empty()) return n < static_cast<int64_t>(Dense_.size()) ? Dense_[static_cast<size_t>(n)] : 0;
    const auto it = n <= std::numeric_limits<int32_t>::max() ? Sparse_.find(static_cast<int32_t>(n)) : Sparse_.end();
    return it == Sparse_.end() ? 0 : it->second;
  }
  int32_t operator()(int64_t n) const {
    if (n <= 0) return n + Q >= 1 ? static_cast<int32_t>(n + Q) : 0;
    return Out(n);
  }

 private:
  std::vector<int32_t> Dense_;
  std::unordered_map<int32_t, int32_t> Sparse_;
};

// Decides which of B's page-resource objects an object already in the
// output can stand for: those whose text, with every reference pointing at
// an object shared in turn, is one the share table holds. Then numbers the
// rest.
void NumberSecondFile(TSmartPDFDocument& docB, int32_t q, TSmartShareTable* share, TSecondNumbers& numbers) {
  const int32_t countB = docB.ObjectCount();
  numbers.Q = q;
  std::unordered_map<int32_t, int32_t> shared;
  if (share) {
    auto scratch = NewScratch();
    std::string text, mapped;
    for (int32_t c : docB.PageResourceObjects()) {
      bool all = true;
      auto toShared = [&](int64_t n) -> int64_t {
        auto it = n >= 1 ? shared.find(static_cast<int32_t>(n)) : shared.end();
        if (it == shared.end()) {
          all = false;
          return 1;
        }
        return it->second;
      };
      numbers.Keep.insert(c);
      try {
        if (!ObjectText(docB, c, *scratch, text) || !MapReferencesInText(text, toShared, mapped) || !all) continue;
      } catch (const EPDFWriteError&) {
        continue;
      }
      if (scratch->ObjectCount() > 100) scratch = NewScratch();
      if (const int32_t number = share->Find(mapped, docB.Generation(c))) {
        shared.emplace(c, number);
        numbers.Keep.erase(c);
      }
    }
  }
  const std::vector<int32_t> inUse = docB.NumbersInUse();
  numbers.Prepare(countB, inUse.size() + shared.size());
  int32_t next = q;
  for (const int32_t d : inUse) {
    if (auto it = shared.find(d); it != shared.end()) {
      numbers.Set(d, it->second);
    } else {
      numbers.Set(d, ++next);
      numbers.Written.push_back(d);
    }
  }
  for (const auto& [d, number] : shared)
    if (d >= 1 && d <= countB && numbers.Out(d) == 0) numbers.Set(d, number);
}

// Writes B's objects under their output numbers, their references mapped.
// An object that cannot be read or renumbered is written as null.
// The output keeps A's named destinations only: where B's outline items,
// links, pages and the GoTo actions they start (through A, AA and Next)
// name a destination of B, its explicit destination (B's numbers) takes the
// name's place. True when text changed.
bool ResolveNamesOfSecond(TSmartPDFDocument& docB, const TSmartNamedDests& dests, std::string& text) {
  if (dests.Empty() || !SmartMayHoldDestination(text)) return false;
  TPDFStructure local;
  local.Precision = kSmartNumberDecimals;
  TPDFDictionary* dict = SmartParseDictionaryText(local, text);
  if (!dict) return false;
  auto settle = [&](TPDFDictionary* holder, std::string_view key) {
    TPDFArray* dest = dests.Find(docB.Resolve(holder->GetValue(key, false)));
    TPDFObject* copy = dest ? SmartCopyValue(*holder->Owner, dest) : nullptr;
    if (!copy) return TSmartDestFate::kKeep;
    holder->SetValue(key, copy);
    return TSmartDestFate::kChanged;
  };
  const bool changed = SmartSettleActions(docB, dict, settle);
  if (changed) text = SmartObjectText(dict);
  return changed;
}

void WriteSecondObjects(TSmartPDFDocument& docB, TSmartPDFWriter& writer, const TSecondNumbers& numbers,
                        int32_t progressFrom, int32_t progressTo, const TSmartProgressEvent& progress,
                        TSmartShareTable* share, const TDenseNumbers* dense) {
  TSmartNamedDests dests;
  SmartLoadNamedDests(docB, dests);
  auto scratch = NewScratch();
  int32_t lastPercent = -1;
  std::string text, mapped;
  const size_t count = numbers.Written.size();
  // Renumbered afresh, B's numbers go through both numberings at once.
  const auto renumbered = [&numbers, dense](int64_t n) { return (*dense)(numbers(n)); };
  std::function<int64_t(int64_t)> passMap = [&numbers](int64_t n) -> int64_t { return numbers(n); };
  if (dense) passMap = renumbered;
  for (size_t i = 0; i < count; ++i) {
    const int32_t d = numbers.Written[i];
    const int32_t number = numbers.Out(d);
    bool done = false;
    // A large stream passes from the file to the output a block at a time,
    // renumbered as every object of B.
    if (!docB.IsRecorded(d) && writer.PassStream(docB.Reader(), d, dense ? static_cast<int32_t>((*dense)(number)) : number,
                                                 docB.Generation(d), passMap))
      continue;
    try {
      if (ObjectText(docB, d, *scratch, text)) {
        ResolveNamesOfSecond(docB, dests, text);
        done = dense ? MapReferencesInText(text, renumbered, mapped) : MapReferencesInText(text, numbers, mapped);
        if (!done && !docB.IsRecorded(d)) {
          // The file's own text did not scan; its parsed form may.
          TPDFObject* obj = docB.GetObject(d, scratch.get());
          done = obj && (dense ? MapReferencesInText(SmartObjectText(obj), renumbered, mapped)
                               : MapReferencesInText(SmartObjectText(obj), numbers, mapped));
        }
      }
    } catch (const EPDFWriteError&) {
      done = false;
    }
    if (!done) mapped = "null";
    writer.WriteObject(dense ? static_cast<int32_t>((*dense)(number)) : number, docB.Generation(d), mapped);
    if (done && share && numbers.Keep.count(d)) share->Add(number, docB.Generation(d), mapped);
    if (scratch->ObjectCount() > 100) scratch = NewScratch();
    const int32_t percent =
        progressFrom + static_cast<int32_t>(static_cast<int64_t>(i + 1) * (progressTo - progressFrom) / count);
    if (progress && percent != lastPercent) progress(nullptr, percent);
    lastPercent = percent;
  }
}

// Copies the carried objects that this step does not replace from a, where
// the step before placed them, into writer's output.
void WriteCarriedObjects(plat::TStream& a, TSmartPDFDocument& docA, TSmartPDFWriter& writer,
                         const std::vector<TSmartPlacedObject>& carry) {
  const int64_t size = a.Size();
  std::string text;
  for (const TSmartPlacedObject& placed : carry) {
    if (docA.IsRecorded(placed.Number)) continue;
    if (placed.Offset < 0 || placed.Length < 0 || placed.Offset > size || placed.Length > size - placed.Offset)
      throw plat::EStreamError("Carried object outside its file");
    text.resize(static_cast<size_t>(placed.Length));
    a.Seek(placed.Offset, plat::soBeginning);
    a.ReadBuffer(text.data(), placed.Length);
    writer.WriteObject(placed.Number, placed.Generation, text);
  }
}

// Writes A's changed objects (the replacement table) under their numbers.
void WriteRecordedObjects(TSmartPDFDocument& docA, TSmartPDFWriter& writer) {
  for (int32_t number : docA.RecordedNumbers()) {
    TPDFObject* obj = docA.GetObject(number, nullptr);
    writer.WriteObject(number, docA.Generation(number), obj ? SmartObjectText(obj) : std::string("null"));
  }
}

// Brings step.Table up to date with what writer wrote: every object written,
// the new section and its trailer.
void DescribeOutput(TSmartMergeStep& step, const TSmartPDFWriter& writer, TPDFDictionary& trailer,
                    const std::string& version, int64_t xref, int32_t size) {
  TSmartReaderTable& table = step.Table;
  if (!step.Append) table = TSmartReaderTable{version};
  if (table.Version.empty()) return;
  for (const TSmartPDFWriter::TEntry& e : writer.Entries()) {
    if (e.Offset > std::numeric_limits<int32_t>::max()) {
      // The table keeps offsets as 32-bit values.
      table = TSmartReaderTable{};
      return;
    }
    table.Entries.push_back({e.Number, static_cast<int32_t>(e.Offset), e.Generation, 'n'});
    table.Offsets.push_back(e.Offset);
  }
  table.Offsets.push_back(xref);
  if (!std::is_sorted(table.Offsets.begin(), table.Offsets.end()))
    std::sort(table.Offsets.begin(), table.Offsets.end());
  table.Length = std::max(table.Length, size);
  table.Trailer = trailer.WriteToString();
}

thread_local int32_t LastMendedContents = 0;

int32_t MergeStreamsImpl(plat::TStream& a, plat::TStream& b, plat::TStream& out, TSmartMergeStep* step,
                         const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  SmartNoteMendedContents(0, true);
  const bool append = step && step->Append;
  bool writing = false;
  try {
    std::unique_ptr<TSmartPDFReader> readerAOwned = step && step->TableA
                                                          ? std::make_unique<TSmartPDFReader>(a, *step->TableA)
                                                          : std::make_unique<TSmartPDFReader>(a);
    TSmartPDFReader& readerA = *readerAOwned;
    TSmartPDFInfo infoA(readerA, false, u"");
    TSmartPDFReader readerB(b);
    TSmartPDFInfo infoB(readerB, false, u"");
    if (infoA.SecurityInfo(0) != "0" || infoB.SecurityInfo(0) != "0" || HasEncryption(readerA) ||
        HasEncryption(readerB))
      return kSmartErrorEncrypted;
    if (readerA.Status != TSmartPDFReader::StatusReady || readerB.Status != TSmartPDFReader::StatusReady)
      return kSmartErrorNotPDF;
    // An incremental section continues a classic table of a file whose
    // table was read as it stands.
    if (append && (readerA.HasXRefStream || readerA.Recovered)) return kSmartErrorNotPDF;
    TSmartPDFDocument docA(readerA);
    TSmartPDFDocument docB(readerB);
    // A Root that is no catalog with a page tree gets one, as page copy
    // and the document loader give it: the pages are then the file's page
    // objects, hung under the new node below.
    if (!append && readerA.NewestTrailer) {
      SmartGiveCatalog(docA, readerA.NewestTrailer);
      SmartGivePagesNode(docA);
    }
    if (readerB.NewestTrailer) {
      SmartGiveCatalog(docB, readerB.NewestTrailer);
      SmartGivePagesNode(docB);
    }
    // B's page tree hangs under A's Pages node: both must exist as objects.
    if (!docA.RootRef || !docA.Root || !docA.PagesRef || !docA.Pages || !docB.PagesRef || !docB.Pages)
      return kSmartErrorNotPDF;
    // Each input gives the pages the document loader finds: a document
    // without pages has none to merge, and a tree that leads a plain reader
    // elsewhere is replaced by the found pages under its root node (a new
    // one where the catalog's Pages names a page).
    // An appending step's A is the output of the step before, whose tree
    // is sound; it is not walked again.
    if (!append && (docA.FoundPageCount() < 1 || (!docA.TreeHoldsFoundPages() && !docA.HangFoundPages())))
      return kSmartErrorNotPDF;
    if (docB.FoundPageCount() < 1 || (!docB.TreeHoldsFoundPages() && !docB.HangFoundPages()))
      return kSmartErrorNotPDF;
    // A's node needs a Kids array to take B's.
    if (!docA.PagesKids()) return kSmartErrorNotPDF;
    // A content stream that cannot be read is written as an empty one (the
    // page keeps the rest of what it holds); the caller gets the count.
    SmartNoteMendedContents((append ? 0 : docA.MendPageContents()) + docB.MendPageContents(), false);
    readerA.PrepareTrailer();
    readerB.PrepareTrailer();
    TPDFDictionary* trailer = readerA.NewestTrailer;
    if (!trailer) return kSmartErrorNotPDF;
    // Only a classic table is written, so a pointer to a stream section
    // would point into nothing.
    trailer->DetachKey("XRefStm");

    // Objects may stand for identical ones of earlier steps only while the
    // table describes A; a full step that starts afresh fills it from A.
    TSmartShareTable* share = step ? step->Share : nullptr;
    if (share && !step->ShareValid) {
      share->Clear();
      if (append) {
        share = nullptr;
      } else {
        auto scratch = NewScratch();
        std::string text;
        for (int32_t n : docA.PageResourceObjects()) {
          try {
            if (ObjectText(docA, n, *scratch, text)) share->Add(n, docA.Generation(n), text);
          } catch (const EPDFWriteError&) {
          }
          if (scratch->ObjectCount() > 100) scratch = NewScratch();
        }
      }
    }

    TSmartPDFWriter writer(out);
    writing = true;
    const std::string version = SmartOutputVersion({readerA.Version, readerB.Version});
    if (!append) {
      writer.WriteHeader(version);
    } else if (version != readerA.Version && VersionAbove(version, readerA.Version)) {
      // The header is already written: a newer version goes into the catalog.
      docA.Root->SetValue("Version", docA.Root->Owner->NewName(version));
      docA.RecordObject(docA.RootRef->ObjectNumber, docA.Root);
    }

    // Every page keeps the label it had in its file. An appending step's A
    // is the output of the step before: its Count holds.
    SmartLabelMerge(docA, append ? docA.PageCount() : docA.FoundPageCount(), docB, docB.FoundPageCount());
    docA.PrepareAcroForm();
    const int32_t q = docA.ObjectCount();
    docB.PushDownInheritedAttributes();
    TSecondNumbers numbers;
    NumberSecondFile(docB, q, share, numbers);
    const TSmartNumberMap outNumber = [&numbers](int32_t n) { return numbers(n); };
    docB.SetPagesParent(docA.PagesRef->ObjectNumber - q, docA.PagesRef->Generation);
    docA.AddPagesKid(numbers(docB.PagesRef->ObjectNumber), docB.PagesRef->Generation, docB.FoundPageCount());
    if (docB.HasAcroForm()) {
      docA.AppendFields(docB.FormFields(), docB.FormCO(), docB.NeedAppearances(), outNumber);
      // B's fields keep the resources and appearance their own form gave them.
      SmartJoinFormResources(docA, docB, outNumber);
    }
    if (docB.HasOutlines()) {
      if (docA.HasOutlines())
        docA.AppendOutlines(docB, q, outNumber);
      else
        docA.TakeOutlines(docB.OutlinesReference(), outNumber);
    }
    // B's layers join A's: a reader draws only the groups the catalog lists.
    SmartJoinOptionalContent(docA, docB, outNumber);

    const int32_t countA = docA.ObjectCount();
    int32_t size = countA + static_cast<int32_t>(numbers.Written.size()) + 1;
    // B's objects are numbered after A's. Past the highest number a file
    // may use a reader would lose them: the whole output is then numbered
    // afresh (an appending step, which keeps the numbers of the file it
    // extends, cannot be).
    std::unique_ptr<TDenseNumbers> dense;
    if (int64_t{countA} + static_cast<int64_t>(numbers.Written.size()) > kMaxSmartObjectNumber) {
      if (append) return kSmartErrorNumberCap;
      dense = std::make_unique<TDenseNumbers>();
      dense->Q = countA;
      dense->A = docA.NumbersInUse();
      size = static_cast<int32_t>(dense->A.size() + numbers.Written.size()) + 1;
      if (size - 1 > kMaxSmartObjectNumber) return kSmartErrorNumberCap;
      // The share table would describe the output under numbers it does
      // not use.
      if (share) share->Clear();
      share = nullptr;
      PDFVisitReferences(trailer, [&dense](TPDFIndRef& ref) {
        const int64_t number = (*dense)(ref.ObjectNumber);
        ref.ObjectNumber = static_cast<int32_t>(number);
        return number > 0;
      });
    }
    if (phase) phase(1);
    size_t carried = 0;  // entries written for Carry
    if (append) {
      WriteCarriedObjects(a, docA, writer, step->Carry);
      carried = writer.Entries().size();
      WriteRecordedObjects(docA, writer);
      if (progress) progress(nullptr, phase ? 100 : 75);
    } else {
      WriteFirstObjects(docA, writer, countA, phase ? 100 : 75, progress, dense.get());
    }
    if (phase) phase(2);
    WriteSecondObjects(docB, writer, numbers, phase ? 0 : 75, 100, progress, share, dense.get());
    trailer->SetValue("Size", trailer->Owner->NewNumeric(double(size)));
    if (append) trailer->SetValue("Prev", trailer->Owner->NewNumeric(static_cast<double>(step->OutXRef)));
    const int64_t xref = out.Position();
    // A whole file gets one table from 0, its gaps in the free chain,
    // unless it would be mostly free lines: a file that numbers a few
    // objects up to millions (its numbers are kept) lists the runs of
    // numbers written, as a page copy of a long document does.
    writer.WriteXRefAndTrailer(trailer, 0, !append && !writer.SparselyNumbered());
    if (step) {
      // What this step added or changed, for the step after the next.
      step->Added.clear();
      const std::vector<int32_t> recorded = docA.RecordedNumbers();
      // Renumbered, A's objects are those numbered up to its count.
      const int32_t lastOfA = dense ? static_cast<int32_t>(dense->A.size()) : q;
      // The renumbering keeps A's order, so the list stays sorted.
      std::vector<int32_t> changed = recorded;
      if (dense)
        for (int32_t& number : changed) number = static_cast<int32_t>((*dense)(number));
      for (size_t i = carried; i < writer.Entries().size(); ++i) {
        const TSmartPDFWriter::TEntry& e = writer.Entries()[i];
        if (e.Number > lastOfA || std::binary_search(changed.begin(), changed.end(), e.Number))
          step->Added.push_back({e.Number, e.Generation, e.BodyOffset, e.BodyLength});
      }
      step->XRef = xref;
      DescribeOutput(*step, writer, *trailer, version, xref, size);
    }
    return kSmartErrorNone;
  } catch (const ESmartNumberCap&) {
    return kSmartErrorNumberCap;
  } catch (const std::exception&) {
    return writing ? kSmartErrorWrite : kSmartErrorCannotOpen;
  }
}

}  // namespace

int32_t SmartLastMendedContents() { return LastMendedContents; }

void SmartNoteMendedContents(int32_t count, bool reset) {
  if (reset) LastMendedContents = 0;
  LastMendedContents += count;
}

int32_t SmartMergeStreams(plat::TStream& a, plat::TStream& b, plat::TStream& out,
                          const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  return MergeStreamsImpl(a, b, out, nullptr, progress, phase);
}

int32_t SmartMergeStreamsStep(plat::TStream& a, plat::TStream& b, plat::TStream& out, TSmartMergeStep& step,
                              const TSmartProgressEvent& progress, const TSmartPhaseEvent& phase) {
  return MergeStreamsImpl(a, b, out, &step, progress, phase);
}

namespace {

std::unique_ptr<plat::TFileStream> OpenInput(const std::u16string& name) {
  try {
    return std::make_unique<plat::TFileStream>(name, plat::fmOpenRead | plat::fmShareDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

namespace {

// The output under a temporary name; closing it moves it over the target,
// unless the job failed and it is discarded.
class TSmartOutputStream : public plat::TFileStream {
 public:
  TSmartOutputStream(const std::u16string& temporary, const std::u16string& target)
      : plat::TFileStream(temporary, plat::fmCreate), Target(target) {}
  ~TSmartOutputStream() override {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    const std::string from = WideToUtf8(FileName());
    const std::string to = WideToUtf8(Target);
    if (Discard || std::rename(from.c_str(), to.c_str()) != 0) std::remove(from.c_str());
  }
  std::u16string Target;
  bool Discard = false;
};

}  // namespace

int32_t SmartPrepareOutputFile(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream) {
  // A folder under the output's name must go; a file is replaced on success.
  if (WideDirectoryExists(out) && !WideDeleteFile(out)) return kSmartErrorCannotDelete;
  const std::string tag = ".~" + std::to_string(::getpid()) + ".tmp";
  try {
    stream = std::make_unique<TSmartOutputStream>(out + std::u16string(tag.begin(), tag.end()), out);
  } catch (const std::exception&) {
    return kSmartErrorWrite;
  }
  return kSmartErrorNone;
}

void SmartDiscardEmptyOutput(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream) {
  if (!stream) return;
  if (auto* temporary = dynamic_cast<TSmartOutputStream*>(stream.get())) {
    temporary->Discard = true;
    stream.reset();
    return;
  }
  int64_t size = -1;
  try {
    size = stream->Size();
  } catch (const std::exception&) {
  }
  stream.reset();
  if (size == 0) WideDeleteFile(out);
}

std::unique_ptr<plat::TFileStream> SmartOpenInputFile(const std::u16string& name) { return OpenInput(name); }

TPDFDictionary* SmartParseDictionaryText(TPDFStructure& local, std::string_view text) {
  size_t consumed = 0;
  TPDFDictionary* dict = AsDict(local.ParseTextEx(text, consumed));
  if (!dict || text.find_first_not_of(" \t\r\n\f", consumed) != std::string_view::npos) return nullptr;
  return dict;
}

TPDFArray* SmartExplicitDest(TSmartPDFDocument& view, TPDFObject* value) {
  TPDFObject* resolved = view.Resolve(value);
  if (TPDFDictionary* dict = AsDict(resolved)) resolved = view.Resolve(dict->GetValue("D", false));
  return AsArray(resolved);
}

TPDFArray* TSmartNamedDests::Find(TPDFObject* name) const {
  auto* text = dynamic_cast<TPDFString*>(name);
  auto* key = dynamic_cast<TPDFName*>(name);
  if (!text && !key) return nullptr;
  const std::string& id = text ? text->Value() : key->Value();
  const auto& first = text ? Tree : Dict;
  const auto& second = text ? Dict : Tree;
  auto found = first.find(id);
  if (found != first.end()) return found->second;
  found = second.find(id);
  return found != second.end() ? found->second : nullptr;
}

void SmartLoadNamedDests(TSmartPDFDocument& view, TSmartNamedDests& dests) {
  if (!view.Root) return;
  if (TPDFDictionary* names = AsDict(view.Resolve(view.Root->GetValue("Names", false)))) {
    // Leaves and kids, each node once, depth bounded.
    std::vector<std::pair<TPDFObject*, int32_t>> stack{{names->GetValue("Dests", false), 0}};
    std::unordered_set<int32_t> visited;
    while (!stack.empty()) {
      auto [value, depth] = stack.back();
      stack.pop_back();
      if (TPDFIndRef* ref = AsRef(value); ref && !visited.insert(ref->ObjectNumber).second) continue;
      TPDFDictionary* node = AsDict(view.Resolve(value));
      if (!node || depth > kMaxNestingDepth) continue;
      if (TPDFArray* pairs = AsArray(view.Resolve(node->GetValue("Names", false))))
        for (int32_t i = 0; i + 1 < pairs->Count(); i += 2)
          if (auto* key = dynamic_cast<TPDFString*>(view.Resolve(pairs->ItemAt(i))))
            if (TPDFArray* dest = SmartExplicitDest(view, pairs->ItemAt(i + 1))) dests.Tree.emplace(key->Value(), dest);
      if (TPDFArray* kids = AsArray(view.Resolve(node->GetValue("Kids", false))))
        for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it) stack.push_back({*it, depth + 1});
    }
  }
  if (TPDFDictionary* old = AsDict(view.Resolve(view.Root->GetValue("Dests", false))))
    for (const TPDFDictEntry& e : old->Entries())
      if (e.Key && e.Value)
        if (TPDFArray* dest = SmartExplicitDest(view, e.Value)) dests.Dict.emplace(e.Key->Value(), dest);
}

const TSmartNameTable::TEntry* TSmartNameTable::Find(std::string_view name) const {
  auto it = std::lower_bound(Entries.begin(), Entries.end(), name,
                             [this](const TEntry& e, std::string_view n) { return Name(e) < n; });
  return it != Entries.end() && Name(*it) == name ? &*it : nullptr;
}

const TSmartNameTable::TEntry* TSmartNameTables::Find(TPDFObject* name, const TSmartNameTable** table) const {
  auto* text = dynamic_cast<TPDFString*>(name);
  auto* key = dynamic_cast<TPDFName*>(name);
  if (!text && !key) return nullptr;
  const std::string& id = text ? text->Value() : key->Value();
  const TSmartNameTable& first = text ? Tree : Dict;
  const TSmartNameTable& second = text ? Dict : Tree;
  const TSmartNameTable* in = &first;
  const TSmartNameTable::TEntry* found = first.Find(id);
  if (!found) {
    in = &second;
    found = second.Find(id);
  }
  if (found && table) *table = in;
  return found;
}

void SmartLoadNameTables(TSmartPDFDocument& view, TSmartNameTables& tables) {
  if (!view.Root) return;
  TSmartNameTable* into = nullptr;
  TPDFStructure node, value;
  node.Precision = kSmartNumberDecimals;
  value.Precision = kSmartNumberDecimals;
  // The explicit destination an entry's value stands for (an array, or a
  // dictionary's D): its text and first page go into the table.
  auto take = [&](std::string_view name, TPDFObject* v) {
    value.Clear();
    for (int32_t hops = 0; hops < 2 && v; ++hops) {
      if (TPDFIndRef* ref = AsRef(v)) v = view.GetObject(ref->ObjectNumber, &value);
      if (TPDFDictionary* dict = AsDict(v)) {
        v = dict->GetValue("D", false);
        continue;
      }
      break;
    }
    if (TPDFIndRef* ref = AsRef(v)) v = view.GetObject(ref->ObjectNumber, &value);
    TPDFArray* dest = AsArray(v);
    if (!dest) return;
    std::string text;
    try {
      text = SmartObjectText(dest);
    } catch (const EPDFWriteError&) {
      return;
    }
    TPDFIndRef* page = dest->Count() > 0 ? AsRef(dest->ItemAt(0)) : nullptr;
    TSmartNameTable::TEntry e;
    e.At = into->Bytes.size();
    e.NameLength = static_cast<uint32_t>(name.size());
    e.TextLength = static_cast<uint32_t>(text.size());
    e.Page = page ? page->ObjectNumber : 0;
    into->Bytes += name;
    into->Bytes += text;
    into->Entries.push_back(e);
  };
  // In name order, each name once (the first met).
  auto finish = [&] {
    TSmartNameTable& t = *into;
    t.Present = true;
    std::stable_sort(t.Entries.begin(), t.Entries.end(),
                     [&t](const auto& a, const auto& b) { return t.Name(a) < t.Name(b); });
    t.Entries.erase(std::unique(t.Entries.begin(), t.Entries.end(),
                                [&t](const auto& a, const auto& b) { return t.Name(a) == t.Name(b); }),
                    t.Entries.end());
    t.Entries.shrink_to_fit();
    t.Bytes.shrink_to_fit();
  };
  auto resolve = [&](TPDFObject* v) {
    TPDFIndRef* ref = AsRef(v);
    return ref ? view.GetObject(ref->ObjectNumber, &node) : v;
  };
  if (TPDFDictionary* names = AsDict(view.Resolve(view.Root->GetValue("Names", false)));
      names && names->GetValue("Dests", false)) {
    into = &tables.Tree;
    // Leaves and kids, each node once, depth bounded.
    std::vector<std::pair<int32_t, int32_t>> nodes;  // (number, depth); 0: a root held in Names itself
    std::unordered_set<int32_t> visited;
    TPDFObject* top = names->GetValue("Dests", false);
    std::string direct;
    if (TPDFIndRef* ref = AsRef(top)) {
      nodes.emplace_back(ref->ObjectNumber, 0);
    } else if (AsDict(top)) {
      direct = SmartObjectText(top);
      nodes.emplace_back(0, 0);
    }
    while (!nodes.empty()) {
      const auto [number, depth] = nodes.back();
      nodes.pop_back();
      if (number > 0 && !visited.insert(number).second) continue;
      node.Clear();
      TPDFDictionary* dict = AsDict(number > 0 ? view.GetObject(number, &node) : node.ParseText(direct));
      if (!dict || depth > kMaxNestingDepth) continue;
      if (TPDFArray* pairs = AsArray(resolve(dict->GetValue("Names", false))))
        for (int32_t i = 0; i + 1 < pairs->Count(); i += 2)
          if (auto* key = dynamic_cast<TPDFString*>(resolve(pairs->ItemAt(i)))) take(key->Value(), pairs->ItemAt(i + 1));
      if (TPDFArray* kids = AsArray(resolve(dict->GetValue("Kids", false))))
        for (auto it = kids->Items().rbegin(); it != kids->Items().rend(); ++it)
          if (TPDFIndRef* ref = AsRef(*it)) nodes.emplace_back(ref->ObjectNumber, depth + 1);
    }
    finish();
  }
  if (TPDFObject* dests = view.Root->GetValue("Dests", false)) {
    node.Clear();
    if (TPDFDictionary* dict = AsDict(resolve(dests))) {
      into = &tables.Dict;
      for (const TPDFDictEntry& e : dict->Entries())
        if (e.Key && e.Value) take(e.Key->Value(), e.Value);
      finish();
    }
  }
}

bool SmartMayHoldDestination(std::string_view text) {
  if (text.find("/Dest") != std::string_view::npos || text.find("/GoTo") != std::string_view::npos ||
      text.find("/Next") != std::string_view::npos)
    return true;
  // An A or AA key: the name ends at a delimiter or white space.
  for (size_t at = text.find("/A"); at != std::string_view::npos; at = text.find("/A", at + 2)) {
    size_t end = at + 2;
    if (end < text.size() && text[end] == 'A') ++end;
    const char next = end < text.size() ? text[end] : ' ';
    if (std::string_view(" \t\r\n<[(/%").find(next) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

bool IsGoToAction(TPDFDictionary* action) {
  auto* s = action ? dynamic_cast<TPDFName*>(action->GetValue("S", false)) : nullptr;
  return s && s->Value() == "GoTo";
}

// The walk of SmartSettleActions over one object's actions.
class TActionWalk {
 public:
  TActionWalk(TSmartPDFDocument& view, const TSmartSettleDest& settle) : View_(view), Settle_(settle) {}

  // Settles the action stored under key of holder with what follows it;
  // what takes its place is stored there (the key removed when nothing
  // does). True when holder changed.
  bool Entry(TPDFDictionary* holder, std::string_view key) {
    TPDFObject* value = holder->GetValue(key, false);
    std::vector<TPDFObject*> kept;
    if (!value || !Action(*holder->Owner, value, 0, kept)) return false;
    Store(holder, key, kept);
    return true;
  }

  // Settles an action's own D and its Next in place. lost: its destination
  // leads nowhere (its D is then left as it was). next: the actions that
  // follow it, settled. True when action changed.
  bool Own(TPDFDictionary* action, int32_t depth, bool& lost, std::vector<TPDFObject*>& next) {
    bool changed = false;
    lost = false;
    if (IsGoToAction(action) && action->IndexOfKey("D") >= 0) {
      const TSmartDestFate fate = Settle_(action, "D");
      lost = fate == TSmartDestFate::kLost;
      changed = fate == TSmartDestFate::kChanged;
    }
    TPDFObject* value = action->GetValue("Next", false);
    if (!value) return changed;
    bool nextChanged = false;
    for (TPDFObject* item : Items(*action->Owner, value))
      nextChanged = Action(*action->Owner, item, depth + 1, next) || nextChanged;
    if (nextChanged) SetNext(action, next, AsArray(value) != nullptr);
    return changed || nextChanged;
  }

 private:
  TSmartPDFDocument& View_;
  const TSmartSettleDest& Settle_;
  std::unordered_set<int32_t> Opened_;  // action objects whose Next was followed
  std::unordered_map<int32_t, bool> Lost_;  // action objects asked whether their D leads nowhere

  // Whether the D of action object number (stored, a GoTo action) leads
  // nowhere. Asked once per object, of a copy of its D alone: the object
  // itself is settled as it is written, and a chain that names it many
  // times is not copied, long Next included, for each time.
  bool LostObject(int32_t number, TPDFDictionary* stored) {
    auto [known, added] = Lost_.try_emplace(number, false);
    if (!added) return known->second;
    TPDFStructure scratch;
    scratch.Precision = kSmartNumberDecimals;
    TPDFDictionary* probe = scratch.NewDictionary();
    probe->SetValue("S", scratch.NewName("GoTo"));
    if (TPDFObject* d = SmartCopyValue(scratch, stored->GetValue("D", false))) probe->SetValue("D", d);
    known->second = probe->IndexOfKey("D") >= 0 && Settle_(probe, "D") == TSmartDestFate::kLost;
    return known->second;
  }

  // The actions a Next value names (a dictionary, a reference, or an array
  // of them, directly or through a reference), as values of owner.
  std::vector<TPDFObject*> Items(TPDFStructure& owner, TPDFObject* value) {
    std::vector<TPDFObject*> items;
    if (TPDFArray* list = AsArray(View_.Resolve(value))) {
      for (TPDFObject* item : list->Items())
        if (item) items.push_back(item);
    } else if (AsDict(value) || AsRef(value)) {
      items.push_back(value);
    }
    for (TPDFObject*& item : items)
      if (item->Owner != &owner) item = SmartCopyValue(owner, item);
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    return items;
  }

  // Appends to out what takes the place of the action value (of owner):
  // itself, settled, or, when it leads nowhere, the actions that follow
  // it. True when that is not value unchanged.
  bool Action(TPDFStructure& owner, TPDFObject* value, int32_t depth, std::vector<TPDFObject*>& out) {
    if (depth > kMaxNestingDepth) {
      out.push_back(value);
      return false;
    }
    if (TPDFIndRef* ref = AsRef(value)) {
      TPDFDictionary* stored = AsDict(View_.Resolve(ref));
      if (!stored || !IsGoToAction(stored) || stored->IndexOfKey("D") < 0) {
        out.push_back(value);
        return false;
      }
      if (!LostObject(ref->ObjectNumber, stored)) {
        out.push_back(value);
        return false;
      }
      // A chain that comes back to an object already followed ends there.
      if (Opened_.insert(ref->ObjectNumber).second)
        if (TPDFObject* next = stored->GetValue("Next", false))
          for (TPDFObject* item : Items(owner, next)) Action(owner, item, depth + 1, out);
      return true;
    }
    TPDFDictionary* action = AsDict(value);
    if (!action) {
      out.push_back(value);
      return false;
    }
    bool lost = false;
    std::vector<TPDFObject*> next;
    const bool changed = Own(action, depth, lost, next);
    if (lost) {
      out.insert(out.end(), next.begin(), next.end());
      return true;
    }
    out.push_back(action);
    return changed;
  }

  // A list stays a list (asList) when it was one.
  static void SetNext(TPDFDictionary* action, const std::vector<TPDFObject*>& next, bool asList = false) {
    if (next.empty()) {
      action->DetachKey("Next");
    } else if (next.size() == 1 && !asList) {
      action->SetValue("Next", next.front());
    } else {
      TPDFArray* array = action->Owner->NewArray();
      for (TPDFObject* item : next) array->Add(item);
      action->SetValue("Next", array);
    }
  }

  // Stores a list of actions under key: the first one carries the others
  // after the actions that followed it already.
  void Store(TPDFDictionary* holder, std::string_view key, std::vector<TPDFObject*>& actions) {
    if (actions.empty()) {
      holder->DetachKey(key);
      return;
    }
    TPDFStructure& owner = *holder->Owner;
    TPDFObject* first = actions.front();
    if (actions.size() > 1) {
      TPDFDictionary* head = AsDict(first);
      if (!head) {
        // An action object of its own: a copy of it takes the others.
        head = AsDict(SmartCopyValue(owner, AsDict(View_.Resolve(first))));
        bool lost = false;
        std::vector<TPDFObject*> unused;
        if (head) Own(head, 0, lost, unused);
      }
      if (!head) {
        actions.erase(actions.begin());
        Store(holder, key, actions);
        return;
      }
      std::vector<TPDFObject*> next;
      if (TPDFObject* value = head->GetValue("Next", false)) next = Items(owner, value);
      next.insert(next.end(), actions.begin() + 1, actions.end());
      SetNext(head, next);
      first = head;
    }
    if (holder->GetValue(key, false) != first) holder->SetValue(key, first);
  }
};

}  // namespace

bool SmartSettleActions(TSmartPDFDocument& view, TPDFDictionary* dict, const TSmartSettleDest& settle) {
  TActionWalk walk(view, settle);
  bool changed = false;
  if (dict->IndexOfKey("Dest") >= 0) {
    const TSmartDestFate fate = settle(dict, "Dest");
    if (fate == TSmartDestFate::kLost) dict->DetachKey("Dest");
    changed = fate != TSmartDestFate::kKeep;
  }
  if (dict->GetValue("A", false)) changed = walk.Entry(dict, "A") || changed;
  if (TPDFObject* value = dict->GetValue("AA", false)) {
    TPDFDictionary* triggers = AsDict(value);
    if (!triggers) triggers = AsDict(SmartCopyValue(*dict->Owner, AsDict(view.Resolve(value))));
    if (triggers) {
      std::vector<std::string> keys;
      for (const TPDFDictEntry& e : triggers->Entries())
        if (e.Key) keys.push_back(e.Key->Value());
      bool triggersChanged = false;
      for (const std::string& key : keys) triggersChanged = walk.Entry(triggers, key) || triggersChanged;
      if (triggersChanged) {
        if (triggers->Count() == 0)
          dict->DetachKey("AA");
        else
          dict->SetValue("AA", triggers);
        changed = true;
      }
    }
  }
  // An action written as an object of its own keeps its place: a lost D is
  // removed, and what follows it is settled.
  if (dynamic_cast<TPDFName*>(dict->GetValue("S", false))) {
    bool lost = false;
    std::vector<TPDFObject*> next;
    changed = walk.Own(dict, 0, lost, next) || changed;
    if (lost) {
      dict->DetachKey("D");
      changed = true;
    }
  }
  return changed;
}

bool SmartMapReferences(std::string_view in, const std::function<int64_t(int64_t)>& map, std::string& out) {
  return MapReferencesInText(in, map, out, true);
}

std::string SmartTypeOfText(std::string_view text) { return TypeInText(text); }

bool SmartReferencesInText(std::string_view text, std::vector<int32_t>& refs) { return ReferencesInText(text, refs); }

int32_t SmartMergeFiles(const std::u16string& a, const std::u16string& b, const std::u16string& out,
                        const TSmartProgressEvent& progress) {
  auto inA = OpenInput(a);
  auto inB = OpenInput(b);
  if (!inA || !inB) return kSmartErrorCannotOpen;
  std::unique_ptr<plat::TFileStream> output;
  if (int32_t code = SmartPrepareOutputFile(out, output)) return code;
  const int32_t code = SmartMergeStreams(*inA, *inB, *output, progress);
  if (code != kSmartErrorNone) SmartDiscardEmptyOutput(out, output);
  return code;
}

}  // namespace engine
