/*
 * Records each visible field added to a form as an Entry, and turns the entries and the submit
 * label into length-prefixed bytes and back. add sorts a field into a Kind by trying casts in a
 * fixed order. bytes writes the submit label, then one kind byte and three texts per entry, and
 * parse reads exactly that format back. fill rebuilds the form from a later post, and typed builds
 * a read-only table from it. Both read each entry's posted values through postedValues and name a
 * choice through chosen.
 */
#include "forms/FormLayout.h"

#include <algorithm>
#include <variant>

#include "base/WholeNumber.h"
#include "cgi/CheckBox.h"
#include "cgi/DisplayField.h"
#include "cgi/DropDown.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/Password.h"
#include "cgi/SubmitButton.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "forms/CanonicalEntityField.h"

namespace oxmere {

namespace cgi = brackle::cgi;

const char* const FormLayout::kChoiceKept = "(kept as you chose it)";
const char* const FormLayout::kRecordChoice = "record";
const char* const FormLayout::kTextChoice = "text";

namespace {

// Each text as its decimal length, ":" and its bytes, so any bytes may follow.
void put(std::string& out, const std::string& text) {
  // For example, "abc" is written as "3:abc" and an empty text as "0:".
  out += std::to_string(text.size()) + ":" + text;
}

// Reads one text written by put, starting at `at`, and moves `at` past it. It returns nullopt when
// no colon follows, when the prefix is not an exact whole number, or when the length runs past the
// end. For example, in "3:abcT" from 0 the colon is at 1, the text is "abc" and `at` becomes 5.
std::optional<std::string> take(const std::string& in, size_t& at) {
  const size_t colon = in.find(':', at);
  if (colon == std::string::npos) return std::nullopt;
  const std::optional<size_t> length =
      parseWhole<size_t, NumberRule::kExact>(in.substr(at, colon - at));
  // The length is compared with the bytes left after the colon rather than added to the colon's
  // position, so a huge length cannot overflow. The subtraction cannot underflow because the colon
  // lies inside the string.
  if (!length || *length > in.size() - colon - 1) return std::nullopt;
  std::string text = in.substr(colon + 1, *length);
  at = colon + 1 + *length;
  return text;
}

// Only the seven Kind letters pass, so parse rejects any other byte where a kind should stand.
bool isKind(char c) {
  for (FormLayout::Kind k :
       {FormLayout::Kind::kText, FormLayout::Kind::kArea, FormLayout::Kind::kPassword,
        FormLayout::Kind::kCheck, FormLayout::Kind::kDisplay, FormLayout::Kind::kButton,
        FormLayout::Kind::kChoice})
    if (static_cast<char>(k) == c) return true;
  return false;
}

// The posted texts of `name`, in order.
std::vector<std::string> postedValues(const cgi::Variables& posted, const std::string& name) {
  auto it = posted.find(name);
  if (it == posted.end()) return {};
  // A text becomes a one-item list; otherwise the value is read as a list of texts.
  if (const auto* text = std::get_if<std::string>(&it->second)) return {*text};
  return std::get<std::vector<std::string>>(it->second);
}

// "cols,rows" as two numbers; the toolkit's own size when the text is not that.
std::pair<int, int> areaSize(const std::string& extra) {
  // For example, "60,10" gives 60 columns and 10 rows, while "60" or "x,10" falls back to 30 by 4.
  const size_t comma = extra.find(',');
  if (comma != std::string::npos) {
    auto cols = parseWhole<int, NumberRule::kExact>(extra.substr(0, comma));
    auto rows = parseWhole<int, NumberRule::kExact>(extra.substr(comma + 1));
    if (cols && rows) return {*cols, *rows};
  }
  return {30, 4};
}

// What was chosen in a choice's row, plain text: each posted value as its option
// showed it, where that can be told ("" when none can).
std::string chosen(const FormLayout::Entry& e, const std::vector<std::string>& values,
                   const FormLayout::RecordNamer& namer) {
  // A text choice shows its posted value as it is, and a record choice asks `namer`. A positional
  // choice, or a record choice with no namer, names nothing. Empty names are dropped and the rest
  // joined with ", ", so text values "a", "" and "b" give "a, b".
  std::string names;
  for (const std::string& value : values) {
    std::optional<std::string> name;
    if (e.extra == FormLayout::kTextChoice)
      name = value;
    else if (e.extra == FormLayout::kRecordChoice && namer)
      name = namer(value);
    if (!name || name->empty()) continue;
    if (!names.empty()) names += ", ";
    names += *name;
  }
  return names;
}

}  // namespace

// Every field starts as a kChoice with an empty extra, so a field matching none of the casts below
// is kept as a positional choice. The first cast that matches decides the kind.
void FormLayout::add(cgi::Field& field) {
  if (dynamic_cast<cgi::HiddenField*>(&field)) return;
  Entry entry{Kind::kChoice, field.getName(), field.getLabel(), ""};
  if (const auto* text = dynamic_cast<cgi::TextField*>(&field)) {
    entry.kind = Kind::kText;
    entry.extra = std::to_string(text->getLength());
  } else if (const auto* area = dynamic_cast<cgi::TextArea*>(&field)) {
    entry.kind = Kind::kArea;
    entry.extra = std::to_string(area->getCols()) + "," + std::to_string(area->getRows());
  } else if (dynamic_cast<cgi::Password*>(&field)) {
    entry.kind = Kind::kPassword;
  } else if (dynamic_cast<cgi::CheckBox*>(&field)) {
    entry.kind = Kind::kCheck;
  } else if (dynamic_cast<cgi::DisplayField*>(&field)) {
    entry.kind = Kind::kDisplay;
    // A display row keeps its printed text, because fill and typed show it again without the field
    // itself.
    entry.extra = field.print();
  } else if (dynamic_cast<cgi::SubmitButton*>(&field)) {
    entry.kind = Kind::kButton;
  } else if (const auto* picker = dynamic_cast<CanonicalEntityField*>(&field)) {
    // A picker that posts positions keeps the empty extra, so chosen can name nothing for it.
    if (!picker->isIndexed()) entry.extra = kRecordChoice;
  } else if (const auto* list = dynamic_cast<cgi::DropDown*>(&field)) {
    if (!list->isIndexed()) entry.extra = kTextChoice;
  }
  entries.push_back(std::move(entry));
}

// For example, submit label "Go" and one text field "n" labelled "Name" of length 20 give
// "2:GoT1:n4:Name2:20".
std::string FormLayout::bytes() const {
  std::string out;
  put(out, submitLabel);
  for (const Entry& e : entries) {
    out += static_cast<char>(e.kind);
    put(out, e.name);
    put(out, e.label);
    put(out, e.extra);
  }
  return out;
}

// Any bad kind byte or short text rejects the whole input, with no partial layout. Empty input
// fails at the label, while "0:" gives an empty label and no entries.
std::optional<FormLayout> FormLayout::parse(const std::string& bytes) {
  size_t at = 0;
  std::optional<std::string> label = take(bytes, at);
  if (!label) return std::nullopt;
  FormLayout layout(*label);
  while (at < bytes.size()) {
    const char kind = bytes[at++];
    if (!isKind(kind)) return std::nullopt;
    std::optional<std::string> name = take(bytes, at);
    // Each take runs only if the one before it succeeded, so the single check on `extra` covers
    // all three texts.
    std::optional<std::string> fieldLabel = name ? take(bytes, at) : std::nullopt;
    std::optional<std::string> extra = fieldLabel ? take(bytes, at) : std::nullopt;
    if (!extra) return std::nullopt;
    layout.entries.push_back({static_cast<Kind>(kind), *name, *fieldLabel, *extra});
  }
  return layout;
}

void FormLayout::fill(cgi::HTMLForm& form, const cgi::Variables& posted,
                      const std::set<std::string>& skip, const RecordNamer& namer) const {
  // `shown` starts as `skip`, so skipped names are neither shown nor passed along hidden.
  std::set<std::string> shown = skip;
  for (const Entry& e : entries) {
    const std::vector<std::string> values = postedValues(posted, e.name);
    const std::string first = values.empty() ? "" : values.front();
    switch (e.kind) {
      case Kind::kText:
        form.addField(new cgi::TextField(e.name, e.label, first,
                                         parseWhole<int, NumberRule::kExact>(e.extra).value_or(0)));
        break;
      case Kind::kArea: {
        const auto [cols, rows] = areaSize(e.extra);
        form.addField(new cgi::TextArea(e.name, e.label, first, cols, rows));
        break;
      }
      case Kind::kPassword:
        // Typed again rather than written into the page.
        form.addField(new cgi::Password(e.name, e.label, ""));
        break;
      case Kind::kCheck:
        // The box is ticked only when the first posted value is exactly "on".
        form.addField(new cgi::CheckBox(e.name, e.label, first == "on"));
        break;
      case Kind::kDisplay:
        form.addField(new cgi::DisplayField(e.label, e.extra));
        break;
      case Kind::kButton:
        form.addField(new cgi::SubmitButton(e.name, e.label));
        break;
      case Kind::kChoice: {
        // Shown as a row of its own; the value itself goes along with the hidden ones.
        const std::string names = chosen(e, values, namer);
        form.addField(new cgi::DisplayField(
            cgi::escapeHTML(e.label),
            names.empty() ? kChoiceKept : cgi::escapeHTML(names) + " " + kChoiceKept));
        // The continue skips the insert below, so the choice's name never enters `shown` and its
        // posted values go along as hidden fields.
        continue;
      }
    }
    // A display row is built without a name, so its entry's name is not counted as shown and a
    // value posted under it still travels hidden.
    if (e.kind != Kind::kDisplay) shown.insert(e.name);
  }
  // Every posted variable not yet shown or skipped becomes one hidden field per value.
  for (const auto& [name, value] : posted) {
    if (shown.count(name)) continue;
    for (const std::string& item : postedValues(posted, name))
      form.addField(new cgi::HiddenField(name, item));
  }
}

// Rows follow the entry order. Passwords and buttons add nothing, and a choice with nothing
// nameable adds no row.
std::vector<std::string> FormLayout::typed(const cgi::Variables& posted,
                                           const RecordNamer& namer) const {
  std::vector<std::string> lines = {"<table class='typed'>"};
  auto row = [&lines](const std::string& label, const std::string& shown) {
    lines.push_back("   <tr>");
    lines.push_back("      <td>" + label + "</td>");
    lines.push_back("      <td>" + shown + "</td>");
    lines.push_back("   </tr>");
  };
  for (const Entry& e : entries) {
    const std::vector<std::string> values = postedValues(posted, e.name);
    const std::string first = values.empty() ? "" : values.front();
    switch (e.kind) {
      case Kind::kText:
        row(cgi::escapeHTML(e.label),
            "<input type='text' readonly='readonly' size='" +
                std::to_string(std::max(parseWhole<int, NumberRule::kExact>(e.extra).value_or(0),
                                        40)) +
                "' value='" + cgi::escapeHTML(first) + "' />");
        break;
      case Kind::kArea: {
        const auto [cols, rows] = areaSize(e.extra);
        // A browser drops one line break right after the opening tag.
        const bool breakFirst = !first.empty() && (first[0] == '\n' || first[0] == '\r');
        row(cgi::escapeHTML(e.label), "<textarea readonly='readonly' cols='" +
                                          std::to_string(cols) + "' rows='" +
                                          std::to_string(rows) + "'>" + (breakFirst ? "\n" : "") +
                                          cgi::escapeHTML(first) + "</textarea>");
        break;
      }
      case Kind::kCheck:
        row(cgi::escapeHTML(e.label), first == "on" ? "ticked" : "not ticked");
        break;
      case Kind::kDisplay:
        row(e.label, e.extra);
        break;
      case Kind::kChoice: {
        const std::string names = chosen(e, values, namer);
        if (!names.empty()) row(cgi::escapeHTML(e.label), cgi::escapeHTML(names));
        break;
      }
      case Kind::kPassword:
      case Kind::kButton:
        break;
    }
  }
  lines.push_back("</table>");
  return lines;
}

}  // namespace oxmere
