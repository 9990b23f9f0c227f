// The console's dialogues: numbered pages of records to pick from, and questions
// (yes/no, text, option) asked one line at a time. Class-level only; reads standard
// input and writes standard output unless a test hands other streams.
// End of input is an answer: a menu then picks nothing, a question takes its default.
// A typed text answer holding a character the published pages cannot hold ends
// the run with status 1 and the line that refuses it.
#pragma once

#include <iostream>
#include <vector>

#include "plugin/Question.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

class MenuSelection {
 public:
  MenuSelection() = delete;

  // Menu lines per page.
  static constexpr int rows = 20;

  // The picked record, or nullptr for 0 or the end of input. A failing read
  // throws IOException.
  static CanonicalEntity* selectEntity(const std::vector<CanonicalEntity*>& list,
                                       std::istream& in = std::cin, std::ostream& out = std::cout);
  // The same for a list of one record class.
  template <class T>
  static T* select(const std::vector<T*>& list, std::istream& in = std::cin,
                   std::ostream& out = std::cout) {
    std::vector<CanonicalEntity*> entities(list.begin(), list.end());
    return static_cast<T*>(selectEntity(entities, in, out));
  }

  // Asks the questions in list order, storing each answer before the next is
  // asked. A failing read throws IOException.
  static void askQuestions(const QuestionList& questions, std::istream& in = std::cin,
                           std::ostream& out = std::cout);
};

}  // namespace oxmere
