// One thing a plugin or a console dialogue wants the umpire to decide. The same
// object travels from the asker to the front end, which stores the answer in it,
// and back. Lists of questions are shared pointers, in asking order; answers are
// matched to questions by position.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/CanonicalViewer.h"

namespace oxmere {

class Question {
 public:
  virtual ~Question() = default;

  // A view of the record the question is about; nullptr until set.
  virtual std::shared_ptr<CanonicalViewer> getHidden() const { return hidden; }
  virtual void setHidden(std::shared_ptr<CanonicalViewer> view) { hidden = std::move(view); }
  // Convenience: keeps a copy of any record view (AssassinViewer, EventViewer, ...).
  template <class V>
  void setHiddenView(const V& view) {
    setHidden(std::make_shared<V>(view));
  }
  virtual std::string getLabel() const { return label; }

 protected:
  explicit Question(std::string label) : label(std::move(label)) {}

 private:
  std::string label;
  std::shared_ptr<CanonicalViewer> hidden;
};

using QuestionList = std::vector<std::shared_ptr<Question>>;

}  // namespace oxmere
