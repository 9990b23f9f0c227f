// The web commands on people: add-player, add-assassin (and both in one), edit-assassin,
// add-pseudonym and edit-pseudonym. Alive, active, pseudonyms and plugin values are
// never written directly: each change is a state change on an active, headline-less
// carrier event at the acting time. A step that needs a record checks that it is
// stored before it writes anything, so a stale or forged reference ends on the error
// page instead of a success line over nothing.
#include "web/umpirecgi.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <variant>

#include "base/EmailAddress.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "cgi/CheckBox.h"
#include "cgi/DisplayField.h"
#include "cgi/DropDown.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/TextArea.h"
#include "cgi/TextField.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/Exception.h"
#include "exceptions/NonExistentEntityException.h"
#include "forms/CanonicalEntityField.h"
#include "forms/HTMLForm.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/EventViewer.h"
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
#include "store/DatabaseBackend.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/QuestionRound.h"
#include "web/RecordSteps.h"
#include "web/RequestValues.h"
#include "web/ShownValues.h"
#include "xml/Config.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {

using web::paragraph;
using web::recordOf;
using web::refresh;
using web::textOf;
using web::ticked;
using namespace recordsteps;

// The society's usual mail domain, pre-filled after the at sign of a new player's
// address; the vanilla setting "mail-domain" names another.
const char* const kDefaultMailDomain = "dunmere.ac.uk";

// True when the key was posted at all, whatever its value; the commands use it for marker fields
// such as "submit", "update" and "setproperty", whose value is never read.
bool present(const ParamMap& params, const std::string& key) { return params.contains(key); }

// Builds state at the acting time with interest in this one assassin only, and takes that
// assassin's entry from the generated state.
AssassinState* stateOf(Assassin* assassin) {
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  return builder.generateState().at(assassin);
}

// The assassin's state at the acting time as the plugins see it.
ViewMap viewsOf(Assassin* assassin) {
  // Same builder as stateOf, but the whole generated state is turned into plugin views rather than
  // one assassin's entry being picked out.
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  return umpirecgi::viewerifyStateMap(builder.generateState());
}

// Every plugin's questions about a new assassin, asked over its state now.
QuestionRound assassinQuestions(Assassin* assassin, const PluginMap& plugins) {
  // The viewer and views are made once and shared by every plugin; each plugin's list is added in
  // the plugin map's order, and QuestionRound drops the empty ones.
  const AssassinViewer view(assassin);
  const ViewMap views = viewsOf(assassin);
  QuestionRound round;
  for (const auto& [name, plugin] : plugins) round.add(plugin, plugin->getQuestions(view, views));
  return round;
}

// The form of add-assassin's questions about a stored assassin, posted to step 3.
void showQuestionsForm(cgi::CGI& request, const QuestionRound& round, Assassin* assassin,
                       Event* event) {
  // Step 3 needs the round's fields together with the assassin and the carrier event, because that
  // request asks the plugins again over the same assassin and writes the answers to the same
  // event.
  HTMLForm form("umpire.cgi?add-assassin", "Add");
  form.addField(new cgi::HiddenField("pass", "3"));
  if (!round.empty()) round.addFields(form);
  form.addField(new cgi::HiddenField("assassin", assassin->toString()));
  form.addField(new cgi::HiddenField("event", event->toString()));
  form.display(request);
}

// "<word>:<id>[:<id>]", as add-assassin and add-player-with-assassin note their next
// step (umpirecgi::formNextStep); the ids, or nothing when `step` is not one.
std::vector<int> stepIds(const std::string& step, const std::string& word) {
  // For example, step "questions:12:34" with word "questions" gives {12, 34}, and "player:7" with
  // word "questions" gives {} because the prefix does not match.
  if (!step.starts_with(word + ":")) return {};
  std::vector<int> ids;
  // Tracing "questions:12:34": at starts at 10 and the colon at 12 gives "12"; at becomes 13, find
  // fails, so end is clamped to 15 and gives "34"; at becomes 16 and the loop ends. Using <=
  // rather than < sends the empty segment after a trailing colon through the parse instead of
  // skipping it.
  for (size_t at = word.size() + 1; at <= step.size();) {
    const size_t end = std::min(step.find(':', at), step.size());
    // A segment that is not exactly a whole number discards every id, so callers that test the
    // count reject the whole step.
    const std::optional<int> id = parseWhole<int, NumberRule::kExact>(step.substr(at, end - at));
    if (!id) return {};
    ids.push_back(*id);
    at = end + 1;
  }
  return ids;
}

// Sorts a copy, so umpirecgi::colleges keeps its own order for other users.
std::vector<std::string> sortedColleges() {
  std::vector<std::string> list = umpirecgi::colleges;
  std::sort(list.begin(), list.end());
  return list;
}

// A list's options plus a stored value that is none of them, so that showing and
// posting the form back keeps it instead of choosing the first entry.
std::vector<std::string> optionsKeeping(std::vector<std::string> options,
                                        const std::string& stored) {
  // For example, a stored "Other" missing from the list gives {"Other", ...the list}, and the
  // drop-down preselects it. A stored value that is already an option leaves the list unchanged.
  if (std::find(options.begin(), options.end(), stored) == options.end())
    options.insert(options.begin(), stored);
  return options;
}

// The personal details on the edit-assassin form: field, what the page calls it,
// and the player's getter and setter.
struct Detail {
  const char* key;
  const char* label;
  std::string (Player::*get)();
  void (Player::*set)(const std::string&);
};
// This order is the order in which edit-assassin reads, notes, judges and sets the details, so the
// page's refusal and overwrite lines follow the form.
const Detail kDetails[] = {
    {"name", "Real Name", &Player::getName, &Player::setName},
    {"email", "Email", &Player::getEmail, &Player::setEmail},
    {"college", "College", &Player::getCollege, &Player::setCollege},
    {"address", "Address", &Player::getAddress, &Player::setAddress},
    {"water", "Water Status", &Player::getWaterStatus, &Player::setWaterStatus},
    {"notes", "Other Notes", &Player::getNotes, &Player::setNotes}};

// What the page calls a plugin's value.
std::string valueLabel(const std::string& pluginName, const std::string& field) {
  // The same wording as the width refusal for plugin values, so every line about one value names
  // it in the same way.
  return "Value \"" + field + "\" of plugin " + pluginName;
}

// A record-valued property as the form shows and posts it.
std::string reference(CanonicalEntity* record) { return record ? record->toString() : ""; }

// The lines refusing texts too long for their columns; empty when all fit.
std::vector<std::string> detailRefusals(const ParamMap& params) {
  // Only name, email and college are measured against their column widths here; each refusal is a
  // full line, and all of them are gathered so the umpire sees every problem at once.
  std::vector<std::string> lines;
  for (const auto& [key, what, width] : {std::tuple{"name", "Real Name", widths::kName},
                                         std::tuple{"email", "Email", widths::kEmail},
                                         std::tuple{"college", "College", widths::kCollege}}) {
    if (auto refused = widths::refusal(what, textOf(params, key).value_or(""), width))
      lines.push_back(*refused);
  }
  return lines;
}

// The posted address's refusal, when it is not the one `stored` already: an
// address kept as it was is not typed in, whatever it holds.
std::optional<std::string> addressRefusal(const ParamMap& params,
                                          const std::optional<std::string>& stored) {
  // With no stored address (add-player) the posted one is always checked. When editing, it is
  // checked only if it differs from the stored one after ShownValues::comparable, so differences
  // that comparison ignores do not count as a new address.
  const std::string posted = textOf(params, "email").value_or("");
  if (stored && ShownValues::comparable(posted) == ShownValues::comparable(*stored))
    return std::nullopt;
  return email::refusal("Email", posted);
}

}  // namespace

void umpirecgi::addPlayerCommand(cgi::CGI& request, const PluginMap& plugins,
                                 const ParamMap& params) {
  // The plain command refreshes to the main page on success; the returned player is not needed
  // here.
  addPlayer(request, plugins, params, false);
}

void umpirecgi::addPlayerWithAssassinCommand(cgi::CGI& request, const PluginMap& plugins,
                                             const ParamMap& params) {
  // A player is returned only when it was made. addAssassin then receives the add-player params,
  // which carry no "pass", so it shows its first form with this player fixed. The step note lets
  // resumeAddPlayerWithAssassin show that form again.
  if (Player* player = addPlayer(request, plugins, params, true)) {
    addAssassin(request, player, plugins, params);
    formNextStep = "player:" + std::to_string(player->getPid());
  }
}

void umpirecgi::resumeAddPlayerWithAssassin(cgi::CGI& request, const PluginMap& plugins,
                                            const std::string& step) {
  // Any step that is not exactly "player:<id>" shows nothing here.
  const std::vector<int> ids = stepIds(step, "player");
  // The new player's assassin form, as it followed the player.
  if (ids.size() == 1) addAssassin(request, storedPlayer(Player::getByPid(ids[0])), plugins, {});
}

void umpirecgi::resumeAddAssassin(cgi::CGI& request, const PluginMap& plugins,
                                  const std::string& step) {
  // "questions:<aid>:<eid>" is noted by add-assassin's step 2 and shows its question form again
  // for the stored pair. "done:<aid>" is noted after step 3 and only refreshes to the assassin's
  // page.
  if (const std::vector<int> ids = stepIds(step, "questions"); ids.size() == 2) {
    Assassin* assassin = storedAssassin(Assassin::getByAid(ids[0]));
    Event* event = storedEvent(Event::getByID(ids[1]));
    request.out("<h3>Add a new assassin</h3>");
    paragraph(request, "   Assassin Created, Additional Questions:");
    showQuestionsForm(request, assassinQuestions(assassin, plugins), assassin, event);
  } else if (const std::vector<int> done = stepIds(step, "done"); done.size() == 1) {
    paragraph(request, "   The assassin's page follows.");
    refresh(request, "2; URL=umpire.cgi?edit-assassin," + std::to_string(done[0]));
  }
}

void umpirecgi::addAssassinCommand(cgi::CGI& request, const PluginMap& plugins,
                                   const ParamMap& params) {
  // With no player given, addAssassin's first form takes one from the positional id or offers a
  // choice.
  addAssassin(request, nullptr, plugins, params);
}

Player* umpirecgi::addPlayer(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params,
                             bool withAssassin) {
  // The checks run in order: widths, then address format, and only when both pass, whether another
  // player already holds the address. Any refusal shows every line and makes no player.
  if (present(params, "submit")) {
    std::vector<std::string> refused = detailRefusals(params);
    if (auto address = addressRefusal(params, std::nullopt)) refused.push_back(*address);
    const std::string email = textOf(params, "email").value_or("");
    if (refused.empty())
      if (auto taken = duplicates::claimAddress(email, nullptr)) refused.push_back(*taken);
    if (!refused.empty()) {
      showRefusals(request, refused);
      return nullptr;
    }
    // The record is built only after every check passed, so a refused form leaves nothing behind.
    Player* player = new Player();
    player->setName(textOf(params, "name").value_or(""));
    player->setEmail(email);
    player->setCollege(textOf(params, "college").value_or(""));
    player->setAddress(textOf(params, "address").value_or(""));
    player->setWaterStatus(textOf(params, "water").value_or(""));
    player->setNotes(textOf(params, "notes").value_or(""));
    // The whole commit, so that the address is checked again under the game's lock.
    DatabaseBackend::commitAll();
    paragraph(request, "  New player added successfully.");
    if (!withAssassin) refresh(request, "2; URL=umpire.cgi");
    return player;
  }

  // The address field is pre-filled with "@" and the domain, so the umpire types only the part
  // before it.
  const std::string domain =
      Config::getConfig("vanilla", "mail-domain").value_or(kDefaultMailDomain);
  HTMLForm form(withAssassin ? "umpire.cgi?add-player-with-assassin" : "umpire.cgi?add-player",
                "Add");
  form.addField(new cgi::TextField("name", "Real Name:", ""));
  form.addField(new cgi::TextField("email", "Email:", "@" + domain));
  form.addField(new cgi::DropDown("college", "College:", sortedColleges(), std::nullopt, false));
  form.addField(new cgi::TextArea("address", "Address:", ""));
  form.addField(
      new cgi::DropDown("water", "Water Status:", umpirecgi::waterstatuses, std::nullopt, false));
  form.addField(new cgi::TextArea("notes", "Notes (will be sent to assassins):", ""));
  request.out("<h3>Add a new player</h3>");
  paragraph(request, "  Please enter their details below:");
  form.display(request);
  return nullptr;
}

void umpirecgi::addAssassin(cgi::CGI& request, Player* player, const PluginMap& plugins,
                            const ParamMap& params) {
  // Pass 2 makes the assassin and its first state changes, and pass 3 answers the plugins'
  // questions. Any other value, or none, shows the first form.
  const std::optional<std::string> pass = textOf(params, "pass");
  if (pass == "2") {
    // The posted player reference must name a stored player before anything is made.
    Player* owner = storedPlayer(web::namedRecord<Player>(params, "player"));
    Event* event = carrierEvent();
    Assassin* assassin = new Assassin();
    assassin->setPlayer(owner);
    // Active and the first pseudonym are state changes on the carrier event, not fields of the
    // assassin, so they take effect at the acting time.
    if (ticked(params, "active")) event->addStateChange(new AssassinActivation(assassin));
    const std::string text = textOf(params, "pseudonym").value_or("");
    if (!text.empty()) {
      Pseudonym* pseudonym = new Pseudonym();
      pseudonym->setValue(text);
      pseudonym->setAssassin(assassin);
      event->addStateChange(new PseudonymGain(assassin, pseudonym));
    }
    // Both are stored before the plugins are asked over the assassin's state and before the form
    // and step note use its id and the event's id.
    Event::commitAll();
    Assassin::commitAll();
    request.out("<h3>Add a new assassin</h3>");
    paragraph(request, "   Assassin Created, Additional Questions:");
    const QuestionRound round = assassinQuestions(assassin, plugins);
    Assassin::commitAll();
    Event::commitAll();
    showQuestionsForm(request, round, assassin, event);
    // resumeAddAssassin reads these two ids back with stepIds and expects exactly two.
    formNextStep =
        "questions:" + std::to_string(assassin->getAid()) + ":" + std::to_string(event->getId());
    return;
  }
  if (pass == "3") {
    Assassin* assassin = storedAssassin(web::namedRecord<Assassin>(params, "assassin"));
    Event* event = storedEvent(web::namedRecord<Event>(params, "event"));
    // Seeds go back to the plugins before they are asked, so a seeded plugin draws the questions
    // the umpire was shown.
    QuestionRound::restore(params, plugins);
    QuestionRound round = assassinQuestions(assassin, plugins);
    // answer() takes the round whole, so either every plugin gets its posted answers or none does.
    if (!round.answer(params)) {
      // Asked again, the plugins ask something else: nothing of the old answers is
      // used, and the umpire answers what is asked now.
      paragraph(request, "   " + cgi::escapeHTML(round.problem()));
      showQuestionsForm(request, round, assassin, event);
      return;
    }
    const AssassinViewer view(assassin);
    const EventViewer eventView(event);
    const ViewMap views = viewsOf(assassin);
    for (const auto& [name, plugin] : plugins) {
      const QuestionList* answered = round.get(plugin);
      // Every loaded plugin is handed back a list; one that asked nothing this round gets an empty
      // one.
      plugin->returnQuestions(view, eventView, views, answered ? *answered : QuestionList{});
    }
    // The plugins' answers go onto the carrier event, which is stored once for all of them.
    Event::commitAll();
    paragraph(request, "  New assassin added successfully, additional questions completed.");
    refresh(request, "2; URL=umpire.cgi?edit-assassin," + std::to_string(assassin->getAid()));
    // The step note lets the done page be shown again without redoing step 3.
    formNextStep = "done:" + std::to_string(assassin->getAid());
    return;
  }

  HTMLForm form("umpire.cgi?add-assassin", "Add");
  // An explicit player (from add-player-with-assassin) takes precedence over a positional id; a
  // positional id must name a stored player.
  if (!player)
    if (std::optional<int> pid = positionalId(params))
      player = storedPlayer(web::numbered<Player>(*pid));
  if (player) {
    form.addField(new cgi::DisplayField("Player:", cgi::escapeHTML(player->getPrintable())));
    form.addField(new cgi::HiddenField("player", player->toString()));
  } else {
    form.addField(new CanonicalEntityField("player", "Select Player to add assassin for:",
                                           Player::getAllPlayersOrderByName(), nullptr));
  }
  // The box starts ticked, so a new assassin is made active unless the umpire clears it.
  form.addField(new cgi::CheckBox("active", "Make assassin active?", true));
  form.addField(new cgi::TextField("pseudonym", "Initial Pseudonym:", ""));
  form.addField(new cgi::HiddenField("pass", "2"));
  request.out("<h3>Add a new assassin</h3>");
  form.display(request);
}

void umpirecgi::editAssassin(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  // The update branch judges every posted change against what the form showed and refuses as a
  // whole: no detail, state change or plugin value is written unless every check passed.
  if (present(params, "update")) {
    Assassin* assassin = storedAssassin(web::namedRecord<Assassin>(params, "assassin"));
    AssassinState* state = stateOf(assassin);
    Player* player = assassin->getPlayer();
    std::vector<std::string> refused = detailRefusals(params);
    // Passing the stored address means an unchanged address is neither format-checked nor claimed
    // again.
    if (auto address = addressRefusal(params, player->getEmail())) refused.push_back(*address);
    // Each field, box and value is compared with what the form showed: one left
    // as shown is left alone, whatever others changed since.
    ShownValues shown = ShownValues::posted(params, "edit-assassin", assassin);

    // Everything is decided before anything is made or set, so a refusal changes
    // nothing; in the form's order, so the page's lines follow it. Every stored
    // detail is read before any is set: a set marks the player changed, and a
    // detail that is NULL in the row could then no longer be read.
    std::vector<std::pair<const Detail*, std::string>> details;
    // A detail is kept only when the judgement returns a value to write; one left as shown yields
    // nothing and is not set.
    for (const Detail& detail : kDetails) {
      if (std::optional<std::string> posted = shown.edit(
              detail.key, detail.label, textOf(params, detail.key), (player->*detail.get)()))
        details.emplace_back(&detail, *posted);
    }
    // Alive and active come from the state at the acting time, not from stored fields, and are
    // changed only through state changes.
    const std::optional<bool> alive =
        shown.editBox("alive", "Alive", ticked(params, "alive"), state->isAlive());
    const std::optional<bool> active =
        shown.editBox("active", "Active", ticked(params, "active"), state->isActive());
    // A plugin the game does not load keeps its values: no line claims a change.
    ShownValues notWritten = shown;
    // Plugin values are gathered first and turned into state changes only after every refusal
    // check.
    struct PendingValue {
      Plugin* plugin;
      std::string field;
      AssassinState::Value value;
    };
    std::vector<PendingValue> values;
    std::vector<std::string> notLoaded;
    // Each known plugin's stored fields are judged under the same key the display form used,
    // pluginName + "_" + field.
    for (const std::string& pluginName : state->getKnownPlugins()) {
      // Vanilla's fields are skipped here exactly as the display form skips them, so they are
      // never posted as plugin values.
      if (pluginName == "vanilla") continue;
      Plugin* plugin = plugins.lookup(pluginName);
      // The notWritten copy absorbs the judgements on an unloaded plugin's fields, so
      // shown.overwritten() reports no line for values that will not be written.
      ShownValues& judge = plugin ? shown : notWritten;
      const AssassinState::FieldMap fields =
          state->getState(pluginName).value_or(AssassinState::FieldMap{});
      for (const auto& [field, value] : fields) {
        const std::string key = pluginName + "_" + field;
        AssassinState::Value posted;
        if (const auto* text = std::get_if<std::string>(&value)) {
          const std::optional<std::string> changedText =
              judge.edit(key, valueLabel(pluginName, field), textOf(params, key), *text);
          // A text left as shown is not written, and neither is a too-long one; the refusal stops
          // the whole update further down.
          if (!changedText) continue;
          if (auto tooLong = widths::refusal("Value \"" + field + "\" of plugin " + pluginName,
                                             *changedText, widths::kValue)) {
            refused.push_back(*tooLong);
            continue;
          }
          posted = *changedText;
        } else if (const auto* record = std::get_if<CanonicalEntity*>(&value)) {
          // A record field with no posted choice, or with the same reference as the stored one, is
          // left alone.
          CanonicalEntity* chosen = recordOf<CanonicalEntity>(params, key);
          if (!chosen ||
              !judge.edit(key, valueLabel(pluginName, field), reference(chosen), reference(*record)))
            continue;
          posted = chosen;
        } else {
          // Values of other kinds are never shown on the form, so they are never written.
          continue;
        }
        // An unloaded plugin's changed values are dropped, and its name is recorded once so that a
        // single line can say so.
        if (plugin)
          values.push_back({plugin, field, posted});
        else if (std::find(notLoaded.begin(), notLoaded.end(), pluginName) == notLoaded.end())
          notLoaded.push_back(pluginName);
      }
    }
    // The address claim runs last and only when nothing else was refused and the address really
    // changes, so a shared address that is kept does not block the edit.
    for (const auto& [detail, value] : details) {
      // An address kept as it is stays, even one that another player shares already.
      if (refused.empty() && detail->set == &Player::setEmail && value != player->getEmail())
        if (auto taken = duplicates::claimAddress(value, player)) refused.push_back(*taken);
    }
    if (!refused.empty()) {
      showRefusals(request, refused);
      return;
    }

    // Setters run only here, after every stored detail has been read and every check has passed.
    for (const auto& [detail, value] : details) (player->*detail->set)(value);
    std::vector<StateChange*> changes;
    // Ticking alive gives a Resurrection and clearing it gives a Death; active gives an activation
    // or deactivation. None is made when the judgement returned nothing.
    if (alive)
      changes.push_back(*alive ? static_cast<StateChange*>(new Resurrection(assassin))
                               : new Death(assassin, assassin));
    if (active)
      changes.push_back(*active ? static_cast<StateChange*>(new AssassinActivation(assassin))
                                : new AssassinDeactivation(assassin));
    for (const PendingValue& v : values) {
      if (const auto* text = std::get_if<std::string>(&v.value))
        changes.push_back(new PluginStateChange(assassin, v.plugin, v.field, *text));
      else
        changes.push_back(new PluginStateChange(assassin, v.plugin, v.field,
                                                std::get<CanonicalEntity*>(v.value)));
    }
    // A carrier event is made only when there is at least one change, so saving details alone
    // creates no empty event.
    if (!changes.empty()) {
      Event* event = carrierEvent();
      for (StateChange* change : changes) event->addStateChange(change);
    }
    // The overwrite lines come first, then one line per unloaded plugin, then the success line.
    for (const std::string& line : shown.overwritten()) paragraph(request, line);
    for (const std::string& pluginName : notLoaded)
      paragraph(request, "   The plugin " + cgi::escapeHTML(pluginName) +
                             " is not loaded in this game: its values were not changed.");
    paragraph(request, "   Assassin updated.");
    refresh(request, "2; URL=umpire.cgi?edit-assassin," + std::to_string(assassin->getAid()));
    return;
  }

  // The manual form writes one value with no comparison against shown values; the field may be new
  // to the assassin.
  if (present(params, "setproperty")) {
    Assassin* assassin = storedAssassin(web::namedRecord<Assassin>(params, "assassin"));
    const std::string name = textOf(params, "plugin").value_or("");
    Plugin* plugin = plugins.lookup(name);
    // An unknown plugin name is a forged or stale post, so it ends on the error page instead of
    // refusing with a line.
    if (!plugin) throw Exception("There is no plugin named \"" + name + "\" in this game");
    const std::string field = textOf(params, "variable").value_or("");
    const std::string value = textOf(params, "value").value_or("");
    std::vector<std::string> refused;
    // An empty field name and over-long field or value texts are all reported together, and
    // nothing is written if any of them applies.
    if (field.empty()) refused.push_back("The field has no name.");
    if (auto tooLong = widths::refusal("Field", field, widths::kField)) refused.push_back(*tooLong);
    if (auto tooLong = widths::refusal("Value", value, widths::kValue)) refused.push_back(*tooLong);
    if (!refused.empty()) {
      showRefusals(request, refused);
      return;
    }
    carrierEvent()->addStateChange(new PluginStateChange(assassin, plugin, field, value));
    paragraph(request, "   Property Added. ");
    refresh(request, "2; URL=umpire.cgi?edit-assassin%2C" + std::to_string(assassin->getAid()));
    return;
  }

  // The assassin comes from a posted reference or a positional id; with neither, a chooser ordered
  // by real name is shown.
  Assassin* assassin = web::namedRecord<Assassin>(params, "assassin");
  if (!assassin)
    if (std::optional<int> aid = positionalId(params)) assassin = web::numbered<Assassin>(*aid);
  if (!assassin) {
    listing::assassins();
    paragraph(request, "   Select the Assassin to edit.");
    HTMLForm form("umpire.cgi?edit-assassin", "Edit");
    form.addField(new CanonicalEntityField(
        "assassin", "Assassin:", Assassin::getAllAssassinsOrderByRealName(), nullptr));
    form.display(request);
    return;
  }
  // Checked only now, after the chooser case, so that a reference naming no stored record ends on
  // the error page.
  storedAssassin(assassin);
  listing::assassins();
  paragraph(request, "   Edit the assassin details.");
  AssassinState* state = stateOf(assassin);
  Player* player = assassin->getPlayer();
  HTMLForm form("umpire.cgi?edit-assassin", "Edit");
  // Each value noted here is carried in the form by addTo, so the update request can tell which
  // fields the umpire changed.
  ShownValues shown("edit-assassin", assassin);
  for (const Detail& detail : kDetails) shown.note(detail.key, (player->*detail.get)());
  shown.noteBox("active", state->isActive());
  shown.noteBox("alive", state->isAlive());
  form.addField(new cgi::TextField("name", "Real Name:", player->getName()));
  form.addField(new cgi::TextField("email", "Email:", player->getEmail()));
  // optionsKeeping keeps a stored college or water status that is not in the list, so posting the
  // form unchanged does not replace it with the first entry.
  form.addField(new cgi::DropDown(
      "college", "College:", optionsKeeping(sortedColleges(), player->getCollege()),
      player->getCollege(), false));
  form.addField(new cgi::TextArea("address", "Address:", player->getAddress()));
  form.addField(new cgi::DropDown(
      "water", "Water Status:", optionsKeeping(umpirecgi::waterstatuses, player->getWaterStatus()),
      player->getWaterStatus(), false));
  form.addField(
      new cgi::TextArea("notes", "Other Notes (will be sent to assassins):", player->getNotes()));
  form.addField(new cgi::CheckBox("active", "Active: ", state->isActive()));
  form.addField(new cgi::CheckBox("alive", "Alive: ", state->isAlive()));
  form.addField(new cgi::HiddenField("assassin", assassin->toString()));
  form.addField(new cgi::HiddenField("update", "true"));
  // Each plugin's values appear under a heading, with the same pluginName + "_" + field keys the
  // update branch reads.
  for (const std::string& pluginName : state->getKnownPlugins()) {
    if (pluginName == "vanilla") continue;
    form.addField(new cgi::DisplayField("Plugin", "<b>" + cgi::escapeHTML(pluginName) + "</b>"));
    for (const auto& [field, value] :
         state->getState(pluginName).value_or(AssassinState::FieldMap{})) {
      const std::string key = pluginName + "_" + field;
      if (const auto* text = std::get_if<std::string>(&value)) {
        form.addField(new cgi::TextField(key, field, *text));
        shown.note(key, *text);
      } else if (auto* const* record = std::get_if<CanonicalEntity*>(&value); record && *record) {
        const std::vector<CanonicalEntity*> offered = CanonicalEntity::getAll(*record);
        form.addField(new CanonicalEntityField(key, field, offered, *record));
        shown.note(key, ShownValues::untouchedChoice(offered, *record));
      }
    }
  }
  // Added after all the notes, so the carried values include every plugin field shown above.
  shown.addTo(form);
  form.display(request);

  paragraph(request, "   Manually add a plugin value to an assassin:");
  HTMLForm manual("umpire.cgi?edit-assassin", "Manual Add");
  std::vector<std::string> names;
  // The manual form offers only loaded plugins, matching the lookup in the setproperty branch.
  for (const auto& [name, plugin] : plugins) names.push_back(name);
  manual.addField(new cgi::DropDown("plugin", "Plugin:", names, std::nullopt, false));
  manual.addField(new cgi::TextField("variable", "Field:", ""));
  manual.addField(new cgi::TextField("value", "Value:", ""));
  manual.addField(new cgi::HiddenField("setproperty", "true"));
  manual.addField(new cgi::HiddenField("assassin", assassin->toString()));
  manual.display(request);

  request.out("<h4>Pseudonyms</h4>");
  request.out("<ul>");
  // Pseudonyms come from the state at the acting time, each with a link to edit-pseudonym by its
  // id.
  for (Pseudonym* pseudonym : state->getPseudonyms()) {
    const std::string id = std::to_string(pseudonym->getPsid());
    request.out(" <li>" + Tools::escapeXML(pseudonym->getValue()) + " [");
    printlink(request, "ps" + id, "umpire.cgi?edit-pseudonym," + id, "Edit");
    request.out("]</li>");
  }
  request.out(" <li>");
  // The add link carries the assassin's id as the positional argument of add-pseudonym.
  printlink(request, "addp", "umpire.cgi?add-pseudonym," + std::to_string(assassin->getAid()),
            "Add Pseudonym");
  request.out(" </li>");
  request.out("</ul>");
}

}  // namespace oxmere
