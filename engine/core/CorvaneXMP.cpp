/*
 * Holds an XMP packet as a libxml2 tree and changes single properties in it, leaving the other
 * content of a loaded packet in place. The tree starts either as a fresh packet or from
 * LoadFromString, which falls back to a fresh one and sets Unreadable when the input cannot be
 * used. The setters compare with a cached field and pass changes to WriteProperty, which removes
 * the old copies of a property and writes one new element. SaveToString turns the tree into UTF-8
 * and adds the padding. XmpMetaNode and RDFNode point into Document and are valid only as long as
 * it lives; when no document can be allocated, Unavailable turns the operations into no-ops.
 */
#include "engine/core/CorvaneXMP.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <vector>

#include "engine/core/CorvaneUnicode.h"

namespace engine {

namespace {

constexpr const char* kNsX = "adobe:ns:meta/";
constexpr const char* kNsRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kNsDC = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNsXMP = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kNsPDF = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* kNsPDFAId = "http://www.aiim.org/pdfa/ns/id/";

struct Prefix {
  const char* prefix;
  const char* uri;
};
// The prefixes that the paths given to Select may use. Matching goes by URI, so a packet that
// binds other prefixes to the same URIs is found too.
constexpr Prefix kSelectionNamespaces[] = {
    {"x", kNsX}, {"rdf", kNsRDF}, {"xmp", kNsXMP},
    {"dc", kNsDC}, {"pdf", kNsPDF}, {"pdfaid", kNsPDFAId},
};

// The opening wrapper carries U+FEFF, written as UTF-8.
constexpr const char* kPacketBegin = "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"";
// SaveToString searches for the start of this instruction to place the padding before it.
constexpr const char* kPacketEnd = "end=\"w\"";
// Room for in-place edits by other tools, before the closing wrapper.
constexpr size_t kPaddingBytes = 1024;

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that IsXmlChar has accepted, so surrogates and values above U+10FFFF do not
// get here. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 user text as UTF-8 element text. Lone surrogates become U+FFFD and
// characters that XML 1.0 cannot carry are dropped, so the packet stays
// well-formed whatever the Info entry held.
std::string ToXmlText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // extra step of i keeps the low half from being read again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // The test follows the replacement, so U+FFFD passes. U+0000 is dropped here, which matters
    // because AppendText hands the text on as a C string that would end there.
    if (IsXmlChar(c)) AppendUtf8(out, c);
  }
  return out;
}

// Nodes at an absolute path with the selection namespaces bound.
std::vector<xmlNodePtr> Select(xmlDocPtr doc, const char* path) {
  // The nodes still belong to doc; freeing the XPath result releases only the list. A pointer is
  // good until its node or the document is freed. A failed evaluation gives an empty list.
  std::vector<xmlNodePtr> nodes;
  if (!doc) return nodes;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) return nodes;
  for (const auto& ns : kSelectionNamespaces) xmlXPathRegisterNs(ctx, X(ns.prefix), X(ns.uri));
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(path), ctx);
  if (result && result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      nodes.push_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return nodes;
}

bool HasNamespace(xmlNodePtr node, const char* uri) {
  return node->ns && node->ns->href && std::strcmp(C(node->ns->href), uri) == 0;
}

bool IsElement(xmlNodePtr node, const char* uri, const char* name) {
  return node->type == XML_ELEMENT_NODE && HasNamespace(node, uri) &&
         std::strcmp(C(node->name), name) == 0;
}

// Looks only at declarations made on the node itself, not at inherited ones. A default namespace,
// which has no prefix, does not count.
bool DeclaresNamespace(xmlNodePtr node, const char* uri) {
  for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
    if (ns->prefix && ns->href && std::strcmp(C(ns->href), uri) == 0) return true;
  return false;
}

// The namespace bound to uri in scope at node; declared on node when none is.
xmlNsPtr NamespaceAt(xmlDocPtr doc, xmlNodePtr node, const char* uri, const char* prefix) {
  xmlNsPtr ns = xmlSearchNsByHref(doc, node, X(uri));
  if (!ns) ns = xmlNewNs(node, X(uri), X(prefix));
  return ns;
}

// Removes the property from a description in both its forms: a child
// element, or the shorthand attribute (rdf:Description p:n="...").
void RemoveProperty(xmlNodePtr description, const char* uri, const char* name) {
  for (xmlNodePtr child = description->children; child;) {
    // The next sibling is read first because the child may be freed below. Freeing takes the whole
    // subtree, so a title loses its alternatives in other languages as well.
    xmlNodePtr next = child->next;
    if (IsElement(child, uri, name)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    child = next;
  }
  // Without a binding for uri in scope there can be no such attribute; a
  // null namespace would match an unqualified attribute instead.
  if (xmlNsPtr ns = xmlSearchNsByHref(description->doc, description, X(uri)))
    xmlUnsetNsProp(description, ns, X(name));
}

xmlNodePtr AppendElement(xmlDocPtr doc, xmlNodePtr parent, const char* uri,
                         const char* prefix, const char* name) {
  xmlNodePtr node = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  // The node is attached before its namespace is looked up, because the search climbs through the
  // parents. On a detached node it would miss the bindings above and declare the namespace again.
  xmlAddChild(parent, node);
  xmlSetNs(node, NamespaceAt(doc, node, uri, prefix));
  return node;
}

// Takes raw text: libxml2 escapes "&" and "<" when it saves, so escaping them here would do it
// twice. Empty text adds no node and leaves the element empty.
void AppendText(xmlDocPtr doc, xmlNodePtr parent, const std::string& text) {
  if (!text.empty()) xmlAddChild(parent, xmlNewDocText(doc, X(text.c_str())));
}

bool IsDigits(const std::u16string& s, size_t at, size_t count) {
  // The length test lets callers probe at or beyond the end of the text and simply get false.
  if (at + count > s.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// Call only after IsDigits has accepted the same span; neither the characters nor the bounds are
// checked here.
int Number(const std::u16string& s, size_t at, size_t count) {
  int v = 0;
  for (size_t i = at; i < at + count; ++i) v = v * 10 + (s[i] - u'0');
  return v;
}

}  // namespace

TCorvaneXMP::TCorvaneXMP() {
  Reset();
  if (!Unavailable) NewPacket();
}

TCorvaneXMP::~TCorvaneXMP() {
  if (Document) xmlFreeDoc(Document);
}

void TCorvaneXMP::Reset() {
  Title.clear();
  Creator.clear();
  Description.clear();
  Keywords.clear();
  CreatorTool.clear();
  Producer.clear();
  CreateDate.clear();
  ModifyDate.clear();
  // The old tree goes together with its nodes, so both node pointers are cleared with it.
  // Unreadable is left alone, which lets LoadFromString set it and then build a fresh packet.
  if (Document) xmlFreeDoc(Document);
  XmpMetaNode = nullptr;
  RDFNode = nullptr;
  Document = xmlNewDoc(X("1.0"));
  Unavailable = Document == nullptr;
}

void TCorvaneXMP::NewPacket() {
  Reset();
  if (Unavailable) return;
  // libxml2 lets a document stand in as a parent node through this cast. The order of the
  // xmlAddChild calls is the order in the output: opening instruction, xmpmeta, closing
  // instruction.
  xmlNodePtr doc = reinterpret_cast<xmlNodePtr>(Document);
  xmlAddChild(doc, xmlNewDocPI(Document, X("xpacket"), X(kPacketBegin)));
  XmpMetaNode = xmlNewDocNode(Document, nullptr, X("xmpmeta"), nullptr);
  xmlAddChild(doc, XmpMetaNode);
  xmlSetNs(XmpMetaNode, xmlNewNs(XmpMetaNode, X(kNsX), X("x")));
  RDFNode = xmlNewDocNode(Document, nullptr, X("RDF"), nullptr);
  xmlAddChild(XmpMetaNode, RDFNode);
  xmlSetNs(RDFNode, xmlNewNs(RDFNode, X(kNsRDF), X("rdf")));
  xmlAddChild(doc, xmlNewDocPI(Document, X("xpacket"), X(kPacketEnd)));
  // Reset has emptied the fields, so this writes dc:format with its fixed value and the other
  // properties as empty elements.
  WriteAllProperties();
}

// The first property of each schema creates a description that the later ones reuse, so a fresh
// packet gets three: one each for dc, xmp and pdf.
void TCorvaneXMP::WriteAllProperties() {
  WriteProperty(Schema::DC, "format", u"application/pdf");
  WriteProperty(Schema::DC, "creator", Creator);
  WriteProperty(Schema::DC, "description", Description);
  WriteProperty(Schema::DC, "title", Title);
  WriteProperty(Schema::XMP, "CreatorTool", CreatorTool);
  WriteProperty(Schema::XMP, "CreateDate", CreateDate);
  WriteProperty(Schema::XMP, "ModifyDate", ModifyDate);
  WriteProperty(Schema::PDF, "Keywords", Keywords);
  WriteProperty(Schema::PDF, "Producer", Producer);
}

void TCorvaneXMP::LoadFromString(const std::string& utf8) {
  Reset();
  Unreadable = false;
  if (Unavailable) return;
  if (utf8.empty()) {
    NewPacket();
    return;
  }
  // No network, no external DTD, no entity substitution: a packet comes from
  // the file and must not reach anything outside it.
  constexpr int kOptions =
      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // xmlReadMemory takes its length as an int, so larger input has to be refused before the cast.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) {
    Unreadable = true;
    NewPacket();
    return;
  }
  // The encoding given here overrides one that the packet declares. Input that is not well-formed
  // yields null, as no recovery is asked for.
  xmlDocPtr parsed = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                   "UTF-8", kOptions);
  // A packet never needs a document type; one that has it may carry entity
  // declarations that point outside the file. It is not taken over.
  if (parsed && (parsed->intSubset || parsed->extSubset)) {
    xmlFreeDoc(parsed);
    parsed = nullptr;
  }
  if (!parsed) {
    Unreadable = true;
    NewPacket();
    return;
  }
  // Replaces the empty document from Reset. Its node pointers are still null at this point, so
  // nothing refers to the freed tree.
  xmlFreeDoc(Document);
  Document = parsed;
  // The root element itself must be xmpmeta in the x namespace; anything else, even a bare
  // rdf:RDF, is treated as unreadable.
  std::vector<xmlNodePtr> meta = Select(Document, "/x:xmpmeta");
  if (meta.empty()) {
    Unreadable = true;
    NewPacket();
    return;
  }
  XmpMetaNode = meta.front();
  std::vector<xmlNodePtr> rdf = Select(Document, "/x:xmpmeta/rdf:RDF");
  if (!rdf.empty()) {
    RDFNode = rdf.front();
  } else {
    // A packet without rdf:RDF gets an empty one, because WriteProperty does nothing while RDFNode
    // is null.
    RDFNode = AppendElement(Document, XmpMetaNode, kNsRDF, "rdf", "RDF");
  }
  ReadCreator();
}

// Takes over the first list item only, and of that only its first child node. An element there has
// no content of its own, so Creator then stays empty.
void TCorvaneXMP::ReadCreator() {
  std::vector<xmlNodePtr> items =
      Select(Document, "/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Bag/rdf:li");
  if (items.empty()) return;
  xmlNodePtr child = items.front()->children;
  if (child && child->content) Creator = Utf8ToWide(C(child->content));
}

void TCorvaneXMP::WriteProperty(Schema schema, const char* name,
                                const std::u16string& value) {
  if (Unavailable || !Document || !RDFNode) return;
  const char* uri = schema == Schema::DC ? kNsDC : schema == Schema::XMP ? kNsXMP : kNsPDF;
  const char* prefix = schema == Schema::DC ? "dc" : schema == Schema::XMP ? "xmp" : "pdf";

  std::vector<xmlNodePtr> descriptions =
      Select(Document, "/x:xmpmeta/rdf:RDF/rdf:Description");
  // If several descriptions declare the schema's namespace, the last one in the list receives the
  // property. The old copies are removed from all of them, whichever is chosen.
  xmlNodePtr description = nullptr;
  for (xmlNodePtr node : descriptions)
    if (DeclaresNamespace(node, uri)) description = node;
  // One value per property: any copy elsewhere in the packet would contradict
  // the new one.
  for (xmlNodePtr node : descriptions) RemoveProperty(node, uri, name);
  if (!description) {
    description = xmlNewDocNode(Document, nullptr, X("Description"), nullptr);
    // Attached first so that the rdf binding on RDFNode is in scope and is not declared a second
    // time.
    xmlAddChild(RDFNode, description);
    xmlSetNs(description, NamespaceAt(Document, description, kNsRDF, "rdf"));
    // Declared here even if an ancestor binds the same URI: DeclaresNamespace looks at the
    // description alone, and without this the next property of the schema would open yet another
    // description.
    xmlNewNs(description, X(uri), X(prefix));
  }

  // The property is always built anew at the end of the description, so a changed property moves
  // behind its siblings.
  xmlNodePtr property = AppendElement(Document, description, uri, prefix, name);
  const std::string text = ToXmlText(value);
  // The creator is written as a list with one item, title and description as language alternatives
  // with the single entry x-default. The other properties hold their text directly.
  const bool bag = schema == Schema::DC && std::strcmp(name, "creator") == 0;
  const bool alt = schema == Schema::DC &&
                   (std::strcmp(name, "title") == 0 || std::strcmp(name, "description") == 0);
  if (bag || alt) {
    xmlNodePtr container =
        AppendElement(Document, property, kNsRDF, "rdf", bag ? "Bag" : "Alt");
    xmlNodePtr item = AppendElement(Document, container, kNsRDF, "rdf", "li");
    if (alt) xmlNodeSetLang(item, X("x-default"));
    AppendText(Document, item, text);
  } else {
    AppendText(Document, property, text);
  }
}

void TCorvaneXMP::SaveToString(std::string& utf8) const {
  // Without a document utf8 keeps its old content, whereas an empty result of the serializer
  // clears it further down.
  if (Unavailable || !Document) return;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return;
  std::string text;
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
  if (save) {
    xmlSaveDoc(save, Document);
    // Closing flushes the serializer into the buffer, so it has to come before the buffer is read.
    xmlSaveClose(save);
    text.assign(C(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  if (text.empty()) {
    utf8.clear();
    return;
  }
  if (text.rfind("<?xml", 0) == 0) {
    size_t packet = text.find("<?xpacket");
    text.erase(0, packet == std::string::npos ? text.size() : packet);
  }
  // The last match is the closing wrapper. A loaded packet without one is saved without padding.
  size_t end = text.rfind("<?xpacket end=");
  if (end != std::string::npos && end > 0) {
    // 1023 blanks and a line feed make up the 1024 bytes. White space outside the root element is
    // no node in the tree, so the padding of a loaded packet is not saved again and does not pile
    // up.
    std::string padding(kPaddingBytes - 1, ' ');
    padding.push_back('\n');
    text.insert(end, padding);
  }
  utf8 = std::move(text);
}

// Turns "D:20240229134500+01'00'" into "2024-02-29T13:45:00+01:00". A value without "D:" or
// without four year digits comes back unchanged, so a date already in XMP form passes through. The
// day is checked against 31 only, not against the month.
std::u16string TCorvaneXMP::PDFDateToXMPDate(const std::u16string& value) {
  if (value.rfind(u"D:", 0) != 0) return value;
  const std::u16string& s = value;
  size_t at = 2;
  if (!IsDigits(s, at, 4)) return value;
  std::u16string out = s.substr(at, 4);
  at += 4;

  // Month, day, hour, minute, second: two digits each, in this order, each
  // within its range; the date ends at the first that is missing or invalid.
  static constexpr int kLow[] = {1, 1, 0, 0, 0};
  static constexpr int kHigh[] = {12, 31, 23, 59, 59};
  std::u16string part[5];
  int parts = 0;
  while (parts < 5 && IsDigits(s, at, 2)) {
    int v = Number(s, at, 2);
    // The fields read so far are kept: "D:20241301" stops at month 13 and gives "2024", and
    // "D:2024023" gives "2024-02".
    if (v < kLow[parts] || v > kHigh[parts]) break;
    part[parts++] = s.substr(at, 2);
    at += 2;
  }
  if (parts >= 1) out += u"-" + part[0];
  if (parts >= 2) out += u"-" + part[1];
  if (parts < 3) return out;  // XMP dates carry no zone without a time
  // XMP has no time made of an hour alone, so missing minutes become "00": hour 13 gives "T13:00".
  out += u"T" + part[2] + u":" + (parts >= 4 ? part[3] : u"00");
  if (parts >= 5) out += u":" + part[4];

  // Zone: "Z", or a sign, hours and optional minutes, each optionally
  // followed by an apostrophe (ISO 32000-1, 7.9.4).
  if (parts == 5 && at < s.size()) {
    char16_t sign = s[at];
    if (sign == u'Z') {
      out += u"Z";
    } else if ((sign == u'+' || sign == u'-') && IsDigits(s, at + 1, 2) &&
               Number(s, at + 1, 2) <= 23) {
      // Sign and hours are copied as they stand, "+01" for instance. Missing minutes or minutes
      // above 59 become "00", so "-08" gives "-08:00". Zone hours above 23 do not reach this
      // branch and leave the date without a zone.
      std::u16string zone = s.substr(at, 3);
      size_t m = at + 3;
      if (m < s.size() && s[m] == u'\'') ++m;
      std::u16string minutes = u"00";
      if (IsDigits(s, m, 2) && Number(s, m, 2) <= 59) minutes = s.substr(m, 2);
      out += zone + u":" + minutes;
    }
  }
  return out;
}

void TCorvaneXMP::SetTitle(const std::u16string& value) {
  // An equal value returns before the tree is touched. The field keeps the text as given, while
  // ToXmlText cleans only the copy that goes into the packet.
  if (Unavailable || value == Title) return;
  Title = value;
  WriteProperty(Schema::DC, "title", value);
}

void TCorvaneXMP::SetCreator(const std::u16string& value) {
  if (Unavailable || value == Creator) return;
  Creator = value;
  WriteProperty(Schema::DC, "creator", value);
}

void TCorvaneXMP::SetDescription(const std::u16string& value) {
  if (Unavailable || value == Description) return;
  Description = value;
  WriteProperty(Schema::DC, "description", value);
}

void TCorvaneXMP::SetKeywords(const std::u16string& value) {
  if (Unavailable || value == Keywords) return;
  Keywords = value;
  WriteProperty(Schema::PDF, "Keywords", value);
}

void TCorvaneXMP::SetCreatorTool(const std::u16string& value) {
  if (Unavailable || value == CreatorTool) return;
  CreatorTool = value;
  WriteProperty(Schema::XMP, "CreatorTool", value);
}

void TCorvaneXMP::SetProducer(const std::u16string& value) {
  if (Unavailable || value == Producer) return;
  Producer = value;
  WriteProperty(Schema::PDF, "Producer", value);
}

void TCorvaneXMP::SetCreateDate(const std::u16string& value) {
  // Converted before the comparison, because CreateDate holds the XMP form. The same moment given
  // in PDF form a second time is therefore recognised as no change.
  std::u16string date = PDFDateToXMPDate(value);
  if (Unavailable || date == CreateDate) return;
  CreateDate = date;
  WriteProperty(Schema::XMP, "CreateDate", date);
}

void TCorvaneXMP::SetModifyDate(const std::u16string& value) {
  std::u16string date = PDFDateToXMPDate(value);
  if (Unavailable || date == ModifyDate) return;
  ModifyDate = date;
  WriteProperty(Schema::XMP, "ModifyDate", date);
}

}  // namespace engine
