// A password input.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class Password : public Field {
 public:
  Password(std::string name, std::string label, std::string def);
  std::string print() override;

 private:
  // Printed as the input's value, escaped, so it posts back unchanged unless edited.
  std::string defval;
};

}  // namespace brackle::cgi
