// Strings, arrays, dictionaries and stream objects.
#include <gtest/gtest.h>

#include <map>

#include "MemoryStream.h"
#include "PDArray.h"
#include "PDBoolean.h"
#include "PDDictionary.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "PDStream.h"
#include "PDString.h"
#include "StreamExceptions.h"
#include "platform/PlatExceptions.h"
#include "platform/PlatStreams.h"

namespace toolkit {
namespace {

// A document that keeps objects by number.
class FakeDoc : public TznPDBaseDoc {
 public:
  // An unknown number gives null, which is how the tests get a dangling reference. The result
  // still belongs to the map.
  TznPDBaseObject* GetObject(int32_t ObjNum) override {
    auto it = objects.find(ObjNum);
    return it == objects.end() ? nullptr : it->second.get();
  }
  std::map<int32_t, TznPDBaseObjectPtr> objects;
};

// A missing object becomes -999, so a comparison fails instead of crashing. The cast is unchecked:
// pass only integers or null.
int32_t IntOf(const TznPDBaseObject* o) { return o ? static_cast<const TznPDInteger*>(o)->GetValue() : -999; }

TznStream* MemoryWindow(const std::string& bytes) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(bytes);
  return new TznMemoryStream(platform, 0, static_cast<int64_t>(bytes.size()), true, true);
}

TEST(ToolkitStrings, UnicodeAndHexForms) {
  // Each 8-bit character becomes four hex digits after the FEFF mark: A is 0041 and 0xE9 is 00E9.
  EXPECT_EQ(TznPDString::CreateUnicode(std::string_view("A\xE9"))->GetValue(), "FEFF004100E9");
  EXPECT_EQ(TznPDString::CreateUnicode(std::u16string_view(u"\u20AC"))->GetValue(), "FEFF20AC");
  struct Case {
    const char* digits;
    std::string text;
  };
  const Case cases[] = {
      {"4142", "AB"},
      {"414", std::string("\x04\x14", 2)},  // odd count: a leading 0
      {"FEFF00410042", "AB"},
      {"feff00410042", "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(TznPDString(c.digits, true).GetText(), c.text);
  }
  TznPDString literal("A", false);
  // SetText follows the form of the string: a literal keeps the plain character, while a hex
  // string gets the mark and UTF-16 digits. Neither the mark nor the digits are added to a literal
  // for plain ASCII.
  literal.SetText("A");
  EXPECT_EQ(literal.GetValue(), "A");
  TznPDString hex("", true);
  hex.SetText("A");
  EXPECT_EQ(hex.GetValue(), "FEFF0041");
  // Setting the text does not mark the string as modified, unlike changes to arrays and
  // dictionaries.
  EXPECT_FALSE(hex.GetModified());
}

TEST(ToolkitStrings, WideTextKeepsCharactersOutsideTheCodePage) {
  // The 8-bit form loses what Windows-1252 cannot hold; the UTF-16 form not.
  TznPDString hex("FEFF03A9002004100020", true);  // Omega, space, Cyrillic A, space
  EXPECT_EQ(hex.GetWideText(), u"\u03A9 \u0410 ");
  // Each character the code page lacks turns into one question mark, and the spaces stay in place.
  EXPECT_EQ(hex.GetText(), "? ? ");
  // The mark counts in a literal too: the bytes FE FF switch to UTF-16, so 04 10 is read as one
  // character.
  TznPDString literal(std::string("\xFE\xFF\x04\x10", 4), false);
  EXPECT_EQ(literal.GetWideText(), u"\u0410");
  EXPECT_EQ(TznPDString("caf\xE9", false).GetWideText(), u"caf\u00E9");
  // Bytes that are not UTF-16 are PDFDocEncoding: 0x80 is a bullet.
  EXPECT_EQ(TznPDString("80", true).GetWideText(), u"\u2022");
  // The literal is split because b and c are hex digits and would otherwise be read as part of the
  // escape before them.
  EXPECT_EQ(TznPDString("a\x80" "b\x85" "c\xA0", false).GetWideText(), u"a\u2022b\u2013c\u20AC");

  TznPDString target("", true);
  target.SetWideText(u"\u0410b");
  EXPECT_EQ(target.GetValue(), "FEFF04100062");
  EXPECT_EQ(target.GetWideText(), u"\u0410b");
  TznPDString literalTarget("", false);
  // A literal stores the mark and the UTF-16 code units as raw bytes, where the hex form above
  // stores their digits.
  literalTarget.SetWideText(u"\u0410");
  EXPECT_EQ(literalTarget.GetValue(), std::string("\xFE\xFF\x04\x10", 4));
  // Long texts are read whole.
  std::u16string longText(600, u'\u0416');
  // In hex form this is 4 digits for the mark and 600 * 4 for the text, 2404 in all.
  target.SetWideText(longText);
  EXPECT_EQ(target.GetWideText(), longText);
}

TEST(ToolkitArrays, ChangesSetModifiedAndOutOfRangeIsHarmless) {
  auto a = TznPDArray::Create(nullptr);
  a->Add(TznPDInteger::Create(1));
  a->Add(TznPDInteger::Create(3));
  a->Insert(TznPDInteger::Create(2), 1);
  EXPECT_EQ(a->GetCount(), 3);
  EXPECT_EQ(IntOf(a->GetItem(1)), 2);
  // The flag is cleared first so that only Delete can set it again. Delete does so even for an
  // index that removes nothing.
  a->SetModified(false);
  a->Delete(99);
  EXPECT_EQ(a->GetCount(), 3);
  EXPECT_TRUE(a->GetModified());
  EXPECT_EQ(a->GetItem(3), nullptr);
  EXPECT_EQ(a->GetRawItem(-1), nullptr);
  // GetItem and GetRawItem answer a bad index with a null pointer, but GetItemCopy returns a null
  // object, so its result can be used without a check.
  EXPECT_TRUE(a->GetItemCopy(7)->IsNull());
  // Insert is stricter than the readers: with three items, index 3 is the last one allowed and 5
  // throws.
  EXPECT_THROW(a->Insert(TznPDInteger::Create(9), 5), plat::EListError);
  a->Insert(TznPDInteger::Create(4), 3);  // at the count: appends
  EXPECT_EQ(IntOf(a->GetItem(3)), 4);
}

TEST(ToolkitArrays, CloneIsIndependentOfTheOriginal) {
  auto a = TznPDArray::CreateIndirect(nullptr, 4, 0);
  a->Add(TznPDInteger::Create(1));
  auto inner = TznPDArray::Create(nullptr);
  inner->Add(TznPDName::Create("X"));
  a->Add(std::move(inner));
  a->SetModified(true);

  // Clone returns the base type, so ownership is released and taken up again as an array. The copy
  // keeps the object number and the modified flag.
  auto copy = std::unique_ptr<TznPDArray>(static_cast<TznPDArray*>(a->Clone().release()));
  EXPECT_EQ(copy->GetObjNum(), 4);
  EXPECT_TRUE(copy->GetModified());
  copy->Add(TznPDInteger::Create(2));
  // One change to an item and one inside the nested array show that the copy is deep; the original
  // must see neither.
  static_cast<TznPDInteger*>(copy->GetItem(0))->SetValue(10);
  static_cast<TznPDArray*>(copy->GetItem(1))->Add(TznPDNull::Create());
  EXPECT_EQ(a->GetCount(), 2);
  EXPECT_EQ(IntOf(a->GetItem(0)), 1);
  EXPECT_EQ(static_cast<TznPDArray*>(a->GetItem(1))->GetCount(), 1);
  // The copy must not depend on the original's lifetime, so it is read once more after the
  // original is gone.
  a.reset();
  EXPECT_EQ(IntOf(copy->GetItem(0)), 10);

  // Arrays made over one store on purpose do share it.
  auto shared = TznPDArray::CreateShared(copy->GetStore(), -1, -1);
  // The copy holds 10, the nested array and 2; adding through the second array makes its count 4.
  shared->Add(TznPDInteger::Create(5));
  EXPECT_EQ(copy->GetCount(), 4);
}

TEST(ToolkitArrays, ReferencesResolveThroughTheDocument) {
  FakeDoc doc;
  doc.objects[5] = TznPDInteger::CreateIndirect(55, 5, 0);
  auto a = TznPDArray::Create(&doc);
  a->Add(TznPDIndirectRef::Create(5, 7));  // the generation is not consulted
  a->Add(TznPDIndirectRef::Create(6, 0));
  EXPECT_EQ(IntOf(a->GetItem(0)), 55);
  // GetItem follows the reference to object 5, while GetRawItem returns the reference itself.
  EXPECT_TRUE(a->GetRawItem(0)->IsIndirectRef());
  EXPECT_EQ(a->GetItem(1), nullptr);
  EXPECT_TRUE(a->GetItemCopy(1)->IsNull());
  // The copy is a temporary that lives until the end of the full expression, long enough for IntOf
  // to read it.
  EXPECT_EQ(IntOf(a->GetItemCopy(0).get()), 55);
  // Without a document a reference stays a reference.
  auto loose = TznPDArray::Create(nullptr);
  loose->Add(TznPDIndirectRef::Create(5, 0));
  EXPECT_TRUE(loose->GetItem(0)->IsIndirectRef());
}

TEST(ToolkitContainers, CollectReferencesDescendsIntoDirectContainersOnly) {
  auto a = TznPDArray::Create(nullptr);
  a->Add(TznPDIndirectRef::Create(1, 0));
  auto d = TznPDDictionary::Create(nullptr);
  d->Add("K", TznPDIndirectRef::Create(2, 0));
  auto deeper = TznPDArray::Create(nullptr);
  deeper->Add(TznPDIndirectRef::Create(3, 0));
  d->Add("L", std::move(deeper));
  a->Add(std::move(d));
  // Having its own object number stops the descent here, so reference 4 is not collected. The
  // stream's dictionary below is not entered either, which leaves out 5.
  auto indirect = TznPDArray::CreateIndirect(nullptr, 9, 0);
  indirect->Add(TznPDIndirectRef::Create(4, 0));
  a->Add(std::move(indirect));
  auto streamDict = TznPDDictionary::Create(nullptr);
  streamDict->Add("Length", TznPDIndirectRef::Create(5, 0));
  a->Add(TznPDStream::Create(nullptr, std::move(streamDict)));
  a->Add(TznPDInteger::Create(7));

  TznPDBaseObjects refs;
  a->CollectReferences(refs);
  std::vector<int32_t> numbers;
  // The numbers follow the order of the walk: the array's own reference, then the dictionary's
  // entries in turn.
  for (auto* r : refs) numbers.push_back(r->GetObjNum());
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
}

TEST(ToolkitDictionaries, KeysAreUniqueAndKeepTheirFirstPlace) {
  auto d = TznPDDictionary::Create(nullptr);
  d->Add("B", TznPDInteger::Create(1));
  d->Add("A", TznPDInteger::Create(2));
  // Adding an existing key replaces its value in place, so B stays ahead of A.
  d->Add("B", TznPDInteger::Create(3));
  EXPECT_EQ(d->GetCount(), 2);
  EXPECT_EQ(IntOf(d->GetValue("B")), 3);
  EXPECT_EQ(d->GetKey(0), "B");
  EXPECT_EQ(d->GetKey(1), "A");
  d->SetValue("A", TznPDInteger::Create(4));
  EXPECT_EQ(d->GetCount(), 2);
  EXPECT_EQ(IntOf(d->GetValueByIndex(1)), 4);
  // Lookups leave the order alone.
  EXPECT_EQ(d->GetValue("Z"), nullptr);
  EXPECT_EQ(d->GetKey(0), "B");
  EXPECT_EQ(d->GetKey(2), "");
  EXPECT_EQ(d->GetValueByIndex(2), nullptr);
  EXPECT_TRUE(d->GetValueCopy("missing")->IsNull());

  d->SetModified(false);
  // Removing a missing key leaves the flag alone, unlike Delete on an array with a bad index.
  d->Remove("missing");
  EXPECT_FALSE(d->GetModified());
  d->Remove("B");
  EXPECT_TRUE(d->GetModified());
  EXPECT_EQ(d->GetCount(), 1);
  EXPECT_EQ(d->GetKey(0), "A");
  // Removing B moved A down to index 0. Both lookups must still find the right entry after that
  // shift and a new key.
  d->Add("C", TznPDInteger::Create(5));
  EXPECT_EQ(IntOf(d->GetValue("C")), 5);
  EXPECT_EQ(IntOf(d->GetValue("A")), 4);
}

TEST(ToolkitDictionaries, TypeNamesReferencesAndAddByName) {
  FakeDoc doc;
  doc.objects[5] = TznPDName::CreateIndirect("Page", 5, 0);
  auto d = TznPDDictionary::Create(&doc);
  d->Add("Type", TznPDName::Create("Catalog"));
  d->Add("Ref", TznPDIndirectRef::Create(5, 3));
  EXPECT_TRUE(d->IsType("Catalog"));
  EXPECT_FALSE(d->IsType("catalog"));
  EXPECT_TRUE(d->GetValue("Ref")->IsNameEqual("Page"));
  EXPECT_TRUE(d->GetRawValue("Ref")->IsIndirectRef());

  TznPDName key("K");
  TznPDBaseObjectPtr value = TznPDInteger::Create(1);
  // AddByName takes the value by reference and empties the caller's pointer only when the key is a
  // name. Otherwise nothing is stored, though the dictionary is still marked as modified.
  d->AddByName(&key, value);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(IntOf(d->GetValue("K")), 1);
  TznPDInteger notAName(3);
  TznPDBaseObjectPtr kept = TznPDInteger::Create(2);
  d->SetModified(false);
  d->AddByName(&notAName, kept);
  EXPECT_NE(kept, nullptr);  // stays the caller's
  EXPECT_TRUE(d->GetModified());
  EXPECT_EQ(d->GetCount(), 3);
}

TEST(ToolkitDictionaries, CloneAndAssignCopyEntries) {
  FakeDoc doc;
  auto d = TznPDDictionary::CreateIndirect(3, 0, &doc);
  d->Add("I", TznPDInteger::Create(1));
  d->Add("S", TznPDString::Create("txt", false));
  d->Add("R", TznPDIndirectRef::Create(8, 0));
  d->Add("N", TznPDNull::Create());
  auto sub = TznPDArray::Create(&doc);
  sub->Add(TznPDBoolean::Create(true));
  d->Add("A", std::move(sub));

  auto clone = d->Clone();
  auto& c = static_cast<TznPDDictionary&>(*clone);
  EXPECT_EQ(c.GetObjNum(), 3);
  EXPECT_EQ(c.GetDocument(), &doc);
  // The key exists in the clone, so this replaces the value there; the original must keep 1.
  c.Add("I", TznPDInteger::Create(9));
  EXPECT_EQ(IntOf(d->GetValue("I")), 1);

  auto target = TznPDDictionary::Create(nullptr);
  target->Add("Keep", TznPDInteger::Create(0));
  // Assign takes over the object number and adds copies of the five entries to Keep, which makes
  // six. References are copied as references and null entries are kept.
  target->Assign(*d);
  EXPECT_EQ(target->GetObjNum(), 3);
  EXPECT_EQ(target->GetCount(), 6);  // appended to what it held
  EXPECT_EQ(IntOf(target->GetValue("I")), 1);
  EXPECT_EQ(target->GetRawValue("R")->GetObjNum(), 8);
  EXPECT_TRUE(target->GetRawValue("N")->IsNull());
  auto* copiedArray = static_cast<TznPDArray*>(target->GetValue("A"));
  ASSERT_NE(copiedArray, nullptr);
  EXPECT_NE(copiedArray, d->GetValue("A"));
  EXPECT_TRUE(static_cast<TznPDBoolean*>(copiedArray->GetItem(0))->GetValue());

  // High bytes come first and no mark is written. The length of 4 is needed because the expected
  // text starts with a zero byte.
  EXPECT_EQ(TznPDDictionary::EncodeUTF16BE(u"A\u20AC"), std::string("\x00\x41\x20\xAC", 4));
}

TEST(ToolkitStreamObjects, CloneSharesDataAndAssignOutlivesTheSource) {
  auto dict = TznPDDictionary::Create(nullptr);
  dict->Add("Length", TznPDInteger::Create(3));
  // The plain pointer is kept so the test can watch the reference count while stream objects share
  // the data.
  TznStream* data = MemoryWindow("abc");
  auto stream = TznPDStream::CreateIndirect(data, std::move(dict), 6, 0, false);
  {
    // The clone shares the data but has its own dictionary. Its scope ends before the next check,
    // which expects the count back at 1.
    auto clone = stream->Clone();
    EXPECT_EQ(data->GetRefCount(), 2);
    auto& c = static_cast<TznPDStream&>(*clone);
    EXPECT_EQ(c.GetStream(), data);
    EXPECT_NE(c.GetDictionary(), stream->GetDictionary());
    EXPECT_EQ(IntOf(c.GetDictionary()->GetValue("Length")), 3);
  }
  EXPECT_EQ(data->GetRefCount(), 1);

  FakeDoc doc;
  auto copy = TznPDStream::CreateForDoc(&doc);
  // Assign also takes the object number and gives the copied dictionary the target's document, not
  // the source's.
  copy->Assign(*stream);
  EXPECT_TRUE(copy->IsEncoded());
  EXPECT_EQ(copy->GetObjNum(), 6);
  EXPECT_EQ(copy->GetDictionary()->GetDocument(), &doc);
  stream.reset();  // the source's chain goes; the shared bytes stay
  copy->Reset();
  EXPECT_EQ(copy->ReadByte(), 'a');

  copy->SetDictionary(TznPDDictionary::Create(nullptr));  // the previous one is freed
  EXPECT_EQ(copy->GetDictionary()->GetCount(), 0);
}

TEST(ToolkitStreamObjects, ResetFailureBecomesInvalidStream) {
  // A window whose Reset throws an ordinary exception, to see what the stream object around it
  // passes on.
  class Failing : public TznMemoryStream {
   public:
    Failing() : TznMemoryStream(nullptr, 0, 0, true, false) {}
    void Reset() override { throw std::runtime_error("disk gone"); }
  };
  TznPDStream stream(new Failing(), nullptr);
  try {
    stream.Reset();
    FAIL() << "no exception";
  } catch (const ExInvalidStream& e) {
    // The caller sees the fixed message of the toolkit's own exception type; the text of the first
    // error is not in it.
    EXPECT_STREQ(e.what(), "Invalid Stream");
  }
}

}  // namespace
}  // namespace toolkit
