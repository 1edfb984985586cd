/*
 * Feeds an object graph into one running SHA-256, depth first, as a series of tagged records. The
 * public adders and the recursive walk all write through the same record writer, so the order of
 * the calls shapes the result as much as the values do. One refusal flag is shared by every step:
 * a failed digest call, a cycle or a passed bound sets it, nothing clears it, and the final key
 * then comes out empty.
 */
#include "engine/core/CorvaneContentKey.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "engine/core/CorvaneSecurity.h"

namespace engine {

struct TContentKey::TDigest {
  EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
  ~TDigest() { EVP_MD_CTX_free(Ctx); }
};

TContentKey::TContentKey(TResolve Resolve) : resolve_(std::move(Resolve)), digest_(std::make_unique<TDigest>()) {
  if (!digest_->Ctx || EVP_DigestInit_ex(digest_->Ctx, EVP_sha256(), nullptr) != 1) refused_ = true;
}

TContentKey::~TContentKey() = default;

// Each record is a kind byte, the length as eight bytes with the lowest first, then the bytes. The
// text "abc" gives 't', 3, seven zero bytes, then "abc".
void TContentKey::Put(char Kind, std::string_view Bytes) {
  if (refused_) return;
  // Kind and length first: the bytes of one value never read as another's.
  unsigned char head[9];
  head[0] = static_cast<unsigned char>(Kind);
  const uint64_t n = Bytes.size();
  for (int i = 0; i < 8; ++i) head[1 + i] = static_cast<unsigned char>(n >> (8 * i));
  if (EVP_DigestUpdate(digest_->Ctx, head, sizeof head) != 1 ||
      (n && EVP_DigestUpdate(digest_->Ctx, Bytes.data(), n) != 1))
    refused_ = true;
}

void TContentKey::AddText(std::string_view Text) { Put('t', Text); }

// The raw bits are hashed, so 0.0 and -0.0 give different keys although they compare equal.
void TContentKey::AddNumber(double Value) {
  char bits[sizeof Value];
  std::memcpy(bits, &Value, sizeof Value);
  Put('v', std::string_view(bits, sizeof bits));
}

bool TContentKey::Add(TPDFObject* Obj, std::initializer_list<std::string_view> Skip) {
  // Walk can return true after a digest update failed inside Put, so the result is read from the
  // flag and not from Walk alone.
  if (!refused_ && !Walk(Obj, 0, Skip)) refused_ = true;
  return !refused_;
}

bool TContentKey::Walk(TPDFObject* Obj, int32_t Depth, std::initializer_list<std::string_view> Skip) {
  // The object count runs on over all Add calls of one key, and an object reached by two routes
  // counts twice. Depth 32 is still accepted, 33 is not.
  if (Depth > kMaxDepth || ++objects_ > kMaxObjects) return false;
  if (!Obj) {
    Put('0', {});
    return true;
  }
  if (auto* ref = dynamic_cast<TPDFIndRef*>(Obj)) {
    // What the reference leads to, never its number. A reference back into
    // the path is a cycle: no key.
    const std::pair<int32_t, int32_t> id{ref->ObjectNumber, ref->Generation};
    if (std::find(path_.begin(), path_.end(), id) != path_.end()) return false;
    TPDFObject* target = resolve_ ? resolve_(ref) : ref->Resolve();
    if (!target) {
      Put('x', {});  // names nothing
      return true;
    }
    // Popped again after the walk, so two siblings may name the same object; only a reference to
    // one of its own ancestors is a cycle.
    path_.push_back(id);
    Put('r', {});
    // Skip is handed on so that a stream reached through a reference still leaves out the caller's
    // entries.
    const bool ok = Walk(target, Depth + 1, Skip);
    path_.pop_back();
    return ok;
  }
  if (dynamic_cast<TPDFNull*>(Obj)) {
    Put('z', {});
    return true;
  }
  if (auto* b = dynamic_cast<TPDFBoolean*>(Obj)) {
    Put(b->Value() ? 'T' : 'F', {});
    return true;
  }
  if (auto* n = dynamic_cast<TPDFNumeric*>(Obj)) {
    // An integer token by its own 64-bit value, a real by its double: "1"
    // and "1.0" count as different, which costs a shared decode at most.
    char bits[8];
    if (n->IntegerToken()) {
      const int64_t w = n->WholeToken();
      std::memcpy(bits, &w, sizeof bits);
      Put('i', std::string_view(bits, sizeof bits));
    } else {
      const double v = n->Value();
      std::memcpy(bits, &v, sizeof bits);
      Put('f', std::string_view(bits, sizeof bits));
    }
    return true;
  }
  if (auto* nm = dynamic_cast<TPDFName*>(Obj)) {
    Put('n', nm->Value());
    return true;
  }
  if (auto* s = dynamic_cast<TPDFString*>(Obj)) {
    Put('s', s->Value());
    return true;
  }
  if (auto* a = dynamic_cast<TPDFArray*>(Obj)) {
    Put('[', std::to_string(a->Count()));
    for (TPDFObject* item : a->Items())
      if (!Walk(item, Depth + 1, {"Length"})) return false;
    Put(']', {});
    return true;
  }
  auto dictionary = [&](TPDFDictionary* D, std::initializer_list<std::string_view> Leave) {
    Put('<', {});
    // Entries are hashed in the order they are held, without sorting, so the same entries in
    // another order give another key.
    for (const TPDFDictEntry& e : D->Entries()) {
      if (!e.Key) {
        Put('h', {});
        continue;
      }
      if (std::find(Leave.begin(), Leave.end(), std::string_view(e.Key->Value())) != Leave.end()) continue;
      Put('k', e.Key->Value());
      if (!Walk(e.Value, Depth + 1, {"Length"})) return false;
    }
    Put('>', {});
    return true;
  };
  // Skip is not applied to a plain dictionary; it only concerns a stream's own.
  if (auto* d = dynamic_cast<TPDFDictionary*>(Obj)) return dictionary(d, {});
  if (auto* st = dynamic_cast<TPDFStream*>(Obj)) {
    Put('S', {});
    if (st->Dictionary() && !dictionary(st->Dictionary(), Skip)) return false;
    Put('D', SHA256Digest(st->Data));
    return true;
  }
  return false;  // a kind no key knows
}

std::string TContentKey::Finish() {
  if (refused_) return std::string();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(digest_->Ctx, md, &n) != 1) return std::string();
  // A second Finish therefore returns an empty string. The key itself is 32 raw bytes, not hex
  // text.
  refused_ = true;  // nothing more goes in
  return std::string(reinterpret_cast<const char*>(md), n);
}

}  // namespace engine
