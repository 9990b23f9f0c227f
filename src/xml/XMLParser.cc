/*
 * Parses one XML file, or text already read from it, with Xerces-C into a DOM document and answers
 * name-based look-ups over that tree. Each constructor stores its options and calls parse(), which
 * gets the bytes, builds a fresh XercesDOMParser wired to Impl's error handler and empty-entity
 * resolver, and keeps the result in `doc`. getTagList collects elements by name, getNodeWithName
 * and select narrow them by their name attribute, and lookup chains the two. Strings cross between
 * UTF-8 and Xerces' UTF-16 through fromUtf8 and toUtf8, which skip the transcoder when the text is
 * pure ASCII.
 */
#include "xml/XMLParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "exceptions/XMLParseException.h"

using namespace xercesc;

namespace oxmere {

namespace {

// Xerces is started once and never shut down: documents handed out may be used
// until the process ends, and terminating would free them under the caller.
void ensurePlatform() {
  // A function-local static is initialized once even when threads race, so Initialize runs a
  // single time per process, both before the first parser in Impl and before any non-ASCII
  // transcoding.
  static const bool started = [] {
    XMLPlatformUtils::Initialize();
    return true;
  }();
  (void)started;
}

bool isAscii(std::string_view text) {
  // Every byte of a multi-byte UTF-8 sequence has its top bit set, so one such byte sends the text
  // to the transcoder; empty text counts as ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// Names and most values are ASCII, whose UTF-16 form is the same numbers: a
// transcoder made for each of them cost more than the rest of a look-up, and a
// request's start makes hundreds.
std::u16string fromUtf8(const std::string& text) {
  // Each ASCII byte widens to the same number, e.g. 'a' (0x61) becomes u'a' (0x0061).
  if (isAscii(text)) return std::u16string(text.begin(), text.end());
  ensurePlatform();
  TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "UTF-8");
  const XMLCh* str = wide.str();
  // A null result from the transcoder gives an empty string instead of constructing a string from
  // null.
  return str == nullptr ? std::u16string() : std::u16string(str);
}

// Names are compared as Xerces holds them, the wanted one turned into UTF-16 once.
bool isElementNamed(const DOMNode* node, std::u16string_view tagName) {
  // The type test comes first, so text, comment and other non-element nodes never match, whatever
  // their node name.
  return node->getNodeType() == DOMNode::ELEMENT_NODE && node->getNodeName() == tagName;
}

bool hasAttribute(const DOMElement* element, const XMLCh* name, std::u16string_view value) {
  // DOM's getAttribute answers an empty string for a missing attribute, so looking for the value
  // "" also matches elements that lack the attribute.
  return element->getAttribute(name) == value;
}

// Every descendant element of that name below `node`, in document order.
void collectElements(DOMNode* node, std::u16string_view tagName, std::vector<DOMElement*>& out) {
  // Recursion continues below matched elements too, so nested elements of the same name are all
  // listed, each parent before its descendants.
  for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (isElementNamed(child, tagName)) out.push_back(static_cast<DOMElement*>(child));
    collectElements(child, tagName, out);
  }
}

// Leaves CDATA sections as text for callers that asked for merged text.
void mergeCDATA(DOMNode* node) {
  for (DOMNode* child = node->getFirstChild(); child != nullptr;) {
    // Taken before any replacement, because the CDATA node is released below and can no longer be
    // asked for its sibling.
    DOMNode* next = child->getNextSibling();
    if (child->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
      DOMNode* text = node->getOwnerDocument()->createTextNode(child->getNodeValue());
      // replaceChild hands back the removed node, which release then frees.
      node->replaceChild(text, child)->release();
    } else {
      mergeCDATA(child);
    }
    child = next;
  }
  // Joins the new text node with adjacent text siblings, e.g. text "a", CDATA "b", text "c" end as
  // one text node "abc".
  node->normalize();
}

}  // namespace

// Prints warnings and lets the parse go on; errors of either weight end it.
class XMLParser::MyErrorHandler : public ErrorHandler {
 public:
  void warning(const SAXParseException& e) override {
    out << "Warning: " << describe(e) << std::endl;  // flushed per line
  }
  void error(const SAXParseException& e) override {
    // Errors and fatal errors both throw, so the parse stops at the first one, even a recoverable
    // one.
    throw XMLParseException("Error: " + describe(e));
  }
  void fatalError(const SAXParseException& e) override {
    throw XMLParseException("Fatal Error: " + describe(e));
  }
  void resetErrors() override {}

 private:
  static std::string describe(const SAXParseException& e) {
    const XMLCh* systemId = e.getSystemId();
    // A missing or empty system id prints as "null", e.g. "URI=null Line=3: ...".
    std::string uri = (systemId == nullptr || *systemId == 0) ? "null" : toUtf8(systemId);
    return "URI=" + uri + " Line=" + std::to_string(e.getLineNumber()) + ": " +
           toUtf8(e.getMessage());
  }

  std::ostream& out = std::cerr;
};

namespace {

// Nothing is ever fetched: an external DTD or entity reads as empty, so a
// DOCTYPE naming a file or URL that is absent, slow or hostile changes nothing.
class NoExternalEntities : public XMLEntityResolver {
 public:
  InputSource* resolveEntity(XMLResourceIdentifier* id) override {
    static const XMLByte kEmpty[] = {0};
    // A zero-length buffer under the requested system id; the final false tells the source not to
    // adopt kEmpty, which is static.
    return new MemBufInputSource(kEmpty, 0, id->getSystemId(), false);
  }
};

}  // namespace

struct XMLParser::Impl {
  Impl() { ensurePlatform(); }
  // The handler and resolver outlive the parser that points at them.
  MyErrorHandler errorHandler;
  NoExternalEntities resolver;
  // Declared last, so it is destroyed first: members are destroyed in reverse order of
  // declaration.
  std::unique_ptr<XercesDOMParser> parser;
  std::optional<std::string> text;  // given instead of reading the file
};

XMLParser::XMLParser() : XMLParser("config.xml") {}

XMLParser::XMLParser(const std::string& filename)
    : XMLParser(filename, false, false, false, false, false) {}

XMLParser::XMLParser(const std::string& filename, bool validation, bool ignoreWhitespace,
                     bool ignoreComments, bool putCDATAIntoText, bool createEntityRefs)
    : filename(filename),
      validation(validation),
      ignoreWhitespace(ignoreWhitespace),
      ignoreComments(ignoreComments),
      putCDATAIntoText(putCDATAIntoText),
      createEntityRefs(createEntityRefs),
      impl_(std::make_unique<Impl>()) {
  // parse() runs in the body, after impl_ has been built, because it uses impl_->parser and
  // impl_->text.
  parse();
}

XMLParser::XMLParser(const std::string& filename, std::string text)
    : filename(filename), impl_(std::make_unique<Impl>()) {
  // Set before parse() so that readFile is skipped; the options keep their default member
  // initializers, all false.
  impl_->text = std::move(text);
  parse();
}

XMLParser::~XMLParser() = default;

std::string XMLParser::readFile(const std::string& filename) {
  // Xerces' own word for a missing file is vague; name the file and the cause.
  std::error_code ec;
  // The error_code overload returns false instead of throwing for a missing path, which then fails
  // at the open below.
  if (std::filesystem::is_directory(filename, ec))
    throw XMLParseException(filename + " (" + std::strerror(EISDIR) + ")");
  std::ifstream in(filename, std::ios::binary);
  // Reads errno after the failed open, e.g. a missing file gives "config.xml (No such file or
  // directory)".
  if (!in) throw XMLParseException(filename + " (" + std::strerror(errno) + ")");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // bad() marks a failed read; reaching end of file is the normal end of the copy.
  if (in.bad()) throw XMLParseException(filename + " (" + std::strerror(EIO) + ")");
  return text;
}

void XMLParser::parse() {
  // Cleared first, so whenever parse() throws, doc is left null rather than pointing at a document
  // that may be freed.
  doc = nullptr;
  // The given text is copied, not moved, so a later parse() sees the same bytes again.
  const std::string text = impl_->text ? *impl_->text : readFile(filename);

  try {
    // A fresh parser per parse: it owns the document, so this frees the old one.
    impl_->parser.reset();
    auto parser = std::make_unique<XercesDOMParser>();
    parser->setDoNamespaces(true);
    parser->setValidationScheme(validation ? XercesDOMParser::Val_Auto
                                           : XercesDOMParser::Val_Never);
    parser->setDoSchema(false);
    // External DTDs are never loaded, and with default resolution disabled, any entity Xerces
    // still asks for goes to the resolver, which answers with nothing.
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setXMLEntityResolver(&impl_->resolver);
    parser->setCreateCommentNodes(!ignoreComments);
    parser->setIncludeIgnorableWhitespace(!ignoreWhitespace);
    parser->setCreateEntityReferenceNodes(createEntityRefs);
    parser->setErrorHandler(&impl_->errorHandler);
    impl_->parser = std::move(parser);

    // Parsed from the bytes read, under the name Xerces gives the file itself, so
    // that every message names it as before.
    XMLCh* localName = XMLString::transcode(filename.c_str());
    const LocalFileInputSource file(localName);
    XMLString::release(&localName);
    const MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                   file.getSystemId(), false);
    // text and file are locals that live until after this call, so the buffer and system id stay
    // valid for the whole parse.
    impl_->parser->parse(source);
    DOMDocument* parsed = impl_->parser->getDocument();
    if (parsed == nullptr) throw XMLParseException(filename + " (no document)");
    // Runs before doc is set, so a DOMException while merging leaves doc null.
    if (putCDATAIntoText) mergeCDATA(parsed);
    doc = parsed;
  } catch (const XMLException& e) {
    // Each Xerces exception type becomes an XMLParseException that carries only the Xerces
    // message.
    throw XMLParseException(toUtf8(e.getMessage()));
  } catch (const SAXException& e) {
    throw XMLParseException(toUtf8(e.getMessage()));
  } catch (const DOMException& e) {
    throw XMLParseException(toUtf8(e.getMessage()));
  } catch (const OutOfMemoryException&) {
    throw XMLParseException(filename + " (out of memory)");
  }
}

std::vector<DOMElement*> XMLParser::getTagList(const std::string& tagName) {
  std::vector<DOMElement*> out;
  // An unparsed document gives an empty list; the wanted name is widened once for the whole walk.
  if (doc != nullptr) collectElements(doc, fromUtf8(tagName), out);
  return out;
}

std::vector<DOMElement*> XMLParser::getTagListFromNode(DOMNode* node, const std::string& tagName) {
  std::vector<DOMElement*> out;
  if (node != nullptr) collectElements(node, fromUtf8(tagName), out);
  return out;
}

std::vector<std::pair<std::string, std::string>> XMLParser::getNodeList(
    const std::string& tagName) {
  std::vector<std::pair<std::string, std::string>> out;
  for (DOMElement* element : getTagList(tagName))
    addToNodeList(out, attribute(element, "name"), attribute(element, "class"));
  return out;
}

void XMLParser::addToNodeList(std::vector<std::pair<std::string, std::string>>& list,
                              std::string name, std::string cls) {
  // Linear search: e.g. entries (a,X), (b,Y), (a,Z) give [(a,Z), (b,Y)], with a keeping its first
  // place and taking the later class.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == list.end()) {
    list.emplace_back(std::move(name), std::move(cls));
  } else {
    it->second = std::move(cls);
  }
}

DOMElement* XMLParser::getNodeWithName(const std::string& tagName, const std::string& attr,
                                       const std::string& value) {
  const std::u16string wideAttribute = fromUtf8(attr), wideValue = fromUtf8(value);
  // The first match in document order wins.
  for (DOMElement* element : getTagList(tagName)) {
    if (hasAttribute(element, wideAttribute.c_str(), wideValue)) return element;
  }
  return nullptr;
}

std::optional<std::string> XMLParser::lookup(const std::string& pluginName,
                                             const std::string& property) {
  // Takes the first plugin of that name, while getNodeList reports the class of the last one.
  DOMElement* plugin = getNodeWithName("plugin", "name", pluginName);
  if (plugin == nullptr) return std::nullopt;
  DOMNode* prop = select(plugin, "property", property);
  if (prop == nullptr) return std::nullopt;
  // Only the first child is read: for <property name="p">abc</property> it is the text node "abc";
  // an element child has a null value and an empty property has no child, both giving nullopt.
  DOMNode* first = prop->getFirstChild();
  if (first == nullptr || first->getNodeValue() == nullptr) return std::nullopt;
  return toUtf8(first->getNodeValue());
}

DOMDocument* XMLParser::getDocument() { return doc; }

void XMLParser::replaceNode(DOMNode* oldNode, DOMNode* newNode) {
  // replaceChild is called on the document itself, so only the document node's direct children can
  // be replaced.
  if (doc == nullptr) throw XMLParseException(filename + " (not parsed)");
  try {
    doc->replaceChild(newNode, oldNode);
  } catch (const DOMException& e) {
    throw XMLParseException(toUtf8(e.getMessage()));
  }
}

void XMLParser::output(const std::string& outFile) {
  if (doc == nullptr) throw XMLParseException(filename + " (not parsed)");
  const std::u16string ls = fromUtf8("LS");
  // Asks for an implementation with the "LS" (Load and Save) feature, which is then cast to
  // DOMImplementationLS for the serializer and output.
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(ls.c_str());
  DOMLSSerializer* serializer = nullptr;
  DOMLSOutput* target = nullptr;
  try {
    // Local to the try block, so the file target is destroyed when the block is left, after the
    // write.
    LocalFileFormatTarget file(outFile.c_str());
    serializer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
    target = static_cast<DOMImplementationLS*>(impl)->createLSOutput();
    const std::u16string encoding = fromUtf8(outputEncoding);
    target->setEncoding(encoding.c_str());
    target->setByteStream(&file);
    bool written = serializer->write(doc, target);
    // Both are released before the result is checked, so the catch clauses below meet them still
    // live only when Xerces itself threw.
    target->release();
    serializer->release();
    if (!written) throw XMLParseException(outFile + " (could not write the document)");
  } catch (const XMLException& e) {
    if (target != nullptr) target->release();
    if (serializer != nullptr) serializer->release();
    throw XMLParseException(outFile + " (" + toUtf8(e.getMessage()) + ")");
  } catch (const DOMException& e) {
    if (target != nullptr) target->release();
    if (serializer != nullptr) serializer->release();
    throw XMLParseException(outFile + " (" + toUtf8(e.getMessage()) + ")");
  }
}

std::string XMLParser::attribute(const DOMElement* element, const std::string& name) {
  // A null element reads the same as a missing attribute.
  if (element == nullptr) return "";
  const std::u16string wide = fromUtf8(name);
  return toUtf8(element->getAttribute(wide.c_str()));
}

std::string XMLParser::toUtf8(const XMLCh* text) {
  // Null and empty both give "", so callers cannot tell a missing value from an empty one.
  if (text == nullptr || *text == 0) return "";
  const std::u16string_view wide(text);
  // The reverse of fromUtf8's shortcut: each unit below 0x80 narrows to the identical byte.
  if (std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x80; }))
    return std::string(wide.begin(), wide.end());
  ensurePlatform();
  TranscodeToStr narrow(text, "UTF-8");
  return std::string(reinterpret_cast<const char*>(narrow.str()), narrow.length());
}

DOMNode* XMLParser::select(DOMNode* node, const std::string& tagName,
                           const std::string& nameValue) {
  // An element that already has the wanted tag is returned itself; otherwise only its direct
  // children are searched, for the first one with that tag whose name attribute equals nameValue.
  switch (node->getNodeType()) {
    case DOMNode::ELEMENT_NODE: {
      const std::u16string wideTag = fromUtf8(tagName);
      if (isElementNamed(node, wideTag)) return node;
      const std::u16string wideValue = fromUtf8(nameValue);
      for (DOMNode* child = node->getFirstChild(); child != nullptr;
           child = child->getNextSibling()) {
        if (isElementNamed(child, wideTag) &&
            hasAttribute(static_cast<DOMElement*>(child), u"name", wideValue)) {
          return child;
        }
      }
      return nullptr;
    }
    // For a document type node, the first child whose node name equals the tag is returned, and
    // nameValue is not used.
    case DOMNode::DOCUMENT_TYPE_NODE: {
      const std::u16string wideTag = fromUtf8(tagName);
      for (DOMNode* child = node->getFirstChild(); child != nullptr;
           child = child->getNextSibling()) {
        if (child->getNodeName() == std::u16string_view(wideTag)) return child;
      }
      return nullptr;
    }
    // All of these node kinds give no result.
    case DOMNode::ATTRIBUTE_NODE:
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
    case DOMNode::ENTITY_REFERENCE_NODE:
    case DOMNode::ENTITY_NODE:
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
    case DOMNode::COMMENT_NODE:
    case DOMNode::DOCUMENT_NODE:
    case DOMNode::DOCUMENT_FRAGMENT_NODE:
    case DOMNode::NOTATION_NODE:
      return nullptr;
  }
  // Reached only for a node type outside every case listed above.
  std::cout << "UNSUPPORTED NODE: " << node->getNodeType() << std::endl;
  return nullptr;
}

}  // namespace oxmere
