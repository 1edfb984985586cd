// Builders of Type 1 and Type 2 charstring bytes for the font-program tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/CorvaneLists.h"

namespace cstest {

// One charstring item: a number, an operator, or an escaped operator.
struct Item {
  // Op and Raw are both written as the low byte of value; Escape puts the byte 12 before it.
  enum Kind { Number, Op, Escape, Raw } kind;
  int32_t value;
};
inline Item N(int32_t v) { return {Item::Number, v}; }
inline Item Op(int32_t v) { return {Item::Op, v}; }
inline Item Esc(int32_t v) { return {Item::Escape, v}; }
inline Item Byte(int32_t v) { return {Item::Raw, v}; }

// Numbers in the short forms; larger ones as 255 + 32 bits (Type 1) or
// 28 + 16 bits (Type 2).
inline std::string Encode(std::initializer_list<Item> items, bool type2 = false) {
  std::string out;
  for (const Item& it : items) {
    int32_t v = it.value;
    switch (it.kind) {
      case Item::Op:
      case Item::Raw:
        out.push_back(static_cast<char>(v));
        break;
      case Item::Escape:
        out.push_back(12);
        out.push_back(static_cast<char>(v));
        break;
      case Item::Number:
        // A bias of 139 fits these into one byte: -107 becomes 32, 0 becomes 139 and 107 becomes
        // 246.
        if (v >= -107 && v <= 107) {
          out.push_back(static_cast<char>(v + 139));
        } else if (v >= 108 && v <= 1131) {
          // The offset is now 0 to 1023, its top two bits going into the lead byte: 108 gives 247,
          // 0 and 1131 gives 250, 255. The negative branch does the same from 251.
          v -= 108;
          out.push_back(static_cast<char>(247 + v / 256));
          out.push_back(static_cast<char>(v % 256));
        } else if (v <= -108 && v >= -1131) {
          v = -v - 108;
          out.push_back(static_cast<char>(251 + v / 256));
          out.push_back(static_cast<char>(v % 256));
        } else if (type2) {
          // Only the low 16 bits are kept, so a Type 2 number must lie in -32768 to 32767.
          out.push_back(28);
          out.push_back(static_cast<char>((v >> 8) & 0xFF));
          out.push_back(static_cast<char>(v & 0xFF));
        } else {
          out.push_back(static_cast<char>(255));
          for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
        }
        break;
    }
  }
  return out;
}

// The last entry ends in a newline too, and an empty list gives an empty string.
inline std::string Lines(const engine::TCorvaneStringList& list) {
  std::string out;
  for (int32_t i = 0; i < list.Count(); ++i) out += list[i] + "\n";
  return out;
}

}  // namespace cstest
