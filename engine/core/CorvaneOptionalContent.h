// Joining the optional content (layers) of several files written into one.
// A reader draws only the groups that the catalog's OCProperties lists in
// OCGs, and takes their initial state from its default configuration D
// (ISO 32000-1, 8.11.4): the pages of a second file keep their layers only
// when the output lists that file's groups too. The joined OCProperties
// lists every group of every input, keeps each group on or off as its own
// file shows it, and joins the inputs' Order, RBGroups, Locked, AS and
// alternate configurations.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSmartWriter.h"

namespace engine {

// Object number of one file, read into the structure given (or an object
// that lives at least as long as that structure); nullptr when there is none.
using TOCObjectReader = std::function<TPDFObject*(int32_t number, TPDFStructure& into)>;
// Turns a reference of an input into one of the output, in place; false
// when the output does not hold what it names.
using TOCRefMap = std::function<bool(TPDFIndRef& ref)>;

struct TOCInput {
  // The input's OCProperties (its catalog's value, as it stands there:
  // direct or a reference); nullptr when it has none.
  TPDFObject* Properties = nullptr;
  TOCObjectReader Read;
  TOCRefMap Map;
};

// The output's OCProperties, made in into from the inputs in order (the
// first one's name, creator, list mode and intent kept). nullptr when the
// first input's value can stay as it is: no other input has optional
// content.
TPDFDictionary* JoinOptionalContent(const std::vector<TOCInput>& inputs, TPDFStructure& into);

// The merge's join: b's optional content joined into a's catalog (which is
// then recorded). outNumber gives the output number of b's objects.
void SmartJoinOptionalContent(TSmartPDFDocument& a, TSmartPDFDocument& b, const TSmartNumberMap& outNumber);

}  // namespace engine
