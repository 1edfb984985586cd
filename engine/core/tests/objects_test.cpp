#include "engine/core/CorvaneObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/PDFLimits.h"

namespace engine {
namespace {

bool Owns(const TPDFStructure& s, const TPDFObject* obj) {
  for (int32_t i = 0; i < s.ObjectCount(); ++i)
    if (s.ObjectAt(i) == obj) return true;
  return false;
}

TEST(ObjectsTest, FactoryRegistersInCreationOrder) {
  TPDFStructure s;
  EXPECT_EQ(s.Precision, 4);
  auto* n = s.NewNumeric(1);
  auto* a = s.NewIntegerArray({1, 2, 3});
  ASSERT_EQ(s.ObjectCount(), 5);
  EXPECT_EQ(s.ObjectAt(0), n);
  EXPECT_EQ(s.ObjectAt(4), a);  // array registered after its items
  EXPECT_EQ(s.ObjectAt(5), nullptr);
  EXPECT_EQ(s.ObjectAt(-1), nullptr);
  EXPECT_EQ(a->WriteToString(), "[ 1 2 3 ]");
  EXPECT_EQ(s.NewRealArray({0.5, -1.25})->WriteToString(), "[ 0.5 -1.25 ]");
  EXPECT_EQ(s.NewArrayOf({s.NewName("A"), s.NewNull()})->WriteToString(), "[ /A null ]");
}

TEST(ObjectsTest, ListGrowsInLargeSteps) {
  TPDFStructure s;
  s.NewNull();
  EXPECT_EQ(s.ReservedCount(), 999);
  for (int i = 1; i < 901; ++i) s.NewNull();
  EXPECT_EQ(s.ReservedCount(), 99);
  s.NewNull();  // fewer than 100 free: grows by 1000 before storing
  EXPECT_EQ(s.ReservedCount(), 999);
}

TEST(ObjectsTest, ClearFreesEverythingAndResetsPrecision) {
  TPDFStructure s;
  bool resolved = false;
  s.OnResolveReference = [&](TPDFIndRef*, int32_t, int32_t) -> TPDFObject* {
    resolved = true;
    return nullptr;
  };
  s.Precision = 8;
  s.NewDictionary()->SetValue("Type", s.NewName("Page"));
  s.Clear();
  EXPECT_EQ(s.ObjectCount(), 0);
  EXPECT_EQ(s.ReservedCount(), 0);
  EXPECT_EQ(s.Precision, 4);
  s.NewIndRef(1, 0)->Resolve();
  EXPECT_TRUE(resolved);  // handlers survive Clear
  EXPECT_EQ(s.FindName("Page"), nullptr);
}

TEST(ObjectsTest, DictionaryKeysAndValues) {
  TPDFStructure s;
  auto* d = s.NewDictionary();
  d->SetValue("Type", s.NewName("Page"));
  d->SetValue("Count", s.NewNumeric(3));
  d->SetValue("Zeta", s.NewBoolean(true));
  d->SetValue("Self", d);  // ignored
  EXPECT_EQ(d->Count(), 3);

  // Replacing keeps the position of first insertion.
  auto* four = s.NewNumeric(4);
  EXPECT_EQ(d->PutPair(s.NewName("Count"), four), 1);
  EXPECT_EQ(d->EntryAt(1).Value, four);
  EXPECT_EQ(d->PutPair(s.NewName("New"), s.NewNull()), -1);
  EXPECT_EQ(d->Count(), 4);

  EXPECT_EQ(d->GetValue("type", false), nullptr);  // keys compare exactly
  EXPECT_EQ(d->TypeName(), "Page");
  EXPECT_EQ(d->GetInteger("Count", -1), 4);
  EXPECT_EQ(d->GetInteger("Zeta", -1), -1);
  EXPECT_EQ(d->GetInteger("Missing", 7), 7);
  EXPECT_EQ(d->EntryAt(9).Key, nullptr);
  EXPECT_EQ(d->EntryAt(9).Value, nullptr);

  d->DetachKey("Zeta");
  EXPECT_EQ(d->IndexOfKey("Zeta"), -1);
  EXPECT_EQ(d->IndexOfKey("New"), 2);
}

// Past kIndexedDictionarySize entries keys are found through an index; it
// must give the same answers as a walk over the entries after every kind of
// change, at the size where it starts and one entry either side.
TEST(ObjectsTest, LargeDictionariesFindEveryKeyAfterEveryChange) {
  constexpr int32_t kAt = static_cast<int32_t>(TPDFDictionary::kIndexedDictionarySize);
  for (int32_t size : {kAt - 1, kAt, kAt + 1, 3000}) {
    SCOPED_TRACE(size);
    TPDFStructure s;
    auto* d = s.NewDictionary();
    auto key = [](int32_t i) { return "K" + std::to_string(i); };
    for (int32_t i = 0; i < size; ++i) d->SetValue(key(i), s.NewNumeric(i));
    ASSERT_EQ(d->Count(), size);
    for (int32_t i = 0; i < size; ++i) ASSERT_EQ(d->GetInteger(key(i), -1), i) << key(i);
    EXPECT_EQ(d->IndexOfKey("K"), -1);
    EXPECT_EQ(d->IndexOfKey(key(size)), -1);

    // A replaced value keeps its position; nothing is added.
    d->SetValue(key(size - 1), s.NewNumeric(-5));
    EXPECT_EQ(d->Count(), size);
    EXPECT_EQ(d->IndexOfKey(key(size - 1)), size - 1);
    EXPECT_EQ(d->GetInteger(key(size - 1), 0), -5);

    // Removing the first entry moves every other one down.
    d->DeleteKey(key(0));
    d->DetachKey(key(1));
    EXPECT_EQ(d->GetValue(key(0), false), nullptr);
    EXPECT_EQ(d->GetValue(key(1), false), nullptr);
    for (int32_t i = 2; i < size - 1; ++i) ASSERT_EQ(d->IndexOfKey(key(i)), i - 2) << key(i);

    // An appended repeat of a key is not what a lookup finds.
    d->SetValue("New", s.NewNumeric(1));
    d->AppendPair(s.NewName(key(2)), s.NewNumeric(99));
    EXPECT_EQ(d->GetInteger("New", 0), 1);
    EXPECT_EQ(d->GetInteger(key(2), 0), 2);

    // A key replaced by another name, and a key name renamed in place.
    d->ReplacePairAt(d->IndexOfKey(key(3)), s.NewName("Other"), s.NewNumeric(7));
    EXPECT_EQ(d->GetValue(key(3), false), nullptr);
    EXPECT_EQ(d->GetInteger("Other", 0), 7);
    TPDFName* k4 = d->EntryAt(d->IndexOfKey(key(4))).Key;
    k4->SetValue("Renamed");
    EXPECT_EQ(d->GetInteger("Renamed", 0), 4);
    EXPECT_EQ(d->GetValue(key(4), false), nullptr);

    // Pairs taken over from another dictionary, then none.
    auto* copy = s.NewDictionary();
    copy->SetValue("Old", s.NewNull());
    copy->AssignFrom(d);
    EXPECT_EQ(copy->GetValue("Old", false), nullptr);
    EXPECT_EQ(copy->GetInteger(key(5), -1), 5);
    copy->Clear();
    EXPECT_EQ(copy->GetValue(key(5), false), nullptr);
    copy->SetValue(key(5), s.NewNumeric(55));
    EXPECT_EQ(copy->GetInteger(key(5), 0), 55);
  }
}

// Keys taken out one at a time, between lookups, sets and appends, leave
// the dictionary as a list of pairs would be: the same count, order, values
// and text, and every key found or not found as it should be. Sizes around
// the index's start and a large one; every pattern of removal.
TEST(ObjectsTest, DictionariesAfterManyDeletionsMatchAPlainList) {
  constexpr int32_t kAt = static_cast<int32_t>(TPDFDictionary::kIndexedDictionarySize);
  enum Pattern { kFront, kBack, kEveryOther, kAllButLast, kInterleaved };
  struct Case {
    int32_t Size;
    Pattern Order;
  };
  const Case cases[] = {{kAt - 1, kEveryOther}, {kAt, kFront},         {kAt + 1, kBack},
                        {kAt + 1, kInterleaved}, {2 * kAt, kAllButLast}, {20000, kEveryOther},
                        {20000, kFront},        {20000, kInterleaved},  {20000, kAllButLast}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Size << " keys, pattern " << c.Order);
    TPDFStructure s;
    auto* d = s.NewDictionary();
    // The list of pairs, removed ones marked, and where each key stands.
    struct TPair {
      std::string Key;
      int32_t Value;
      bool Gone = false;
    };
    std::vector<TPair> pairs;
    std::map<std::string, size_t> where;
    auto put = [&](const std::string& k, int32_t v) {
      d->SetValue(k, s.NewNumeric(v));
      auto [it, added] = where.try_emplace(k, pairs.size());
      if (added)
        pairs.push_back({k, v});
      else
        pairs[it->second].Value = v;
    };
    auto key = [](int32_t i) { return "K" + std::to_string(i); };
    for (int32_t i = 0; i < c.Size; ++i) put(key(i), i);
    ASSERT_EQ(d->GetInteger(key(0), -1), 0);  // the index is built
    auto remove = [&](const std::string& k, bool detach) {
      if (detach)
        d->DetachKey(k);
      else
        d->DeleteKey(k);
      if (auto it = where.find(k); it != where.end()) {
        pairs[it->second].Gone = true;
        where.erase(it);
      }
    };
    auto live = [&] {
      std::vector<std::pair<std::string, int32_t>> list;
      for (const TPair& p : pairs)
        if (!p.Gone) list.emplace_back(p.Key, p.Value);
      return list;
    };
    auto check = [&](const char* at) {
      SCOPED_TRACE(at);
      const auto model = live();
      ASSERT_EQ(d->Count(), static_cast<int32_t>(model.size()));
      std::string text = "<<\n";
      for (size_t i = 0; i < model.size(); ++i) {
        const TPDFDictEntry e = d->EntryAt(static_cast<int32_t>(i));
        ASSERT_TRUE(e.Key && e.Value) << i;
        ASSERT_EQ(e.Key->Value(), model[i].first) << i;
        ASSERT_EQ(d->IndexOfKey(model[i].first), static_cast<int32_t>(i));
        text += "/" + model[i].first + " " + std::to_string(model[i].second) + "\n";
      }
      text += ">>\n";
      EXPECT_EQ(d->WriteToString(), text);
    };
    std::vector<std::string> order;
    switch (c.Order) {
      case kFront:
        for (int32_t i = 0; i < c.Size; ++i) order.push_back(key(i));
        break;
      case kBack:
        for (int32_t i = c.Size; i-- > 0;) order.push_back(key(i));
        break;
      case kEveryOther:
        for (int32_t i = 0; i < c.Size; i += 2) order.push_back(key(i));
        break;
      case kAllButLast:
        for (int32_t i = 0; i + 1 < c.Size; ++i) order.push_back(key(i));
        break;
      case kInterleaved:
        for (int32_t i = 1; i < c.Size; i += 3) order.push_back(key(i));
        break;
    }
    for (size_t n = 0; n < order.size(); ++n) {
      remove(order[n], n % 2 == 0);
      // Lookups between removals find what is left and nothing removed.
      ASSERT_EQ(d->GetValue(order[n], false), nullptr);
      if (!where.empty()) ASSERT_EQ(d->GetInteger(where.begin()->first, -1), pairs[where.begin()->second].Value);
      if (c.Order == kInterleaved && n % 5 == 0) {
        // A value set again keeps its place; a new key goes at the end; a
        // removed key set again comes back at the end.
        if (!where.empty()) put(where.begin()->first, -1);
        put("A" + std::to_string(n), static_cast<int32_t>(n));
        put(order[n], 7);
      }
      if (c.Order == kInterleaved && n % 7 == 3) {
        // A position counted after a removal names the entry a list would.
        const auto model = live();
        if (model.size() > 2) {
          ASSERT_EQ(d->IndexOfKey(model[2].first), 2);
          remove(model[0].first, true);
          d->ReplacePairAt(1, s.NewName(model[2].first), s.NewNumeric(-2));
          pairs[where.at(model[2].first)].Value = -2;
          ASSERT_EQ(d->GetInteger(model[2].first, 0), -2);
        }
      }
      if (c.Size < 100 || n + 1 == order.size() / 2) check("on the way");
    }
    check("at the end");
    // Removing a key that is gone, or never was, changes nothing.
    const int32_t count = d->Count();
    d->DetachKey(order.front() + "x");
    d->DeleteKey("nothing");
    EXPECT_EQ(d->Count(), count);
    // What is left is taken over, copied through its text and cleared.
    auto* copy = s.NewDictionary();
    copy->AssignFrom(d);
    EXPECT_EQ(copy->WriteToString(), d->WriteToString());
    TPDFStructure other;
    auto* parsed = dynamic_cast<TPDFDictionary*>(other.ParseText(d->WriteToString()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->Count(), d->Count());
    d->Clear();
    EXPECT_EQ(d->Count(), 0);
    EXPECT_EQ(d->WriteToString(), "<<\n>>\n");
  }
}

TEST(ObjectsTest, KeyNamesAreSharedForCommonKeys) {
  TPDFStructure s;
  auto* value = s.NewName("Page");  // an ordinary name with a common value
  auto* a = s.NewDictionary();
  auto* b = s.NewDictionary();
  a->SetValue("Page", s.NewNull());
  b->SetValue("Page", s.NewNull());
  EXPECT_EQ(a->EntryAt(0).Key, value);  // the first owned name is reused
  EXPECT_EQ(b->EntryAt(0).Key, value);
  EXPECT_TRUE(value->Shared);

  a->SetValue("Private", s.NewNull());
  b->SetValue("Private", s.NewNull());
  EXPECT_NE(a->EntryAt(1).Key, b->EntryAt(1).Key);  // not common: new each time
  EXPECT_TRUE(a->EntryAt(1).Key->Shared);

  // A renamed name follows its new value in the lookup.
  auto* renamed = s.NewName("X");
  renamed->SetValue("Font");
  EXPECT_EQ(s.FindName("Font"), renamed);
  renamed->SetValue("Y");
  EXPECT_EQ(s.FindName("Font"), nullptr);
  EXPECT_EQ(s.FindName("Y"), renamed);
}

TEST(ObjectsTest, ReleaseRules) {
  TPDFStructure s;
  auto* loose = s.NewNumeric(1);
  auto* held = s.NewNumeric(2);
  auto* arr = s.NewArrayOf({held});
  int32_t before = s.ObjectCount();
  int32_t reserved = s.ReservedCount();

  s.ReleaseObject(loose);
  EXPECT_EQ(s.ObjectCount(), before - 1);
  EXPECT_EQ(s.ReservedCount(), reserved + 1);
  s.ReleaseObject(held);  // an array holds it
  EXPECT_TRUE(Owns(s, held));

  // Deleting the item frees nothing: the caller may still use it.
  arr->Delete(0);
  EXPECT_TRUE(Owns(s, held));
  EXPECT_EQ(arr->Count(), 0);
  s.ReleaseObject(held);  // no longer held
  EXPECT_FALSE(Owns(s, held));

  // Shared key names are never freed.
  auto* d = s.NewDictionary();
  d->SetValue("K", s.NewNull());
  TPDFName* key = d->EntryAt(0).Key;
  d->DetachKey("K");
  s.ReleaseObject(key);
  EXPECT_TRUE(Owns(s, key));

  // DeleteKey of a dictionary-valued key leaves the value usable.
  auto* inner = s.NewDictionary();
  inner->SetValue("A", s.NewNumeric(1));
  d->SetValue("Inner", inner);
  d->DeleteKey("Inner");
  EXPECT_TRUE(Owns(s, inner));
  EXPECT_EQ(inner->GetInteger("A", 0), 1);

  // Releasing a container frees only the container.
  auto* child = s.NewNumeric(5);
  auto* box = s.NewArrayOf({child});
  box->Release();
  EXPECT_FALSE(Owns(s, box));
  EXPECT_TRUE(Owns(s, child));
  s.ReleaseObject(child);  // its holder is gone
  EXPECT_FALSE(Owns(s, child));

  // Objects of another structure are ignored.
  TPDFStructure other;
  auto* foreign = other.NewNull();
  s.ReleaseObject(foreign);
  EXPECT_TRUE(Owns(other, foreign));
  s.ReleaseObject(nullptr);
}

TEST(ObjectsTest, StreamReleaseAndSharedDictionaries) {
  TPDFStructure s;
  auto* st = s.NewStream("abc", false);
  auto* dict = st->Dictionary();
  auto* len = dict->GetValue("Length", false);
  st->Release();
  EXPECT_FALSE(Owns(s, st));
  EXPECT_FALSE(Owns(s, dict));
  EXPECT_TRUE(Owns(s, len));  // values of the dictionary stay owned

  // A stream that an array holds keeps its dictionary intact.
  auto* kept = s.NewStream("x", false);
  s.NewArrayOf({kept});
  kept->Release();
  ASSERT_TRUE(Owns(s, kept));
  EXPECT_TRUE(Owns(s, kept->Dictionary()));
  EXPECT_EQ(kept->Dictionary()->GetInteger("Length", 0), 1);

  // A dictionary used by two streams survives the release of one.
  auto* shared = s.NewDictionary();
  auto* a = s.NewStreamFromData("a", shared);
  auto* b = s.NewStreamFromData("b", shared);
  a->Release();
  EXPECT_TRUE(Owns(s, shared));
  EXPECT_EQ(b->Dictionary(), shared);

  // SetDictionary frees the old dictionary when nothing else uses it.
  auto* old = b->Dictionary();
  b->SetDictionary(s.NewDictionary());
  EXPECT_FALSE(Owns(s, old));
}

TEST(ObjectsTest, StreamData) {
  TPDFStructure s;
  std::string plain(1000, 'a');
  auto* st = s.NewStream(plain, true);
  auto* filter = dynamic_cast<TPDFName*>(st->Dictionary()->GetValue("Filter", false));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Value(), "FlateDecode");
  EXPECT_EQ(st->Dictionary()->GetInteger("Length", 0), static_cast<int32_t>(st->Data.size()));
  EXPECT_LT(st->Data.size(), plain.size());
  EXPECT_EQ(FlateDecompressText(st->Data), plain);

  st->SetData(plain, false);
  EXPECT_EQ(st->Dictionary()->GetValue("Filter", false), nullptr);
  EXPECT_EQ(st->Dictionary()->GetInteger("Length", 0), 1000);

  // An indirect Length becomes a direct number.
  st->Dictionary()->SetValue("Length", s.NewIndRef(9, 0));
  st->SetRawData("xyz");
  auto* len = dynamic_cast<TPDFNumeric*>(st->Dictionary()->GetValue("Length", false));
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->Value(), 3);

  // NewStreamFromData leaves Length alone.
  auto* d = s.NewDictionary();
  d->SetValue("Length", s.NewNumeric(99));
  EXPECT_EQ(s.NewStreamFromData("ab", d)->Dictionary()->GetInteger("Length", 0), 99);
}

TEST(ObjectsTest, ResolveAndRenumber) {
  TPDFStructure s;
  auto* target = s.NewNumeric(42);
  auto* ref = s.NewIndRef(7, 1);
  EXPECT_EQ(ref->Resolve(), nullptr);  // no handler
  s.OnResolveReference = [&](TPDFIndRef*, int32_t num, int32_t gen) -> TPDFObject* {
    return num == 7 && gen == 1 ? target : nullptr;
  };
  auto* d = s.NewDictionary();
  d->SetValue("N", ref);
  EXPECT_EQ(d->GetValue("N", true), target);
  EXPECT_EQ(d->GetValue("N", false), ref);
  EXPECT_EQ(d->GetInteger("N", 0), 42);

  // Renumbering reaches references in dictionaries, arrays and streams;
  // a reference held twice moves twice.
  auto* st = s.NewStream("", false);
  st->Dictionary()->SetValue("A", s.NewArrayOf({ref, ref}));
  st->RenumberRefs(10);
  EXPECT_EQ(ref->ObjectNumber, 27);

  // A container that holds itself neither hangs nor overflows.
  auto* loop = s.NewArray();
  loop->Add(loop);
  loop->Add(s.NewIndRef(1, 0));
  loop->RenumberRefs(1);
  EXPECT_EQ(dynamic_cast<TPDFIndRef*>(loop->ItemAt(1))->ObjectNumber, 2);
}

// Values given by reference read as what they name: through chains of
// references, and as nothing for a reference to a missing object, a loop or
// a chain past the cap.
TEST(ObjectsTest, ValuesReadThroughReferences) {
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
  s.OnResolveReference = [&](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
    auto it = objects.find(n);
    return it == objects.end() ? nullptr : it->second;
  };
  TPDFNumeric* width = s.NewNumeric(600);
  objects[1] = width;
  objects[2] = s.NewIndRef(1, 0);  // a reference to a reference
  objects[3] = s.NewIndRef(4, 0);  // 3 and 4 refer to each other
  objects[4] = s.NewIndRef(3, 0);
  objects[5] = s.NewIndRef(99, 0);  // names no object
  // A chain exactly as long as the cap, and one a step longer.
  const int32_t chain = 100;
  objects[chain] = width;
  for (int32_t i = 1; i <= kMaxReferenceChain; ++i) objects[chain + i] = s.NewIndRef(chain + i - 1, 0);

  struct Case {
    const char* what;
    TPDFObject* value;
    TPDFObject* want;
  } cases[] = {
      {"direct value", width, width},
      {"one reference", s.NewIndRef(1, 0), width},
      {"two references", s.NewIndRef(2, 0), width},
      {"loop", s.NewIndRef(3, 0), nullptr},
      {"reference to a missing object through another", s.NewIndRef(5, 0), nullptr},
      {"chain at the cap", s.NewIndRef(chain + kMaxReferenceChain - 1, 0), width},
      {"chain past the cap", s.NewIndRef(chain + kMaxReferenceChain, 0), nullptr},
      {"nothing", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PDFResolve(c.value), c.want);
    // The same through a lookup of the reader's own.
    EXPECT_EQ(PDFResolve(c.value, [&](TPDFIndRef* r) { return r->Resolve(); }), c.want);
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("V", c.value);
    EXPECT_EQ(PDFValue(d, "V"), c.want);
    EXPECT_EQ(d->GetValue("V", true), c.want);
    EXPECT_EQ(d->GetInteger("V", -1), c.want ? 600 : -1);
    TPDFArray* a = s.NewArrayOf({s.NewNumeric(3), c.value});
    EXPECT_EQ(PDFItem(a, 1), c.want);
    double v = -1;
    EXPECT_EQ(PDFNumberOf(a->ItemAt(1), v), c.want != nullptr);
  }

  // An array of numbers given by reference, itself given by reference.
  objects[6] = s.NewArrayOf({s.NewNumeric(0), s.NewIndRef(2, 0), s.NewIndRef(1, 0), s.NewNumeric(792)});
  std::vector<double> numbers;
  ASSERT_TRUE(PDFNumbersOf(s.NewIndRef(6, 0), numbers));
  EXPECT_EQ(numbers, (std::vector<double>{0, 600, 600, 792}));
  // One item that is no number spoils the array.
  EXPECT_FALSE(PDFNumbersOf(s.NewArrayOf({s.NewNumeric(1), s.NewIndRef(3, 0)}), numbers));
  EXPECT_TRUE(numbers.empty());

  // A box of numbers given by reference is a box.
  TPDFRectangle box(dynamic_cast<TPDFArray*>(objects[6]));
  ASSERT_TRUE(box.IsValid());
  EXPECT_EQ(box.Width(), 600);
  EXPECT_EQ(box.Height(), 192);
}

TEST(ObjectsTest, WriterReportsUnwritableObjects) {
  TPDFStructure s;
  auto* d = s.NewDictionary();
  d->SetValue("Ok", s.NewNumeric(1));
  d->SetValue("Missing", nullptr);
  EXPECT_THROW(d->WriteToString(), EPDFWriteError);

  auto* loop = s.NewArray();
  auto* holder = s.NewDictionary();
  holder->SetValue("Loop", loop);
  loop->Add(holder);
  EXPECT_THROW(loop->WriteToString(), EPDFWriteError);
  EXPECT_FALSE(loop->ContainsText("x"));  // write errors count as no match
  // The walk flags are reset after the error: writing works again.
  loop->Delete(0);
  EXPECT_EQ(loop->WriteToString(), "[ ]");
}

TEST(ObjectsTest, ArrayOperations) {
  TPDFStructure s;
  auto* a = s.NewArrayOf({s.NewNumeric(1), s.NewName("X"), s.NewIndRef(3, 0)});
  EXPECT_FALSE(a->AllNumeric());
  EXPECT_TRUE(s.NewArray()->AllNumeric());
  EXPECT_TRUE(a->ContainsText("/X"));
  EXPECT_FALSE(a->ContainsText("/Y"));
  EXPECT_EQ(a->IndexOfEqual(s.NewIndRef(3, 0)), 2);
  EXPECT_EQ(a->IndexOfEqual(s.NewIndRef(3, 1)), -1);
  a->ReplaceAt(1, s.NewNumeric(2));
  a->ReplaceAt(5, s.NewNumeric(2));  // ignored
  a->Delete(-1);                     // ignored
  EXPECT_EQ(a->WriteToString(), "[ 1 2 3 0 R ]");
  EXPECT_EQ(a->ItemAt(3), nullptr);
}

TEST(ObjectsTest, AssignFromCopiesPairs) {
  TPDFStructure s;
  auto* src = s.NewDictionary();
  auto* v = s.NewNumeric(1);
  src->SetValue("A", v);
  auto* dst = s.NewDictionary();
  dst->SetValue("Old", s.NewNull());
  dst->AssignFrom(src);
  ASSERT_EQ(dst->Count(), 1);
  EXPECT_EQ(dst->GetValue("A", false), v);  // same object, held by both

  TPDFStructure other;
  auto* foreign = other.NewDictionary();
  foreign->SetValue("B", other.NewString("hi"));
  dst->AssignFrom(foreign);
  auto* str = dynamic_cast<TPDFString*>(dst->GetValue("B", false));
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->Owner, &s);
  EXPECT_EQ(str->Value(), "hi");
}

TEST(ObjectsTest, AsInteger) {
  struct Case {
    double value;
    int32_t want;
  };
  const Case cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {1.49, 1}, {1e12, 2147483647}, {-1e12, -2147483647 - 1},
  };
  TPDFStructure s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(s.NewNumeric(c.value)->AsInteger(), c.want);
  }
}

TEST(ObjectsTest, Rectangle) {
  TPDFStructure s;
  auto* arr = s.NewIntegerArray({612, 792, 0, 0});
  TPDFRectangle r(arr);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.Left(), 0);
  EXPECT_EQ(r.Bottom(), 0);
  EXPECT_EQ(r.Right(), 612);
  EXPECT_EQ(r.Top(), 792);
  EXPECT_EQ(r.Width(), 612);
  EXPECT_EQ(r.Height(), 792);
  const double items[] = {0, 792, 612, 792, 612, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.Item(i), items[i]) << i;
  EXPECT_EQ(arr->WriteToString(), "[ 612 792 0 0 ]");  // the array is unchanged
  // Later changes to the numbers show through.
  dynamic_cast<TPDFNumeric*>(arr->ItemAt(0))->SetValue(600);
  EXPECT_EQ(r.Right(), 600);

  for (TPDFArray* bad : {s.NewIntegerArray({1, 2, 3}), (TPDFArray*)nullptr,
                         s.NewArrayOf({s.NewNumeric(0), s.NewNumeric(0), s.NewNull(),
                                       s.NewNumeric(0)})}) {
    TPDFRectangle invalid(bad);
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.SourceArray(), nullptr);
    EXPECT_EQ(invalid.Width(), 0);
    EXPECT_EQ(invalid.Item(3), 0);
  }
}

TEST(ObjectsTest, TextStrings) {
  TPDFStructure s;
  auto* t = s.NewTextString(u"Ω");
  EXPECT_EQ(t->Value(), std::string("\xFE\xFF\x03\xA9", 4));
  EXPECT_EQ(t->AsUnicode(), u"Ω");
  auto* h = s.NewString("x", 1);
  h->SetUnicode(u"abc");
  EXPECT_EQ(h->Mode, 0);
  EXPECT_EQ(h->WriteToString(), "(abc)");
}

}  // namespace
}  // namespace engine
