// Text shown in the right-hand cell, as it is: the caller escapes whatever in it
// came from a request or a record. Its name is always empty.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class DisplayField : public Field {
 public:
  DisplayField(std::string label, std::string text);
  std::string print() override { return value; }

 private:
  std::string value;
};

}  // namespace brackle::cgi
