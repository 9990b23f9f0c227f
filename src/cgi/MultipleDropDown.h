// A drop-down that takes several choices and shows every option. Several chosen
// options arrive as one variable holding a list.
#pragma once

#include "cgi/DropDown.h"

namespace brackle::cgi {

class MultipleDropDown : public DropDown {
 public:
  using DropDown::DropDown;
  std::string print() override;
};

}  // namespace brackle::cgi
