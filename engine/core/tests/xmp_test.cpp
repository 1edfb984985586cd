/*
 * Checks how TCorvaneXMP builds, loads, changes and saves XMP packets. A test sets properties or
 * loads a stored packet, turns the object into text with Save, and hands that text to Packet,
 * which parses it with libxml2 and without help from the class under test. Packet::Texts returns
 * the matches of an XPath as a list, so one comparison covers the values, their number and their
 * order. The date test also calls the static conversion directly. The tests share no objects, just
 * the namespace constants and these two helpers.
 */
#include "engine/core/CorvaneXMP.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace engine {
namespace {

// Namespace names are compared character by character, so the closing "#" or "/" counts. The same
// constants build stored packets in the tests and register the prefixes in Packet::Texts.
const char* kRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* kDC = "http://purl.org/dc/elements/1.1/";
const char* kXMPNs = "http://ns.adobe.com/xap/1.0/";
const char* kPDF = "http://ns.adobe.com/pdf/1.3/";

// Parses a saved packet on its own and answers XPath questions about it.
class Packet {
 public:
  explicit Packet(const std::string& text) {
    // No recovery option is given, so malformed text yields a null document, which is what
    // WellFormed reports. The last two options keep parser messages out of the test output.
    doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  ~Packet() {
    if (doc_) xmlFreeDoc(doc_);
  }
  bool WellFormed() const { return doc_ != nullptr; }
  // Texts of the nodes at path.
  std::vector<std::string> Texts(const char* path) const {
    std::vector<std::string> out;
    // Text that did not parse looks the same as a path without matches. A test that expects an
    // empty list should therefore check WellFormed first.
    if (!doc_) return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    // XPath uses these registrations and not the prefixes declared in the packet, so a path
    // matches by namespace name. A path with a prefix missing here fails to evaluate and also
    // gives an empty list. The xml prefix of xml:lang is built in.
    xmlXPathRegisterNs(ctx, BAD_CAST "x", BAD_CAST "adobe:ns:meta/");
    xmlXPathRegisterNs(ctx, BAD_CAST "rdf", BAD_CAST kRDF);
    xmlXPathRegisterNs(ctx, BAD_CAST "dc", BAD_CAST kDC);
    xmlXPathRegisterNs(ctx, BAD_CAST "xmp", BAD_CAST kXMPNs);
    xmlXPathRegisterNs(ctx, BAD_CAST "pdf", BAD_CAST kPDF);
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx);
    if (r && r->nodesetval) {
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
        // The returned text is a new allocation that the caller must release with xmlFree. A null
        // text still adds an empty string, which keeps the list as long as the node set.
        xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
        out.emplace_back(t ? reinterpret_cast<char*>(t) : "");
        xmlFree(t);
      }
    }
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return out;
  }

 private:
  // Owned by this object; null after a failed parse.
  xmlDocPtr doc_ = nullptr;
};

std::string Save(const TCorvaneXMP& xmp) {
  std::string out;
  xmp.SaveToString(out);
  return out;
}

TEST(XMP, NewPacketWithTitle) {
  TCorvaneXMP xmp;
  xmp.SetTitle(u"Report");
  std::string text = Save(xmp);
  // Searching backwards from position 0 can match at the very start alone, so this is a "starts
  // with" test. The begin attribute holds the UTF-8 byte order mark, EF BB BF.
  EXPECT_EQ(text.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0),
            0u)
      << "no XML declaration before the wrapper";

  // The padding is 1023 spaces and one line feed, 1024 bytes together. The first search proves
  // there are at least that many before the end marker, and the second, for 1024 spaces in a row,
  // that there are no more.
  std::string padding(1023, ' ');
  padding += "\n<?xpacket end=\"w\"?>";
  EXPECT_NE(text.find(padding), std::string::npos);
  EXPECT_EQ(text.find(std::string(1024, ' ')), std::string::npos) << "exactly 1024 bytes";

  Packet p(text);
  ASSERT_TRUE(p.WellFormed()) << text;
  const char* D = "/x:xmpmeta/rdf:RDF/rdf:Description/";
  // Only the title was set, yet a new packet must hold one element for each of these properties.
  for (const char* prop : {"dc:format", "dc:creator", "dc:description", "dc:title",
                           "xmp:CreatorTool", "xmp:CreateDate", "xmp:ModifyDate",
                           "pdf:Keywords", "pdf:Producer"}) {
    SCOPED_TRACE(prop);
    EXPECT_EQ(p.Texts((std::string(D) + prop).c_str()).size(), 1u);
  }
  EXPECT_EQ(p.Texts("/x:xmpmeta/rdf:RDF/rdf:Description/dc:format"),
            std::vector<std::string>{"application/pdf"});
  EXPECT_EQ(p.Texts("//dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']"),
            std::vector<std::string>{"Report"});
  // Indented output.
  EXPECT_NE(text.find("\n  <rdf:RDF"), std::string::npos) << text;
}

TEST(XMP, RoundTripKeepsOnePropertyEach) {
  TCorvaneXMP first;
  first.SetCreator(u"Ann \u00C9lise");
  first.SetProducer(u"Producer 1");
  first.SetCreateDate(u"D:20240102030405+01'00'");
  std::string stored = Save(first);

  TCorvaneXMP second;
  // The creator and the creation date reach the second object through the packet alone. The checks
  // below thus tell values carried over from one replaced (the producer) and one added (the
  // title).
  second.LoadFromString(stored);
  EXPECT_EQ(second.Creator, u"Ann \u00C9lise");
  second.SetProducer(u"Producer 2");
  second.SetTitle(u"T & <b>");
  std::string resaved = Save(second);

  Packet p(resaved);
  ASSERT_TRUE(p.WellFormed()) << resaved;
  // Comparing with a one-item list also fails if the loaded producer stayed beside the new one.
  EXPECT_EQ(p.Texts("//pdf:Producer"), std::vector<std::string>{"Producer 2"});
  EXPECT_EQ(p.Texts("//dc:creator/rdf:Bag/rdf:li"),
            std::vector<std::string>{"Ann \xC3\x89lise"});
  EXPECT_EQ(p.Texts("//xmp:CreateDate"), std::vector<std::string>{"2024-01-02T03:04:05+01:00"});
  // The parser undoes the escaping, so this shows that "&" and "<" were written as character data
  // and came back unchanged.
  EXPECT_EQ(p.Texts("//dc:title/rdf:Alt/rdf:li"), std::vector<std::string>{"T & <b>"});
  // Loading and saving again does not pile up padding.
  TCorvaneXMP third;
  third.LoadFromString(resaved);
  // If the old padding were kept as content and new padding added, the text would grow by about
  // 1024 bytes with each cycle.
  EXPECT_EQ(Save(third).size(), resaved.size());
}

TEST(XMP, SameValueIsWrittenOncePerObject) {
  TCorvaneXMP xmp;
  xmp.SetCreator(u"Ann");
  std::string once = Save(xmp);
  // Setting the title puts another property behind the creator. A second write of the creator
  // would then show as a change of order, which counting elements alone would miss.
  xmp.SetTitle(u"x");  // moves on
  xmp.SetCreator(u"Ann");
  std::string twice = Save(xmp);
  Packet p(twice);
  EXPECT_EQ(p.Texts("//dc:creator").size(), 1u);
  // The creator did not move to the end of its description again.
  EXPECT_LT(twice.find("dc:creator"), twice.find("dc:title"));
  // A creator read from a loaded packet counts as given.
  TCorvaneXMP loaded;
  loaded.LoadFromString(once);
  loaded.SetCreator(u"Ann");
  // Whole texts are compared, so loading and setting an equal value must not change a single byte,
  // the padding included.
  EXPECT_EQ(Save(loaded), once);
}

TEST(XMP, PropertiesGoIntoTheDescriptionOfTheirSchema) {
  // The packet has one description for dc with a child element and one for pdf with its properties
  // as attributes. It has none for xmp, so the three setters below cover a new element, a replaced
  // attribute and a missing description.
  const std::string stored =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
      std::string(kRDF) +
      "\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"" + kDC +
      "\"><dc:format>application/pdf</dc:format></rdf:Description>"
      // Shorthand form of a property, as many writers store it.
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"" + kPDF +
      "\" pdf:Producer=\"Old\" pdf:Keywords=\"k\"/>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  TCorvaneXMP xmp;
  xmp.LoadFromString(stored);
  xmp.SetTitle(u"New");
  xmp.SetProducer(u"Fresh");
  xmp.SetCreatorTool(u"Tool");
  std::string text = Save(xmp);
  Packet p(text);
  ASSERT_TRUE(p.WellFormed()) << text;
  EXPECT_EQ(p.Texts("//rdf:Description[dc:format]/dc:title/rdf:Alt/rdf:li"),
            std::vector<std::string>{"New"});
  // The description is recognised by its Keywords attribute, which also shows that replacing
  // Producer left the neighbouring attribute alone.
  EXPECT_EQ(p.Texts("//rdf:Description[@pdf:Keywords]/pdf:Producer"),
            std::vector<std::string>{"Fresh"});
  EXPECT_TRUE(p.Texts("//@pdf:Producer").empty()) << "the old value is gone";
  // Two descriptions were loaded and CreatorTool needs a third; the title and the producer must
  // reuse the existing ones.
  EXPECT_EQ(p.Texts("//rdf:Description").size(), 3u) << "one new for xmp";
  EXPECT_EQ(p.Texts("//rdf:Description[xmp:CreatorTool]").size(), 1u);
}

TEST(XMP, UnusablePacketsGiveAFreshOne) {
  // Inputs from which no packet can be kept. LoadFromString reports nothing here; the object must
  // simply behave like a new one afterwards. The binary case passes its length, because its first
  // byte is a NUL that would end a plain literal.
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"not XML", "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF"},
      {"binary", std::string("\x00\xFF\x01<", 4)},
      {"no xmpmeta", "<rdf:RDF xmlns:rdf=\"" + std::string(kRDF) + "\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCorvaneXMP xmp;
    xmp.LoadFromString(c.stored);
    xmp.SetTitle(u"Saved anyway");
    std::string text = Save(xmp);
    Packet p(text);
    ASSERT_TRUE(p.WellFormed()) << text;
    EXPECT_EQ(p.Texts("/x:xmpmeta/rdf:RDF/rdf:Description/dc:title/rdf:Alt/rdf:li"),
              std::vector<std::string>{"Saved anyway"});
    // The format was not set by the test, so its presence shows that the default properties of a
    // new packet were created.
    EXPECT_EQ(p.Texts("//dc:format"), std::vector<std::string>{"application/pdf"});
  }

  // x:xmpmeta without rdf:RDF keeps the packet and gains the RDF element.
  TCorvaneXMP xmp;
  // The attribute is a marker: it survives only if the loaded root element is reused and not
  // replaced by a new packet.
  xmp.LoadFromString("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"kept\"/>");
  xmp.SetKeywords(u"a, b");
  Packet p(Save(xmp));
  EXPECT_EQ(p.Texts("/x:xmpmeta/@x:xmptk"), std::vector<std::string>{"kept"});
  EXPECT_EQ(p.Texts("/x:xmpmeta/rdf:RDF/rdf:Description/pdf:Keywords"),
            std::vector<std::string>{"a, b"});
}

TEST(XMP, ExternalEntitiesAreNotLoaded) {
  const std::string secretPath = testing::TempDir() + "xmp_secret.txt";
  {
    // The inner scope closes the stream, so the text is on disk before the packet that refers to
    // it is loaded.
    std::ofstream f(secretPath);
    f << "TOPSECRET";
  }
  const std::string stored =
      "<?xml version=\"1.0\"?>"
      "<!DOCTYPE x:xmpmeta [<!ENTITY xxe SYSTEM \"file://" + secretPath +
      "\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">]>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
      kRDF + "\"><rdf:Description xmlns:dc=\"" + kDC +
      "\"><dc:creator><rdf:Bag><rdf:li>&xxe;&net;</rdf:li></rdf:Bag></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  TCorvaneXMP xmp;
  xmp.LoadFromString(stored);
  EXPECT_EQ(std::u16string(xmp.Creator).find(u"TOPSECRET"), std::u16string::npos);
  xmp.SetTitle(u"t");
  std::string text = Save(xmp);
  EXPECT_EQ(text.find("TOPSECRET"), std::string::npos);
  EXPECT_EQ(text.find("ENTITY"), std::string::npos) << "no declarations carried on";
  // A reference to an entity without its declaration is not well-formed, so together with the
  // check above this shows that the references are gone too.
  EXPECT_TRUE(Packet(text).WellFormed());
  // The checks above are EXPECT and not ASSERT, so a failed one still gets here and the file is
  // removed.
  std::remove(secretPath.c_str());
}

TEST(XMP, TextThatXmlCannotCarryIsCleaned) {
  TCorvaneXMP xmp;
  std::u16string title = u"a\u0001b";
  // The emoji appended next begins with the high surrogate D83D, so D800 has no low surrogate
  // after it and stays unpaired.
  title.push_back(0xD800);  // lone surrogate
  title += u"\U0001F600";
  xmp.SetTitle(title);
  std::string text = Save(xmp);
  Packet p(text);
  ASSERT_TRUE(p.WellFormed()) << text;
  // U+0001 is dropped, the unpaired surrogate becomes U+FFFD (EF BF BD), and the valid pair
  // becomes the four UTF-8 bytes of U+1F600.
  EXPECT_EQ(p.Texts("//dc:title/rdf:Alt/rdf:li"),
            std::vector<std::string>{"ab\xEF\xBF\xBD\xF0\x9F\x98\x80"});
}

TEST(XMP, PDFDates) {
  // Conversion goes part by part and ends at the first part that is missing or invalid: "D:202413"
  // has no month 13 and gives "2024". An hour without minutes gets ":00", and so does a zone
  // without minutes. Without the "D:" prefix and a four-digit year, the text comes back as it was.
  struct Case {
    const char16_t* pdf;
    const char16_t* xmp;
  } cases[] = {
      {u"D:20240102030405+01'00'", u"2024-01-02T03:04:05+01:00"},
      {u"D:20240102030405-05'30'", u"2024-01-02T03:04:05-05:30"},
      {u"D:20240102030405-0530", u"2024-01-02T03:04:05-05:30"},
      {u"D:20240102030405+01'", u"2024-01-02T03:04:05+01:00"},
      // UTC: "Z", never "Z:".
      {u"D:20240102030405Z", u"2024-01-02T03:04:05Z"},
      {u"D:20240102030405Z00'00'", u"2024-01-02T03:04:05Z"},
      // No zone: none written, no dangling ":".
      {u"D:20240102030405", u"2024-01-02T03:04:05"},
      // Short dates keep their valid leading parts.
      {u"D:2024", u"2024"},
      {u"D:202401", u"2024-01"},
      {u"D:20240102", u"2024-01-02"},
      {u"D:2024010203", u"2024-01-02T03:00"},
      {u"D:202401020304", u"2024-01-02T03:04"},
      {u"D:202413", u"2024"},  // month out of range
      {u"D:2024010203xx", u"2024-01-02T03:00"},
      // Not a PDF date: unchanged.
      {u"2024-01-02", u"2024-01-02"},
      {u"D:", u"D:"},
      {u"D:20", u"D:20"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // The copy narrows each UTF-16 unit to a char, which loses nothing because the dates in the
    // table are ASCII.
    SCOPED_TRACE(std::string(c.pdf, c.pdf + std::char_traits<char16_t>::length(c.pdf)));
    EXPECT_EQ(TCorvaneXMP::PDFDateToXMPDate(c.pdf), c.xmp);
  }

  TCorvaneXMP xmp;
  xmp.SetModifyDate(u"D:20240102030405Z");
  // The setter stores the converted form in the public field, so callers read back the XMP date
  // and not the PDF date they passed.
  EXPECT_EQ(xmp.ModifyDate, u"2024-01-02T03:04:05Z");
  EXPECT_EQ(Packet(Save(xmp)).Texts("//xmp:ModifyDate"),
            std::vector<std::string>{"2024-01-02T03:04:05Z"});
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Stored packets kept from fuzzing and hostile shapes: each must load, take a
// property and save as a well-formed packet.
TEST(XMP, ReplaysStoredPackets) {
  const std::string dir = std::string(CORVANE_TEST_DATA) + "/xmp/";
  for (const char* name : {"shorthand.xmp", "deep.xmp", "laughs.xmp", "prefixes.xmp"}) {
    SCOPED_TRACE(name);
    std::string stored;
    ASSERT_TRUE(testsupport::ReadFile(dir + name, stored)) << "missing fixture";
    TCorvaneXMP xmp;
    xmp.LoadFromString(stored);
    xmp.SetTitle(u"T");
    std::string text = Save(xmp);
    Packet p(text);
    ASSERT_TRUE(p.WellFormed());
    EXPECT_EQ(p.Texts("//dc:title/rdf:Alt/rdf:li"), std::vector<std::string>{"T"});
    // A title left as an attribute would stand beside the new element and give the property two
    // values.
    EXPECT_TRUE(p.Texts("//@dc:title").empty()) << "old shorthand title removed";
    // This applies to all the fixtures in the list, so a new one must not carry ten "a" in a row
    // in content that is meant to survive.
    EXPECT_EQ(text.find("aaaaaaaaaa"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine
