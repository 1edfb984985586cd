// Streams the writer passes on in their stored form when they changed:
// picture codecs the toolkit does not decode and the text encodings keep
// their bytes and filters; a changed Flate stream is re-encoded.
#include <gtest/gtest.h>

#include "PDName.h"
#include "PDStream.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/tests/document_fixture.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using toolkit_test::LoadedDoc;

// Object 4 of a one-page file replaced by a stream of Filter with Data.
std::string FileWith(const std::string& Filter, const std::string& Data) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[4] = "<< /Length " + std::to_string(Data.size()) + " /Filter " + Filter + " >>\nstream\n" + Data +
                   "\nendstream";
  return pdf.Build();
}

// The data of the stream in a saved file whose dictionary names Filter:
// the bytes between "stream\r\n" and "\r\nendstream".
std::string StreamNaming(const std::string& File, const std::string& Filter, std::string* Dict = nullptr) {
  // The writer puts blanks inside arrays: "[ /A /B ]".
  std::string written = Filter;
  if (written.front() == '[') written = "[ " + written.substr(1, written.size() - 2) + " ]";
  const size_t f = File.find("/Filter " + written);
  if (f == std::string::npos) return "<no such stream>";
  const size_t open = File.rfind("<<", f);
  const size_t start = File.find("stream\r\n", f) + 8;
  const size_t end = File.find("\r\nendstream", start);
  if (Dict) *Dict = File.substr(open, start - open);
  return File.substr(start, end - start);
}

TEST(WriterEncodedStreams, ChangedStreamsKeepTheirStoredForm) {
  const std::string flated = engine::FlateCompressText("JPEGBYTES-0123456789");
  struct Case {
    const char* Label;
    std::string Filter;
    std::string Data;
  } cases[] = {
      {"JPEG, never decoded", "/DCTDecode", "\xFF\xD8\xFF\xE0 jpeg body \xFF\xD9"},
      {"JPEG 2000", "/JPXDecode", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + "j2k body"},
      {"JBIG2", "/JBIG2Decode", std::string("\0\0\0\0\x30\0\x01", 7) + "jbig2 body"},
      {"hex text", "/ASCIIHexDecode", "48656C6C6F>"},
      {"JPEG inside Flate", "[/FlateDecode /DCTDecode]", flated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    LoadedDoc doc(FileWith(c.Filter, c.Data));
    TznPDBaseObject* obj = doc->GetObject(4);
    ASSERT_TRUE(obj && obj->IsStream());
    auto* stream = static_cast<TznPDStream*>(obj);
    // A change to the dictionary only: the data stays what the file holds.
    stream->GetDictionary()->SetValue("Name", TznPDName::Create("Changed"));
    stream->GetDictionary()->SetModified(true);
    stream->SetModified(true);
    const std::string saved = doc.Save();
    std::string dict;
    EXPECT_EQ(StreamNaming(saved, c.Filter, &dict), c.Data);
    EXPECT_NE(dict.find("/Length " + std::to_string(c.Data.size())), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Name /Changed"), std::string::npos) << dict;
  }
}

TEST(WriterEncodedStreams, ChangedFlateStreamIsReencoded) {
  const std::string flated = engine::FlateCompressText("0 0 m 10 10 l S");
  LoadedDoc doc(FileWith("/FlateDecode", flated));
  auto* stream = static_cast<TznPDStream*>(doc->GetObject(4));
  stream->SetModified(true);
  const std::string saved = doc.Save();
  const std::string data = StreamNaming(saved, "/FlateDecode");
  EXPECT_EQ(engine::FlateDecompressText(data), "0 0 m 10 10 l S");
}

}  // namespace
}  // namespace toolkit
