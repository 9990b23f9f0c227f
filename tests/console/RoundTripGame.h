// Fixture for round trips through the console program with the targets and
// competency plugins: eight players made at fixed times, the targets questions of
// update-state read back from the program's output, and the stored links as rows.
#pragma once

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "console/PluginVantrelTest.h"

namespace oxmere {

// One "Assign as target for" question as the program printed it.
struct TargetQuestion {
  std::string hunter;
  int def = -1;
  std::vector<std::string> options;  // as printed, without the default's brackets
};

class RoundTripGame : public PluginVantrelTest {
 protected:
  std::string extraConfigXml() override {
    return "<plugin name=\"targets\" class=\"oxmere.tuttifrutti.Tuttifrutti\"></plugin>"
           "<plugin name=\"competency\" class=\"oxmere.chocolate.Chocolate\">"
           "<property name=\"deadline-at\">Your competence deadline is at: </property>"
           "<property name=\"incompetent\">You are currently marked as incompetent.</property>"
           "<property name=\"default-extension\">7</property>"
           "<property name=\"warning\">2</property></plugin>";
  }

  // Times of the steps, a day apart. Competence deadlines are compared with the
  // wall clock, so the game lies far ahead of it and only the player made in 2020
  // is past the deadline.
  static constexpr const char* kLongAgo = "1-1-2020 12:00:00";
  static constexpr const char* kMade = "1-3-2099 12:00:00";
  static constexpr const char* kFirstUpdate = "2-3-2099 12:00:00";
  static constexpr const char* kKill = "3-3-2099 12:00:00";
  static constexpr const char* kSecondUpdate = "4-3-2099 12:00:00";
  static constexpr const char* kMail = "5-3-2099 12:00:00";

  // Ann (seed 8) to Hal (seed 1), ids 1 to 8, all taking part in targeting; Hal's
  // assassin was made in 2020 with the default competence period, so update-state
  // asks about him whatever the acting time.
  void makePlayers() {
    int seed = 8;
    for (const std::string& name : std::vector<std::string>(names.begin(), names.begin() + 8)) {
      const auto r = run(name == "Hal" ? kLongAgo : kMade, {"add-player-with-assassin"},
                         answersFor(name, std::to_string(seed--) + "\ny\n\n"));
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      ASSERT_TRUE(r.out.ends_with(
          "Seed value (0): Use targetting? (Y/n)Initial Competence Period (Days): (7): "
          "Are these details correct? (Y/n)Player added succesfully.\n"
          "Assassin added succesfully.\n"))
          << r.out;
    }
  }

  // add-player-with-assassin's answers for a player whose details derive from the
  // name, with the assassin "The <name>"; `pluginAnswers` answers the targets and
  // competency questions and the final confirmation.
  std::string answersFor(const std::string& name, const std::string& pluginAnswers) const {
    return testsupport::playerWithAssassinAnswers(
        {name, lower(name) + "@example.org", "College " + name, "Room " + name, "",
         "Notes " + name},
        "The " + name, pluginAnswers);
  }

  testsupport::ProgramResult run(const std::string& when, const std::vector<std::string>& words,
                                 const std::string& input = "") {
    std::vector<std::string> argv = {testsupport::builtProgram("vantrel"), "-f", configPath, "-t",
                                     when};
    argv.insert(argv.end(), words.begin(), words.end());
    return raw(argv, input, {}, gameDir);
  }

  // `killer` kills `victim` (assassin ids) in an event at kKill, both under their
  // pseudonyms; the competency questions take their defaults.
  void kill(int killer, int victim) {
    const auto r = run(
        kKill, {"add-event"},
        std::to_string(killer) + "\n" + std::to_string(victim) + "\n0\n1\n1\n\n\n\n\n2\n1\n0\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(r.out.ends_with("Is this correct? (Y/n)Event added succesfully.\n")) << r.out;
  }

  // The questions "Assign as target for ..." in the order printed.
  static std::vector<TargetQuestion> targetQuestions(const std::string& out) {
    static const std::regex question(R"(Assign as target for (\w+)\n((?: \d+\. .*\n)+))");
    static const std::regex option(R"( (\d+)\. (.*)\n)");
    std::vector<TargetQuestion> found;
    for (std::sregex_iterator q(out.begin(), out.end(), question), end; q != end; ++q) {
      TargetQuestion tq{(*q)[1], -1, {}};
      const std::string block = (*q)[2];
      for (std::sregex_iterator o(block.begin(), block.end(), option); o != end; ++o) {
        std::string shown = (*o)[2];
        if (shown.starts_with("(") && shown.ends_with(")")) {
          tq.def = std::stoi((*o)[1]);
          shown = shown.substr(1, shown.size() - 2);
        }
        tq.options.push_back(shown);
      }
      found.push_back(tq);
    }
    return found;
  }
  // The question as the program prints it.
  static std::string printed(const TargetQuestion& q) {
    std::string out = "Assign as target for " + q.hunter + "\n";
    for (size_t i = 0; i < q.options.size(); i++)
      out += " " + std::to_string(i) + ". " +
             (static_cast<int>(i) == q.def ? "(" + q.options[i] + ")" : q.options[i]) + "\n";
    return out;
  }
  // "Ann (associated assassin #1)" for the candidates listed in id order.
  std::string shown(int id) const {
    return name(id) + " (associated assassin #" + std::to_string(id) + ")";
  }
  std::string name(int id) const { return names.at(id - 1); }
  int idOf(const std::string& player) const {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == player) return static_cast<int>(i) + 1;
    return 0;
  }

  // Rows of the targets plugin's link changes: hunter, field, target id (0 for a
  // marker), in the order stored; `event` 0 for all events.
  struct Link {
    int hunter;
    std::string field;
    int target;
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> linkRows(int event = 0) {
    const std::string rows = sql(
        "SELECT assassin, field, value FROM " + t("_statechanges") +
        " WHERE pluginName = 'tuttifrutti' AND field IN ('entarget', 'detarget', 'hasnewtargets')" +
        (event ? " AND event = " + std::to_string(event) : std::string()) + " ORDER BY scid");
    static const std::regex row(R"((\d+)\t(\w+)\t(?:__::oxmere\.Assassin\((\d+)\))?\n)");
    std::vector<Link> links;
    for (std::sregex_iterator m(rows.begin(), rows.end(), row), end; m != end; ++m)
      links.push_back({std::stoi((*m)[1]), (*m)[2], (*m)[3].matched ? std::stoi((*m)[3]) : 0});
    return links;
  }
  // Who targets whom after replaying every stored link change.
  std::map<int, std::set<int>> targets() {
    std::map<int, std::set<int>> graph;
    for (const Link& l : linkRows())
      if (l.field == "entarget")
        graph[l.hunter].insert(l.target);
      else if (l.field == "detarget")
        graph[l.hunter].erase(l.target);
    return graph;
  }
  // The rows answering `questions` stores: each answered link and its marker.
  std::vector<Link> answeredRows(const std::vector<TargetQuestion>& questions,
                                 const std::vector<int>& answers) {
    std::vector<Link> rows;
    for (size_t i = 0; i < questions.size(); i++) {
      const int hunter = idOf(questions[i].hunter);
      const std::string& chosen = questions[i].options.at(answers.at(i));
      rows.push_back({hunter, "entarget", idOf(chosen.substr(0, chosen.find(' ')))});
      rows.push_back({hunter, "hasnewtargets", 0});
    }
    return rows;
  }
  static std::vector<int> defaults(const std::vector<TargetQuestion>& questions) {
    std::vector<int> d;
    for (const auto& q : questions) d.push_back(q.def);
    return d;
  }
  // The dump-dot lines of a graph among the living.
  std::string dot(const std::map<int, std::set<int>>& graph, const std::set<int>& dead = {}) {
    std::string out = "digraph Targetting {\n";
    for (const auto& [hunter, set] : graph)
      if (!dead.count(hunter))
        for (int target : set)
          if (!dead.count(target)) out += "\"" + name(hunter) + "\" -> \"" + name(target) + "\";\n";
    return out + "}\n";
  }

  // The eight of makePlayers, and a name for one more a test may add.
  const std::vector<std::string> names = {"Ann", "Bob", "Cat", "Dan", "Eve",
                                          "Fay", "Gus", "Hal", "Ivy"};

 private:
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

}  // namespace oxmere
