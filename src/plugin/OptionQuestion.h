// A choice among options shown in order: texts, records or views of records. The
// answer is always the chosen option's index (from 0), 0 until a front end sets it.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "plugin/Question.h"
#include "records/CanonicalViewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

class OptionQuestion : public Question {
 public:
  using Option = std::variant<std::string, CanonicalEntity*, std::shared_ptr<CanonicalViewer>>;

  OptionQuestion(std::string label, std::vector<Option> options, int def)
      : Question(std::move(label)), options(std::move(options)), def(def) {}

  // Front ends set only indexes of the list they showed.
  virtual void setAnswer(int index) { answer = index; }
  // The chosen option's text. The option must be a text: anything else (or an
  // index outside the list) throws Exception naming the question.
  virtual std::string getAnswerString() const;
  virtual int getAnswerIndex() const { return answer; }
  virtual int getDefault() const { return def; }
  virtual const std::vector<Option>& getOptions() const { return options; }

  // How a front end shows an option: a text as it is, a record or view by the
  // record's getPrintable.
  static std::string printable(const Option& option);

 private:
  int answer = 0;
  std::vector<Option> options;
  int def;
};

}  // namespace oxmere
