/*
 * Builds the values the pages put in place of a headline's or report's placeholders, and measures
 * how large a text grows once they are filled. pagePlaceholders collects the event's participants,
 * and an optional author under index 0, and builds their states at the event's time. For each
 * person with a player it picks a colour through colourClassOf and colourOf, then putPerson writes
 * that person's six entries. The refusal functions add Tools::replacementGrowth to the text's size
 * and compare the sum with a limit.
 */
#include "publish/Placeholders.h"

#include <cstdint>
#include <vector>

#include "base/Random.h"
#include "base/Tools.h"
#include "exceptions/StateBuilderException.h"
#include "publish/ColourFilter.h"
#include "publish/Markup.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// The text goes in unchanged; callers here pass text already run through plainText.
std::string colourElement(const std::string& colour, const std::string& escaped) {
  return "<colour type=\"" + colour + "\">" + escaped + "</colour>";
}

// The 31-multiplier hash of the name's character codes (UTF-16 units, so a
// character beyond the basic plane counts as its two surrogates), wrapping at 32
// bits. Names are stored as UTF-8; a byte that starts no valid sequence counts as
// itself.
int32_t nameHash(const std::string& name) {
  uint32_t h = 0;
  // Unsigned arithmetic wraps modulo 2^32; for "ab" the hash is 31*97+98 = 3105.
  auto add = [&h](uint32_t unit) { h = 31 * h + unit; };
  for (size_t i = 0; i < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    // The lead byte sets the sequence length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; any other lead gets 0 and is then counted as itself.
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    uint32_t code = length == 1   ? lead
                    : length == 2 ? (lead & 0x1F)
                    : length == 3 ? (lead & 0x0F)
                                  : (lead & 0x07);
    // A sequence cut short by the end, or with a byte not of the form 10xxxxxx, adds only its lead
    // byte; the following bytes are read again as leads.
    bool valid = length != 0 && i + length <= name.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      add(lead);
      ++i;
      continue;
    }
    // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and then 0xDC00+0x200 =
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      add(0xD800 + (code >> 10));
      add(0xDC00 + (code & 0x3FF));
    } else {
      add(code);
    }
    i += length;
  }
  return static_cast<int32_t>(h);
}

}  // namespace

std::optional<std::string> colourClassOf(const PluginMap* plugins, AssassinState* state) {
  // A null state returns before the filters are read; missing plugins are matched against an empty
  // map.
  if (!state) return std::nullopt;
  static const PluginMap kNoPlugins;
  const PluginMap& known = plugins ? *plugins : kNoPlugins;
  // Configuration order: the first filter that matches names the class.
  for (const auto& [name, filter] : Config::getColourFilters()) {
    if (filter && filter->matchAssassinState(known, state)) return name;
  }
  return std::nullopt;
}

int colourVariant(const std::string& name, int count) {
  // The seed depends only on the name, so the variant depends only on the name and count; colourOf
  // passes the shown name, so a pseudonym and a real name may get different variants.
  Random random(static_cast<int64_t>(nameHash(name)));
  return random.nextInt(count);
}

std::string colourOf(const std::optional<std::string>& cls, const std::string& name) {
  if (!cls) return "unknown";
  int count = Config::getConfigInt("vanilla", "colourcount-" + *cls);
  // A missing or non-positive colour count would leave nextInt no range, so the colour is
  // "unknown" instead.
  if (count <= 0) return "unknown";
  // Example: class "dead" with colourcount-dead 3 and variant 1 gives "dead2".
  return *cls + std::to_string(colourVariant(name, count) + 1);
}

void putPerson(PlaceholderMap& map, int index, const std::string& realName,
               const std::string& shownName, AssassinState* state, const std::string& colour) {
  // Both lists join the pseudonyms with " AKA " and stay empty without a state.
  std::string plain, coloured;
  if (state) {
    for (Pseudonym* p : state->getPseudonyms()) {
      std::string item = plainText(p->getValue());
      if (!plain.empty()) plain += " AKA ";
      plain += item;
      if (!coloured.empty()) coloured += " AKA ";
      coloured += colourElement(colour, item);
    }
  }
  std::string i = std::to_string(index);
  std::string shown = plainText(shownName), real = plainText(realName);
  // Upper-case keys hold coloured text, lower-case keys plain text: P/p the shown name, N/n the
  // real name, L/l the pseudonym list.
  map["P" + i] = colourElement(colour, shown);
  map["p" + i] = shown;
  map["N" + i] = colourElement(colour, real);
  map["n" + i] = real;
  map["L" + i] = coloured;
  map["l" + i] = plain;
}

PlaceholderMap pagePlaceholders(Event* event, const PluginMap* plugins, Assassin* author,
                                Pseudonym* pseudonym) {
  struct Person {
    int index;
    Assassin* assassin;
    Pseudonym* pseudonym;
  };
  std::vector<Person> people;
  const std::map<int, Pseudonym*> used = event->getParticipantPseudonyms();
  for (const auto& [n, assassin] : event->getParticipants()) {
    auto it = used.find(n);
    people.push_back({n, assassin, it == used.end() ? nullptr : it->second});
  }
  // The author is added last, so its index-0 entries replace any a participant numbered 0 wrote.
  if (author) people.push_back({0, author, pseudonym});
  LightweightStateBuilder builder(event->getEventTime());
  for (const Person& person : people)
    if (person.assassin) builder.registerInterest(person.assassin);
  StateMap states;
  try {
    states = builder.generateState();
  } catch (const StateBuilderException&) {
    // The lists stay empty and the colours unknown: the measure is a little short,
    // and the pages' own filling still stops at the limit.
  }
  PlaceholderMap map;
  for (const Person& person : people) {
    Player* player = person.assassin ? person.assassin->getPlayer() : nullptr;
    // A person without an assassin or player gets no entries, so its placeholders stay unfilled.
    if (!player) continue;
    const std::string realName = player->getName();
    const std::string shownName = person.pseudonym ? person.pseudonym->getValue() : realName;
    auto state = states.find(person.assassin);
    // A person missing from the states gets no pseudonyms and, through colourClassOf(nullptr), the
    // colour "unknown".
    AssassinState* held = state == states.end() ? nullptr : state->second;
    putPerson(map, person.index, realName, shownName, held,
              colourOf(colourClassOf(plugins, held), shownName));
  }
  return map;
}

size_t growthWithin(const std::string& text, size_t limit) {
  // Example: a 100-byte text with limit 4096 may grow 3996 bytes; a 5000-byte text gets 0 instead
  // of a wrapped size_t.
  return text.size() < limit ? limit - text.size() : 0;
}

std::optional<std::string> filledRefusal(const std::string& what, const std::string& text,
                                         const PlaceholderMap& placeholders, size_t limit) {
  const size_t filled = text.size() + Tools::replacementGrowth(text, placeholders);
  // A filled size equal to the limit is still accepted.
  if (filled <= limit) return std::nullopt;
  return what + " is too long once its placeholders are filled as the pages fill them: " +
         std::to_string(filled) + " bytes, at most " + std::to_string(limit) + ".";
}

std::optional<std::string> filledHeadlineRefusal(const std::string& what, Event* event,
                                                 const std::string& headline,
                                                 const PluginMap* plugins) {
  // Most headlines have no placeholder, and need no state built to know it.
  if (event == nullptr || headline.find('[') == std::string::npos) return std::nullopt;
  // A headline is filled without an author, so only the participants' indexes are present.
  return filledRefusal(what, headline, pagePlaceholders(event, plugins), kFilledHeadlineBytes);
}

std::optional<std::string> filledReportRefusal(const std::string& what, Event* event,
                                               const std::string& text, Assassin* author,
                                               Pseudonym* pseudonym, const PluginMap* plugins) {
  if (event == nullptr || text.find('[') == std::string::npos) return std::nullopt;
  return filledRefusal(what, text, pagePlaceholders(event, plugins, author, pseudonym),
                       kFilledReportBytes);
}

}  // namespace oxmere
