// A resource dictionary (of a page, a page-tree node or a form): its fonts,
// colour spaces, graphics states and external objects, each category read
// on first use, and the names new resources are entered under.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "PDElement.h"
#include "PDTypes.h"

namespace toolkit {

class TznPDFont;
class TznPDColorSpace;
class TznPDGState;
class TznPDXObject;

class TznPDResource : public TznPDElement {
 public:
  TznPDResource(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Owner);
  ~TznPDResource() override;

  // Lists the object (which the list then owns); the dictionary is not
  // touched. A category not read yet is read first, so the dictionary's
  // entries are never hidden by an object added before the first lookup.
  void AddFont(std::unique_ptr<TznPDFont> Font);
  // Notes an entry just written into the Font category: its font object is
  // made when a lookup or the list asks for it, as those of the file are.
  void FontEntryAdded(const std::string& Name);
  void AddColorSpace(std::unique_ptr<TznPDColorSpace> Space);
  void AddGState(std::unique_ptr<TznPDGState> State);
  void AddXObject(std::unique_ptr<TznPDXObject> Object);

  // The object listed under Name (exact, byte for byte), or nullptr.
  TznPDFont* GetFont(const std::string& Name);
  TznPDColorSpace* GetColorSpace(const std::string& Name);
  TznPDGState* GetGState(const std::string& Name);
  TznPDXObject* GetXObject(const std::string& Name);
  // Every font of the dictionary, in its order, then those added: each
  // entry of the dictionary is made into a font object here.
  int32_t GetFontCount();
  // The font at Index of that list, or nullptr.
  TznPDFont* GetFontAt(int32_t Index);

  // Prefix and a number from the output random source, drawn again until
  // no entry of the kind's category (nor a listed object) has the name.
  // Empty for a kind outside the eight.
  std::string GenerateName(int32_t Kind);

  // Updates and drops the loaded fonts and colour spaces; the next lookup
  // reads them again from the dictionary.
  void Update() override;


 private:
  void ListFonts();
  // The font object of the dictionary's entry Name, made on first use.
  TznPDFont* ReadFont(const std::string& Name);
  void LoadColorSpaces();
  void LoadGStates();
  void LoadXObjects();
  TznPDDictionary* Category(std::string_view Key) const;
  bool NameTaken(int32_t Kind, const std::string& Name);

  int32_t FontCount = 0;
  // Fonts are made one entry at a time, when a lookup names them: a page
  // may name a hundred thousand fonts and draw with two. ReadFonts holds
  // those made from the dictionary (nullptr for an entry that is no font),
  // AddedFonts those added; FontList, once asked for, every one in order.
  std::vector<std::unique_ptr<TznPDFont>> ReadFontObjects;
  std::unordered_map<std::string, TznPDFont*> ReadFonts;
  std::vector<std::unique_ptr<TznPDFont>> AddedFonts;
  std::optional<std::vector<TznPDFont*>> FontList;
  std::optional<std::vector<std::unique_ptr<TznPDXObject>>> XObjects;
  std::optional<std::vector<std::unique_ptr<TznPDColorSpace>>> ColorSpaces;
  std::optional<std::vector<std::unique_ptr<TznPDGState>>> GStates;
};

// The resource-name prefix of a kind ("QZGS" ... "QZProp"); empty outside 0..7.
std::string_view ResourceNamePrefix(int32_t Kind);
// The key of a kind's category in a resource dictionary ("ExtGState" ...).
std::string_view ResourceCategoryKey(int32_t Kind);

}  // namespace toolkit
