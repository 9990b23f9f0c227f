// Fixture for running the console program on a game whose configuration adds rule
// plugins: assassins made through the program with scripted answers to the plugins'
// new-assassin questions, and the stored state changes as readable rows.
#pragma once

#include <string>

#include "console/VantrelTest.h"

namespace oxmere {

// The new-player questions of add-player, answered with the name and defaults, and
// confirmed.
inline std::string playerAnswers(const std::string& name) {
  return testsupport::playerAnswers({name});
}

class PluginVantrelTest : public VantrelTest {
 protected:
  // A player with one active assassin with the pseudonym, made by
  // add-player-with-assassin at the acting time `when`; `pluginAnswers` answers the
  // plugins' questions and the input then ends, so "Are these details correct?"
  // takes its default (yes).
  void addAssassinWith(const std::string& name, const std::string& pseudonym,
                       const std::string& pluginAnswers, const std::string& when = kNow) {
    const auto r =
        raw({testsupport::builtProgram("vantrel"), "-f", configPath, "-t", when,
             "add-player-with-assassin"},
            testsupport::playerWithAssassinAnswers({name}, pseudonym, pluginAnswers), {}, gameDir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The success lines follow the run's commit.
    ASSERT_TRUE(r.out.ends_with(
        "Are these details correct? (Y/n)Player added succesfully.\nAssassin added succesfully.\n"))
        << r.out;
  }
  // class, assassin, pluginName, field and value of the state changes of one event
  // (or of all events when `event` is 0), in the order they were stored.
  std::string changes(int event = 0) {
    return sql("SELECT class, assassin, pluginName, field, value FROM " + t("_statechanges") +
               (event ? " WHERE event = " + std::to_string(event) : std::string()) +
               " ORDER BY scid");
  }
  std::string count(const std::string& table) { return sql("SELECT COUNT(*) FROM " + t(table)); }
  // A plugin's text property stored for an assassin in an event at `time` (written
  // directly, as an edit of the assassin's properties would).
  void storeProperty(int assassin, const std::string& plugin, const std::string& field,
                     const std::string& value, const std::string& time) {
    const int eid = addEventRow("", time);
    sql("UPDATE " + t("_events") + " SET visible = 0 WHERE eid = " + std::to_string(eid));
    sql("INSERT INTO " + t("_statechanges") +
        " (class, event, assassin, pluginName, field, processed, value) VALUES "
        "('oxmere.PluginStateChange', " +
        std::to_string(eid) + ", " + std::to_string(assassin) + ", '" + plugin + "', '" + field +
        "', 0, '" + value + "')");
  }
};

}  // namespace oxmere
