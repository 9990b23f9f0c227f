// A choice among texts. Indexed, each option posts its position (0, 1, ...);
// otherwise it has no value attribute and a browser posts the option's text.
// Every option equal to the default is marked selected; no default, none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cgi/Field.h"

namespace brackle::cgi {

class DropDown : public Field {
 public:
  DropDown(std::string name, std::string label, std::vector<std::string> values,
           std::optional<std::string> def, bool indexed);
  // A negative index means no default; an index past the values is an error.
  DropDown(std::string name, std::string label, std::vector<std::string> values, int defIndex,
           bool indexed);
  std::string print() override;
  // Whether each option posts its position rather than its text.
  bool isIndexed() const { return indexed; }

 protected:
  // The options, "</select>" and a line feed, after the opening line.
  std::string options() const;

  std::vector<std::string> values;
  std::optional<std::string> defval;
  bool indexed = false;
};

}  // namespace brackle::cgi
