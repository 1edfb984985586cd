// A small XML document framework over libxml2: load from a file or a text,
// find child elements by name, read and write element texts. Parsing never
// touches the network and never loads external entities or DTDs, so a
// document from outside cannot reach other files or hosts.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace plat {

class EXMLDocError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TXMLDocument;

// An element of a document; a light handle that stays valid while the
// document lives.
class TXMLNode {
 public:
  TXMLNode() = default;
  TXMLNode(TXMLDocument* Doc, void* Node) : doc_(Doc), node_(Node) {}
  bool Assigned() const { return node_ != nullptr; }
  std::string NodeName() const;
  // The child element named Name (case-sensitive), created empty when the
  // document allows automatic creation; else an unassigned node.
  TXMLNode ChildNode(const std::string& Name) const;
  // The element's text content (UTF-8); EXMLDocError on an unassigned node.
  std::string Text() const;
  void SetText(const std::string& Value);

 private:
  TXMLDocument* doc_ = nullptr;
  void* node_ = nullptr;
};

class TXMLDocument {
 public:
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // Replace the document; EXMLDocError when the text is not well-formed.
  void LoadFromXML(const std::string& Utf8Text);
  void LoadFromFile(const std::string& Path);
  std::string SaveToXML() const;
  TXMLNode DocumentElement();
  // Reading a missing child creates it (the framework's default).
  bool AutoCreateChildren = true;

 private:
  void* doc_ = nullptr;
};

}  // namespace plat
