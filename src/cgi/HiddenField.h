// A value the form carries to the next request unseen; forms print these in their
// last row, not as rows of their own. Its label is always empty.
#pragma once

#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class HiddenField : public Field {
 public:
  HiddenField(std::string name, std::string value);
  std::string print() override;

 private:
  std::string value;
};

}  // namespace brackle::cgi
