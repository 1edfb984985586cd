// Data objects and favourites files: the byte layout of every kind written
// and read back, names from file names, picture paths, refusals of damaged
// files, clones, the list item's layout, and the favourites read at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/foundation/VoDataObjUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "ServicesFixtures.h"
#include "platform/PlatText.h"
#include "testing/FuzzReplay.h"
#include "testing/TestSupport.h"

#define PCONFIG_FUZZ_NO_ENTRY
#include "app/foundation/fuzz/pconfig_fuzzer.cpp"

using namespace app;
using services_test::TScratch;

namespace {

// The tests build paths and names as UTF-8 strings, while the calls under test take UTF-16, so
// paths pass through here first.
std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// the next line reads it. An existing file is replaced, which lets a loop reuse one name. Binary
// mode and a std::string keep zero bytes intact.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(Favourites, RectExampleIsWrittenAndReadExactly) {
  TScratch dir("rect");
  TDataProperties box(dkRect);
  box.Name = "Box";
  TPropRect& r = *box.AsRect();
  r.PenWidth = 100;
  r.BorderColor = 0x0000FF;
  r.FillColor = clNone;
  r.Alpha = 20;
  box.SaveToFile(U(dir.Dir()));
  EXPECT_EQ(box.Origin, doFavouritesFile);
  // The length 16 is given because the bytes contain zeros, at which a plain C string would stop.
  // Two header bytes come first, then the kind, then the fields in little-endian order: 64 00 00
  // 00 is pen width 100, FF 00 00 00 the border colour 0x0000FF, FF FF FF 1F is clNone, and the
  // single byte 14 is alpha 20. That makes 2 + 1 + 4 + 4 + 4 + 1 bytes.
  const std::string expected("\x00\x01\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16);
  EXPECT_EQ(testsupport::ReadFile(dir.Path / "Box.Rect.pconfig"), expected);

  auto back = TDataProperties::CreateFromFile(U(dir.Dir() + "Box.Rect.pconfig"), U(dir.Dir()));
  EXPECT_EQ(back->Name, "Box");
  EXPECT_EQ(back->Origin, doFavouritesFile);
  EXPECT_TRUE(back->Resizable);
  EXPECT_EQ(back->AsRect()->PenWidth, 100);
  EXPECT_EQ(back->AsRect()->BorderColor, 0x0000FFu);
  EXPECT_EQ(back->AsRect()->FillColor, clNone);
  EXPECT_EQ(back->AsRect()->Alpha, 20);
}

TEST(Favourites, EveryKindRoundTrips) {
  TScratch dir("kinds");
  const std::string folder = dir.Dir();
  const TPropFont font{"Times New Roman", 14, true, false, 0x123456};
  std::vector<std::unique_ptr<TDataProperties>> made;
  // dkRect is left out because the test above already checks it byte by byte.
  for (uint8_t kind : {dkMark, dkSign, dkText, dkNote, dkStamp}) {
    auto p = std::make_unique<TDataProperties>(kind);
    p->Name = "K" + std::to_string(kind);
    p->SetFont(font);
    // Each As... call gives null for the other kinds, so one loop body can fill every record. The
    // picture's folder differs from the objects folder on purpose: only the file name may survive
    // saving. 0.5, like 0.25 below, is exact in binary and can be compared with EXPECT_EQ.
    if (auto* m = p->AsMark()) *m = TPropMark{"/elsewhere/Logo.png", 50, 25, 0.5};
    if (auto* s = p->AsSign()) {
      s->Content = u"J. Doe\r\nManager";
      s->ImageFile = "/elsewhere/Sig.png";
      s->Alpha = 20;
      s->Ratio = 30;
      s->AspectRatio = 0.25;
    }
    if (auto* t = p->AsText()) {
      t->Content = u"Hello";
      t->Alpha = 80;
    }
    if (auto* n = p->AsNote()) *n = TPropNote{3, 0x00FF00, true, false, u"Title", u"Body"};
    if (auto* s = p->AsStamp()) {
      s->BackColor = 0xFFFFFF;
      s->Title = u"PAID";
      s->Content = u"kept";
      s->Alpha = 50;
    }
    p->SaveToFile(U(folder));
    // The originals are kept so that the second loop can compare each file with the object it came
    // from, once all five files lie in the folder.
    made.push_back(std::move(p));
  }
  for (const auto& p : made) {
    // The cast makes the trace show a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int(p->Kind));
    auto back = TDataProperties::CreateFromFile(p->GetFileName(U(folder)), U(folder));
    // This has to be an ASSERT: with a wrong kind the As... calls below would give null and their
    // checks would be skipped without a failure.
    ASSERT_EQ(back->Kind, p->Kind);
    EXPECT_EQ(back->Name, p->Name);
    TPropFont a, b;
    p->GetFont(a);
    back->GetFont(b);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.Bold, b.Bold);
    EXPECT_EQ(a.Color, b.Color);
    // Pictures are stored by name and found again in the objects folder.
    if (auto* m = back->AsMark()) {
      EXPECT_EQ(m->ImageFile, folder + "Logo.png");
      EXPECT_EQ(m->AspectRatio, 0.5);
      EXPECT_EQ(m->Ratio, 25);
    }
    if (auto* s = back->AsSign()) {
      EXPECT_EQ(s->ImageFile, folder + "Sig.png");
      EXPECT_EQ(s->Content, u"J. Doe\r\nManager");
      EXPECT_EQ(s->Ratio, 30);
    }
    if (auto* n = back->AsNote()) {
      EXPECT_EQ(n->NoteType, 3);
      EXPECT_TRUE(n->Date);
      EXPECT_FALSE(n->Show);
      EXPECT_EQ(n->Title, u"Title");
      EXPECT_EQ(n->Content, u"Body");
    }
    if (auto* s = back->AsStamp()) {
      EXPECT_EQ(s->Title, u"PAID");
      EXPECT_EQ(s->Content, u"kept");
      EXPECT_EQ(s->Alpha, 50);
    }
    if (auto* t = back->AsText()) {
      EXPECT_EQ(t->Alpha, 80);
    }
  }
}

// The file name is the object's name followed by the kind and "pconfig". Reading takes off just
// those two parts, so My.Logo.Text.pconfig gives My.Logo and a dot inside the name is kept.
TEST(Favourites, NameDropsTheLastTwoExtensions) {
  TScratch dir("names");
  TDataProperties p(dkText);
  p.Name = "My.Logo";
  p.SaveToFile(U(dir.Dir()));
  EXPECT_TRUE(std::filesystem::exists(dir.Path / "My.Logo.Text.pconfig"));
  EXPECT_EQ(TDataProperties::CreateFromFile(U(dir.Dir() + "My.Logo.Text.pconfig"), U(dir.Dir()))->Name, "My.Logo");
}

TEST(Favourites, DamagedFilesAreRefused) {
  TScratch dir("damaged");
  // A complete rectangle file, the source of the shortened case. Its first 10 bytes hold the
  // header, the kind, the pen width and only three of the border colour's four bytes.
  const std::string rect("\x00\x01\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"ends inside the numbers", rect.substr(0, 10)},
      {"ends before the kind", std::string("\x00\x01", 2)},
      {"string without its end", std::string("\x00\x01\x03", 3) + "Arial"},
      {"too large", std::string("\x00\x01\x02", 3) + std::string(kMaxFavouriteFileBytes, 'x')},
  };
  // The kind comes from the third byte and not from the file name, so X.Rect.pconfig also serves
  // for the unterminated string of a text record. The "too large" case is three bytes over the
  // limit, as its header and kind come on top of kMaxFavouriteFileBytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir.Dir() + "X.Rect.pconfig", c.bytes);
    EXPECT_THROW(TDataProperties::CreateFromFile(U(dir.Dir() + "X.Rect.pconfig"), U(dir.Dir())), plat::Exception);
  }
  // A file that does not exist raises the same exception type as a damaged one, so a caller needs
  // only one handler.
  EXPECT_THROW(TDataProperties::CreateFromFile(U(dir.Dir() + "missing.Rect.pconfig"), U(dir.Dir())),
               plat::Exception);
}

TEST(Favourites, AnyHeaderReadsTheKindAndFields) {
  TScratch dir("header");
  // The rectangle file from above without its two header bytes, 16 - 2 = 14, beginning with the
  // kind.
  const std::string fields("\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 14);
  for (const char* header : {"\x01\x00", "\xFF\xFF", "\x00\x00"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(header, 2)));
    // The header's length is stated because two of the three headers contain a zero byte that
    // would cut a C string short.
    Write(dir.Dir() + "Box.Rect.pconfig", std::string(header, 2) + fields);
    auto p = TDataProperties::CreateFromFile(U(dir.Dir() + "Box.Rect.pconfig"), U(dir.Dir()));
    ASSERT_EQ(p->Kind, dkRect);
    EXPECT_EQ(p->AsRect()->PenWidth, 100);
    EXPECT_EQ(p->AsRect()->FillColor, clNone);
    EXPECT_EQ(p->AsRect()->Alpha, 20);
    EXPECT_EQ(p->Origin, doFavouritesFile);
  }
}

TEST(Favourites, KindsWithoutRecordAndClones) {
  // The braces make every element a uint8_t, which the initializer list needs to deduce one type.
  // For a kind without a record, callers must expect a null clone and an empty file name.
  for (uint8_t kind : {uint8_t{6}, uint8_t{8}, uint8_t{200}}) {
    TDataProperties p(kind);
    EXPECT_FALSE(p.HasRecord());
    EXPECT_EQ(p.Clone(), nullptr);
    EXPECT_TRUE(p.GetFileName(u"/x/").empty());
  }
  TDataProperties text(dkText);
  text.Name = "Greeting";
  *text.AsText() = TPropText{"Arial", 12, false, true, 0xFF, u"Hi", 40, 17};
  auto clone = text.Clone();
  ASSERT_NE(clone, nullptr);
  // A clone takes over the record but not the name; whoever keeps the clone has to name it.
  EXPECT_TRUE(clone->Name.empty());
  EXPECT_EQ(clone->AsText()->Alpha, 40);
  EXPECT_EQ(clone->AsText()->LineHeight, 17);
  EXPECT_EQ(clone->AsText()->Content, u"Hi");
  EXPECT_FALSE(clone->Resizable);
}

// Typed text in any script survives a favourites file whole: text the code
// page holds keeps its bytes as files have always had them; any other is
// UTF-8 after a byte-order mark. A file written before (code-page bytes)
// still reads.
TEST(Favourites, TypedTextInAnyScriptRoundTrips) {
  TScratch dir("scripts");
  struct Case {
    const char16_t* text;
    std::string bytes;  // as the file holds the string, without its 00 byte
  } cases[] = {
      {u"Cr\u00E8me br\u00FBl\u00E9e \u00C6r\u00F8 \u20AC", "Cr\xE8me br\xFBl\xE9" "e \xC6r\xF8 \x80"},
      {u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", "\xEF\xBB\xBF\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 "
                                              "\xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8"},
      {u"Gepr\u00FCft \u4E2D\u6587 \u039A\u03B1\u03BB\u03B7 \U0001D400",
       "\xEF\xBB\xBFGepr\xC3\xBC" "ft \xE4\xB8\xAD\xE6\x96\x87 \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xF0\x9D\x90\x80"},
      // A text of the code page that starts as the mark does goes in UTF-8
      // too, so it cannot read back as something else.
      {u"\u00EF\u00BB\u00BFx", "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // These are the four kinds that hold typed text. Stamp and note carry it in two strings, so
    // both are filled with the same text.
    for (uint8_t kind : {dkText, dkStamp, dkNote, dkSign}) {
      TDataProperties p(kind);
      p.Name = "S" + std::to_string(kind);
      if (auto* t = p.AsText()) t->Content = c.text;
      if (auto* s = p.AsStamp()) s->Title = s->Content = c.text;
      if (auto* n = p.AsNote()) n->Title = n->Content = c.text;
      if (auto* g = p.AsSign()) g->Content = c.text;
      p.SaveToFile(U(dir.Dir()));
      const std::u16string file = p.GetFileName(U(dir.Dir()));
      // The search includes the closing zero byte, so the string must end where the case says. The
      // whole file is not compared because the bytes around the string differ from kind to kind.
      EXPECT_NE(testsupport::ReadFile(plat::Utf16ToUtf8(file)).find(c.bytes + '\0'), std::string::npos);
      auto back = TDataProperties::CreateFromFile(file, U(dir.Dir()));
      if (auto* t = back->AsText()) { EXPECT_EQ(t->Content, c.text); }
      if (auto* s = back->AsStamp()) { EXPECT_EQ(s->Title + s->Content, std::u16string(c.text) + c.text); }
      if (auto* n = back->AsNote()) { EXPECT_EQ(n->Title + n->Content, std::u16string(c.text) + c.text); }
      if (auto* g = back->AsSign()) { EXPECT_EQ(g->Content, c.text); }
    }
  }
  // Written before: code-page bytes; a mark before bytes that are no UTF-8
  // leaves them code-page text.
  const std::string font = std::string("Arial\0", 6) + std::string("\x0C\x00\x00\x00\x00\x00\x00\x00", 8);
  // The literal is split before "e" because a hex escape takes every hex digit that follows it.
  // The text ends with 00, and the last byte, 14, is alpha 20. The byte 80 reads as the euro sign.
  Write(dir.Dir() + "old.Text.pconfig", std::string("\x00\x01\x03", 3) + font + "Gr\xFC\xDF" "e\r\n\x80" + '\0' + '\x14');
  auto old = TDataProperties::CreateFromFile(U(dir.Dir() + "old.Text.pconfig"), U(dir.Dir()));
  EXPECT_EQ(old->AsText()->Content, u"Gr\u00FC\u00DFe\r\n\u20AC");
  EXPECT_EQ(old->AsText()->Alpha, 20);
  // FF can never occur in UTF-8, so the mark does not count as one and its three bytes stay in the
  // text: EF BB BF FF gives four characters.
  Write(dir.Dir() + "odd.Text.pconfig", std::string("\x00\x01\x03", 3) + font + "\xEF\xBB\xBF\xFF" + '\0' + '\x14');
  auto odd = TDataProperties::CreateFromFile(U(dir.Dir() + "odd.Text.pconfig"), U(dir.Dir()));
  EXPECT_EQ(odd->AsText()->Content, u"\u00EF\u00BB\u00BF\u00FF");
}

TEST(DataObjectItem, NamesLayoutAndSizeLimit) {
  TDataProperties p(dkStamp);
  auto item = p.CreateDataObject();
  // The counter is read after the item was made, so it equals the number in this item's name. A
  // fixed number would depend on how many items earlier tests had created.
  EXPECT_EQ(item->Name, "DataObj_Stamp_" + std::to_string(TDataObject::ItemCount));
  EXPECT_EQ(item->Label.Name, item->Name + "_Lbl");
  EXPECT_EQ(item->DeletePicture.Name, item->Name + "_ImgDel");
  EXPECT_EQ(item->KindPictureFile, "ZRV_ItemStamp.png");
  EXPECT_TRUE(item->DeletePicture.Visible);
  // Both measures asked for are above the limit, and the item ends up at 200 by 32.
  item->SetBounds(0, 0, 500, 90);
  EXPECT_EQ(item->Bounds.Width(), 200);
  EXPECT_EQ(item->Bounds.Height(), 32);
  // Delete picture 4 pixels from the right, place picture 4 pixels left of it.
  EXPECT_EQ(item->DeletePicture.Bounds.Left, 198 - 24 - 4);
  // With the delete picture at 198 - 24 - 4 = 170, the place picture starts at 170 - 28 = 142, its
  // own 24 pixels plus the gap of 4.
  EXPECT_EQ(item->PlacePicture.Bounds.Left, item->DeletePicture.Bounds.Left - 28);
  EXPECT_EQ(item->Label.Bounds.Left, item->KindPicture.Bounds.Right + 4);
  // The label is laid out up to the delete picture, 170 - 4 = 166, not up to the place picture.
  EXPECT_EQ(item->Label.Bounds.Right, item->DeletePicture.Bounds.Left - 4);

  TDataProperties partner(dkSign);
  partner.Origin = doPartner;
  EXPECT_FALSE(partner.CreateDataObject()->DeletePicture.Visible);
}

// LoadFavourites fills global lists, so they are emptied after each of these tests to keep one
// test's entries out of the next.
class LoadingFavourites : public ::testing::Test {
 protected:
  void TearDown() override {
    // The favourites go first because a partner entry's Tool refers to a description in
    // PartnerTools.
    FavouriteItems.clear();
    PartnerTools.Clear();
  }
};

TEST_F(LoadingFavourites, SkipsUnreadableFilesAndKindsWithoutRecord) {
  TScratch dir("load");
  TDataProperties a(dkRect), b(dkText), m(dkMark);
  a.Name = "beta";
  b.Name = "Alpha";
  m.Name = "logo";
  for (TDataProperties* p : {&a, &b, &m}) p->SaveToFile(U(dir.Dir()));
  // A rectangle cut off after the first of the four pen width bytes: a kind with a record, but
  // unreadable.
  Write(dir.Dir() + "broken.Rect.pconfig", std::string("\x00\x01\x02\x01", 4));
  // Kinds 6 and 9 have no record. Such files are passed over without being reported, unlike the
  // broken one, and so is a file with another extension.
  Write(dir.Dir() + "six.Rect.pconfig", std::string("\x00\x01\x06", 3));
  Write(dir.Dir() + "nine.Rect.pconfig", std::string("\x00\x01\x09", 3));
  Write(dir.Dir() + "other.txt", "x");

  const auto unreadable = LoadFavourites(U(dir.Dir()), false);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0], U(dir.Dir() + "broken.Rect.pconfig"));
  ASSERT_EQ(FavouriteItems.size(), 3u);
  EXPECT_EQ(FavouriteItems[0].Name, "Alpha");  // sorted without regard to case
  EXPECT_EQ(FavouriteItems[1].Name, "beta");
  EXPECT_EQ(FavouriteItems[2].Name, "logo");
  EXPECT_EQ(FavouriteItems[0].Item->Caption, "Alpha");
  EXPECT_EQ(FavouriteItems[0].Item->Bounds.Left, 1);
  // The list item only points at the properties that its entry holds, so the entry must keep them
  // for as long as the item is in use.
  EXPECT_EQ(FavouriteItems[0].Item->Properties, FavouriteItems[0].Properties.get());
}

TEST_F(LoadingFavourites, PartnerModeFollowsTheDescriptions) {
  TScratch dir("partner");
  TDataProperties m(dkMark), r(dkRect);
  m.Name = "logo";
  r.Name = "box";
  m.SaveToFile(U(dir.Dir()));
  r.SaveToFile(U(dir.Dir()));
  // Two descriptions, one per line, each starting with a kind number. Only the first names a tool,
  // which becomes the stamp checked below.
  PartnerTools.AddFromText("0:Approved;;red;12\n2:\n", U(dir.Dir()));
  ObjectKindMask = ComputeObjectKindMask(true);
  // One bit per kind, at the position of the kind's number. The bit of dkMark is missing here,
  // which is why the saved "logo" does not appear after loading.
  EXPECT_EQ(ObjectKindMask, 1 << dkRect | 1 << dkText | 1 << dkStamp | 1 << dkNote);
  LoadFavourites(U(dir.Dir()), true);
  ASSERT_EQ(FavouriteItems.size(), 2u);  // the Mark favourite is not offered
  EXPECT_EQ(FavouriteItems[0].Name, "box");
  EXPECT_EQ(FavouriteItems[1].Name, "Hmv Approved");
  TDataProperties& stamp = *FavouriteItems[1].Properties;
  EXPECT_EQ(stamp.Origin, doPartner);
  EXPECT_EQ(stamp.Tool, PartnerTools.Items(0));
  // The font name, the white background and alpha 50 do not occur in the description; loading
  // supplies them. Size 12, the title and red do come from it, and red is 0x0000FF because the low
  // byte holds the red part.
  EXPECT_EQ(stamp.AsStamp()->Name, "Arial");
  EXPECT_EQ(stamp.AsStamp()->Size, 12);
  EXPECT_EQ(stamp.AsStamp()->Color, 0x0000FFu);
  EXPECT_EQ(stamp.AsStamp()->BackColor, 0xFFFFFFu);
  EXPECT_EQ(stamp.AsStamp()->Title, u"Approved");
  EXPECT_EQ(stamp.AsStamp()->Alpha, 50);
  EXPECT_FALSE(FavouriteItems[1].Item->DeletePicture.Visible);
  // Outside partner mode bits 0 to 5 are set, and kind 6, which has no record, stays out.
  EXPECT_EQ(ComputeObjectKindMask(false), 0x3F);
}

TEST(FavouritesFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "pconfig", pconfig_fuzz::RunInput);
}

}  // namespace
