// A yes-or-no question. The answer reads false until a front end sets it,
// whatever the default.
#pragma once

#include <string>

#include "plugin/Question.h"

namespace oxmere {

class YesNoQuestion : public Question {
 public:
  YesNoQuestion(std::string label, bool def) : Question(std::move(label)), def(def) {}

  virtual void setAnswer(bool value) { answer = value; }
  virtual bool getDefault() const { return def; }
  virtual bool getAnswer() const { return answer; }

 private:
  bool answer = false;
  bool def;
};

}  // namespace oxmere
