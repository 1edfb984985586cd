// Writing objects in the toolkit's PDF syntax. Every object class's Write
// comes here: an indirect object gets the next number of the save's table,
// the objects it refers to are written before it (depth first, with an
// explicit stack so long reference chains cannot exhaust the call stack),
// references take the new numbers, and strings and stream data are
// encrypted when the save encrypts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PDBaseObject.h"

namespace toolkit {

class TznPDBaseDoc;
class TznStream;
class TznPDXRef;

// Writes Root and, ahead of it, everything it refers to that is not written
// yet. Returns the byte count of Root's own text.
int32_t WriteObjectTree(TznPDBaseObject& Root, TznStream& Stream, bool OnlyModified, TznPDXRef* XRef);

// Writes everything Root refers to that is not written yet, but not Root
// itself: for a direct container (the trailer) whose own text comes later.
void WriteReferencedObjects(TznPDBaseObject& Root, TznStream& Stream, bool OnlyModified, TznPDXRef* XRef);

// "/" and the name with "#" escapes for bytes that are not regular
// printable characters, "#" itself included (ISO 32000-1 7.3.5).
std::string EscapeName(std::string_view Name);
// "(" text ")" with the escapes of a literal string.
std::string EscapeLiteral(std::string_view Text);
// Whether strings and stream data written for Document are encrypted.
bool SaveEncrypts(const TznPDBaseDoc* Document);

}  // namespace toolkit
