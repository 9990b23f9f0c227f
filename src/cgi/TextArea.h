// A multi-line text input, 30 columns by 4 rows unless given.
#pragma once

#include <optional>
#include <string>

#include "cgi/Field.h"

namespace brackle::cgi {

class TextArea : public Field {
 public:
  TextArea(std::string name, std::string label, const std::optional<std::string>& def);
  TextArea(std::string name, std::string label, const std::optional<std::string>& def, int cols,
           int rows);
  std::string print() override;
  int getCols() const { return cols; }
  int getRows() const { return rows; }

 private:
  std::string defval;
  int cols;
  int rows;
};

}  // namespace brackle::cgi
