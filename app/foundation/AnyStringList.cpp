/*
 * Loads text in two steps: the leading bytes are matched against the known byte-order marks, with
 * the stream rewound if none fits, and the remainder is then cut into lines byte by byte, without
 * any decoding. Loading a file merely opens it and passes the stream on.
 */
#include "AnyStringList.h"

#include "platform/PlatText.h"

namespace app {

void TAnyStringList::LoadFromStream(plat::TStream& S) {
  ByteOrderMark = 0;
  const int64_t start = S.Position();
  uint8_t b[4] = {};
  auto back = [&] { S.SetPosition(start); };
  if (S.Read(b, 1) == 1) {
    switch (b[0]) {
      case 0x00:
        if (S.Read(b + 1, 3) == 3 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) ByteOrderMark = 1;
        else back();
        break;
      case 0xEF:
        if (S.Read(b + 1, 2) == 2 && b[1] == 0xBB && b[2] == 0xBF) ByteOrderMark = 5;
        else back();
        break;
      case 0xFE:
        if (S.Read(b + 1, 1) != 1 || b[1] != 0xFF) {
          back();
        } else {
          // Two more bytes decide between marks 2 and 3. FE FF 00 41 is mark 3, and the step back
          // leaves 00 41 as text; after FE FF 00 00 the zeros stay consumed.
          const int64_t got = S.Read(b + 2, 2);
          if (got == 2 && !(b[2] == 0 && b[3] == 0)) {
            ByteOrderMark = 3;
            S.SetPosition(S.Position() - 2);
          } else {
            ByteOrderMark = 2;
          }
        }
        break;
      case 0xFF:
        if (S.Read(b + 1, 1) == 1 && b[1] == 0xFE) ByteOrderMark = 4;
        else back();
        break;
      default:
        back();
    }
  }
  std::string text;
  char buf[65536];
  for (int64_t n; (n = S.Read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  Strings.clear();
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      Strings.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Keeps a last line without a break; a closing break adds no empty line.
  if (!cur.empty()) Strings.push_back(cur);
}

void TAnyStringList::LoadFromFile(const std::string& Path) {
  plat::TFileStream f(plat::Utf8ToUtf16(Path), plat::fmOpenRead | plat::fmShareDenyWrite);
  LoadFromStream(f);
}

}  // namespace app
