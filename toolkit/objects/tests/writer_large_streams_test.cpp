// Stream data the writer passes from the source to the output a block at a
// time: what it writes is byte for byte what writing the whole data at once
// wrote (stored bytes as they are, unfiltered data compressed as one Flate
// stream, encrypted with the object's key across the blocks), for data of
// many blocks; a stream read through its decryptor block by block gives
// the bytes a byte-wise read gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CryptStream.h"
#include "EncryptionSettings.h"
#include "PDName.h"
#include "PDStream.h"
#include "PDXRef.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/tests/document_fixture.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using toolkit_test::LoadedDoc;

// Bytes of several blocks: text lines (which compress) and noise (which
// does not), so a compressor's blocks and the copy's blocks both split.
std::string LargeData(size_t Size) {
  std::string data;
  data.reserve(Size);
  uint32_t x = 12345;
  while (data.size() < Size) {
    data += "0 0 m " + std::to_string(data.size() % 997) + " 10 l S\n";
    for (int i = 0; i < 300; ++i) {
      x = x * 1103515245u + 12345u;
      data += static_cast<char>(x >> 24);
    }
  }
  data.resize(Size);
  return data;
}

// Object 4 of a one-page file as a stream with Dict's entries and Data.
std::string FileWith(const std::string& Dict, const std::string& Data) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[4] = "<< /Length " + std::to_string(Data.size()) + " " + Dict + " >>\nstream\n" + Data + "\nendstream";
  return pdf.Build();
}

// The data and dictionary of the one stream of a saved file that holds
// Marker in its dictionary.
std::string StreamData(const std::string& File, const std::string& Marker, std::string* Dict = nullptr) {
  const size_t m = File.find(Marker);
  if (m == std::string::npos) return "<no such stream>";
  const size_t open = File.rfind("<<", m);
  const size_t start = File.find(">>\r\nstream\r\n", m) + 12;
  const size_t end = File.find("\r\nendstream", start);
  if (Dict) *Dict = File.substr(open, start - open);
  return File.substr(start, end - start);
}

TEST(WriterLargeStreams, DataGoesOutAsWholeDataWould) {
  const std::string plain = LargeData(3 * 1024 * 1024 + 4321);
  const std::string packed = engine::FlateCompressText(plain);
  struct Case {
    const char* what;
    std::string dict, stored;
    bool changed;
    std::string expected;  // the bytes written
  } cases[] = {
      {"unfiltered: compressed as one stream", "/Mark /A", plain, false, packed},
      {"Flate, unchanged: passed on as stored", "/Mark /A /Filter /FlateDecode", packed, false, packed},
      {"stored bytes no filter could read: passed on", "/Mark /A /Filter /FlateDecode", plain, false, plain},
      {"Flate, changed: decoded and compressed again", "/Mark /A /Filter /FlateDecode", packed, true, packed},
      {"empty", "/Mark /A", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedDoc doc(FileWith(c.dict, c.stored));
    if (c.changed) static_cast<TznPDStream*>(doc->GetObject(4))->SetModified(true);
    const std::string saved = doc.Save();
    std::string dict;
    const std::string data = StreamData(saved, "/Mark /A", &dict);
    EXPECT_TRUE(data == c.expected) << "written " << data.size() << " bytes, expected " << c.expected.size();
    EXPECT_NE(dict.find("/Length " + std::to_string(c.expected.size()) + " "), std::string::npos) << dict;
    EXPECT_EQ(dict.find("/Filter") != std::string::npos, !c.expected.empty()) << dict;
  }
}

TEST(WriterLargeStreams, EncryptedAcrossBlocksAndReadBackWhole) {
  const std::string plain = LargeData(2 * 1024 * 1024 + 77);
  const std::string packed = engine::FlateCompressText(plain);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "stored Flate data" : "unfiltered data");
    LoadedDoc doc(FileWith(filtered ? "/Mark /A /Filter /FlateDecode" : "/Mark /A", filtered ? packed : plain));
    auto settings = std::make_unique<TznEncryptionSettings>();
    settings->Enabled = true;
    settings->Level = el128Bit;
    settings->UserPassword = "u";
    settings->OwnerPassword = "o";
    doc->SetEncryptionSettings(std::move(settings));
    const std::string saved = doc.Save();
    const std::string data = StreamData(saved, "/Mark /A");
    ASSERT_EQ(data.size(), packed.size());
    EXPECT_FALSE(data == packed) << "the data is encrypted";
    // Read back through the decryptor, a block at a time and byte by byte
    // (opened by its owner, who may save it without encryption).
    LoadedDoc back(saved, "o");
    auto* stream = static_cast<TznPDStream*>(back->GetObject(4));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(RawStreamBytes(stream) == packed);
    TznStream* raw = RawStreamSource(stream);
    ASSERT_EQ(raw->GetStreamKind(), kStreamCrypt);
    raw->Reset();
    std::string bytewise;
    for (int32_t b; (b = raw->ReadByte()) >= 0;) bytewise += static_cast<char>(b);
    EXPECT_TRUE(bytewise == packed);
    // Saved again without encryption: the stored Flate data is passed on
    // in clear, as written before it was encrypted.
    back->SetEncryptionSettings(std::make_unique<TznEncryptionSettings>());
    EXPECT_TRUE(StreamData(back.Save(), "/Mark /A") == packed);
  }
}

TEST(WriterLargeStreams, RC4InPiecesIsRC4OfTheWhole) {
  const std::string data = LargeData(200000);
  const std::string key = "0123456789abcdef";
  std::string pieces = data;
  TznRC4 rc4(key);
  size_t at = 0;
  for (size_t n : {0u, 1u, 7u, 4096u, 65536u, 100000u}) {
    n = std::min(n, pieces.size() - at);
    rc4.Apply(reinterpret_cast<uint8_t*>(pieces.data() + at), n);
    at += n;
  }
  rc4.Apply(reinterpret_cast<uint8_t*>(pieces.data() + at), pieces.size() - at);
  EXPECT_TRUE(pieces == CryptRC4(key, data));
  EXPECT_THROW(TznRC4(""), ExInvalidKeyLen);
}

}  // namespace
}  // namespace toolkit
