// What a form shows, kept so that the form can be shown again from a post of it:
// its visible fields in order (kind, name, label, size or text) and its submit
// label. The system's HTMLForm collects it and signs it into the form's token; a
// post whose token no longer fits its log-in is answered with the same form again,
// filled with what was posted (fill), so nothing typed is lost. Choices (drop-downs
// and record pickers) cannot be rebuilt without their options: their posted values
// go along hidden, under a row that says so.
#pragma once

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
    // A text field's length, an area's "cols,rows", a display row's text.
    std::string extra;
  };

  // The text a choice's row shows in place of its options.
  static const char* const kChoiceKept;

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
  // fields (a choice's under its row), except those named in `skip`.
  void fill(brackle::cgi::HTMLForm& form, const brackle::cgi::Variables& posted,
            const std::set<std::string>& skip) const;

 private:
  std::string submitLabel;
  std::vector<Entry> entries;
};

}  // namespace oxmere
