/*
 * Supplies the default Assign and Write of the object base and turns the kind tests into a type
 * code, which indexes the name table.
 */
#include "PDBaseObject.h"

namespace toolkit {

// The order follows the type codes, so code 12 (kPDStream) has to find "stream" here.
const std::array<const char*, 14> kPDObjectTypeNames = {
    "boolean", "integer", "real", "AnsiString", "name", "command", "null",
    "eof", "error", "array", "dict", "indirect ref", "stream", "none"};

void TznPDBaseObject::Assign(const TznPDBaseObject& Source) {
  ObjNum = Source.ObjNum;
  GenNum = Source.GenNum;
}

int32_t TznPDBaseObject::Write(TznStream&, bool, TznPDXRef*) { return 0; }

// The first test that answers true decides, so the order counts for an object that passes several.
uint8_t GetPDObjectType(const TznPDBaseObject* Obj) {
  if (!Obj) return kPDNone;
  if (Obj->IsBoolean()) return kPDBoolean;
  if (Obj->IsInteger()) return kPDInteger;
  if (Obj->IsReal()) return kPDReal;
  if (Obj->IsString()) return kPDString;
  if (Obj->IsName()) return kPDName;
  if (Obj->IsNull()) return kPDNull;
  if (Obj->IsArray()) return kPDArray;
  if (Obj->IsDictionary()) return kPDDictionary;
  if (Obj->IsStream()) return kPDStream;
  if (Obj->IsIndirectRef()) return kPDIndirectRef;
  if (Obj->IsCommand()) return kPDCommand;
  if (Obj->IsError()) return kPDError;
  if (Obj->IsEOF()) return kPDEOF;
  return kPDNone;
}

}  // namespace toolkit
