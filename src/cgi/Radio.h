// A radio button, printed like a check box.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class Radio : public Field {
 public:
  Radio(std::string name, std::string label, bool checked);
  std::string print() override;

 private:
  bool checked;
};

}  // namespace brackle::cgi
