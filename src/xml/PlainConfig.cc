#include "xml/PlainConfig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <climits>
#include <memory>
#include <string_view>

#include "xml/XMLParser.h"

namespace oxmere {

namespace {

// What libxml2 reports only tells that the DOM parser must read the file; the
// DOM parser's own report is the one shown.
void ignoreProblem(void*, xmlErrorPtr) {}

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

bool isAscii(const xmlChar* text) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text & 0x80) return false;
  return true;
}

// A file in UTF-16 or UTF-32 holds zero bytes, and one in EBCDIC does not begin
// with "<": both libraries would transcode it, each with tables of its own.
bool looksLikeUtf8Markup(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && text[start] == '<';
}

// The element's name as the DOM gives it, prefix and all.
std::string qualifiedName(const xmlNode* element) {
  std::string name = chars(element->name);
  if (element->ns != nullptr && element->ns->prefix != nullptr)
    name = chars(element->ns->prefix) + (":" + name);
  return name;
}

bool hasAsciiNames(const xmlNode* element) {
  if (!isAscii(element->name) || (element->ns != nullptr && !isAscii(element->ns->prefix)))
    return false;
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next)
    if (!isAscii(a->name) || (a->ns != nullptr && !isAscii(a->ns->prefix))) return false;
  return true;
}

// The attribute written without a prefix, as the DOM's getAttribute finds it; ""
// when there is none.
std::string attribute(const xmlNode* element, const char* name) {
  xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
  std::string text = value != nullptr ? chars(value) : "";
  xmlFree(value);
  return text;
}

// The DOM's value of the first child node: the text of a text, CDATA section,
// comment or processing instruction; none for an element.
std::optional<std::string> firstChildValue(const xmlNode* element) {
  const xmlNode* first = element->children;
  if (first == nullptr) return std::nullopt;
  switch (first->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return std::string(first->content != nullptr ? chars(first->content) : "");
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PlainConfig> PlainConfig::read(const std::string& text) {
  if (text.size() > INT_MAX || !looksLikeUtf8Markup(text)) return std::nullopt;
  // libxml2 makes one node of two CDATA sections that touch; the DOM keeps two.
  if (text.find("]]><![CDATA[") != std::string::npos) return std::nullopt;
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(),
                                                                     &xmlFreeParserCtxt);
  if (context == nullptr) return std::nullopt;
  context->sax->serror = &ignoreProblem;
  // Nothing fetched, entities left as they are written: a file that has any but
  // the five predefined ones goes to the DOM parser.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                        XML_PARSE_NONET),
      &xmlFreeDoc);
  // A warning counts too: the DOM parser might print one of its own.
  if (doc == nullptr || !context->wellFormed || !context->nsWellFormed ||
      context->lastError.code != XML_ERR_OK)
    return std::nullopt;
  if (doc->version == nullptr || std::string_view(chars(doc->version)) != "1.0")
    return std::nullopt;
  if (doc->encoding != nullptr && strcasecmp(chars(doc->encoding), "UTF-8") != 0)
    return std::nullopt;
  PlainConfig config;
  if (!config.take(reinterpret_cast<const xmlNode*>(doc.get()))) return std::nullopt;
  return config;
}

bool PlainConfig::take(const xmlNode* node) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    switch (child->type) {
      case XML_ELEMENT_NODE:
        if (!hasAsciiNames(child)) return false;
        if (qualifiedName(child) == "plugin") {
          Plugin plugin{attribute(child, "name"), attribute(child, "class"), {}};
          for (const xmlNode* item = child->children; item != nullptr; item = item->next) {
            if (item->type == XML_ELEMENT_NODE && qualifiedName(item) == "property")
              plugin.properties.push_back({attribute(item, "name"), firstChildValue(item)});
          }
          plugins.push_back(std::move(plugin));
        }
        if (!take(child)) return false;
        break;
      case XML_DTD_NODE:
        // A document type that declares anything (entities, default attributes)
        // changes what the DOM holds.
        if (child->children != nullptr) return false;
        break;
      case XML_ENTITY_REF_NODE:
      case XML_ENTITY_NODE:
        return false;
      case XML_PI_NODE:
        if (!isAscii(child->name)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> PlainConfig::pluginList() const {
  std::vector<std::pair<std::string, std::string>> list;
  for (const Plugin& plugin : plugins) XMLParser::addToNodeList(list, plugin.name, plugin.cls);
  return list;
}

std::optional<std::string> PlainConfig::lookup(const std::string& pluginName,
                                               const std::string& property) const {
  for (const Plugin& plugin : plugins) {
    if (plugin.name != pluginName) continue;
    for (const Property& item : plugin.properties)
      if (item.name == property) return item.value;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace oxmere
