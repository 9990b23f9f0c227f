// What goes into a page's XML from the umpire's and players' texts. Players write
// reports and headlines, so what their markup brings into the page is only the
// page's harmless inline elements, never an element of the page's own structure
// (links, event summaries, colours...), which the style sheets would show with
// the page's own meaning, addresses included. Text that is not well-formed, that
// nests too deep, or that has a placeholder inside an attribute goes in escaped
// whole, so one report can neither take over a page nor make it unrenderable.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace oxmere {

// How deep a text's own markup may nest. xsltproc refuses a whole document nested
// deeper than 256, and the page's own elements take a few of those.
inline constexpr int kMarkupDepth = 20;

// The elements a text's markup keeps, as the style sheets' markup mode shows them:
// p, em, strong, b, i, br, and a with its href alone (the sheets check the address).
bool isMarkupElement(const std::string& name);

// True when `text` could stand as the content of an element: balanced tags, no
// markup declarations, and no entity references beyond the five predefined ones
// and character references of characters XML allows.
bool isWellFormedFragment(const std::string& text);

// `text` as it goes into a page, with `placeholders` filled ("[P1]" and the like,
// Tools::replace). What the pages cannot hold (base/XmlChars.h) is left out first.
// A well-formed fragment nested at most kMarkupDepth deep, with no placeholder
// inside an attribute, is written again keeping only the markup elements (other
// tags dropped, their text kept; a script's or style's text dropped too; comments
// and processing instructions dropped); any other text is escaped whole. The
// placeholder values are the page writers' own (escaped names, colour elements).
// Placeholders are filled only while the text grows to at most `limit` bytes
// (Tools::replace with growthWithin), so that no text grows without bound on a
// page; the rest stay as written.
std::string filledMarkup(const std::string& text,
                         const std::map<std::string, std::string>& placeholders,
                         size_t limit = std::string::npos);
// filledMarkup with no placeholders.
std::string markupOrText(const std::string& text);
// The characters a reader sees of `text` on a page, placeholders unfilled: the
// character data of the markup that filledMarkup keeps (character references
// read, a script's text dropped), or the whole text when it goes in escaped.
std::string shownText(const std::string& text);
// Every "&", "<", ">" and '"' escaped; entity references in the text too.
std::string escapeWhole(const std::string& text);
// Plain text (a name, a pseudonym, a value) as character data: as
// Tools::escapeXML gives it, which keeps an entity reference written in the
// text whole, unless that reference is unknown; then escaped whole.
std::string plainText(const std::string& text);

}  // namespace oxmere
