// A one-line text input; a length of 0 leaves the browser's default width.
#pragma once

#include <optional>
#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class TextField : public Field {
 public:
  TextField(std::string name, std::string label);
  TextField(std::string name, std::string label, const std::optional<std::string>& def);
  TextField(std::string name, std::string label, const std::optional<std::string>& def, int length);
  std::string print() override;
  int getLength() const { return length; }

 private:
  std::string defval;
  int length;
};

}  // namespace brackle::cgi
