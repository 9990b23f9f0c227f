// The whole-game commands: dump-state, update-state, generate-mail,
// generate-pages and dump-killtree. Each works on every assassin's state at the
// acting time; update-state alone writes while it runs (after every round of
// questions), the others leave writing to the road's final commit.
#include "console/vantrel.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/Files.h"
#include "base/Tools.h"
#include "console/Dialogue.h"
#include "console/MenuSelection.h"
#include "exceptions/IOException.h"
#include "exceptions/StateBuilderException.h"
#include "plugin/Plugin.h"
#include "publish/MailBatch.h"
#include "publish/MailBatchFile.h"
#include "publish/MailFlags.h"
#include "publish/PageRender.h"
#include "publish/WebPageParser.h"
#include "records/Assassin.h"
#include "records/AssassinViewer.h"
#include "records/Event.h"
#include "records/EventViewer.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "records/StateChange.h"
#include "records/kinds/Death.h"
#include "state/AssassinState.h"
#include "state/AssassinStateViewer.h"
#include "state/StateBuilder.h"
#include "store/DatabaseBackend.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// Every assassin's state at the acting time, counting inactive events too.
StateMap stateNow(const PluginMap& plugins) {
  return StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
}

std::string nameOf(const AssassinViewer& view) {
  Assassin* a = view.getAssassin();
  return a ? a->getPlayerName().value_or("null") : "null";
}

}  // namespace

void vantrel::dumpState(const PluginMap& plugins, const ParamMap&) {
  StateMap states = stateNow(plugins);
  for (const auto& [assassin, state] : states) {
    std::cout << "*** Assassin played by " << assassin->getPlayerName().value_or("null") << "\n";
    for (const std::string& plugin : state->getKnownPlugins()) {
      const auto fields = state->getState(plugin);  // a copy: keep it alive for the loop
      if (!fields) continue;
      for (const auto& [field, value] : *fields) {
        std::cout << plugin << ", " << field << " => "
                  << state->getTextProperty(plugin, field).value_or("null") << "\n";
      }
    }
    for (Pseudonym* p : state->getPseudonyms()) std::cout << p->getValue() << "\n";
  }
  std::cout.flush();
}

void vantrel::updateState(const PluginMap& plugins, const ParamMap&) {
  StateMap states = stateNow(plugins);
  int64_t built = Tools::getNowTime();
  for (const auto& [name, plugin] : plugins) {
    ViewMap views = viewerifyStateMap(states);
    auto* event = new Event();
    event->setEventTime(Tools::getNowTime());
    event->setModifiedTime(Tools::getNowTime());
    event->setActive(true);
    event->setVisible(false);

    QuestionList answers;
    std::optional<QuestionList> asked =
        plugin->updateState(views, answers, event->getEventViewer());
    // An empty list asks nothing, so it ends the rounds like no list.
    while (asked && !asked->empty()) {
      try {
        StateBuilder(&plugins).reBuildStateAtTime(built, states, Tools::getNowTime());
      } catch (const StateBuilderException& e) {
        std::cout.flush();
        std::cerr << "vantrel: Error while building state.\n"
                  << e.getMessage().value_or("null") << std::endl;
        dialogue::tellStoredBeforeFailure("update-state");
        std::exit(1);
      }
      built = Tools::getNowTime();
      views = viewerifyStateMap(states);
      MenuSelection::askQuestions(*asked);
      answers.insert(answers.end(), asked->begin(), asked->end());
      asked = plugin->updateState(views, answers, event->getEventViewer());
      // Stored round by round, so a later failure keeps what was answered; one
      // transaction, so no other run sees the event without its changes.
      DatabaseBackend::transaction([] {
        Event::commitAll();
        StateChange::commitAll();
      });
    }
    if (event->getStateChanges().empty()) Event::deleteEvent(event);
  }
}

void vantrel::generateMail(const PluginMap& plugins, const ParamMap& params) {
  bool force = params.count("-a") > 0;
  std::optional<std::string> extraFile = textParam(params, "-e");
  std::string extra = extraFile ? Tools::readFile(*extraFile) : "";
  std::string output = textParam(params, "-o").value_or("email");
  if (output.empty()) throw IOException("no output file given to -o");
  // A file of its own is put in place with its record of mail flags beside it, once
  // what making it changed is stored; standard output or a pipe is written after.
  const std::optional<std::string> file = MailBatch::replacedFile(output);
  if (file) {
    for (const std::string& line : MailBatchFile::recover(folderOf(*file)))
      std::cerr << "vantrel: " << line << std::endl;
  }

  // Kept for the mail run, which replays the changes this build has read.
  StateBuilder builder(&plugins);
  StateMap states = builder.buildStateAtTime(Tools::getNowTime());
  std::vector<MailBatch::Letter> letters;
  const std::string batch =
      sendEmails(states, plugins, force, extra, builder.getChangesRead(), &letters);
  for (const MailBatch::Letter& letter : letters) {
    if (letter.refused)
      std::cerr << "vantrel: " << letter.player->getName() << " <" << letter.player->getEmail()
                << "> gets no email: the mail transfer agent cannot take that address."
                << std::endl;
  }
  if (!file) {
    DatabaseBackend::transaction([] { DatabaseBackend::commitAll(); });
    MailBatch::writeFile(output, batch);
    return;
  }
  // A batch of no message is a file of one empty line, which nobody sends.
  MailBatchFile::store(
      *file, batch.empty() ? "\n" : batch, MailBatchFile::Placing::kReplace, true, [&] {
        DatabaseBackend::commitAll();
        // The umpire's own mail: what a new batch would not hold again.
        return MailFlags::Record{force || !extra.empty(), "", MailFlags::of(letters)};
      });
}

std::string vantrel::sendEmails(const StateMap& states, const PluginMap& plugins, bool force,
                                const std::string& extra, const StateChangeSnapshot* read,
                                std::vector<MailBatch::Letter>* letters) {
  return MailBatch::compose(states, plugins, force, extra, read, letters);
}

void vantrel::generatePages(const PluginMap& plugins, const ParamMap&) {
  // The news and list pages are written into a new folder and replace the pages
  // folder whole, so readers never meet new news beside an old player list.
  std::optional<NewPageSet> set;
  try {
    set.emplace([] {
      std::cerr << "vantrel: another run is writing the pages; waiting for it to finish"
                << std::endl;
    });
    StateBuilder builder(&plugins);
    StateMap states = builder.doNews(Tools::getNowTime());
    std::string path = set->prefix();
    std::string xsl = Config::getVanillaSetting("xsl-file");
    // Each list page's file stays open until the set has rendered it.
    std::vector<std::unique_ptr<WebPageParser>> lists;
    for (int n = 1;; ++n) {
      auto templ = Config::getConfig("vanilla", "template-" + std::to_string(n));
      if (!templ) break;
      std::string name = Config::getVanillaSetting("template-page-name-" + std::to_string(n));
      std::string base = path + name;
      lists.push_back(std::make_unique<WebPageParser>(*templ, states, plugins, base + ".xml",
                                                      builder.getPages()));
      lists.back()->generate({{base + ".html", xsl}});
    }
    set->finish();
  } catch (...) {
    // Said before the failure itself, which the road prints as it ends the run.
    std::cout.flush();
    std::cerr << "vantrel: " << NewPageSet::afterFailure(set ? &*set : nullptr) << std::endl;
    throw;
  }
  // The new set is served from now on, whatever the database does: a connection
  // lost since the pages were read is told, and the run has still done its work.
  if (const std::optional<std::string> lost = DatabaseBackend::commitAllAfterResult())
    std::cerr << "vantrel: the new pages are in place, but the database was lost after them: "
              << *lost << std::endl;
}

void vantrel::dumpKillTree(const PluginMap&, const ParamMap&) {
  // Players and assassins in bulk: naming each killer and victim would otherwise
  // read its assassin, player and the player's assassins one row at a time.
  Player::getAllPlayers();
  Assassin::getAllAssassins();
  Player::associatePlayersWithAssassins();
  std::string graph = "digraph KillTree {\n";
  for (StateChange* change :
       StateChange::getByClassAtTime(Death::CLASS_NAME, Tools::getNowTime())) {
    auto* death = dynamic_cast<Death*>(change);
    if (!death) continue;
    graph += Tools::dotQuoted(nameOf(death->getKiller())) + " -> " +
             Tools::dotQuoted(nameOf(death->getVictim())) + ";\n";
  }
  std::cout << graph << "}\n";
  std::cout.flush();
}

}  // namespace oxmere
