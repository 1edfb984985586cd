/*
 * Keeps ordered lists of texts with attached pointers, lists of integers, and a paged set of
 * 32-bit numbers. Additions to a string list pass through AddObject, which asks Find for the place
 * when the list is sorted, and then InsertItem, which grows the storage first. Find, the sort and
 * the text and name searches compare through the virtual CompareStrings, so binary search works
 * only while the items stand in the order that function gives. The number list built on the
 * integer list likewise has to be sorted before it is queried.
 */
#include "engine/core/CorvaneLists.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace engine {

namespace {

[[noreturn]] void ListIndexError(int32_t Index) {
  char msg[64];
  std::snprintf(msg, sizeof msg, "List index out of bounds (%d)", static_cast<int>(Index));
  throw EListError(msg);
}

inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// ---- TCorvaneStringList ----

int32_t TCorvaneStringList::CompareStrings(std::string_view A, std::string_view B) const {
  // Folding goes to lower case, which also decides the place of the characters between Z and a:
  // "_" (95) sorts after "B" (66) with case, but before it without, as "b" is 98. On a common
  // prefix the shorter text comes first.
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]);
    unsigned char b = static_cast<unsigned char>(B[i]);
    if (!caseSensitive_) {
      a = FoldAscii(a);
      b = FoldAscii(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

// From an empty list the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then
// a quarter more each time.
void TCorvaneStringList::Grow() {
  int32_t delta;
  if (capacity_ > 64) delta = capacity_ / 4;
  else if (capacity_ > 8) delta = 16;
  else delta = 4;
  SetCapacity(capacity_ + delta);
}

void TCorvaneStringList::SetCapacity(int32_t N) {
  if (N < Count()) return;
  items_.reserve(static_cast<size_t>(N));
  // shrink_to_fit may release storage down to the item count and not to N. capacity_ is the list's
  // own figure and reports N regardless.
  if (N < capacity_) items_.shrink_to_fit();
  capacity_ = N;
}

// Index is not checked here; callers pass 0..Count.
void TCorvaneStringList::InsertItem(int32_t Index, std::string_view S, void* AObject) {
  if (Count() == capacity_) Grow();
  items_.insert(items_.begin() + Index, TCorvaneStringItem{std::string(S), AObject});
}

int32_t TCorvaneStringList::AddObject(std::string_view S, void* AObject) {
  int32_t index;
  if (!sorted_) {
    index = Count();
  } else if (Find(S, index) && !duplicates_) {
    // The item already there keeps its own object; AObject is dropped. With duplicates on, an
    // equal text goes in ahead of its equals, because Find gives the first of them.
    return index;
  }
  InsertItem(index, S, AObject);
  return index;
}

void TCorvaneStringList::AddStrings(const TCorvaneStringList& Other) {
  if (&Other == this) {
    // Inserting into items_ while looping over it would invalidate the loop's iterators, so a list
    // added to itself is read from a copy.
    const TCorvaneStringList copy(Other);
    AddStrings(copy);
    return;
  }
  for (const auto& item : Other.items_) AddObject(item.FString, item.FObject);
}

void TCorvaneStringList::InsertObject(int32_t Index, std::string_view S, void* AObject) {
  if (Index < 0 || Index > Count()) return;
  InsertItem(Index, S, AObject);
}

void TCorvaneStringList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  items_.erase(items_.begin() + Index);
}

void TCorvaneStringList::Clear() {
  if (items_.empty()) return;
  // Swapping with an empty temporary frees the storage, which clear() would keep; capacity_ must
  // drop to 0 with it so that the next insertion grows again.
  std::vector<TCorvaneStringItem>().swap(items_);
  capacity_ = 0;
}

const std::string& TCorvaneStringList::GetString(int32_t Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return items_[static_cast<size_t>(Index)].FString;
}

// The item stays where it is even in a sorted list, so a text that belongs elsewhere needs a Sort
// before the next Find.
void TCorvaneStringList::SetString(int32_t Index, std::string_view S) {
  if (Index < 0 || Index >= Count()) return;
  items_[static_cast<size_t>(Index)].FString.assign(S);
}

void* TCorvaneStringList::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return items_[static_cast<size_t>(Index)].FObject;
}

void TCorvaneStringList::SetObject(int32_t Index, void* AObject) {
  if (Index < 0 || Index >= Count()) return;
  items_[static_cast<size_t>(Index)].FObject = AObject;
}

int32_t TCorvaneStringList::IndexOf(std::string_view S) const {
  if (sorted_) {
    int32_t index;
    return Find(S, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)].FString, S) == 0) return i;
  return -1;
}

int32_t TCorvaneStringList::IndexOfObject(const void* AObject) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].FObject == AObject) return i;
  return -1;
}

// Scans linearly even when sorted, since the order is that of whole texts and not of names. Items
// without "=" are skipped.
int32_t TCorvaneStringList::IndexOfName(std::string_view Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<size_t>(i)].FString;
    const size_t eq = s.find('=');
    if (eq != std::string::npos && CompareStrings(std::string_view(s).substr(0, eq), Name) == 0)
      return i;
  }
  return -1;
}

std::string TCorvaneStringList::GetValue(std::string_view Name) const {
  const int32_t i = IndexOfName(Name);
  if (i < 0) return std::string();
  const std::string& s = items_[static_cast<size_t>(i)].FString;
  // IndexOfName returns just items that hold "=", so find succeeds here. The split is at the first
  // one: "a=b=c" gives "b=c". A missing name and an empty value both give an empty string.
  return s.substr(s.find('=') + 1);
}

bool TCorvaneStringList::Find(std::string_view S, int32_t& Index) const {
  bool found = false;
  int32_t low = 0;
  int32_t high = Count() - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int32_t c = CompareStrings(items_[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the search at once, as high is already mid - 1. With duplicates on, the search goes
        // on to the left instead: for "b" in a, b, b, c it hits index 1, then sees "a" at 0 and
        // ends with low = 1, the first "b".
        if (!duplicates_) low = mid;
      }
    }
  }
  Index = low;
  return found;
}

// Middle-pivot quicksort following the pivot through swaps. It recurses into
// the smaller part and loops on the larger, so that hostile orders cannot
// exhaust the stack; the partitions, and so the result, are unchanged.
void TCorvaneStringList::QuickSort(int32_t L, int32_t R) {
  while (L < R) {
    int32_t i = L;
    int32_t j = R;
    int32_t p = L + (R - L) / 2;
    do {
      while (CompareStrings(items_[static_cast<size_t>(i)].FString,
                            items_[static_cast<size_t>(p)].FString) < 0)
        ++i;
      while (CompareStrings(items_[static_cast<size_t>(j)].FString,
                            items_[static_cast<size_t>(p)].FString) > 0)
        --j;
      if (i <= j) {
        if (i != j) std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
        // The pivot is compared by position, so p must follow its item when a swap moves it. In 3,
        // 1, 2 the pivot 1 at index 1 is swapped to index 0 and p becomes 0. Equal texts may be
        // swapped too, so their order is not kept.
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j);
      L = i;
    } else {
      if (i < R) QuickSort(i, R);
      R = j;
    }
  }
}

void TCorvaneStringList::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
}

// Sorts only on the change from off to on; setting true again does not reorder a list that is
// already marked sorted.
void TCorvaneStringList::SetSorted(bool Value) {
  if (Value && !sorted_) Sort();
  sorted_ = Value;
}

std::string TCorvaneStringList::GetText() const {
  size_t total = 0;
  for (const auto& item : items_) total += item.FString.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& item : items_) {
    out += item.FString;
    out += "\r\n";
  }
  return out;
}

// Lines go in through Add, so a sorted list reorders them and, with duplicates off, drops repeated
// ones.
void TCorvaneStringList::SetText(std::string_view Text) {
  Clear();
  if (Text.empty()) {
    Add("");
    return;
  }
  size_t p = 0;
  const size_t n = Text.size();
  while (p < n) {
    const size_t start = p;
    while (p < n && Text[p] != '\n' && Text[p] != '\r' && Text[p] != '\0') ++p;
    Add(Text.substr(start, p - start));
    // CR followed by LF or NUL counts as one break, while LF followed by CR counts as two, the
    // second ending an empty line.
    if (p < n && Text[p] == '\r') ++p;
    // A NUL ends a line the way LF does; stepping past it keeps the split
    // moving forward.
    if (p < n && (Text[p] == '\n' || Text[p] == '\0')) ++p;
  }
}

void TCorvaneStringList::SaveToStream(plat::TStream& Stream) const {
  Stream.WriteBuffer(GetText());
}

// ---- TCorvaneIntegerList ----

int32_t TCorvaneIntegerList::Add(int32_t Value) {
  items_.push_back(Value);
  return Count() - 1;
}

void TCorvaneIntegerList::Insert(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > Count()) return;
  items_.insert(items_.begin() + Index, Value);
}

void TCorvaneIntegerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  items_.erase(items_.begin() + Index);
}

int32_t TCorvaneIntegerList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return items_[static_cast<size_t>(Index)];
}

// Raises on a bad index, where Insert and Delete ignore it.
void TCorvaneIntegerList::Put(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  items_[static_cast<size_t>(Index)] = Value;
}

int32_t TCorvaneIntegerList::IndexOf(int32_t Value) const {
  const auto it = std::find(items_.begin(), items_.end(), Value);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TCorvaneIntegerList::Sort() { std::sort(items_.begin(), items_.end()); }

// ---- TSortedNumberList ----

int32_t TSortedNumberList::NextAbove(int32_t Number) const {
  const int32_t count = Numbers.Count();
  if (count == 0) return 0;
  const int32_t last = Numbers.Get(count - 1);
  int32_t start;
  // One halving step shortens the scan: the upper half is enough when the middle value is below
  // Number. In 10, 20, 30, 40, asking for 35 starts at 30 and returns 40; asking for 25 starts at
  // 10 and returns 30.
  if (last >= Number) start = Numbers.Get(count / 2) < Number ? count / 2 : 0;
  else start = count - 1;
  for (int32_t i = start; i < count; ++i) {
    const int32_t v = Numbers.Get(i);
    if (v > Number) return v;
  }
  return last;
}

// ---- TVRXSortedUniqueIntegerList ----

uint8_t& TVRXSortedUniqueIntegerList::Flag(uint32_t Number) {
  const uint32_t hi = Number >> 16;
  // Lower pages that were never touched stay empty vectors. A first number of 200000 has high part
  // 3, so Pages gets four entries, of which one is filled.
  if (Pages.size() <= hi) Pages.resize(hi + 1);
  std::vector<uint8_t>& page = Pages[hi];
  if (page.empty()) page.assign(65536, 1);
  return page[Number & 0xFFFF];
}

bool TVRXSortedUniqueIntegerList::Add(uint32_t Number) {
  uint8_t& f = Flag(Number);
  if (f == 0) return false;
  f = 0;
  return true;
}

// Asking also creates the number's page, so a lookup can allocate memory and raise PageCount.
bool TVRXSortedUniqueIntegerList::Contains(uint32_t Number) { return Flag(Number) == 0; }

size_t TVRXSortedUniqueIntegerList::PageCount() const {
  return static_cast<size_t>(
      std::count_if(Pages.begin(), Pages.end(), [](const auto& p) { return !p.empty(); }));
}

}  // namespace engine
