// What the document model uses of the object layer, in one place: the
// objects and their accessors, streams, the base document (load, catalog,
// Info, objects by number, save options, encryption settings), the writer,
// the text and number conversions and the exception root.
#pragma once

#include <initializer_list>

#include <cstdint>
#include <memory>

#include "toolkit/objects/EncryptionSettings.h"
#include "toolkit/objects/MemoryStream.h"
#include "toolkit/objects/PDArray.h"
#include "toolkit/objects/PDBaseDoc.h"
#include "toolkit/objects/PDBaseExceptions.h"
#include "toolkit/objects/PDBaseObject.h"
#include "toolkit/objects/PDBoolean.h"
#include "toolkit/objects/PDDictionary.h"
#include "toolkit/objects/PDIndirectRef.h"
#include "toolkit/objects/PDInteger.h"
#include "toolkit/objects/PDName.h"
#include "toolkit/objects/PDNull.h"
#include "toolkit/objects/PDReader.h"
#include "toolkit/objects/PDReal.h"
#include "toolkit/objects/PDStream.h"
#include "toolkit/objects/PDString.h"
#include "toolkit/objects/PDXRef.h"
#include "toolkit/objects/Decrypt.h"
#include "toolkit/objects/znMethods.h"
#include "toolkit/objects/znObject.h"

namespace toolkit {

// The number a new indirect object takes: one above the highest in use,
// which becomes the highest (generation 0). A document without a reader
// (nothing loaded) counts from its collection.
int32_t NewIndirectNumber(TznPDBaseDoc& Document);

// A new indirect dictionary numbered by NewIndirectNumber and registered
// with the document, which owns it. Ref gets the reference to it when asked.
TznPDDictionary* CreateIndirectDictionary(TznPDBaseDoc& Document, std::unique_ptr<TznPDIndirectRef>* Ref = nullptr);

// A new indirect stream over Data (already encoded when AlreadyEncoded) with
// Dictionary, numbered and registered as above. Takes the caller's reference
// to Data.
TznPDStream* CreateIndirectStream(TznPDBaseDoc& Document, TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary,
                                  bool AlreadyEncoded, std::unique_ptr<TznPDIndirectRef>* Ref = nullptr);

// A toolkit stream over a copy of Bytes in memory; the caller holds its one
// reference.
TznStream* MemoryDataStream(std::string_view Bytes);

// The dictionary of Obj: a dictionary itself, or a stream's; else nullptr.
TznPDDictionary* DictionaryOf(TznPDBaseObject* Obj);

// Numbers of objects: an integer or a real as double; false otherwise.
bool NumberValue(const TznPDBaseObject* Obj, double& Value);

// A reference to the indirect object Obj (a negative generation counts as 0).
std::unique_ptr<TznPDIndirectRef> RefOf(const TznPDBaseObject* Obj);

// An array of reals owned by Base.
std::unique_ptr<TznPDArray> Numbers(TznPDBaseDoc& Base, std::initializer_list<double> Values);

}  // namespace toolkit
