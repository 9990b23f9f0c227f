#include "publish/Markup.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

#include "base/Tools.h"

namespace oxmere {

namespace {

using namespace xercesc;

// Stops at the first error of any kind: a warning-free parse is all we ask.
class FirstError : public HandlerBase {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override { throw e; }
  void fatalError(const SAXParseException& e) override { throw e; }
};

class FragmentChecker {
 public:
  FragmentChecker() {
    XMLPlatformUtils::Initialize();
    parser = std::make_unique<SAXParser>();
    parser->setValidationScheme(SAXParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setErrorHandler(&errors);
  }

  bool check(const std::string& text) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fragment>" + text + "</fragment>";
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(),
                             "fragment", false);
    try {
      parser->parse(source);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  FirstError errors;
  std::unique_ptr<SAXParser> parser;
};

// Plain ASCII character data without markup: what most headlines and reports
// are. It can only be well-formed, and asking the parser costs more than the
// rest of the page's work on it.
bool plainCharacterData(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '<' || c == '&' || (u < 0x20 && c != '\t' && c != '\n' && c != '\r'))
      return false;
  }
  return text.find("]]>") == std::string::npos;
}

}  // namespace

bool isWellFormedFragment(const std::string& text) {
  if (plainCharacterData(text)) return true;
  static FragmentChecker checker;
  return checker.check(text);
}

std::string escapeWhole(const std::string& text) { return Tools::escapeWhole(text); }

std::string markupOrText(const std::string& text) {
  return isWellFormedFragment(text) ? text : escapeWhole(text);
}

std::string plainText(const std::string& text) {
  std::string escaped = Tools::escapeXML(text);
  return escaped.find('&') == std::string::npos || isWellFormedFragment(escaped)
             ? escaped
             : escapeWhole(text);
}

}  // namespace oxmere
