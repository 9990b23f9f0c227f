// A question answered by one line of text. The answer is nullopt until a front
// end sets it.
#pragma once

#include <optional>
#include <string>

#include "plugin/Question.h"

namespace oxmere {

class TextQuestion : public Question {
 public:
  TextQuestion(std::string label, std::string def)
      : Question(std::move(label)), def(std::move(def)) {}

  virtual void setAnswer(const std::string& value) { answer = value; }
  virtual std::optional<std::string> getAnswer() const { return answer; }
  virtual std::string getDefault() const { return def; }
  // What the umpire chose: the answer, or the default while there is none.
  std::string getAnswerOrDefault() const { return getAnswer().value_or(getDefault()); }

 private:
  std::optional<std::string> answer;
  std::string def;
};

}  // namespace oxmere
