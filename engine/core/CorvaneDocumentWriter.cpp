// Writing a TPDFDocument as a whole new file, the new-document skeleton,
// Info entries with the XMP packet kept in step, and the file identifier.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/core/CorvaneXMP.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatSystem.h"

namespace engine {

namespace {

// Collects output and hands it to the stream in large pieces, keeping the
// position of every byte written so far.
class TBufferedOut {
 public:
  explicit TBufferedOut(plat::TStream& s) : stream_(s) {}
  void Write(std::string_view bytes) {
    written_ += static_cast<int64_t>(bytes.size());
    // A large piece (an object's text holding a big stream) goes out as it
    // is, never copied into the buffer.
    if (bytes.size() >= (1u << 20)) {
      Flush();
      stream_.WriteBuffer(bytes);
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) stream_.WriteBuffer(buffer_);
    buffer_.clear();
  }
  int64_t Position() const { return written_; }
  // Count bytes of source from At, a block at a time.
  void CopyFrom(const TPDFByteSource& source, int64_t At, int64_t Count) {
    while (Count > 0) {
      const int64_t piece = std::min(Count, kPassedStreamBlock);
      const std::string block = source.Read(At, piece);
      if (static_cast<int64_t>(block.size()) != piece) throw std::runtime_error("the file ends inside a stream's data");
      Write(block);
      At += piece;
      Count -= piece;
    }
  }

 private:
  plat::TStream& stream_;
  std::string buffer_;
  int64_t written_ = 0;
};

bool IsVersionText(const std::string& v) {
  // Digits, one point, digits: "1.4", "2.0".
  const size_t dot = v.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == v.size()) return false;
  for (size_t i = 0; i < v.size(); ++i)
    if (i != dot && (v[i] < '0' || v[i] > '9')) return false;
  return true;
}

struct TXRefEntry {
  int32_t Number;
  int64_t Offset;
  int32_t Generation;
};

std::string XRefLine(int64_t offset, int32_t generation, char kind) {
  char line[32];
  std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(offset),
                std::clamp(generation, 0, 65535), kind);
  return line;
}

}  // namespace

std::string TPDFDocument::HeaderVersion() const {
  if (IsVersionText(Version)) return Version;
  // No usable version in the header: the lowest one the content needs.
  if (Security.IsEncryptedSupported()) {
    if (Security.Revision >= 6) return "2.0";
    if (Security.Revision == 5) return "1.7";
    if (Security.HandlerVersion == 4) return Security.AESKind == TPDFSecurityHandler::AesNone ? "1.5" : "1.6";
  }
  return "1.4";
}

void TPDFDocument::MendPageContents() {
  if (!PageTree) return;
  TPDFIndRef* empty = nullptr;
  auto namesStream = [](TPDFObject* value) {
    auto* ref = dynamic_cast<TPDFIndRef*>(value);
    if (dynamic_cast<TPDFStream*>(value)) return true;
    return ref && dynamic_cast<TPDFStream*>(ref->Resolve());
  };
  auto emptyStream = [&]() {
    if (!empty) empty = NewIndirectRef(Structure->NewStream("", false));
    return Structure->NewIndRef(empty->ObjectNumber, empty->Generation);
  };
  const int32_t count = PageTree->PageCount();
  for (int32_t n = 1; n <= count; ++n) {
    TPDFDictionary* page = PageTree->GetPage(n);
    TPDFObject* contents = page ? page->GetValue("Contents", false) : nullptr;
    if (!contents || namesStream(contents)) continue;
    auto* ref = dynamic_cast<TPDFIndRef*>(contents);
    auto* array = dynamic_cast<TPDFArray*>(ref ? ref->Resolve() : contents);
    if (!array) {
      page->SetValue("Contents", emptyStream());
      continue;
    }
    for (int32_t i = 0; i < array->Count(); ++i)
      if (!namesStream(array->ItemAt(i))) array->ReplaceAt(i, emptyStream());
  }
}

bool TPDFDocument::SaveToStream(plat::TStream& Stream) {
  const int32_t currentPage = PageTree ? PageTree->CurrentPageNumber() : 0;
  bool ok = true;
  try {
    // The page tree is walked afresh, so that every node written counts
    // the pages below it; a content stream that cannot be read is written
    // as an empty one.
    if (PageTree) PageTree->InvalidatePages();
    MendPageContents();
    TBufferedOut out(Stream);
    out.Write("%PDF-" + HeaderVersion() + "\n");
    out.Write("%\xE2\xE3\xCF\xD3\n");

    std::set<int32_t> objectStreams;
    for (const auto& io : IndirectObjects)
      if (io->Compressed) objectStreams.insert(io->StreamNumber);

    // Readers drop objects numbered past the highest number a file may use:
    // such objects are written under stand-ins, the lowest numbers the
    // document leaves unused (references to those read as null), in their
    // order, as the streaming reader numbers them; every reference to them
    // follows. The document keeps its numbers: references are renumbered
    // only while their object is written.
    std::unordered_map<int32_t, int32_t> standIns;
    if (std::any_of(IndirectObjects.begin(), IndirectObjects.end(),
                    [](const auto& io) { return io->Number > kMaxSmartObjectNumber; })) {
      std::vector<int32_t> used, over;
      for (const auto& io : IndirectObjects) {
        if (io->Number > kMaxSmartObjectNumber) over.push_back(io->Number);
        else used.push_back(io->Number);
      }
      std::sort(used.begin(), used.end());
      std::sort(over.begin(), over.end());
      const std::vector<int32_t> numbers = PDFStandInNumbers(used, over);
      for (size_t i = 0; i < over.size(); ++i) {
        if (numbers[i] > kMaxSmartObjectNumber) throw std::runtime_error("no object number left below the cap");
        standIns.emplace(over[i], numbers[i]);
      }
    }
    const auto numberOf = [&standIns](int32_t number) {
      const auto it = standIns.find(number);
      return it == standIns.end() ? number : it->second;
    };
    // Gives obj's references their written numbers until the guard goes.
    struct TRenumbered {
      std::vector<std::pair<TPDFIndRef*, int32_t>> Refs;
      ~TRenumbered() {
        for (auto& [ref, number] : Refs) ref->ObjectNumber = number;
      }
    };
    const auto renumber = [&standIns](TPDFObject* obj, TRenumbered& guard) {
      if (standIns.empty() || !obj) return;
      PDFVisitReferences(obj, [&](TPDFIndRef& ref) {
        if (const auto it = standIns.find(ref.ObjectNumber); it != standIns.end()) {
          guard.Refs.emplace_back(&ref, ref.ObjectNumber);
          ref.ObjectNumber = it->second;
        }
        return true;
      });
    };

    const bool encrypt = Security.CanDecrypt();
    std::vector<TXRefEntry> entries;
    entries.reserve(IndirectObjects.size());
    std::string text;
    for (size_t i = 0; i < IndirectObjects.size(); ++i) {
      TPDFIndObj* io = IndirectObjects[i].get();
      // A large stream nothing has parsed passes from the file to the output
      // a block at a time, never whole in memory.
      if (!encrypt && !objectStreams.count(io->Number)) {
        TPDFStructure scratch;
        scratch.Precision = Structure->Precision;
        TPDFDictionary* dict = nullptr;
        int64_t at = 0, length = 0;
        if (LargeStreamPlace(io, scratch, dict, at, length)) {
          const int32_t generation = std::max(0, io->Generation);
          const int32_t number = numberOf(io->Number);
          TRenumbered renumbered;
          renumber(dict, renumbered);
          text = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
          dict->AppendText(text, 0);
          text += "stream\n";
          entries.push_back({number, out.Position(), generation});
          out.Write(text);
          out.CopyFrom(FileData, at, length);
          out.Write("\nendstream\nendobj\n");
          continue;
        }
      }
      // So does one of an encrypted file that is AES data: decrypted and
      // encrypted again a block at a time.
      if (encrypt && io->Number != Security.EncryptObjectNumber && !objectStreams.count(io->Number)) {
        TPDFStructure scratch;
        scratch.Precision = Structure->Precision;
        TPDFDictionary* dict = nullptr;
        int64_t at = 0, length = 0;
        if (LargeStreamPlace(io, scratch, dict, at, length) && !Security.StreamInClear(dict)) {
          const auto read = [&](int64_t position, int64_t count) { return FileData.Read(at + position, count); };
          const std::string fromKey = Security.ObjectKey(io->Number, io->Generation);
          const int64_t newLength = Security.ReencryptedLength(fromKey, length, read);
          if (newLength >= 0) {
            const int32_t generation = std::max(0, io->Generation);
            const int32_t number = numberOf(io->Number);
            const std::string toKey = Security.ObjectKey(number, io->Generation);
            Security.DecryptObject(fromKey, dict);
            dict->SetValue("Length", scratch.NewNumeric(static_cast<double>(newLength)));
            TRenumbered renumbered;
            renumber(dict, renumbered);
            if (!Security.EncryptObject(toKey, dict)) throw std::runtime_error("no random data for encryption");
            text = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
            dict->AppendText(text, 0);
            text += "stream\n";
            entries.push_back({number, out.Position(), generation});
            out.Write(text);
            const int64_t before = out.Position();
            if (!Security.Reencrypt(fromKey, toKey, length, read, [&](std::string_view bytes) { out.Write(bytes); }) ||
                out.Position() - before != newLength)
              throw std::runtime_error("a stream changed while it was written");
            out.Write("\nendstream\nendobj\n");
            continue;
          }
        }
      }
      TPDFObject* obj = GetObject(io);
      // Objects of object streams are written plainly: the streams go. Only
      // real object streams: an entry from the file may name any object.
      if (objectStreams.count(io->Number)) {
        auto* st = dynamic_cast<TPDFStream*>(obj);
        if (st && st->Dictionary()->TypeName() == "ObjStm") continue;
      }
      const int32_t generation = std::max(0, io->Generation);
      const int32_t number = numberOf(io->Number);
      TRenumbered renumbered;
      renumber(obj, renumbered);
      text = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
      if (!obj) {
        text += "null";
      } else if (encrypt && io->Number != Security.EncryptObjectNumber) {
        const std::string key = Security.ObjectKey(number, io->Generation);
        const bool encrypted = Security.EncryptObject(key, obj);
        try {
          if (encrypted) obj->AppendText(text, 0);
        } catch (...) {
          Security.DecryptObject(key, obj);
          throw;
        }
        Security.DecryptObject(key, obj);
        if (!encrypted) throw std::runtime_error("no random data for encryption");
      } else {
        obj->AppendText(text, 0);
      }
      if (text.empty() || text.back() != '\n') text += '\n';
      text += "endobj\n";
      entries.push_back({number, out.Position(), generation});
      out.Write(text);
    }
    std::sort(entries.begin(), entries.end(),
              [](const TXRefEntry& a, const TXRefEntry& b) { return a.Number < b.Number; });

    // One table in subsections: short gaps are free entries, long gaps
    // split the table so its size follows the objects that exist.
    const int64_t xrefPos = out.Position();
    out.Write("xref\n");
    std::string section = XRefLine(0, 65535, 'f');
    int32_t sectionStart = 0;
    int32_t next = 1;  // number the next line of the section stands for
    for (const TXRefEntry& e : entries) {
      if (e.Number - next > kMaxFreeRunInXRef) {
        out.Write(std::to_string(sectionStart) + " " + std::to_string(next - sectionStart) + "\n");
        out.Write(section);
        section.clear();
        sectionStart = e.Number;
        next = e.Number;
      }
      for (; next < e.Number; ++next) section += XRefLine(0, 0, 'f');
      section += XRefLine(e.Offset, e.Generation, 'n');
      next = e.Number + 1;
    }
    out.Write(std::to_string(sectionStart) + " " + std::to_string(next - sectionStart) + "\n");
    out.Write(section);

    // The file is rewritten whole with one table: links to older sections
    // (kept by a trailer recovered from a damaged file) would point past
    // the new file's data.
    Trailer->DetachKey("XRefStm");
    Trailer->DetachKey("Prev");
    // Size is one more than the highest number written.
    const int32_t highest = entries.empty() ? 0 : entries.back().Number;
    if (auto* size = dynamic_cast<TPDFNumeric*>(Trailer->GetValue("Size", false)))
      size->SetValue(static_cast<double>(highest) + 1);
    else
      Trailer->SetValue("Size", Structure->NewNumeric(static_cast<double>(highest) + 1));
    std::string trailer = "trailer\n";
    {
      TRenumbered renumbered;
      renumber(Trailer, renumbered);
      Trailer->AppendText(trailer, 0);
    }
    trailer += "\nstartxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
    out.Write(trailer);
    out.Flush();
  } catch (const std::exception&) {
    ok = false;
  }
  if (PageTree && currentPage > 0) PageTree->SelectPage(currentPage);
  return ok;
}

bool TPDFDocument::SaveToFile(const std::u16string& FileName) {
  const std::string path = WideToUtf8(FileName);
  if (path.empty()) return false;
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // The finished file gets the target's permissions, or the usual ones for
  // a new file.
  struct stat st {};
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok;
  {
    TCorvaneWideFileStream file(fd);  // closes fd
    ok = SaveToStream(file) && ::fsync(fd) == 0;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::string TPDFDocument::SaveToString() {
  plat::TMemoryStream stream;
  if (!SaveToStream(stream)) return {};
  return std::string(stream.Memory(), static_cast<size_t>(stream.Size()));
}

// ---------------------------------------------------------------------------

std::string TPDFDocument::MakeIDString() const {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, plat::Now());
  return MD5Digest(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

bool TPDFDocument::NewDocumentSkeleton() {
  Clear();
  Version = "1.4";
  TPDFDictionary* info = Structure->NewDictionary();
  TPDFDictionary* catalog = Structure->NewDictionary();
  TPDFDictionary* pages = Structure->NewDictionary();
  TPDFDictionary* page = Structure->NewDictionary();
  TPDFDictionary* resources = Structure->NewDictionary();

  TPDFIndObj* pagesObj = NewIndirect(pages);
  page->SetValue("Type", Structure->NewName("Page"));
  page->SetValue("Parent", Structure->NewIndRef(pagesObj->Number, 0));
  page->SetValue("MediaBox", Structure->NewIntegerArray({0, 0, 612, 792}));
  page->SetValue("CropBox", Structure->NewIntegerArray({0, 0, 612, 792}));
  resources->SetValue("ProcSet",
                      Structure->NewArrayOf({Structure->NewName("PDF"), Structure->NewName("Text"),
                                             Structure->NewName("ImageB"), Structure->NewName("ImageC"),
                                             Structure->NewName("ImageI")}));
  page->SetValue("Resources", resources);

  pages->SetValue("Type", Structure->NewName("Pages"));
  pages->SetValue("Count", Structure->NewNumeric(1));
  pages->SetValue("Kids", Structure->NewArrayOf({NewIndirectRef(page)}));

  catalog->SetValue("Type", Structure->NewName("Catalog"));
  catalog->SetValue("Pages", Structure->NewIndRef(pagesObj->Number, 0));

  const std::string id = MakeIDString();
  Trailer->SetValue("Root", NewIndirectRef(catalog));
  Trailer->SetValue("Info", NewIndirectRef(info));
  Trailer->SetValue("ID", Structure->NewArrayOf({Structure->NewString(id, 1), Structure->NewString(id, 1)}));
  MakePageTree();
  return true;
}

void TPDFDocument::SetInfo(std::string_view Key, const std::u16string& Value) {
  SetInfoRaw(Key, TextToPDFString(Value));
  if (EncryptionStatus() != 0) return;  // SetXMP would not store it
  TCorvaneXMP xmp;
  xmp.LoadFromString(XMPText());
  // A packet of the document's own that does not parse stays as stored:
  // replacing it would lose everything in it.
  if (xmp.Unreadable) return;
  if (Key == "Title") xmp.SetTitle(Value);
  else if (Key == "Author") xmp.SetCreator(Value);
  else if (Key == "Subject") xmp.SetDescription(Value);
  else if (Key == "Keywords") xmp.SetKeywords(Value);
  else if (Key == "Creator") xmp.SetCreatorTool(Value);
  else if (Key == "Producer") xmp.SetProducer(Value);
  else if (Key == "CreationDate") xmp.SetCreateDate(Value);
  else if (Key == "ModDate") xmp.SetModifyDate(Value);
  std::string packet;
  xmp.SaveToString(packet);
  if (!packet.empty()) SetXMP(packet);
}

void TPDFDocument::SetInfoRaw(std::string_view Key, std::string_view Bytes) {
  TPDFDictionary* info = Info();
  TPDFObject* value = info->GetValue(Key, true);
  if (auto* s = dynamic_cast<TPDFString*>(value)) {
    s->SetValue(Bytes);
    return;
  }
  if (auto* st = dynamic_cast<TPDFStream*>(value)) st->SetRawData({});
  info->SetValue(Key, Structure->NewString(Bytes, 0));
}

TPDFArray* TPDFDocument::GetID() {
  if (auto* id = dynamic_cast<TPDFArray*>(Trailer->GetValue("ID", true))) return id;
  Trailer->DeleteKey("ID");
  const std::string id = MakeIDString();
  auto* array = Structure->NewArrayOf({Structure->NewString(id, 1), Structure->NewString(id, 1)});
  Trailer->SetValue("ID", array);
  return array;
}

void TPDFDocument::SetXMP(const std::string& Text) {
  if (EncryptionStatus() != 0) return;
  TPDFDictionary* root = Root();
  auto* meta = dynamic_cast<TPDFStream*>(root->GetValue("Metadata", true));
  if (!meta) {
    meta = Structure->NewStream({}, false);
    root->SetValue("Metadata", NewIndirectRef(meta));
  }
  TPDFDictionary* d = meta->Dictionary();
  d->SetValue("Type", Structure->NewName("Metadata"));
  d->SetValue("Subtype", Structure->NewName("XML"));
  d->DeleteKey("Filter");
  d->DeleteKey("DecodeParms");
  meta->SetRawData(Text);
}

}  // namespace engine
