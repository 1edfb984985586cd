// Builds complete objects from the lexer's tokens with a look-ahead of two:
// arrays, dictionaries, references, and stream objects whose bodies are cut
// out of the source, decrypted and wrapped in their filter chains.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PDBaseObject.h"
#include "PDLexer.h"

namespace toolkit {

class TznPDXRef;
class TznPDDictionary;
class TznPDStream;
struct TznEncryptionSettings;

class TznPDParser : public TznObject {
 public:
  // Takes ownership of Lexer; rewinds its stream and reads two tokens.
  TznPDParser(TznPDXRef* XRef, TznPDLexer* Lexer, bool ParseStreams);
  ~TznPDParser() override;

  // The next complete object (the caller owns it). A non-empty DecryptKey
  // decrypts strings with the key of object (ObjNum, GenNum); Flag and
  // Reserved are carried and not used.
  TznPDBaseObjectPtr ParseObject(const std::string& DecryptKey, bool Flag, int32_t Reserved, int32_t ObjNum,
                                 int32_t GenNum);
  TznPDLexer* GetLexer() const { return Lexer.get(); }
  const TznPDBaseObject* GetCurrent() const { return Current.get(); }

 private:
  void Advance();
  // Whether Num and Gen can name an object of the table being read.
  bool NamesObject(int32_t Num, int32_t Gen) const;
  // A reference, or null when it names no object of the file.
  TznPDBaseObjectPtr Reference(int32_t Num, int32_t Gen) const;
  TznPDBaseObjectPtr Parse(const std::string& Key, bool Flag, int32_t Reserved, int32_t ObjNum, int32_t GenNum,
                           int32_t Depth);
  TznPDBaseObjectPtr ParseArray(const std::string& Key, bool Flag, int32_t Reserved, int32_t ObjNum,
                                int32_t GenNum, int32_t Depth);
  TznPDBaseObjectPtr ParseDictionary(const std::string& Key, bool Flag, int32_t Reserved, int32_t ObjNum,
                                     int32_t GenNum, int32_t Depth);
  // Stream, written inside a container, made an object of the document; a
  // reference to it.
  TznPDBaseObjectPtr OwnObject(TznPDBaseObjectPtr Stream);
  TznPDBaseObjectPtr ReadStreamBody(std::unique_ptr<TznPDDictionary> Dictionary, int32_t ObjNum, int32_t GenNum);
  TznPDBaseObjectPtr DecryptString(int32_t ObjNum, int32_t GenNum);
  // Whether the array (or dictionary) being read closes after the current
  // token before the next object header or cross-reference keyword: then an
  // "endobj" there is a stray word.
  bool ClosesBeforeNextObject(bool InDictionary);
  const TznEncryptionSettings* ReadSettings();

  TznPDXRef* XRef;
  std::unique_ptr<TznPDLexer> Lexer;
  TznPDBaseObjectPtr Current;
  TznPDBaseObjectPtr Next;
  int32_t InlineState = 0;
  bool ParseStreams;
  // Dictionaries open around the token being read.
  int32_t OpenDictionaries = 0;
  // The next object's header ("N G obj") was met inside a container: the
  // object being read ends there.
  bool AtHeader = false;
  // What the last look ahead found for arrays and dictionaries: the answer
  // holds for tokens whose end lies in [From, Until) of the source.
  struct TLookahead {
    int64_t From = 0;
    int64_t Until = 0;
    bool Closes = false;
  };
  TLookahead ArrayLookahead;
  TLookahead DictionaryLookahead;
};

// What earlier searches for "endstream" in one source found, so that many
// streams with a wrong Length cannot make the searches quadratic.
struct TznKeywordSearch {
  int64_t From = -1;  // a search from From found the keyword at At
  int64_t At = -1;
  int64_t NoneFrom = INT64_MAX;  // no keyword from here to the end
};
struct TznEndstreamCache {
  TznKeywordSearch Endstream;
  TznKeywordSearch Header;  // "N G obj" of the next object
};

// Where the body of a stream that starts at Start ends: Length when
// "endstream" follows there, else the place of the first "endstream" after
// the Length's end within the object, else of the first "endstream" or
// the last "endobj" within the object (the object ends where the next
// object's header stands), else Length cut to the object or the data.
// Length < 0: unknown.
int64_t FindStreamBodyLength(TznStream& Base, int64_t Start, int64_t Length, TznEndstreamCache* Cache = nullptr);

}  // namespace toolkit
