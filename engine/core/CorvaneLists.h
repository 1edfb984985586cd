// The engine's string list and integer containers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatExceptions.h"
#include "platform/PlatStreams.h"

namespace engine {

using plat::EListError;

// One entry of a string list: the text and an object that the list does not
// own (any pointer or nullptr).
struct TCorvaneStringItem {
  std::string FString;
  void* FObject = nullptr;
};

// A list of (text, object) pairs, kept in insertion order or sorted, with or
// without duplicates, compared with or without regard to case.
//
// Comparison is ordinal and independent of the user's locale: bytes compare as
// unsigned values, and without CaseSensitive the ASCII letters A-Z fold to
// a-z first. Every caller compares names and keys, for which a reproducible
// order matters more than a linguistic one.
class TCorvaneStringList {
 public:
  TCorvaneStringList() = default;
  virtual ~TCorvaneStringList() = default;
  TCorvaneStringList(const TCorvaneStringList&) = default;
  TCorvaneStringList& operator=(const TCorvaneStringList&) = default;

  int32_t Add(std::string_view S) { return AddObject(S, nullptr); }
  // Unsorted: appends. Sorted: inserts at the Find position unless the text
  // is already there and Duplicates is off. Returns that position either way.
  int32_t AddObject(std::string_view S, void* AObject);
  void AddStrings(const TCorvaneStringList& Other);
  // 0 <= Index <= Count, else ignored; the sort order is not checked.
  void Insert(int32_t Index, std::string_view S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int32_t Index, std::string_view S, void* AObject);
  void Delete(int32_t Index);
  // Removes all items; a non-empty list also releases its storage.
  void Clear();

  // Raises EListError for an index outside 0..Count-1.
  const std::string& GetString(int32_t Index) const;
  const std::string& operator[](int32_t Index) const { return GetString(Index); }
  void SetString(int32_t Index, std::string_view S);
  void* GetObject(int32_t Index) const;
  void SetObject(int32_t Index, void* AObject);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Capacity() const { return capacity_; }
  // Ignored when N is below Count.
  void SetCapacity(int32_t N);

  int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfObject(const void* AObject) const;
  // First item whose text holds "=" and whose part before it equals Name.
  int32_t IndexOfName(std::string_view Name) const;
  std::string GetValue(std::string_view Name) const;

  // Binary search; meaningful on a sorted list. Index receives the position
  // of the (first, with Duplicates) equal item or the insertion position.
  bool Find(std::string_view S, int32_t& Index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool Value) { caseSensitive_ = Value; }
  bool Duplicates() const { return duplicates_; }
  void SetDuplicates(bool Value) { duplicates_ = Value; }

  virtual int32_t CompareStrings(std::string_view A, std::string_view B) const;

  // Every text followed by CR LF.
  std::string GetText() const;
  // Splits at CR LF, LF, CR or NUL; an empty text gives one empty line and a
  // final line break gives no empty last line.
  void SetText(std::string_view Text);
  void SaveToStream(plat::TStream& Stream) const;

 protected:
  void SetCaseSensitiveDefault(bool Value) { caseSensitive_ = Value; }

 private:
  void Grow();
  void InsertItem(int32_t Index, std::string_view S, void* AObject);
  void QuickSort(int32_t L, int32_t R);

  std::vector<TCorvaneStringItem> items_;
  int32_t capacity_ = 0;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  bool duplicates_ = false;
};

// The same list with CaseSensitive on from creation.
class TCorvaneCaseSensitiveStringList : public TCorvaneStringList {
 public:
  TCorvaneCaseSensitiveStringList() { SetCaseSensitiveDefault(true); }
};

// A plain list of 32-bit integers.
class TCorvaneIntegerList {
 public:
  int32_t Add(int32_t Value);
  void Insert(int32_t Index, int32_t Value);  // ignored outside 0..Count
  void Delete(int32_t Index);                 // ignored outside 0..Count-1
  void Clear() { items_.clear(); }
  // Raises EListError for an index outside 0..Count-1.
  int32_t Get(int32_t Index) const;
  int32_t operator[](int32_t Index) const { return Get(Index); }
  void Put(int32_t Index, int32_t Value);
  int32_t IndexOf(int32_t Value) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Sort();

 private:
  std::vector<int32_t> items_;
};

// Numbers that answer with the next larger one (the file offset that follows
// an object). Fill with Add, Sort once, then ask NextAbove.
class TSortedNumberList {
 public:
  void Add(int32_t Number) { Numbers.Add(Number); }
  void Sort() { Numbers.Sort(); }
  // First number greater than Number; the largest when none is greater; 0
  // when the list is empty.
  int32_t NextAbove(int32_t Number) const;

  TCorvaneIntegerList Numbers;
};

// A set of 32-bit numbers with constant-time membership: one 64 KiB flag page
// per 65536 numbers, created on first touch.
class TVRXSortedUniqueIntegerList {
 public:
  // True when the number was absent; it is present afterwards.
  bool Add(uint32_t Number);
  bool Contains(uint32_t Number);
  void Clear() { Pages.clear(); }
  size_t PageCount() const;  // pages created so far

  // Indexed by the high 16 bits; each page holds 65536 flags, 1 = absent.
  std::vector<std::vector<uint8_t>> Pages;

 private:
  uint8_t& Flag(uint32_t Number);
};

}  // namespace engine
