/*
 * Turns action dictionaries into typed action objects and reads their entries back, and converts
 * page destinations to and from arrays. CreateAction looks up the S name and picks the class; the
 * getters then read the dictionary when called and fall back on values held in the object. Two
 * name tables give the kind numbers used throughout, so a position in a table is also a case
 * label. GetDestination fills a TznPDDestination from the D entry, and ToArray writes one out
 * again.
 */
#include "PDAction.h"

#include <array>

#include "PDDocument.h"
#include "PDModelException.h"
#include "PDPage.h"

namespace toolkit {

namespace {

// The index is the fit kind: "FitH" is 3. The switches in ToArray and GetDestination use these
// numbers, so reordering the names would change which operands are read and written. Slot 0 stands
// for no known fit.
constexpr std::array<std::string_view, 9> kFits = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
// The index is the action kind, and the case labels in CreateAction depend on it: "URI" is 6 there
// too. New names belong at the end.
constexpr std::array<std::string_view, 19> kKinds = {"",          "GoTo",       "GoToR",     "GoToE",      "Launch",
                                                     "Thread",    "URI",        "Sound",     "Movie",      "Hide",
                                                     "Named",     "SubmitForm", "ResetForm", "ImportData", "JavaScript",
                                                     "SetOCGState", "Rendition", "Trans",    "GoTo3DView"};

uint8_t KindOf(std::string_view Name) {
  // Starts at 1 because 0 is the answer for an unknown name.
  for (size_t i = 1; i < kKinds.size(); ++i)
    if (kKinds[i] == Name) return static_cast<uint8_t>(i);
  return 0;
}

double NumberAt(TznPDArray* A, int32_t Index) {
  // Preset so that the result is 0 if NumberValue stores nothing.
  double v = 0;
  NumberValue(A->GetItem(Index), v);
  return v;
}

}  // namespace

uint8_t FitKindOf(std::string_view Name) {
  for (size_t i = 1; i < kFits.size(); ++i)
    if (kFits[i] == Name) return static_cast<uint8_t>(i);
  return 0;
}

// A kind past the table gives an empty view instead of an out-of-range read. The views refer to
// literals, so they stay valid.
std::string_view FitKindName(uint8_t Kind) { return Kind < kFits.size() ? kFits[Kind] : std::string_view(); }

// The rectangle exists from the start, so ToArray and GetDestination use Values without a null
// check.
TznPDDestination::TznPDDestination(TznPDDocument* Document_)
    : TznPDElement(Document_, nullptr, nullptr), Values(TznPDRect::CreateFromValues(0, 0, 0, 0)) {}

std::unique_ptr<TznPDArray> TznPDDestination::ToArray(TznPDBaseDoc* Doc) const {
  auto a = TznPDArray::Create(Doc);
  // Without a page that has a dictionary, a null object takes the first place, which keeps the fit
  // name at index 1 where GetDestination looks for it. A negative generation number is written as
  // 0.
  if (Page && Page->GetDictionary())
    a->Add(TznPDIndirectRef::Create(Page->GetDictionary()->GetObjNum(), std::max(Page->GetDictionary()->GetGenNum(), 0)));
  else
    a->Add(TznPDNull::Create());
  a->Add(TznPDName::Create(std::string(FitKindName(FitKind))));
  // The rectangle is a store for operands here, not always an area: XYZ writes left, bottom and
  // right as its three numbers, while FitH writes bottom alone.
  const double l = Values->GetLeft(), b = Values->GetBottom(), r = Values->GetRight(), t = Values->GetTop();
  switch (FitKind) {
    case 1: for (double v : {l, b, r}) a->Add(TznPDReal::Create(v)); break;
    case 3: case 7: a->Add(TznPDReal::Create(b)); break;
    case 4: case 8: a->Add(TznPDReal::Create(l)); break;
    case 5: for (double v : {l, t, r, b}) a->Add(TznPDReal::Create(v)); break;
    default: break;
  }
  return a;
}

TznPDAction::TznPDAction(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Owner, uint8_t Kind)
    : TznPDElement(Document_, Dictionary_, Owner), ActionKind(Kind) {}

TznPDAction::~TznPDAction() = default;

uint8_t TznPDAction::GetActionKind() {
  // A kind given to the constructor wins. Otherwise S is looked up and the result kept; an unknown
  // name leaves 0, so the next call looks again. An S that is not a name throws, whereas
  // CreateAction returns null for it.
  if (ActionKind == 0 && Dictionary) {
    if (TznPDBaseObject* s = Dictionary->GetValue("S")) {
      if (!s->IsName()) throw ExBadAction();
      ActionKind = KindOf(static_cast<TznPDName*>(s)->GetValue());
    }
  }
  return ActionKind;
}

// An entry of the wrong type counts as absent, so Held is returned for it as well.
std::string TznPDAction::Text(std::string_view Key, const std::string& Held) const {
  TznPDBaseObject* v = Entry(Key);
  return v && v->IsString() ? static_cast<TznPDString*>(v)->GetValue() : Held;
}

bool TznPDAction::Flag(std::string_view Key, bool Held) const {
  TznPDBaseObject* v = Entry(Key);
  return v && v->IsBoolean() ? static_cast<TznPDBoolean*>(v)->GetValue() : Held;
}

// F may be a plain string, which gives a new spec with no dictionary behind it, or a dictionary,
// which the spec is built on. Other types give null. The caller owns the result.
std::unique_ptr<TznPDFileSpec> TznPDAction::FileSpecFromF() const {
  TznPDBaseObject* f = Entry("F");
  if (!f) return nullptr;
  if (f->IsString()) {
    auto file = std::make_unique<TznPDFileSpec>(nullptr);
    file->SetFileName(static_cast<TznPDString*>(f)->GetValue());
    return file;
  }
  if (f->IsDictionary()) return std::make_unique<TznPDFileSpec>(static_cast<TznPDDictionary*>(f));
  return nullptr;
}

// The action owns the returned object and reuses it. An array in D is read again on each call, so
// changes made to the page through the pointer are overwritten by the next call. Without D, the
// held destination is returned, which may be null.
TznPDDestination* TznPDAction::GetDestination() {
  TznPDBaseObject* d = Entry("D");
  if (!d) return Destination.get();
  if (!Destination) Destination = std::make_unique<TznPDDestination>(Document);
  if (d->IsArray()) {
    auto* a = static_cast<TznPDArray*>(d);
    // The raw item is needed because the page is found by the object number of the reference. A
    // first item that is not a reference gives no page.
    TznPDBaseObject* first = a->GetRawItem(0);
    Destination->SetPage(first && first->IsIndirectRef() && Document ? Document->GetPageByRef(first->GetObjNum())
                                                                     : nullptr);
    TznPDBaseObject* fit = a->GetItem(1);
    const uint8_t kind = fit && fit->IsName() ? FitKindOf(static_cast<TznPDName*>(fit)->GetValue()) : 0;
    // With an unknown fit name the page has already been updated, but the earlier fit kind and
    // values stay.
    if (kind) {
      // Operands the fit does not use stay 0. For example, a FitH array with 700 at index 2 gives
      // p = {0, 700, 0, 0}.
      double p[4] = {0, 0, 0, 0};
      switch (kind) {
        case 1: p[0] = NumberAt(a, 2), p[1] = NumberAt(a, 3), p[2] = NumberAt(a, 4); break;
        case 3: case 7: p[1] = NumberAt(a, 2); break;
        case 4: case 8: p[0] = NumberAt(a, 2); break;
        case 5: p[0] = NumberAt(a, 2), p[1] = NumberAt(a, 5), p[2] = NumberAt(a, 4), p[3] = NumberAt(a, 3); break;
        default: break;
      }
      Destination->SetFitKind(kind);
      Destination->GetValues()->SetRect(p[0], p[1], p[2], p[3]);
    }
  } else if (d->IsName()) {
    const uint8_t kind = FitKindOf(static_cast<TznPDName*>(d)->GetValue());
    if (kind) Destination->SetFitKind(kind);
    Destination->SetPage(nullptr);
    Destination->GetValues()->SetRect(0, 0, 0, 0);
  }
  return Destination.get();
}

std::string TznPDGoToRemoteAction::GetFileName() {
  // A spec already held is reused, so a later change of F is not seen here; TznPDLaunchAction
  // rebuilds its spec on each call instead.
  if (!FileSpec) FileSpec = FileSpecFromF();
  return FileSpec ? FileSpec->GetFileName() : std::string();
}

std::string TznPDLaunchAction::GetFileName() {
  // Replaces the held spec even when F is gone, in which case the name becomes empty.
  FileSpec = FileSpecFromF();
  return FileSpec ? FileSpec->GetFileName() : std::string();
}

uint8_t TznPDLaunchAction::GetOperation() {
  TznPDBaseObject* win = Entry("Win");
  if (win && win->IsDictionary()) {
    TznPDBaseObject* o = static_cast<TznPDDictionary*>(win)->GetValue("O");
    if (o && o->IsString()) {
      const std::string& t = static_cast<TznPDString*>(o)->GetValue();
      // The match is case-sensitive. Any other text, or no Win dictionary, leaves Operation at its
      // previous value.
      if (t == "open") Operation = 0;
      else if (t == "print") Operation = 1;
    }
  }
  return Operation;
}

std::string TznPDSubmitFormAction::GetURL() {
  // Without a dictionary the held URL is the answer. With one, a file spec made from a dictionary
  // in F is kept and its file name overwrites URL; if there is no spec, the held URL is returned
  // unchanged.
  if (!Dictionary) return URL;
  if (!FileSpec) {
    TznPDBaseObject* f = Entry("F");
    if (f && f->IsDictionary()) FileSpec = std::make_unique<TznPDFileSpec>(static_cast<TznPDDictionary*>(f));
  }
  if (FileSpec) URL = FileSpec->GetFileName();
  return URL;
}

// Returns null when there is no dictionary, when S is missing or not a name, and for kinds without
// a case, which include the listed names ImportData (13) and SetOCGState (15). Callers must check
// for this.
std::unique_ptr<TznPDAction> CreateAction(TznPDDocument* Document, TznPDElement* Owner, TznPDDictionary* Dictionary) {
  TznPDBaseObject* s = Dictionary ? Dictionary->GetValue("S") : nullptr;
  if (!s || !s->IsName()) return nullptr;
  const uint8_t k = KindOf(static_cast<TznPDName*>(s)->GetValue());
  switch (k) {
    case 1: return std::make_unique<TznPDGoToAction>(Document, Dictionary, Owner, k);
    case 2: return std::make_unique<TznPDGoToRemoteAction>(Document, Dictionary, Owner, k);
    case 3: return std::make_unique<TznPDGoToEmbeddedAction>(Document, Dictionary, Owner, k);
    case 4: return std::make_unique<TznPDLaunchAction>(Document, Dictionary, Owner, k);
    // Classes built from Document and k alone are not handed the dictionary or the owner. Passing
    // k still lets GetActionKind answer without reading S.
    case 5: return std::make_unique<TznPDThreadAction>(Document, k);
    case 6: return std::make_unique<TznPDURIAction>(Document, Dictionary, Owner, k);
    case 7: return std::make_unique<TznPDSoundAction>(Document, k);
    case 8: return std::make_unique<TznPDMovieAction>(Document, k);
    case 9: return std::make_unique<TznPDHideAction>(Document, k);
    case 10: return std::make_unique<TznPDNamedAction>(Document, k);
    case 11: return std::make_unique<TznPDSubmitFormAction>(Document, Dictionary, Owner, k);
    case 12: return std::make_unique<TznPDResetFormAction>(Document, Dictionary, Owner, k);
    case 14: return std::make_unique<TznPDJavaScriptAction>(Document, Dictionary, Owner, k);
    case 16: return std::make_unique<TznPDRenditionAction>(Document, k);
    case 17: return std::make_unique<TznPDTransitionAction>(Document, k);
    case 18: return std::make_unique<TznPDGoTo3DViewAction>(Document, k);
    default: return nullptr;
  }
}

}  // namespace toolkit
