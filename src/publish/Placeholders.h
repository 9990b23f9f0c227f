// The values the pages fill a headline's or a report's placeholders with ("[P1]",
// "[l0]" and the like), and how large that may make a text. One report of
// "[L1]" repeated, by a player with long pseudonyms, would otherwise grow a page
// a hundredfold: the commands that take a headline or a report refuse one that
// would be too large once filled, and the page writers, which fill texts that
// grew later (a pseudonym renamed, a participant added), stop filling there.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "plugin/PluginMap.h"
#include "store/ColumnWidths.h"

namespace oxmere {

class Assassin;
class AssassinState;
class Event;
class Pseudonym;

using PlaceholderMap = std::map<std::string, std::string>;

// The most bytes a headline or a report text may take on a page once its
// placeholders are filled. A report may be as large as its column; a headline's
// 80 characters, filled, may name some twenty people with their pseudonyms.
inline constexpr size_t kFilledHeadlineBytes = 4096;
inline constexpr size_t kFilledReportBytes = widths::kTextBytes;

// The variant (0-based) a name gets among `count` colours of a class: the same
// name always gets the same one.
int colourVariant(const std::string& name, int count);

// A state's colour class: the first colour filter, in configuration order, that
// matches it; none for nullptr or when none matches.
std::optional<std::string> colourClassOf(const PluginMap* plugins, AssassinState* state);

// The colour text for a colour class and the name shown: the class followed by the
// variant the name gets among the class's "colourcount-" colours ("dead2");
// "unknown" without a class or colours.
std::string colourOf(const std::optional<std::string>& colourClass, const std::string& name);

// Adds the six placeholders of one person shown under `shownName`, coloured
// `colour`, with the pseudonyms of `state` (none for nullptr) in the lists: "P",
// "p", "N", "n", "L" and "l", each followed by `index`.
void putPerson(PlaceholderMap& map, int index, const std::string& realName,
               const std::string& shownName, AssassinState* state, const std::string& colour);

// The placeholders the pages fill the event's headline with (each participant's
// six values, from the states at the event's time), and, with an author, a report
// that the author writes under `pseudonym` (nullptr: the real name): the author's
// values under index 0 as well.
PlaceholderMap pagePlaceholders(Event* event, const PluginMap* plugins, Assassin* author = nullptr,
                                Pseudonym* pseudonym = nullptr);

// How many bytes the pages let the placeholders add to `text`, so that it takes at
// most `limit` bytes filled: none for a text that is that large already.
size_t growthWithin(const std::string& text, size_t limit);

// nullopt when a headline for `event`, or a report on it by `author` (nullptr: a
// comment) under `pseudonym`, takes at most kFilledHeadlineBytes or
// kFilledReportBytes once the pages fill its placeholders; otherwise the line of
// filledRefusal naming `what`. The values are worked out only for a text that
// holds a "[".
std::optional<std::string> filledHeadlineRefusal(const std::string& what, Event* event,
                                                 const std::string& headline,
                                                 const PluginMap* plugins);
std::optional<std::string> filledReportRefusal(const std::string& what, Event* event,
                                               const std::string& text, Assassin* author,
                                               Pseudonym* pseudonym, const PluginMap* plugins);

// nullopt when `text` filled with `placeholders` takes at most `limit` bytes;
// otherwise the line that refuses it, naming `what`: "<what> is too long once its
// placeholders are filled as the pages fill them: <n> bytes, at most <limit>."
std::optional<std::string> filledRefusal(const std::string& what, const std::string& text,
                                         const PlaceholderMap& placeholders, size_t limit);

}  // namespace oxmere
