/*
 * Wraps a libxml2 tree: TXMLDocument owns the tree, and TXMLNode handles point into it without
 * owning anything. LoadFromFile only gathers bytes and hands them to LoadFromXML, which does the
 * parsing. A successful load frees the former tree, so nodes taken from it must not be used
 * afterwards.
 */
#include "platform/PlatXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <iterator>

namespace plat {
namespace {

// Outside input: no network, no entity substitution, no DTD loading.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// Also keeps the length within the int that xmlReadMemory takes.
constexpr size_t kMaxDocumentBytes = 16u << 20;

xmlNodePtr AsNode(void* P) { return static_cast<xmlNodePtr>(P); }

}  // namespace

std::string TXMLNode::NodeName() const {
  if (!node_) throw EXMLDocError("Node is not assigned");
  return reinterpret_cast<const char*>(AsNode(node_)->name);
}

TXMLNode TXMLNode::ChildNode(const std::string& Name) const {
  if (!node_) throw EXMLDocError("Node is not assigned");
  // The first match wins; text and comment nodes are skipped.
  for (xmlNodePtr c = AsNode(node_)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && Name == reinterpret_cast<const char*>(c->name)) return TXMLNode(doc_, c);
  if (doc_ && doc_->AutoCreateChildren) {
    xmlNodePtr n = xmlNewChild(AsNode(node_), nullptr, reinterpret_cast<const xmlChar*>(Name.c_str()), nullptr);
    return TXMLNode(doc_, n);
  }
  return TXMLNode(doc_, nullptr);
}

std::string TXMLNode::Text() const {
  if (!node_) throw EXMLDocError("Node is not assigned");
  // Gathers the text of all descendants too, in a buffer the caller must free.
  xmlChar* s = xmlNodeGetContent(AsNode(node_));
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return out;
}

void TXMLNode::SetText(const std::string& Value) {
  if (!node_) throw EXMLDocError("Node is not assigned");
  // xmlNodeSetContent interprets entity references, so the value is escaped first: A&B is passed
  // as A&amp;B and stored as A&B.
  xmlChar* enc = xmlEncodeSpecialChars(AsNode(node_)->doc, reinterpret_cast<const xmlChar*>(Value.c_str()));
  xmlNodeSetContent(AsNode(node_), enc);
  xmlFree(enc);
}

TXMLDocument::TXMLDocument() = default;

TXMLDocument::~TXMLDocument() {
  if (doc_) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

void TXMLDocument::LoadFromXML(const std::string& Utf8Text) {
  if (Utf8Text.size() > kMaxDocumentBytes) throw EXMLDocError("XML document too large");
  xmlDocPtr d = xmlReadMemory(Utf8Text.data(), static_cast<int>(Utf8Text.size()), "noname.xml", nullptr,
                              kParseOptions);
  if (!d || !xmlDocGetRootElement(d)) {
    if (d) xmlFreeDoc(d);
    throw EXMLDocError("XML document is not well-formed");
  }
  // The old tree goes only after the new one has parsed, so a failed load leaves the current
  // document in place.
  if (doc_) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
  doc_ = d;
}

void TXMLDocument::LoadFromFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EXMLDocError("Cannot open " + Path);
  std::string data;
  char buf[65536];
  // The last, short block makes read fail but still sets gcount, so the second test keeps its
  // bytes. Checking the size inside the loop stops an oversized file early.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxDocumentBytes) throw EXMLDocError("XML document too large");
  }
  LoadFromXML(data);
}

std::string TXMLDocument::SaveToXML() const {
  if (!doc_) return {};
  xmlChar* mem = nullptr;
  int len = 0;
  xmlDocDumpMemoryEnc(static_cast<xmlDocPtr>(doc_), &mem, &len, "UTF-8");
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(len));
  xmlFree(mem);
  return out;
}

TXMLNode TXMLDocument::DocumentElement() {
  if (!doc_) return TXMLNode(this, nullptr);
  return TXMLNode(this, xmlDocGetRootElement(static_cast<xmlDocPtr>(doc_)));
}

}  // namespace plat
