// The record dialogues: add-player, add-assassin, edit-assassin, add-pseudonym and
// add-participant. State changes they make ride on an active, headline-less carrier
// event at the acting time; everything is written by the road's final commit,
// except the deletions of an aborted add-assassin, which act on the database at once.
#include "console/vantrel.h"

#include <memory>
#include <optional>
#include <variant>

#include "base/EmailAddress.h"
#include "base/Tools.h"
#include "console/Dialogue.h"
#include "console/MenuSelection.h"
#include "plugin/Plugin.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/kinds/AssassinActivation.h"
#include "records/kinds/AssassinDeactivation.h"
#include "records/kinds/Death.h"
#include "records/kinds/PluginStateChange.h"
#include "records/kinds/PseudonymGain.h"
#include "records/kinds/Resurrection.h"
#include "state/AssassinState.h"
#include "state/Duplicates.h"
#include "state/LightweightStateBuilder.h"
#include "store/ColumnWidths.h"

namespace oxmere {

namespace {

using dialogue::afterCommit;
using dialogue::endWithoutSelection;
using dialogue::println;
using dialogue::pseudonymsOf;
using dialogue::refuseIf;
using dialogue::requireFits;
using dialogue::requirePseudonymFits;
using dialogue::requireTextFits;
using dialogue::stateOf;
using dialogue::yesNo;

// An active event at the acting time that carries a command's state changes; it
// keeps the empty headline, so it stays off the pages and out of the pickers.
Event* carrierEvent() {
  Event* event = new Event();
  event->setActive(true);
  // The time is taken when the carrier is made, before any question is asked, so its changes are
  // dated at the start of the dialogue.
  event->setEventTime(Tools::getNowTime());
  return event;
}

// The answers to the six detail questions, asked in this order by both the
// add-player and the edit-assassin dialogues. The checks come before anything is
// set.
void requireDetailsFit(const std::vector<std::shared_ptr<TextQuestion>>& answers) {
  // The index order must match the question lists built by addPlayer and editAssassin (0 name, 1
  // email, 2 college, 3 address, 4 water status, 5 notes); a reordered list would check the wrong
  // answer against each width.
  requireFits("Real Name", answers[0]->getAnswerOrDefault(), widths::kName);
  requireFits("Email", answers[1]->getAnswerOrDefault(), widths::kEmail);
  requireFits("College", answers[2]->getAnswerOrDefault(), widths::kCollege);
  // These three answers have no column width here, so they go through requireTextFits instead.
  requireTextFits("Address", answers[3]->getAnswerOrDefault());
  requireTextFits("Water Status", answers[4]->getAnswerOrDefault());
  requireTextFits("Notes", answers[5]->getAnswerOrDefault());
}

// An address typed in must be one; the address a player has already (`kept`),
// answered back unchanged, is left as it is.
void requireAddress(const std::string& typed, const std::optional<std::string>& kept) {
  // When editing, a stored address that no longer passes the check still passes if it is answered
  // back unchanged. addPlayer passes nullopt, so every answer is checked, including the empty
  // default.
  if (kept && typed == *kept) return;
  if (auto refused = email::refusal("Email", typed)) endWithoutSelection(*refused);
}

// Both callers run this only after requireDetailsFit and the address checks pass, so a refused
// answer leaves the player untouched. The index order is the one requireDetailsFit uses.
void setDetails(Player* player, const std::vector<std::shared_ptr<TextQuestion>>& answers) {
  player->setName(answers[0]->getAnswerOrDefault());
  player->setEmail(answers[1]->getAnswerOrDefault());
  player->setCollege(answers[2]->getAnswerOrDefault());
  player->setAddress(answers[3]->getAnswerOrDefault());
  player->setWaterStatus(answers[4]->getAnswerOrDefault());
  player->setNotes(answers[5]->getAnswerOrDefault());
}

}  // namespace

// All seven questions are asked in one round. Nothing is checked until "Is this correct?" gets a
// yes, so an abort returns nullptr with no check and no record made.
Player* vantrel::addPlayer(const PluginMap& plugins, const ParamMap& params) {
  auto name = std::make_shared<TextQuestion>("Real Name:", "");
  auto email = std::make_shared<TextQuestion>("Email:", "");
  auto college = std::make_shared<TextQuestion>("College:", "");
  auto address = std::make_shared<TextQuestion>("Address:", "");
  auto water = std::make_shared<TextQuestion>("Water Status:", "No Water");
  auto notes = std::make_shared<TextQuestion>("Other notes (will be sent to assassins):", "");
  auto correct = std::make_shared<YesNoQuestion>("Is this correct?", true);
  MenuSelection::askQuestions({name, email, college, address, water, notes, correct});
  if (!correct->getAnswer()) {
    println("Abort.");
    return nullptr;
  }
  // Checks run in order: widths first, then the form of the address, then whether another player
  // already claims it.
  requireDetailsFit({name, email, college, address, water, notes});
  requireAddress(email->getAnswerOrDefault(), std::nullopt);
  // nullptr stands for a player not yet made, where editAssassin passes the player being changed.
  refuseIf(duplicates::claimAddress(email->getAnswerOrDefault(), nullptr));
  // The player is made only after every check has passed, so a refusal leaves no half-filled
  // record.
  Player* player = new Player();
  setDetails(player, {name, email, college, address, water, notes});
  afterCommit("Player added succesfully.");
  return player;
}

void vantrel::addAssassin(Player* player, const PluginMap& plugins, const ParamMap& params) {
  // With no player handed in, one is picked from all players by name; picking nothing ends the
  // dialogue.
  if (!player) {
    println("Player to add assassin for?");
    player = MenuSelection::select(Player::getAllPlayersOrderByName());
    if (!player) endWithoutSelection("No player selected, exiting");
  }
  // The carrier is made before the questions, so an abort must delete it along with the other new
  // records.
  Event* carrier = carrierEvent();
  auto active = std::make_shared<YesNoQuestion>("Make assassin active?", true);
  auto pseudonymText = std::make_shared<TextQuestion>("Pseudonym:", "");
  MenuSelection::askQuestions({active, pseudonymText});
  // The pseudonym is checked before the assassin exists. An empty answer is allowed and only skips
  // the PseudonymGain below.
  requirePseudonymFits(pseudonymText->getAnswerOrDefault());

  Assassin* assassin = new Assassin();
  assassin->setPlayer(player);
  // Declining adds no change at all, so the new assassin has no activation on record.
  if (active->getAnswer()) carrier->addStateChange(new AssassinActivation(assassin));
  Pseudonym* pseudonym = nullptr;
  if (!pseudonymText->getAnswerOrDefault().empty()) {
    // The gain carries the ownership; the pseudonym's own owner stays unset.
    pseudonym = new Pseudonym();
    pseudonym->setValue(pseudonymText->getAnswerOrDefault());
    carrier->addStateChange(new PseudonymGain(assassin, pseudonym));
  }

  // A lightweight state at the acting time, with interest in the new assassin only, gives each
  // plugin views to ask its questions against. It can be built only after the assassin record
  // exists.
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  const ViewMap views = viewerifyStateMap(builder.generateState());
  const AssassinViewer assassinView(assassin);
  const EventViewer carrierView(carrier);
  // Plugins are taken in map order; each one's questions are asked in full before its
  // returnQuestions is handed the answers and the carrier's viewer.
  for (const auto& [name, plugin] : plugins) {
    QuestionList questions = plugin->getQuestions(assassinView, views);
    MenuSelection::askQuestions(questions);
    plugin->returnQuestions(assassinView, carrierView, views, questions);
  }

  // On a no, only the records made here are deleted (the pseudonym only when one was made); a
  // player picked or handed in stays.
  if (!yesNo("Are these details correct?", true)) {
    Event::deleteEvent(carrier);
    Assassin::deleteAssassin(assassin);
    if (pseudonym) Pseudonym::deletePseudonym(pseudonym);
    println("Abort.");
  } else {
    afterCommit("Assassin added succesfully.");
  }
}

// Every question defaults to the current value, so answering each with enter keeps the player's
// details and makes no state change.
void vantrel::editAssassin(const PluginMap& plugins, const ParamMap& params) {
  println("Assassin to edit?");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  // The state supplies the current alive and active flags, both as defaults and as the baseline
  // compared against below.
  AssassinState* state = stateOf(assassin);
  Event* carrier = carrierEvent();
  Player* player = assassin->getPlayer();

  auto name = std::make_shared<TextQuestion>("Real Name:", player->getName());
  auto email = std::make_shared<TextQuestion>("Email:", player->getEmail());
  auto college = std::make_shared<TextQuestion>("College:", player->getCollege());
  auto address = std::make_shared<TextQuestion>("Address:", player->getAddress());
  auto water = std::make_shared<TextQuestion>("Water Status:", player->getWaterStatus());
  auto notes = std::make_shared<TextQuestion>("Other Notes (will be sent to assassins):",
                                              player->getNotes());
  auto alive = std::make_shared<YesNoQuestion>("Alive?", state->isAlive());
  auto active = std::make_shared<YesNoQuestion>("Active?", state->isActive());
  MenuSelection::askQuestions({name, email, college, address, water, notes, alive, active});

  requireDetailsFit({name, email, college, address, water, notes});
  // The current address is passed as the kept one, so answering it back skips the form check.
  requireAddress(email->getAnswerOrDefault(), player->getEmail());
  // An address kept as it was stays, even one that another player shares already.
  if (email->getAnswerOrDefault() != player->getEmail())
    refuseIf(duplicates::claimAddress(email->getAnswerOrDefault(), player));
  // Details are set only after the width, address and duplicate checks have all passed.
  setDetails(player, {name, email, college, address, water, notes});

  // A change is added only when the answer differs from the current state. For example, an
  // assassin who is alive and answered "no" gets a Death; answering "yes" adds nothing.
  if (alive->getAnswer() && !state->isAlive()) carrier->addStateChange(new Resurrection(assassin));
  if (!alive->getAnswer() && state->isAlive())
    carrier->addStateChange(new Death(assassin, assassin));
  if (!active->getAnswer() && state->isActive())
    carrier->addStateChange(new AssassinDeactivation(assassin));
  if (active->getAnswer() && !state->isActive())
    carrier->addStateChange(new AssassinActivation(assassin));

  // The vanilla plugin's fields are not offered here.
  for (const std::string& pluginName : state->getKnownPlugins()) {
    if (pluginName == "vanilla") continue;
    println("Modifying settings for plugin " + pluginName);
    const auto fields = state->getState(pluginName);
    if (!fields) continue;
    for (const auto& [field, value] : *fields) {
      // Only text fields are offered; a field holding any other kind of value is passed over.
      const std::string* current = std::get_if<std::string>(&value);
      if (!current) continue;
      auto q = std::make_shared<TextQuestion>("Set " + field, *current);
      MenuSelection::askQuestions({q});
      const std::string answer = q->getAnswerOrDefault();
      // An unchanged answer adds no change, so accepting every default leaves the carrier without
      // plugin changes.
      if (answer == *current) continue;
      // Each field's width is checked as soon as it is answered, with the plugin and field named
      // in the message.
      requireFits("Value \"" + field + "\" of plugin " + pluginName, answer, widths::kValue);
      // A plugin no longer configured still keeps its fields under its name.
      if (Plugin* plugin = plugins.get(pluginName))
        carrier->addStateChange(new PluginStateChange(assassin, plugin, field, answer));
      else
        carrier->addStateChange(new PluginStateChange(assassin, pluginName, field, answer));
    }
  }
}

// Unlike addAssassin, the answer is checked only after it is confirmed, and the carrier is made
// only once every check has passed.
void vantrel::addPseudonym(const PluginMap& plugins, const ParamMap& params) {
  println("Select Assassin: ");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  auto text = std::make_shared<TextQuestion>("Enter Pseudonym:", "");
  auto correct = std::make_shared<YesNoQuestion>("Is this correct?", true);
  MenuSelection::askQuestions({text, correct});
  if (!correct->getAnswer()) {
    println("Abort.");
    return;
  }
  requirePseudonymFits(text->getAnswerOrDefault());
  // The claim is judged for this assassin and this text; refuseIf decides whether it ends the
  // dialogue.
  refuseIf(duplicates::claimPseudonym(assassin, text->getAnswerOrDefault()));
  Pseudonym* pseudonym = new Pseudonym();
  pseudonym->setValue(text->getAnswerOrDefault());
  // A carrier is made only on success, so an abort or a refusal leaves no event behind.
  carrierEvent()->addStateChange(new PseudonymGain(assassin, pseudonym));
  afterCommit("Pseudonym added succesfully.");
}

// Three picks in turn: an event with a headline (carriers have none, so they are never offered),
// an assassin, and one of that assassin's pseudonyms taken from its current state.
void vantrel::addParticipant(const PluginMap& plugins, const ParamMap& params) {
  println("Select Event to add participant to: ");
  Event* event = MenuSelection::select(Event::getAllEventsWithHeadlineOrderByRecentlyModified());
  if (!event) endWithoutSelection("No event selected, exiting");
  println("Select Assassin to add: ");
  Assassin* assassin = MenuSelection::select(Assassin::getAllAssassinsOrderByRealName());
  if (!assassin) endWithoutSelection("No assassin selected, exiting");
  const std::vector<Pseudonym*> pseudonyms = pseudonymsOf(stateOf(assassin));
  println("Select Assassin to add: ");
  Pseudonym* pseudonym = MenuSelection::select(pseudonyms);
  if (!pseudonym) endWithoutSelection("No pseudonym selected, exiting");
  // Whether the assassin is already a participant is checked only after all three picks; the
  // message names its existing participant number.
  for (auto& [n, participant] : event->getParticipants())
    if (participant == assassin)
      endWithoutSelection(assassin->getPrintable() + " is already participant " +
                          std::to_string(n) + " of this event");
  // The new ID is one above the highest in use, so with participants 1 and 3 the next is 4; gaps
  // are never filled. The event itself changes here, with no carrier.
  event->setParticipant(event->getMaxParticipantID() + 1, assassin, pseudonym);
}

}  // namespace oxmere
