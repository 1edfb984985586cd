// Optional content: whether a group, a membership dictionary or a
// visibility expression is shown under the render's group states.
#include <string>

#include "engine/render/CorvaneRenderer.h"
#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsName;
using render::AsRef;

const TVRXOCGStateList& TPDFRenderer::GroupStates() const { return Outer_ ? Outer_->GroupStates() : OCGStates; }

bool TPDFRenderer::IsOCGOn(const TPDFIndRef* Ref) const {
  if (!Ref) return true;
  const TVRXOCGStateList& states = GroupStates();
  for (auto it = states.rbegin(); it != states.rend(); ++it)
    if (it->ObjectNumber == Ref->ObjectNumber && it->Generation == Ref->Generation) return it->Visible;
  return true;
}

// ISO 32000-1, 8.11.2.3: VE is an array whose first item is /And, /Or or
// /Not, followed by groups (references) or further expressions.
bool TPDFRenderer::IsVEVisible(TPDFObject* Expr, int32_t Depth) {
  // A reference names a group, or (rarely) an expression kept apart.
  if (TPDFIndRef* ref = AsRef(Expr)) {
    TPDFArray* target = AsArray(Resolve(ref));
    return target ? IsVEVisible(target, Depth + 1) : IsOCGOn(ref);
  }
  TPDFArray* a = AsArray(Expr);
  if (!a || a->Count() == 0 || Depth >= kMaxVisibilityExpressionDepth) return true;
  TPDFName* op = AsName(Resolve(a->ItemAt(0)));
  const std::string name = op ? op->Value() : std::string();
  if (name == "Not") return a->Count() < 2 ? true : !IsVEVisible(a->ItemAt(1), Depth + 1);
  if (name != "And" && name != "Or") return true;
  if (a->Count() < 2) return true;
  const bool isAnd = name == "And";
  for (int32_t i = 1; i < a->Count(); ++i) {
    const bool v = IsVEVisible(a->ItemAt(i), Depth + 1);
    if (isAnd && !v) return false;
    if (!isAnd && v) return true;
  }
  return isAnd;
}

bool TPDFRenderer::IsOCMDVisible(TPDFDictionary* Dict) {
  if (!Dict) return true;
  // A visibility expression, when present, takes precedence over OCGs and P.
  if (TPDFObject* ve = Dict->GetValue("VE", false)) {
    if (AsArray(Resolve(ve))) return IsVEVisible(AsArray(Resolve(ve)), 0);
  }
  std::vector<TPDFIndRef*> groups;
  TPDFObject* ocgs = Dict->GetValue("OCGs", false);
  if (TPDFIndRef* ref = AsRef(ocgs)) {
    TPDFObject* target = Resolve(ref);
    if (AsDictionary(target)) {
      groups.push_back(ref);
    } else if (TPDFArray* a = AsArray(target)) {
      ocgs = a;
    }
  }
  if (TPDFArray* a = AsArray(ocgs)) {
    for (int32_t i = 0; i < a->Count(); ++i) {
      TPDFIndRef* ref = AsRef(a->ItemAt(i));
      if (ref && AsDictionary(Resolve(ref))) groups.push_back(ref);
    }
  }
  // Without a group (no OCGs, an empty array, or only references to
  // missing objects) the dictionary has no say: the content is shown
  // (ISO 32000-1, table 99).
  if (groups.empty()) return true;
  std::string policy = "AnyOn";
  if (TPDFName* p = AsName(Resolve(Dict->GetValue("P", false)))) policy = p->Value();
  int32_t on = 0, off = 0;
  for (TPDFIndRef* g : groups) {
    // A group listed more than once is on only while every listing says on.
    bool isOn = true;
    for (const TVRXOCGState& s : GroupStates())
      if (s.ObjectNumber == g->ObjectNumber && s.Generation == g->Generation && !s.Visible) isOn = false;
    isOn ? ++on : ++off;
  }
  const int32_t n = on + off;
  if (policy == "AllOn") return on == n;
  if (policy == "AnyOn") return on > 0;
  if (policy == "AllOff") return off == n;
  if (policy == "AnyOff") return off > 0;
  return false;
}

bool TPDFRenderer::IsOptionalContentVisible(TPDFObject* OC) {
  if (!OC) return true;
  TPDFIndRef* ref = AsRef(OC);
  TPDFDictionary* dict = AsDictionary(Resolve(OC));
  if (!dict) return true;
  const std::string type = dict->TypeName();
  if (type == "OCG") return ref ? IsOCGOn(ref) : true;
  if (type == "OCMD") return IsOCMDVisible(dict);
  return true;
}

}  // namespace engine
