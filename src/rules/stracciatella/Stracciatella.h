// The statistics rule: the umpire chooses for each new assassin whether it is
// tracked ("hasstats"); update-stats, on the console and the web, counts kills,
// conkers and finishing places from every death up to the acting time and files
// them on one new active, invisible event, where page templates can read them.
// Sends no mail, reads no settings, keeps nothing between calls.
#pragma once

#include <string>

#include "plugin/Plugin.h"

namespace brackle::cgi {
class CGI;
}

namespace oxmere::stracciatella {

class Stracciatella : public Plugin {
 public:
  using Plugin::getQuestions;
  using Plugin::returnQuestions;

  static std::string getDescription();

  // "hasstats": the stored text equals `value`, unset never matching.
  bool assassinHasProperty(const AssassinStateViewer& state, const std::string& property,
                           const std::string& value) override;
  QuestionList getQuestions(const AssassinViewer& assassin, const ViewMap& states) override;
  void returnQuestions(const AssassinViewer& assassin, const EventViewer& event,
                       const ViewMap& states, const QuestionList& answers) override;
  CommandTable getCommands() override;
  CGICommandTable getCGICommands() override;

  // Recomputes every tracked assassin's statistics at the acting time and files
  // them on a new event, written by the front end's commit.
  void updateStats(const ParamMap& params);
  // The same behind a progress page, flushed before the work starts.
  void CGIupdateStats(brackle::cgi::CGI& request, const ParamMap& params);
};

}  // namespace oxmere::stracciatella
