/*
 * Reads and writes favourites files and keeps the sorted list of favourites with their list items.
 * CreateFromFile loads a whole file into memory and decodes it field by field through a bounded
 * reader; SaveToFile encodes the same fields in the same order, so a change on one side needs the
 * matching change on the other. AddFavouriteItem takes ownership of a property object, has it
 * build its list item and inserts both into FavouriteItems. The item points back to its properties
 * without owning them, so the properties must live as long as the item uses them.
 */
#include "app/foundation/VoDataObjUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace app {

std::vector<TFavouriteItem> FavouriteItems;
// Raised by the TDataObject constructor and not lowered here when an item goes, so the number of a
// deleted item is not used again in a name.
int32_t TDataObject::ItemCount = 0;

namespace {

// SaveToFile writes these two bytes first and CreateFromFile skips two, which puts the kind at
// offset 2.
constexpr uint8_t kHeader[2] = {0x00, 0x01};
// Marks a string of a favourites file as UTF-8.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// Bounded little-endian reader over the bytes of one favourites file.
class TReader {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader and stay unchanged
  // meanwhile.
  explicit TReader(const std::string& Bytes) : b_(Bytes) {}
  // p_ never passes the end of the bytes, so the unsigned subtraction cannot wrap, and no sum of
  // p_ and n can overflow.
  void Need(size_t n) const {
    if (b_.size() - p_ < n) throw EFavouriteFileError("The favourites file ends early");
  }
  uint8_t U8() {
    Need(1);
    return static_cast<uint8_t>(b_[p_++]);
  }
  // Low byte first: the bytes 34 12 read as 0x1234. The first byte is fetched in its own statement
  // because C++ does not fix which side of | is evaluated first.
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  double F64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b_[p_ + i])) << (8 * i);
    p_ += 8;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  bool Bool() { return U8() != 0; }
  // Up to the next 00 byte, which must be there.
  std::string Str() {
    const size_t zero = b_.find('\0', p_);
    if (zero == std::string::npos) throw EFavouriteFileError("The favourites file ends early");
    std::string s = b_.substr(p_, zero - p_);
    p_ = zero + 1;
    return s;
  }
  // A typed text: the code page's bytes as files have always held them,
  // or UTF-8 after its byte-order mark for text the code page cannot hold.
  std::u16string Text() {
    const std::string s = Str();
    // The mark alone does not decide: the rest must also survive the trip to UTF-16 and back
    // unchanged. Bytes that fail this are read as ANSI text, the three mark bytes included.
    if (s.compare(0, 3, kUtf8Mark) == 0) {
      const std::string utf8 = s.substr(3);
      std::u16string wide = plat::Utf8ToUtf16(utf8);
      if (plat::Utf16ToUtf8(wide) == utf8) return wide;
    }
    return plat::AnsiToWide(s);
  }

 private:
  const std::string& b_;
  size_t p_ = 0;
};

// The mirror of TReader. It builds the whole file in memory, so SaveToFile has every byte ready
// before it touches the disk.
class TWriter {
 public:
  void U8(uint8_t v) { s_ += static_cast<char>(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Str(const std::string& s) {
    // A string ends at its first 00 byte in the file.
    s_.append(s.c_str(), std::strlen(s.c_str()));
    U8(0);
  }
  // A typed text: in the code page, byte for byte as before, when it holds
  // every character; else UTF-8 after its byte-order mark (which no text of
  // the code page starts with: one that does is written in UTF-8 too).
  void Text(std::u16string t) {
    // Str would cut the text at the first zero anyway; cutting it here keeps the lost tail from
    // influencing the choice of encoding below.
    if (const size_t zero = t.find(u'\0'); zero != std::u16string::npos) t.erase(zero);
    const std::string ansi = plat::WideToAnsi(t);
    // The round trip detects loss: a character the code page lacks comes back different, which
    // sends the text to the UTF-8 branch.
    if (plat::AnsiToWide(ansi) == t && ansi.compare(0, 3, kUtf8Mark) != 0) Str(ansi);
    else Str(kUtf8Mark + plat::Utf16ToUtf8(t));
  }
  const std::string& Bytes() const { return s_; }

 private:
  std::string s_;
};

// Serves the records that carry the five font fields (sign, text, stamp). WriteFont must keep this
// order. The cast restores the sign of Size: 0xFFF4 becomes -12.
template <class T>
void ReadFont(TReader& r, T& f) {
  f.Name = r.Str();
  f.Size = static_cast<int16_t>(r.U16());
  f.Bold = r.Bool();
  f.Italic = r.Bool();
  f.Color = r.U32();
}

template <class T>
void WriteFont(TWriter& w, const T& f) {
  w.Str(f.Name);
  w.U16(static_cast<uint16_t>(f.Size));
  w.U8(f.Bold ? 1 : 0);
  w.U8(f.Italic ? 1 : 0);
  w.U32(f.Color);
}

template <class T>
void CopyFontTo(const T& f, TPropFont& Font) {
  Font.Name = f.Name;
  Font.Size = f.Size;
  Font.Bold = f.Bold;
  Font.Italic = f.Italic;
  Font.Color = f.Color;
}

template <class T>
void CopyFontFrom(T& f, const TPropFont& Font) {
  f.Name = Font.Name;
  f.Size = Font.Size;
  f.Bold = Font.Bold;
  f.Italic = Font.Italic;
  f.Color = Font.Color;
}

// Cuts at either kind of slash, so a Windows path is reduced too: "C:\pics\seal.png" gives
// "seal.png". A path that ends in a slash gives an empty name.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A favourites file's name (no folder) without its last two extensions,
// as it stands (UTF-8).
std::string NameOfFile(std::u16string Name) {
  // "Seal.Mark.pconfig" loses ".pconfig", then ".Mark", and leaves "Seal"; "a.b.Mark.pconfig"
  // leaves "a.b". A name with fewer dots simply loses what there is.
  for (int i = 0; i < 2; ++i)
    if (const size_t dot = Name.rfind(u'.'); dot != std::u16string::npos) Name.erase(dot);
  return plat::Utf16ToUtf8(Name);
}

}  // namespace

// An empty suffix also means that the kind has no favourites file: GetFileName then returns an
// empty path and SaveToFile writes nothing. Kind 7 is such a kind although it has a record.
std::u16string KindSuffix(uint8_t Kind) {
  switch (Kind) {
    case dkMark: return u".Mark.pconfig";
    case dkSign: return u".Sign.pconfig";
    case dkRect: return u".Rect.pconfig";
    case dkText: return u".Text.pconfig";
    case dkNote: return u".Note.pconfig";
    case dkStamp: return u".Stamp.pconfig";
    default: return u"";
  }
}

std::string KindItemPrefix(uint8_t Kind) {
  switch (Kind) {
    case dkMark: return "DataObj_Mark_";
    case dkSign: return "DataObj_Sign_";
    case dkRect: return "DataObj_Rect_";
    case dkText: return "DataObj_Text_";
    case dkNote: return "DataObj_Note_";
    case dkStamp: return "DataObj_Stamp_";
    default: return "";
  }
}

std::string KindPictureName(uint8_t Kind) {
  switch (Kind) {
    case dkMark: return "ZRV_ItemMark.png";
    case dkSign: return "ZRV_ItemSign.png";
    case dkRect: return "ZRV_ItemRect.png";
    case dkText: return "ZRV_ItemText.png";
    case dkNote: return "ZRV_ItemNote.png";
    case dkStamp: return "ZRV_ItemStamp.png";
    case dkCard: return "ZRV_ItemDig.png";
    default: return "";
  }
}

// The alternative held in Data always matches Kind when the constructor ends; the switches in
// CreateFromFile and SaveToFile dereference the As... pointers on that basis. Code that changes
// one must change the other.
TDataProperties::TDataProperties(uint8_t Kind) : Kind(Kind) {
  switch (Kind) {
    case dkMark: Data = TPropMark{}; break;
    case dkSign: Data = TPropSign{}; break;
    case dkRect: Data = TPropRect{}; break;
    case dkText: Data = TPropText{}; break;
    case dkNote: Data = TPropNote{}; break;
    case dkStamp: Data = TPropStamp{}; break;
    case dkCard: Data = TPropCard{}; break;
    default: break;
  }
  Resizable = Kind == dkMark || Kind == dkRect || Kind == dkCard;
}

TDataProperties::~TDataProperties() {
  // Tool is read only for partner objects, and for those it must still exist at this point because
  // it is not owned.
  if (Origin != doPartner || !Tool || !Tool->OwnsImageFile) return;
  const std::string* file = nullptr;
  if (auto* m = AsMark()) file = &m->ImageFile;
  if (auto* s = AsSign()) file = &s->ImageFile;
  // Only the copy this program wrote for the description is removed.
  if (file && !file->empty() && *file == Tool->ImageFile) std::remove(file->c_str());
}

// Decodes one file into a new object; the fields of each kind must be read exactly in the order
// SaveToFile writes them. ObjectsFolder is joined to picture names as it stands, so it must end in
// a separator.
std::unique_ptr<TDataProperties> TDataProperties::CreateFromFile(const std::u16string& FileName,
                                                                 const std::u16string& ObjectsFolder) {
  std::string bytes;
  {
    plat::TFileStream in(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    const int64_t size = in.Size();
    // Checked before the buffer is sized, so an oversized file costs no memory. A file of exactly
    // 1048576 bytes still passes.
    if (size > kMaxFavouriteFileBytes) throw EFavouriteFileError("The favourites file is too large");
    bytes.resize(static_cast<size_t>(size));
    in.ReadBuffer(bytes.data(), size);
  }
  // The name is the file's name without its folder and last two
  // extensions, as the file carries it.
  const std::u16string file = plat::Utf8ToUtf16(FileNamePart(plat::Utf16ToUtf8(FileName)));
  std::string name = NameOfFile(file);

  TReader r(bytes);
  // The header's value is not checked: files written with another header
  // still read.
  r.U8();
  r.U8();
  // The constructor makes the record for the kind just read, so the pointers dereferenced in the
  // cases below are not null.
  auto p = std::make_unique<TDataProperties>(r.U8());
  p->Name = name;
  p->ReadFileName = file;
  p->Origin = doFavouritesFile;
  const std::string folder = plat::Utf16ToUtf8(ObjectsFolder);
  switch (p->Kind) {
    case dkMark: {
      TPropMark& m = *p->AsMark();
      // Only the name part of the stored path counts; the folder is always the present objects
      // folder, so favourites keep their pictures when that folder moves.
      m.ImageFile = folder + FileNamePart(r.Str());
      m.AspectRatio = r.F64();
      m.Alpha = r.U8();
      m.Ratio = static_cast<int16_t>(r.U16());
      break;
    }
    case dkSign: {
      TPropSign& s = *p->AsSign();
      ReadFont(r, s);
      s.Content = r.Text();
      s.ImageFile = folder + FileNamePart(r.Str());
      s.AspectRatio = r.F64();
      s.Alpha = r.U8();
      s.Ratio = static_cast<int16_t>(r.U16());
      break;
    }
    case dkRect: {
      TPropRect& q = *p->AsRect();
      // Stored in 16 bits and read without sign, so the width comes back as 0 to 65535 hundredths
      // of a point.
      q.PenWidth = r.U16();
      q.Reserved = r.U16();
      q.BorderColor = r.U32();
      q.FillColor = r.U32();
      q.Alpha = r.U8();
      break;
    }
    case dkText: {
      TPropText& t = *p->AsText();
      ReadFont(r, t);
      t.Content = r.Text();
      t.Alpha = r.U8();
      break;
    }
    case dkNote: {
      TPropNote& n = *p->AsNote();
      // The file order differs from the order of the fields in TPropNote: the colour follows the
      // two flags.
      n.NoteType = r.U8();
      n.Date = r.Bool();
      n.Show = r.Bool();
      n.Color = r.U32();
      n.Title = r.Text();
      n.Content = r.Text();
      break;
    }
    case dkStamp: {
      TPropStamp& s = *p->AsStamp();
      ReadFont(r, s);
      s.BackColor = r.U32();
      s.Title = r.Text();
      s.Content = r.Text();
      s.Alpha = r.U8();
      break;
    }
    default:
      // Kinds without a file layout still give an object: a card with its default record, the
      // others without one. Bytes left over are ignored for every kind.
      break;
  }
  return p;
}

// Resizable follows from the kind through the constructor. Name and ReadFileName stay empty, so
// the copy needs a name of its own before GetFileName gives a useful path.
std::unique_ptr<TDataProperties> TDataProperties::Clone() const {
  if (!HasRecord()) return nullptr;
  auto c = std::make_unique<TDataProperties>(Kind);
  c->Data = Data;
  c->Origin = Origin;
  c->Tool = Tool;
  return c;
}

std::u16string TDataProperties::GetFileName(const std::u16string& ObjectsFolder) const {
  const std::u16string suffix = KindSuffix(Kind);
  if (suffix.empty()) return u"";
  // While the name is unchanged, the file is addressed exactly as it was found:
  // "Seal.MARK.pconfig" stays that file. Once renamed to "Logo", the object goes to
  // "Logo.Mark.pconfig".
  if (!ReadFileName.empty() && NameOfFile(ReadFileName) == Name) return ObjectsFolder + ReadFileName;
  return ObjectsFolder + plat::Utf8ToUtf16(Name) + suffix;
}

// Data holds one alternative, so at most one of the three copies runs; for a kind without a font
// the caller's Font is left as it was.
void TDataProperties::GetFont(TPropFont& Font) const {
  if (auto* s = std::get_if<TPropSign>(&Data)) CopyFontTo(*s, Font);
  if (auto* t = std::get_if<TPropText>(&Data)) CopyFontTo(*t, Font);
  if (auto* s = std::get_if<TPropStamp>(&Data)) CopyFontTo(*s, Font);
}

void TDataProperties::SetFont(const TPropFont& Font) {
  if (auto* s = AsSign()) CopyFontFrom(*s, Font);
  if (auto* t = AsText()) CopyFontFrom(*t, Font);
  if (auto* s = AsStamp()) CopyFontFrom(*s, Font);
}

// Encodes the record in memory, writes it to a temporary file and renames that over the target.
// Until the rename succeeds, an existing favourites file keeps its old content. Kinds without a
// suffix return without writing and without an error.
void TDataProperties::SaveToFile(const std::u16string& ObjectsFolder) {
  const std::u16string file = GetFileName(ObjectsFolder);
  if (file.empty()) return;
  TWriter w;
  w.U8(kHeader[0]);
  w.U8(kHeader[1]);
  w.U8(Kind);
  switch (Kind) {
    case dkMark: {
      const TPropMark& m = *AsMark();
      w.Str(FileNamePart(m.ImageFile));
      w.F64(m.AspectRatio);
      w.U8(m.Alpha);
      w.U16(static_cast<uint16_t>(m.Ratio));
      break;
    }
    case dkSign: {
      const TPropSign& s = *AsSign();
      WriteFont(w, s);
      w.Text(s.Content);
      w.Str(FileNamePart(s.ImageFile));
      w.F64(s.AspectRatio);
      w.U8(s.Alpha);
      w.U16(static_cast<uint16_t>(s.Ratio));
      break;
    }
    case dkRect: {
      const TPropRect& q = *AsRect();
      w.U16(static_cast<uint16_t>(q.PenWidth));
      w.U16(static_cast<uint16_t>(q.Reserved));
      w.U32(q.BorderColor);
      w.U32(q.FillColor);
      w.U8(q.Alpha);
      break;
    }
    case dkText: {
      const TPropText& t = *AsText();
      WriteFont(w, t);
      w.Text(t.Content);
      w.U8(t.Alpha);
      break;
    }
    case dkNote: {
      const TPropNote& n = *AsNote();
      w.U8(n.NoteType);
      w.U8(n.Date ? 1 : 0);
      w.U8(n.Show ? 1 : 0);
      w.U32(n.Color);
      w.Text(n.Title);
      w.Text(n.Content);
      break;
    }
    case dkStamp: {
      const TPropStamp& s = *AsStamp();
      WriteFont(w, s);
      w.U32(s.BackColor);
      w.Text(s.Title);
      w.Text(s.Content);
      w.U8(s.Alpha);
      break;
    }
    default:
      return;
  }
  const std::string path = plat::Utf16ToUtf8(file);
  // Placed beside the target so that both are in one folder, as rename cannot move a file between
  // file systems.
  const std::string temp = path + ".~tmp";
  // Takes the error number as an argument, because the removal of the temporary file may change
  // errno before the message is built. It always throws, so the code after a call can rely on
  // success.
  auto fail = [&](int err) {
    std::remove(temp.c_str());
    throw plat::EFCreateError("Cannot open file \"" + path + "\". " + std::strerror(err));
  };
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) fail(errno);
  const bool written = std::fwrite(w.Bytes().data(), 1, w.Bytes().size(), f) == w.Bytes().size();
  // Saved at once, since fclose may overwrite errno.
  const int writeErr = errno;
  // fclose runs even after a short write, so the handle is released on both paths. It can also
  // fail by itself when it flushes buffered bytes, for instance on a full disk.
  if (std::fclose(f) != 0 || !written) fail(written ? errno : writeErr);
  if (std::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  // From here on the destructor no longer treats the object as a partner's, so it leaves the
  // picture file alone.
  Origin = doFavouritesFile;
}

// Properties must be set before SetKindPicture, which reads the kind through it. The returned item
// refers to this object, which therefore has to outlive that use.
std::unique_ptr<TDataObject> TDataProperties::CreateDataObject() {
  auto item = std::make_unique<TDataObject>();
  item->Properties = this;
  item->SetKindPicture();
  if (item->DeletePicture.Visible && Origin == doPartner) item->DeletePicture.Visible = false;
  const std::string prefix = KindItemPrefix(Kind);
  // The constructor of the item has already raised ItemCount, so the first mark of a run is
  // "DataObj_Mark_1". A kind without prefix leaves the item unnamed.
  if (!prefix.empty()) item->SetName(prefix + std::to_string(TDataObject::ItemCount));
  return item;
}

TDataObject::TDataObject() {
  ++ItemCount;
  Label.Bounds = plat::Rect(0, 4, 0, 4);
  // Set before SetBounds below, which moves two of the pictures sideways but keeps their top and
  // bottom, and starts the label at the right edge of the kind picture.
  for (TChild* c : {&DeletePicture, &PlacePicture, &KindPicture}) c->Bounds = plat::Rect(4, 4, 28, 28);
  DeletePicture.Tag = 6;
  PlacePicture.Tag = 5;
  KindPicture.Tag = 5;
  SetBounds(0, 0, 200, 32);
}

void TDataObject::SetName(const std::string& NewName) {
  Name = NewName;
  Text.clear();
  Label.Name = NewName + "_Lbl";
  DeletePicture.Name = NewName + "_ImgDel";
  PlacePicture.Name = NewName + "_ImgPlc";
  KindPicture.Name = NewName + "_ImgId";
}

void TDataObject::SetKindPicture() {
  if (!Properties || Properties->Kind == 6) return;
  KindPictureFile = KindPictureName(Properties->Kind);
}

// Lowers the caller's values in place: 300 x 20 becomes 200 x 20. There is no lower limit.
bool TDataObject::CanResize(int32_t& NewWidth, int32_t& NewHeight) {
  NewWidth = std::min(NewWidth, 200);
  NewHeight = std::min(NewHeight, 32);
  return true;
}

void TDataObject::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  CanResize(Width, Height);
  Bounds = plat::Rect(Left, Top, Left + Width, Top + Height);
  // Without a parent only the outer rectangle changes; the children keep their places until the
  // next call with a parent.
  if (!HasParent) return;
  // Client area inside the lowered inner bevel (1 pixel each side).
  const int32_t client = Width - 2, clientHeight = Height - 2;
  auto place = [](TChild& c, int32_t left) { c.Bounds = plat::Rect(left, c.Bounds.Top, left + 24, c.Bounds.Bottom); };
  // Placed from the right edge inwards, so the delete picture must come first. At a width of 200
  // the client is 198 wide, the delete picture spans 170 to 194 and the place picture 142 to 166.
  place(DeletePicture, client - 24 - 4);
  place(PlacePicture, DeletePicture.Bounds.Left - 24 - 4);
  const int32_t labelHeight = Label.Bounds.Height();
  // Centres the label at its present height: a client height of 30 and a label height of 10 give a
  // top of 10.
  const int32_t labelTop = (clientHeight - labelHeight) / 2;
  Label.Bounds = plat::Rect(KindPicture.Bounds.Right + 4, labelTop, DeletePicture.Bounds.Left - 4, labelTop + labelHeight);
}

void TDataObject::ClickPicture(bool Delete) {
  if (OnPictureClick) OnPictureClick(*this, Delete ? DeletePicture : PlacePicture);
}

// Properties must not be null. The list takes both objects, and the returned reference stays valid
// until the entry is removed.
TDataObject& AddFavouriteItem(std::unique_ptr<TDataProperties> Properties) {
  std::unique_ptr<TDataObject> item = Properties->CreateDataObject();
  item->SetBounds(1, item->Bounds.Top, item->Bounds.Width(), item->Bounds.Height());
  // Moving the unique_ptr into the list does not move the item itself, so this reference survives
  // both the insertion and later growth of the vector.
  TDataObject& ref = *item;
  const std::string name = Properties->Name;
  ref.SetCaption(name);
  // Sorted by name without regard to case; a new name goes after equal ones.
  auto lower = [](std::string s) {
    // Works byte by byte on UTF-8, so in the C or a UTF-8 locale only ASCII letters are folded;
    // others compare by their bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string key = lower(name);
  // The search needs a list already sorted by this same key. Adding "seal" to Note, Seal, Text
  // gives position 2, just before Text.
  auto at = std::upper_bound(FavouriteItems.begin(), FavouriteItems.end(), key,
                             [&](const std::string& k, const TFavouriteItem& f) { return k < lower(f.Name); });
  FavouriteItems.insert(at, TFavouriteItem{name, std::move(item), std::move(Properties)});
  return ref;
}

}  // namespace app
