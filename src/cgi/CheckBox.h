// A check box without a value attribute: a browser sends "on" when it is ticked
// and nothing when it is not.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class CheckBox : public Field {
 public:
  CheckBox(std::string name, std::string label, bool checked);
  std::string print() override;

 private:
  bool checked;
};

}  // namespace brackle::cgi
