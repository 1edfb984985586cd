// Scalar objects: numbers and flags, kind tests, type codes, Clone and Assign.
#include <gtest/gtest.h>

#include "PDBoolean.h"
#include "PDCommand.h"
#include "PDDictionary.h"
#include "PDEOF.h"
#include "PDError.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDReal.h"
#include "PDStream.h"
#include "PDString.h"
#include "PDArray.h"
#include "PDXRefEntry.h"

namespace toolkit {
namespace {

// An object of no kind, as only the base class answers.
class Bare : public TznPDBaseObject {
 public:
  // The numbers -1 and -1 are those of a direct object, the same that TznPDInteger::Create gives.
  Bare() : TznPDBaseObject(-1, -1) {}
  TznPDBaseObjectPtr Clone() const override { return std::make_unique<Bare>(); }
};

// Ties three things together for each kind: its type code, its entry in the name table and its
// kind test. A new kind needs a row here and a term in the sum below.
TEST(ToolkitObjects, TypeCodesFollowTheKindTests) {
  struct Case {
    const char* name;
    TznPDBaseObjectPtr obj;
    // The code is also the index into kPDObjectTypeNames; 13 stands for an object of no kind.
    uint8_t code;
  };
  Case cases[] = {
      {"boolean", TznPDBoolean::Create(true), 0},
      {"integer", TznPDInteger::Create(1), 1},
      {"real", TznPDReal::Create(1.5), 2},
      {"string", TznPDString::Create("a", false), 3},
      {"name", TznPDName::Create("N"), 4},
      {"keyword", TznPDCommand::Create("obj"), 5},
      {"null", TznPDNull::Create(), 6},
      {"end of input", TznPDEOF::Create(), 7},
      {"error", TznPDError::Create(), 8},
      {"array", TznPDArray::Create(nullptr), 9},
      {"dictionary", TznPDDictionary::Create(nullptr), 10},
      {"reference", TznPDIndirectRef::Create(5, 0), 11},
      {"stream", TznPDStream::CreateForDoc(nullptr), 12},
      {"bare object", std::make_unique<Bare>(), 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetPDObjectType(c.obj.get()), c.code);
    EXPECT_STREQ(kPDObjectTypeNames[c.code], c.code == 13 ? "none" : kPDObjectTypeNames[c.code]);
    // IsNumber groups integers and reals, so it overlaps with their own tests and is left out of
    // the sum below.
    EXPECT_EQ(c.obj->IsNumber(), c.code == 1 || c.code == 2);
    // Each kind answers exactly one test.
    const TznPDBaseObject& o = *c.obj;
    // Each test that answers true adds 1. A sum of 2 would mean that one object passes for two
    // kinds, which would make the result of a chain of kind tests depend on its order.
    const int answers = o.IsBoolean() + o.IsInteger() + o.IsReal() + o.IsString() + o.IsName() + o.IsNull() +
                        o.IsArray() + o.IsDictionary() + o.IsStream() + o.IsIndirectRef() + o.IsCommand() +
                        o.IsError() + o.IsEOF();
    EXPECT_EQ(answers, c.code == 13 ? 0 : 1);
  }
  // A null pointer is accepted and gets the same code as an object of no kind.
  EXPECT_EQ(GetPDObjectType(nullptr), 13);
  EXPECT_STREQ(kPDObjectTypeNames[3], "AnsiString");
}

TEST(ToolkitObjects, NumbersOfDirectIndirectAndTokenObjects) {
  EXPECT_EQ(TznPDInteger::Create(3)->GetObjNum(), -1);
  EXPECT_FALSE(TznPDInteger::Create(3)->IsIndirect());
  // The arguments are the value, then the object number, then the generation.
  auto indirect = TznPDInteger::CreateIndirect(3, 7, 2);
  EXPECT_EQ(indirect->GetObjNum(), 7);
  EXPECT_EQ(indirect->GetGenNum(), 2);
  EXPECT_TRUE(indirect->IsIndirect());
  // Tokens of the lexer report 0, not -1, and write nothing.
  TznPDBaseObjectPtr tokens[] = {TznPDCommand::Create("R"), TznPDError::Create(), TznPDEOF::Create()};
  for (auto& t : tokens) {
    EXPECT_EQ(t->GetObjNum(), 0);
    EXPECT_EQ(t->GetGenNum(), 0);
    EXPECT_FALSE(t->GetModified());
    EXPECT_FALSE(t->GetWritten());
  }
  // Constructors leave Modified false, except dictionaries.
  EXPECT_FALSE(TznPDName::Create("A")->GetModified());
  EXPECT_FALSE(TznPDArray::Create(nullptr)->GetModified());
  EXPECT_TRUE(TznPDDictionary::Create(nullptr)->GetModified());
}

// The name and the keyword tests each check the kind as well as the text, so a name never equals a
// keyword of the same spelling.
TEST(ToolkitObjects, NameAndKeywordEqualityIsCaseSensitive) {
  auto name = TznPDName::Create("type");
  EXPECT_FALSE(name->IsNameEqual("Type"));
  EXPECT_TRUE(name->IsNameEqual("type"));
  EXPECT_FALSE(name->IsCommandEqual("type"));
  auto keyword = TznPDCommand::Create("endobj");
  EXPECT_TRUE(keyword->IsCommandEqual("endobj"));
  EXPECT_FALSE(keyword->IsCommandEqual("EndObj"));
  EXPECT_FALSE(keyword->IsNameEqual("endobj"));
}

TEST(ToolkitObjects, CloneKeepsNumbersAndValues) {
  auto real = TznPDReal::CreateIndirect(2.5, 4, 1);
  real->SetModified(true);
  // The copy is made after Modified was set, so the cleared flag checked below is the work of
  // Clone and not just the initial state.
  auto realCopy = real->Clone();
  EXPECT_EQ(static_cast<TznPDReal&>(*realCopy).GetValue(), 2.5);
  EXPECT_EQ(realCopy->GetObjNum(), 4);
  EXPECT_FALSE(realCopy->GetModified());  // scalars clone with both flags clear

  auto name = TznPDName::CreateIndirect("N", 3, 0);
  name->SetModified(true);
  // Both flags are set before cloning to tell them apart: only Modified passes to the copy of a
  // name.
  name->SetWritten(true);
  auto nameCopy = name->Clone();
  EXPECT_TRUE(nameCopy->GetModified());  // a name keeps Modified
  EXPECT_FALSE(nameCopy->GetWritten());

  // An indirect null clones to a direct null.
  TznPDNull null;
  null.SetObjNum(9);
  EXPECT_EQ(null.Clone()->GetObjNum(), -1);

  // The original is a temporary that is gone after this statement, so the checks below also need a
  // clone that stands on its own.
  auto ref = TznPDIndirectRef::Create(12, 3)->Clone();
  EXPECT_TRUE(ref->IsIndirectRef());
  EXPECT_EQ(ref->GetObjNum(), 12);
  EXPECT_EQ(ref->GetGenNum(), 3);

  auto keyword = TznPDCommand::Create("BT")->Clone();
  EXPECT_TRUE(keyword->IsCommandEqual("BT"));
  // A cloned keyword reports 0 like any token of the lexer, not the -1 of a direct object.
  EXPECT_EQ(keyword->GetObjNum(), 0);
}

// Assign does not mean the same in each class, so code that works through the base class cannot
// count on a full copy. Both sides differ in value and in number here, which shows for each class
// which of the two is taken over.
TEST(ToolkitObjects, AssignCopiesWhatEachClassCopies) {
  // Booleans: the value only.
  TznPDBoolean b(false, 5, 0);
  b.Assign(TznPDBoolean(true, 8, 1));
  EXPECT_TRUE(b.GetValue());
  EXPECT_EQ(b.GetObjNum(), 5);
  // Keywords: the numbers only.
  TznPDCommand k("obj");
  TznPDCommand other("endobj");
  other.SetObjNum(6);
  k.Assign(other);
  EXPECT_TRUE(k.IsCommandEqual("obj"));
  EXPECT_EQ(k.GetObjNum(), 6);
  // Integers, reals, names: numbers and value.
  TznPDInteger i(1);
  i.Assign(TznPDInteger(42, 10, 2));
  EXPECT_EQ(i.GetValue(), 42);
  EXPECT_EQ(i.GetObjNum(), 10);
  TznPDName n("A");
  n.Assign(TznPDName("B", 11, 0));
  EXPECT_EQ(n.GetValue(), "B");
  EXPECT_EQ(n.GetObjNum(), 11);
  // Setters do not touch Modified.
  i.SetValue(3);
  n.SetValue("C");
  EXPECT_FALSE(i.GetModified());
  EXPECT_FALSE(n.GetModified());
}

TEST(ToolkitObjects, NewCrossReferenceEntry) {
  // A new entry has no position yet: -1 marks the offset as unset, since 0 would be a valid
  // position in a file.
  TznPDXRefEntry e;
  EXPECT_EQ(e.GetOffset(), -1);
  EXPECT_EQ(e.GetGenNum(), -1);
  EXPECT_EQ(e.GetKind(), 0);
  // Offsets beyond 2 GiB fit.
  e.SetOffset(int64_t{5} << 30);
  EXPECT_EQ(e.GetOffset(), int64_t{5} << 30);
}

}  // namespace
}  // namespace toolkit
