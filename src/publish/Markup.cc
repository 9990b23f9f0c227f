#include "publish/Markup.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "base/Tools.h"
#include "base/XmlChars.h"
#include "publish/Placeholders.h"
#include "xml/XMLParser.h"

namespace oxmere {

namespace {

using namespace xercesc;

using Placeholders = std::map<std::string, std::string>;

// Thrown from a handler to stop a parse whose text must go in escaped whole.
struct EscapeWhole {};

// Whether some "[key]" of `value` names a placeholder. Every "[" is tried, not
// only those Tools::replace would reach: a guess too many only escapes a text.
bool holdsPlaceholder(const std::string& value, const Placeholders& placeholders) {
  for (size_t open = value.find('['); open != std::string::npos; open = value.find('[', open + 1)) {
    const size_t close = value.find(']', open + 1);
    if (close == std::string::npos) return false;
    if (placeholders.count(value.substr(open + 1, close - open - 1))) return true;
  }
  return false;
}

std::string utf8(const XMLCh* text, XMLSize_t length) {
  TranscodeToStr bytes(text, length, "UTF-8");
  return std::string(reinterpret_cast<const char*>(bytes.str()), bytes.length());
}

// Parses a fragment inside a wrapper element and, when asked, writes it again
// with only the markup elements.
class FragmentWriter : public HandlerBase {
 public:
  FragmentWriter() {
    XMLPlatformUtils::Initialize();
    parser = std::make_unique<SAXParser>();
    parser->setValidationScheme(SAXParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setErrorHandler(this);
    parser->setDocumentHandler(this);
  }

  // The fragment written again; nullopt when it must be escaped whole. With no
  // `placeholders`, only whether it is well-formed is asked.
  std::optional<std::string> write(const std::string& text, const Placeholders* placeholders) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fragment>" + text + "</fragment>";
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(),
                             "fragment", false);
    writing = placeholders;
    out.clear();
    shown.clear();
    open.clear();
    dropping = 0;
    try {
      parser->parse(source);
    } catch (...) {
      return std::nullopt;
    }
    return out;
  }

  // Stops at the first error of any kind: a warning-free parse is all we ask.
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { throw e; }
  void fatalError(const SAXParseException& e) override { throw e; }

  void startElement(const XMLCh* const name, AttributeList& attributes) override {
    if (!writing) return;
    if (open.empty()) {  // the wrapper
      open.push_back("");
      return;
    }
    if (open.size() > static_cast<size_t>(kMarkupDepth)) throw EscapeWhole();
    std::string href;
    bool hasHref = false;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      const std::string value = XMLParser::toUtf8(attributes.getValue(i));
      // A value filled in there would break the attribute, or sit in it unseen.
      if (holdsPlaceholder(value, *writing)) throw EscapeWhole();
      if (XMLParser::toUtf8(attributes.getName(i)) == "href") {
        href = value;
        hasHref = true;
      }
    }
    const std::string element = XMLParser::toUtf8(name);
    if (dropping || element == "script" || element == "style") {
      ++dropping;
      open.push_back("");
    } else if (!isMarkupElement(element)) {
      open.push_back("");  // the tag goes, its text stays
    } else if (element == "br") {
      out += "<br/>";
      open.push_back("");
    } else {
      out += "<" + element;
      if (element == "a" && hasHref) out += " href=\"" + Tools::escapeWhole(href) + "\"";
      out += ">";
      open.push_back(element);
    }
  }
  void endElement(const XMLCh* const) override {
    if (!writing) return;
    if (dropping) --dropping;
    if (!open.back().empty()) out += "</" + open.back() + ">";
    open.pop_back();
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (!writing || dropping) return;
    const std::string text = utf8(chars, length);
    shown += text;
    out += Tools::escapeWhole(text);
  }

  // The character data of the last fragment written, as a reader sees it.
  const std::string& shownText() const { return shown; }

 private:
  std::unique_ptr<SAXParser> parser;
  // The parse under way.
  const Placeholders* writing = nullptr;
  std::string out;
  std::string shown;
  std::vector<std::string> open;  // per open element: its name when written, else ""
  int dropping = 0;               // open elements inside a script or style
};

FragmentWriter& writer() {
  static FragmentWriter instance;
  return instance;
}

// ASCII character data with nothing to escape: what most headlines and reports
// are. It goes in as it stands, and asking the parser costs more than the rest
// of the page's work on it. (No ">" either, so no value filled in next to it can
// make a "]]>".)
bool plainCharacterData(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '<' || c == '&' || c == '>' ||
        (u < 0x20 && c != '\t' && c != '\n' && c != '\r'))
      return false;
  }
  return true;
}

}  // namespace

bool isMarkupElement(const std::string& name) {
  static const char* const kElements[] = {"p", "em", "strong", "b", "i", "br", "a"};
  for (const char* element : kElements)
    if (name == element) return true;
  return false;
}

bool isWellFormedFragment(const std::string& text) {
  if (plainCharacterData(text)) return true;
  return writer().write(text, nullptr).has_value();
}

std::string filledMarkup(const std::string& text, const Placeholders& placeholders, size_t limit) {
  const std::string clean = xmlchars::strip(text);
  // The growth is counted against the text as written, as the commands that take
  // it count: a text they accepted is filled whole.
  const size_t growth = limit == std::string::npos ? limit : growthWithin(text, limit);
  if (plainCharacterData(clean)) return Tools::replace(clean, placeholders, growth);
  // Written again, its character data is escaped (">" included) and its only
  // attributes are addresses without placeholders, so the values filled in
  // below can only land in character data.
  if (std::optional<std::string> markup = writer().write(clean, &placeholders))
    return Tools::replace(*markup, placeholders, growth);
  return Tools::replace(escapeWhole(clean), placeholders, growth);
}

std::string markupOrText(const std::string& text) { return filledMarkup(text, {}); }

std::string shownText(const std::string& text) {
  const std::string clean = xmlchars::strip(text);
  if (plainCharacterData(clean)) return clean;
  static const Placeholders kNone;
  if (writer().write(clean, &kNone)) return writer().shownText();
  return clean;
}

std::string escapeWhole(const std::string& text) { return Tools::escapeWhole(text); }

std::string plainText(const std::string& text) {
  std::string escaped = Tools::escapeXML(text);
  return escaped.find('&') == std::string::npos || isWellFormedFragment(escaped)
             ? escaped
             : escapeWhole(text);
}

}  // namespace oxmere
