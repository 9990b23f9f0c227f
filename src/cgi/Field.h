// Base of the form fields: each knows only how to print its own HTML element. A
// field escapes what it shows of its values (text that came from a request or a
// record), so posting the form sends that text back unchanged. The form shows
// labels as text too, except a DisplayField's (a row the program composes).
#pragma once

#include <string>

namespace brackle::cgi {

class Field {
 public:
  virtual ~Field() = default;
  // The field's HTML (several lines for the drop-downs).
  virtual std::string print() = 0;

  const std::string& getName() const { return name; }
  const std::string& getLabel() const { return label; }

 protected:
  Field(std::string name, std::string label) : name(std::move(name)), label(std::move(label)) {}

  std::string name;
  std::string label;
};

}  // namespace brackle::cgi
