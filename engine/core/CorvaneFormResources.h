// Joining one form's fields into another's: the default resources (DR) and
// the default appearance (DA, Q) that the incoming fields rely on. A field's
// DA names entries of its form's DR ("/F0 9 Tf"), and a field without DA or
// Q of its own takes those of its form's AcroForm dictionary (ISO 32000-1,
// 12.7.3.3). Written into another form, the fields keep both: every DR entry
// they may name is added to the receiving DR by its name, an entry whose name
// the receiving form uses for another resource gets a fresh name (and the DA
// strings that use it are rewritten), and the top fields are given their own
// form's DA and Q where the receiving form's differ. A field may carry a DR
// of its own, which readers consult before the form's (the nearest one up
// its Parent chain): a name renamed in the DA strings is added to each such
// DR that holds the old name, for the same resource.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSmartWriter.h"

namespace engine {

// Object number of one file, read into the structure given (or an object
// that lives at least as long as that structure); nullptr when there is none.
using TFormObjectReader = std::function<TPDFObject*(int32_t number, TPDFStructure& into)>;
// Turns a reference of an incoming file into one of the output, in place;
// false when the output does not hold what it names.
using TFormRefMap = std::function<bool(TPDFIndRef& ref)>;

// What the objects of an incoming form need as they are written into the
// receiving one.
struct TFormRenames {
  // DR category (Font, ColorSpace, ...) -> name in the incoming form -> name
  // in the output.
  std::map<std::string, std::map<std::string, std::string>> Names;
  // The incoming form's own DA (renamed) and Q, to be written on its top
  // fields that have none, where the receiving form's differ.
  bool GiveDA = false;
  std::string DA;
  bool GiveQ = false;
  int32_t Q = 0;
  // Object numbers (of the incoming file) of the incoming form's top fields.
  std::unordered_set<int32_t> Tops;
  // Objects (of the incoming file) that are a field's own DR ("") or a
  // category dictionary of one (its category name), when they stand apart
  // from the field.
  std::unordered_map<int32_t, std::string> FieldResources;
  // The text of each renamed entry's value in the incoming form's DR (as
  // the incoming file numbers it): a field's DR that lacks the old name
  // gets the new one for it, since a reader that finds a DR on the field
  // looks no further.
  std::map<std::string, std::map<std::string, std::string>> FormValues;

  bool Empty() const { return Names.empty() && !GiveDA && !GiveQ; }
  // da with its resource names renamed (the font of Tf and the other named
  // operands, also ahead of a string that does not end); true when it
  // changed.
  bool RewriteDA(std::string& da) const;
  // Whether Apply may change object number of the incoming file, whose text
  // is given (a quick test before parsing it).
  bool MayChange(int32_t number, std::string_view text) const;
  // Renames the resources dict's DA names (a field, widget or annotation
  // dictionary) and gives a DR it holds (in place) the new names; a top
  // field without
  // DA or Q gets the inherited ones. True when dict changed.
  bool Apply(TPDFDictionary* dict, bool top) const;
  // Apply for object number of the incoming file: a top field as Tops says,
  // a field's DR or category dictionary standing apart as FieldResources
  // says. True when dict changed.
  bool ApplyObject(int32_t number, TPDFDictionary* dict) const;

 private:
  // Adds to entries (a DR's category dictionary) each new name of the
  // category, for the value its old name has there, else in the form's DR.
  bool AddNewNames(TPDFDictionary* entries, const std::string& category) const;
  bool AddNewNamesToDR(TPDFDictionary* dr) const;
};

// The DR of the receiving form, joined with the DRs of incoming forms.
class TFormResourceMerge {
 public:
  // receiving: the output's AcroForm dictionary, read through read. Nothing
  // is changed on it before Apply.
  TFormResourceMerge(TPDFDictionary* receiving, TFormObjectReader read);
  ~TFormResourceMerge();
  TFormResourceMerge(const TFormResourceMerge&) = delete;
  TFormResourceMerge& operator=(const TFormResourceMerge&) = delete;

  // Joins the DR of incoming (an AcroForm dictionary of another file, read
  // through read) into the merged DR; map turns its references into the
  // output's. Returns what its fields need.
  TFormRenames Add(TPDFDictionary* incoming, TFormObjectReader read, const TFormRefMap& map);
  // Stores the merged DR on the receiving dictionary when Add put anything
  // into it. True when the dictionary changed.
  bool Apply();

 private:
  struct TEntry {
    std::string Name;
    int Origin = 0;               // index into Readers_: 0 the receiving file
    TPDFObject* Value = nullptr;  // as its file holds it, in Own_
    TPDFObject* Out = nullptr;    // with references of the output, in Own_
  };
  struct TCategory {
    std::string Name;
    TPDFObject* Other = nullptr;  // a receiving value that is no dictionary, kept
    std::vector<TEntry> Entries;
    std::unordered_map<std::string, size_t> Index;
  };
  TPDFObject* Resolve(int origin, TPDFObject* value);
  TCategory& Category(const std::string& name);
  bool Same(int originX, TPDFObject* x, int originY, TPDFObject* y);
  TPDFObject* MapCopy(TPDFObject* value, const TFormRefMap& map);
  std::map<std::string, std::unordered_set<std::string>> FieldResourceNames(int origin, TFormRenames& renames);

  TPDFDictionary* Receiving_;
  std::vector<TFormObjectReader> Readers_;
  std::unique_ptr<TPDFStructure> Own_;
  std::vector<TCategory> Categories_;
  bool HasDA_ = false;
  std::string DA_;
  int32_t Q_ = 0;
  bool Changed_ = false;
  int64_t Compared_ = 0;
};

// The merge's join: b's form written into a's. a's AcroForm gets the merged
// DR (and is recorded); b's fields whose DA or inherited DA and Q change are
// recorded in b. outNumber gives the output number of b's objects.
void SmartJoinFormResources(TSmartPDFDocument& a, TSmartPDFDocument& b, const TSmartNumberMap& outNumber);

}  // namespace engine
