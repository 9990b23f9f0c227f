// What goes into a page's XML from the umpire's and players' texts. A headline,
// report or template text may carry markup on purpose; it goes in as it stands
// only when it is a well-formed fragment, and is otherwise escaped whole, so
// one stray "&" or "<" can never make the page ill-formed (and unrenderable).
#pragma once

#include <string>

namespace oxmere {

// True when `text` could stand as the content of an element: balanced tags,
// no markup declarations, and no entity references beyond the five predefined
// ones and character references.
bool isWellFormedFragment(const std::string& text);
// Every "&", "<", ">" and '"' escaped; entity references in the text too.
std::string escapeWhole(const std::string& text);
// `text` itself when it is a well-formed fragment, else escapeWhole(text).
std::string markupOrText(const std::string& text);
// Plain text (a name, a pseudonym, a value) as character data: as
// Tools::escapeXML gives it, which keeps an entity reference written in the
// text whole, unless that reference is unknown; then escaped whole.
std::string plainText(const std::string& text);

}  // namespace oxmere
