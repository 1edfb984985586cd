// A digest of what an object holds, followed through its references: the
// key under which renders share what they decoded from it (a picture, a
// mask, a font program) between documents. Distinct copies of one file,
// or the one-page documents a long file is split into, hold the same
// objects under other numbers; their keys are equal. Objects whose values,
// kinds or stream bytes differ in anything get different keys.
//
// Every value is written with its kind and length before it goes into the
// digest, so no two different objects write the same bytes. References
// are replaced by what they lead to (a stream by its dictionary and the
// SHA-256 of its stored bytes); object numbers never enter a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneObjects.h"

namespace engine {

class TContentKey {
 public:
  // A walk stops (and the key is refused) past this many objects or this
  // depth: a key is for small dictionaries such as an image's or a font
  // file's, and one that leads into a whole document is not worth taking.
  static constexpr int32_t kMaxObjects = 4096;
  static constexpr int32_t kMaxDepth = 32;

  using TResolve = std::function<TPDFObject*(TPDFIndRef*)>;
  // Resolve finds the object a reference names (null: the reference's own
  // Resolve).
  explicit TContentKey(TResolve Resolve = nullptr);
  ~TContentKey();
  TContentKey(const TContentKey&) = delete;
  TContentKey& operator=(const TContentKey&) = delete;

  // Adds an object's content; a stream's dictionary leaves out the entries
  // named in Skip (its Length: the bytes stand for themselves). False, and
  // the key is refused from then on, for a walk that meets a cycle or
  // passes the bounds above.
  bool Add(TPDFObject* Obj, std::initializer_list<std::string_view> Skip = {"Length"});
  // Adds a parameter of the decoding that is not in the object (the size
  // shown, a switch).
  void AddText(std::string_view Text);
  void AddNumber(double Value);

  // The key: empty when refused. Ends the key; nothing may be added after.
  std::string Finish();

 private:
  void Put(char Kind, std::string_view Bytes);
  bool Walk(TPDFObject* Obj, int32_t Depth, std::initializer_list<std::string_view> Skip);

  TResolve resolve_;
  struct TDigest;
  std::unique_ptr<TDigest> digest_;
  // (number, generation) of the references on the path being walked.
  std::vector<std::pair<int32_t, int32_t>> path_;
  int32_t objects_ = 0;
  bool refused_ = false;
};

}  // namespace engine
