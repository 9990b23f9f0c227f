// Test support for rule plugins: a game whose configuration adds the plugins under
// test, quick ways to make players, assassins and events, and readable listings of
// the state changes a plugin attached.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/Tools.h"
#include "plugin/OptionQuestion.h"
#include "plugin/PluginConnector.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/StateChange.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/Resurrection.h"
#include "rules/PluginRegistry.h"
#include "support/Players.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace testsupport {

class PluginGameTest : public GameTest {
 protected:
  // The acting time starts well after the events tests make (at 1000 to 5000).
  void SetUp() override {
    GameTest::SetUp();
    oxmere::Tools::setNowTime(int64_t{1000000});
  }

  // The configured plugins (this fixture's extraConfigXml), loaded once.
  oxmere::Plugin* plugin(const std::string& name) {
    if (plugins.empty()) plugins = oxmere::PluginRegistry::loadConfiguredPlugins();
    return plugins.get(name);
  }

  // A new assassin whose player's details are derived from the name.
  oxmere::Assassin* newAssassin(const std::string& name) {
    return testsupport::newAssassin({name, name + "@example.org", "College of " + name,
                                     name + "'s Room", "Full Water", "Notes on " + name});
  }
  oxmere::Event* newEvent(int64_t time, bool active = true) {
    auto* e = new oxmere::Event();
    e->setEventTime(time);
    e->setActive(active);
    return e;
  }
  // An assassin made active by an event at `time`.
  oxmere::Assassin* activeAssassin(const std::string& name, int64_t time = 1000) {
    oxmere::Assassin* a = newAssassin(name);
    newEvent(time)->addStateChange(new oxmere::AssassinActivation(a));
    return a;
  }
  void set(oxmere::Event* e, oxmere::Assassin* a, const std::string& plugin,
           const std::string& field, const std::string& value) {
    e->addStateChange(new oxmere::PluginStateChange(a, plugin, field, value));
  }
  void kill(int64_t time, oxmere::Assassin* killer, oxmere::Assassin* victim) {
    newEvent(time)->addStateChange(new oxmere::Death(killer, victim));
  }
  void resurrect(int64_t time, oxmere::Assassin* a) {
    newEvent(time)->addStateChange(new oxmere::Resurrection(a));
  }

  // Everyone's state at the acting time, as plugins' commands see it.
  oxmere::ViewMap everyone() { return oxmere::PluginConnector().getState(); }
  oxmere::AssassinStateViewer stateOf(oxmere::Assassin* a) {
    return everyone().at(oxmere::AssassinViewer(a));
  }

  // "Name field=value" per attached change, ";"-joined; a record value shows its
  // player's name (an assassin) or its stored reference.
  static std::string changesOf(oxmere::Event* e) {
    std::string out;
    for (oxmere::StateChange* c : e->getStateChanges()) {
      if (!out.empty()) out += ";";
      out += c->getAssassin()->getPlayer()->getName() + " " + c->getPluginName() + "/" +
             c->getFieldName() + "=";
      if (auto* a = dynamic_cast<oxmere::Assassin*>(c->getEntity()))
        out += a->getPlayer()->getName();
      else if (c->getEntity())
        out += c->getEntity()->toString();
      else
        out += c->getStringValue().value_or("");
    }
    return out;
  }
  // "label [default]" per question, ";"-joined.
  static std::string describe(const oxmere::QuestionList& questions) {
    std::string out;
    for (const auto& q : questions) {
      if (!out.empty()) out += ";";
      out += q->getLabel() + " [";
      if (auto y = std::dynamic_pointer_cast<oxmere::YesNoQuestion>(q))
        out += y->getDefault() ? "yes" : "no";
      else if (auto t = std::dynamic_pointer_cast<oxmere::TextQuestion>(q))
        out += t->getDefault();
      else if (auto o = std::dynamic_pointer_cast<oxmere::OptionQuestion>(q))
        out += std::to_string(o->getDefault()) + " of " + std::to_string(o->getOptions().size());
      out += "]";
    }
    return out;
  }
  // Standard output of `body`.
  static std::string captured(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    try {
      body();
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }

  oxmere::PluginMap plugins;
};

}  // namespace testsupport
