// Reads one XML file into a W3C DOM tree (Xerces-C++) and answers the look-ups the
// system needs: the configuration file and the list-page templates. Namespaces
// on, validation off, nothing ever fetched from the network. The parser owns the
// document; its nodes live until the parser dies or parses again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/dom/DOM.hpp>

namespace oxmere {

class XMLParser {
 public:
  // Each constructor parses at once; a failure throws XMLParseException.
  XMLParser();  // "config.xml"
  explicit XMLParser(const std::string& filename);
  XMLParser(const std::string& filename, bool validation, bool ignoreWhitespace,
            bool ignoreComments, bool putCDATAIntoText, bool createEntityRefs);
  // Parses `text`, the content of `filename` read already (readFile), every option
  // false; parse() parses the same text again.
  XMLParser(const std::string& filename, std::string text);
  virtual ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  virtual void parse();
  // Every element of that name in the document (or below `node`), in document order.
  virtual std::vector<xercesc::DOMElement*> getTagList(const std::string& tagName);
  virtual std::vector<xercesc::DOMElement*> getTagListFromNode(xercesc::DOMNode* node,
                                                               const std::string& tagName);
  // "name" attribute to "class" attribute of every element of that name. Kept in
  // document order of first appearance; a later element of the same name replaces
  // the class.
  virtual std::vector<std::pair<std::string, std::string>> getNodeList(const std::string& tagName);
  virtual xercesc::DOMElement* getNodeWithName(const std::string& tagName,
                                               const std::string& attribute,
                                               const std::string& value);
  // The first child node's value of plugin `pluginName`'s direct child property
  // `property`; absent when any step finds nothing.
  virtual std::optional<std::string> lookup(const std::string& pluginName,
                                            const std::string& property);
  virtual xercesc::DOMDocument* getDocument();
  virtual void replaceNode(xercesc::DOMNode* oldNode, xercesc::DOMNode* newNode);
  virtual void output(const std::string& filename);

  // The whole content of a file; XMLParseException naming the file and the cause.
  static std::string readFile(const std::string& filename);
  // getNodeList's rule: a name not listed yet goes at the end, a listed one takes
  // the new class in place.
  static void addToNodeList(std::vector<std::pair<std::string, std::string>>& list,
                            std::string name, std::string cls);

  // Text of an element's attribute ("" when missing), and of a node's value.
  static std::string attribute(const xercesc::DOMElement* element, const std::string& name);
  static std::string toUtf8(const XMLCh* text);

 private:
  class MyErrorHandler;
  // Encoding of the error output and of the written document.
  static constexpr const char* outputEncoding = "UTF-8";

  xercesc::DOMNode* select(xercesc::DOMNode* node, const std::string& tagName,
                           const std::string& nameValue);

  std::string filename;
  bool validation = false;
  bool ignoreWhitespace = false;
  bool ignoreComments = false;
  bool putCDATAIntoText = false;
  bool createEntityRefs = false;
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the Xerces parser that owns `doc`, the text given
  xercesc::DOMDocument* doc = nullptr;
};

}  // namespace oxmere
