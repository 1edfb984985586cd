// The toolkit's PDF object: object and generation numbers, the Written and
// Modified flags, the kind tests and the type codes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "znObject.h"

namespace toolkit {

class TznStream;
class TznPDXRef;

class TznPDBaseObject : public TznObject {
 public:
  ~TznPDBaseObject() override = default;
  TznPDBaseObject(const TznPDBaseObject&) = delete;
  TznPDBaseObject& operator=(const TznPDBaseObject&) = delete;

  virtual bool IsBoolean() const { return false; }
  virtual bool IsInteger() const { return false; }
  virtual bool IsReal() const { return false; }
  virtual bool IsString() const { return false; }
  virtual bool IsName() const { return false; }
  virtual bool IsNull() const { return false; }
  virtual bool IsArray() const { return false; }
  virtual bool IsDictionary() const { return false; }
  virtual bool IsStream() const { return false; }
  virtual bool IsIndirectRef() const { return false; }
  virtual bool IsCommand() const { return false; }
  virtual bool IsError() const { return false; }
  virtual bool IsEOF() const { return false; }
  virtual bool IsNameEqual(std::string_view) const { return false; }
  virtual bool IsCommandEqual(std::string_view) const { return false; }
  virtual bool IsType(std::string_view) const { return false; }

  // A new object that the caller owns.
  virtual std::unique_ptr<TznPDBaseObject> Clone() const = 0;
  // Copies what the class copies from Source (an object of the same class);
  // the base copies the numbers.
  virtual void Assign(const TznPDBaseObject& Source);
  // Serialises the object; the base writes nothing and returns 0.
  virtual int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef);

  bool IsNumber() const { return IsInteger() || IsReal(); }
  // The writer's test: an object is indirect when its number is not -1.
  bool IsIndirect() const { return ObjNum != -1; }

  int32_t GetObjNum() const { return ObjNum; }
  void SetObjNum(int32_t Value) { ObjNum = Value; }
  int32_t GetGenNum() const { return GenNum; }
  void SetGenNum(int32_t Value) { GenNum = Value; }
  bool GetWritten() const { return Written; }
  void SetWritten(bool Value) { Written = Value; }
  bool GetModified() const { return Modified; }
  void SetModified(bool Value) { Modified = Value; }

 protected:
  TznPDBaseObject(int32_t ObjNum_, int32_t GenNum_) : ObjNum(ObjNum_), GenNum(GenNum_) {}

  int32_t ObjNum;
  int32_t GenNum;
  bool Written = false;
  bool Modified = false;
};

using TznPDBaseObjectPtr = std::unique_ptr<TznPDBaseObject>;
// Not owning.
using TznPDBaseObjects = std::vector<TznPDBaseObject*>;

// Type codes, asked in the order of the tests below.
enum : uint8_t {
  kPDBoolean = 0,
  kPDInteger = 1,
  kPDReal = 2,
  kPDString = 3,
  kPDName = 4,
  kPDCommand = 5,
  kPDNull = 6,
  kPDEOF = 7,
  kPDError = 8,
  kPDArray = 9,
  kPDDictionary = 10,
  kPDIndirectRef = 11,
  kPDStream = 12,
  kPDNone = 13,
};

// Names of the type codes, indexed by code.
extern const std::array<const char*, 14> kPDObjectTypeNames;

// The type code of Obj (13 for nullptr or an object of no kind).
uint8_t GetPDObjectType(const TznPDBaseObject* Obj);

}  // namespace toolkit
