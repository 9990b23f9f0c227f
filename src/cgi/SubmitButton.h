// A second submit button in a row of its own; its text is both the row's label
// and the value it posts under its name.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class SubmitButton : public Field {
 public:
  SubmitButton(std::string name, std::string text);
  std::string print() override;
};

}  // namespace brackle::cgi
