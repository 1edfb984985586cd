// The object layer as the model uses it: the new-object rule, save and
// reload, and the password error of the model.
#include <gtest/gtest.h>

#include "PDModelException.h"
#include "model_fixture.h"

using namespace toolkit;
using model_test::Model;

// Object numbers and typed values are taken through a whole cycle here: objects are created, hung
// on the catalog by reference, saved, and read back from the bytes by a second model. New numbers
// continue the cross-reference table of the loaded reader, so a document that has loaded nothing
// throws instead of giving one. The other tests cover the value helpers on wrong types and null,
// and a load refused for its password.
TEST(ModelSeam, NewIndirectDictionaryIsSavedAndFoundByItsNumber) {
  Model m(model_test::OnePagePdf({{4, "<< /Kind /Old >>"}}));
  const int32_t before = m.Base()->GetReader()->GetXRef()->GetLastObjNum();
  std::unique_ptr<TznPDIndirectRef> ref;
  TznPDDictionary* dict = CreateIndirectDictionary(*m.Base(), &ref);
  EXPECT_EQ(dict->GetObjNum(), before + 1);
  EXPECT_EQ(dict->GetGenNum(), 0);
  // The table's last number moves on at creation, before any save, which is why the second object
  // below gets num + 1.
  EXPECT_EQ(m.Base()->GetReader()->GetXRef()->GetLastObjNum(), before + 1);
  dict->Add("Kind", TznPDName::Create("New"));
  // Read the number now: the reference is moved into the catalog on the next line and can't be
  // used after that.
  const int32_t num = ref->GetObjNum();
  m.Base()->GetCatalog()->Add("Extra", std::move(ref));

  // A second one takes the next number.
  std::unique_ptr<TznPDIndirectRef> second;
  auto stream = CreateIndirectStream(*m.Base(), MemoryDataStream("q Q"), nullptr, false, &second);
  EXPECT_EQ(stream->GetObjNum(), num + 1);
  m.Base()->GetCatalog()->Add("Data", std::move(second));

  const std::string saved = m.Save();
  Model again(saved);
  // GetRawValue hands back the reference itself, while GetValue, used for Data below, follows it
  // to the stream.
  TznPDBaseObject* raw = again.Base()->GetCatalog()->GetRawValue("Extra");
  ASSERT_TRUE(raw && raw->IsIndirectRef());
  TznPDDictionary* found = again.Dict(raw->GetObjNum());
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->GetValue("Kind")->IsNameEqual("New"));
  // The stream was compressed by the writer and reads back as written.
  auto* data = static_cast<TznPDStream*>(again.Base()->GetCatalog()->GetValue("Data"));
  ASSERT_TRUE(data && data->IsStream());
  EXPECT_TRUE(data->GetDictionary()->GetValue("Filter")->IsNameEqual("FlateDecode"));
  std::string text;
  data->Reset();
  // The end is a negative value, so the result stays in an int32_t until tested; in a signed char,
  // byte 255 would look like the end.
  for (int32_t b; (b = data->ReadByte()) >= 0;) text.push_back(static_cast<char>(b));
  EXPECT_EQ(text, "q Q");
}

TEST(ModelSeam, EmptyDocumentHasNoNumbersToGive) {
  TznPDDocument doc;
  EXPECT_FALSE(doc.IsLoaded());
  EXPECT_THROW(NewIndirectNumber(*doc.GetBaseDoc()), EPressane);
}

TEST(ModelSeam, NumberAndDictionaryHelpers) {
  double v = 0;
  EXPECT_TRUE(NumberValue(TznPDInteger::Create(3).get(), v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(NumberValue(TznPDReal::Create(2.5).get(), v));
  EXPECT_EQ(v, 2.5);
  // The object's type decides, not its text: a name spelled 3 is no number.
  EXPECT_FALSE(NumberValue(TznPDName::Create("3").get(), v));
  EXPECT_FALSE(NumberValue(nullptr, v));
  EXPECT_EQ(DictionaryOf(TznPDName::Create("x").get()), nullptr);
}

TEST(ModelSeam, RefusedPasswordIsPasswordRequired) {
  const std::string path = std::string(CORVANE_CORPUS_DIR) + "/pdf/pypdf__libreoffice-writer-password.pdf";
  auto file = std::make_unique<plat::TMemoryStream>();
  try {
    file->LoadFromFile(std::u16string(path.begin(), path.end()));
  } catch (const std::exception&) {
    GTEST_SKIP() << "corpus not found at " << path;
  }
  TznPDDocument doc;
  try {
    doc.LoadFromStream(file.get(), "wrong");
    FAIL() << "a wrong password was accepted";
  } catch (const ExPasswordRequired& e) {
    EXPECT_STREQ(e.what(), "Encrypted PDF: Password required for loading");
  }
  // A refused load leaves the document unloaded but usable, and the same stream loads again
  // without being rewound here.
  EXPECT_FALSE(doc.IsLoaded());
  doc.LoadFromStream(file.get(), "openpassword");
  EXPECT_TRUE(doc.IsLoaded());
}
