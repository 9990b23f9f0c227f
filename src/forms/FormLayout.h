// What a form shows, kept so that the form can be shown again from a post of it:
// its visible fields in order (kind, name, label, size or text) and its submit
// label. The system's HTMLForm collects it and signs it into the form's token; a
// post whose token no longer fits its log-in is answered with the same form again,
// filled with what was posted (fill), so nothing typed is lost. Choices (drop-downs
// and record pickers) cannot be rebuilt without their options: their posted values
// go along hidden, under a row that names what was chosen and says it is kept. A
// form too old to act shows what was typed into it to copy from (typed).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cgi/CGI.h"
#include "cgi/Field.h"
#include "cgi/HTMLForm.h"

namespace oxmere {

class FormLayout {
 public:
  enum class Kind : char {
    kText = 'T',
    kArea = 'A',
    kPassword = 'P',
    kCheck = 'C',
    kDisplay = 'D',
    kButton = 'B',
    kChoice = 'S',
  };
  struct Entry {
    Kind kind;
    std::string name;
    std::string label;
    // A text field's length, an area's "cols,rows", a display row's text, what a
    // choice posts (kRecordChoice, kTextChoice, "" for positions or anything else).
    std::string extra;
  };

  // The text a choice's row shows in place of its options, after what was chosen.
  static const char* const kChoiceKept;
  // A choice whose options post records' stored references, or their own texts.
  static const char* const kRecordChoice;
  static const char* const kTextChoice;
  // The name a record's picker showed for a posted stored reference (plain text),
  // for the user logged in; nullopt when it cannot be told.
  using RecordNamer = std::function<std::optional<std::string>(const std::string& posted)>;

  explicit FormLayout(std::string submitLabel = "") : submitLabel(std::move(submitLabel)) {}

  // Notes a field as added to the form; hidden fields show nothing and are not noted.
  void add(brackle::cgi::Field& field);
  const std::string& getSubmitLabel() const { return submitLabel; }
  const std::vector<Entry>& getEntries() const { return entries; }

  // The layout as bytes, and back; nullopt for bytes that are not one.
  std::string bytes() const;
  static std::optional<FormLayout> parse(const std::string& bytes);

  // Adds the layout's fields to `form`, filled from `posted`: texts with the posted
  // text, boxes ticked when "on" was posted, passwords empty (typed again), buttons
  // and display rows as they were. Every other posted value goes along as hidden
  // fields (a choice's under its row, which names the choice: a record by `namer`),
  // except those named in `skip`.
  void fill(brackle::cgi::HTMLForm& form, const brackle::cgi::Variables& posted,
            const std::set<std::string>& skip, const RecordNamer& namer = nullptr) const;
  // What was typed into the form, from `posted`, as a table to read and copy from
  // with no form around it: texts in read-only boxes, boxes ticked or not, choices
  // named (a record by `namer`) and display rows as they were. Passwords, buttons
  // and hidden values are left out. HTML lines.
  std::vector<std::string> typed(const brackle::cgi::Variables& posted,
                                 const RecordNamer& namer) const;

 private:
  std::string submitLabel;
  std::vector<Entry> entries;
};

}  // namespace oxmere
