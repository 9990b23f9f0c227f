// After a news, updates or headlines page failed to render: which event, or which
// report of it, makes it fail. One report must never stop a whole run unnamed,
// so the umpire is told what to mend. Used only on that failure, so it may render
// the page's parts again one after another.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oxmere {

// `argv` is the xsltproc run that failed, its XML file last and "-o" before its
// output. The page's event entries are rendered again the same way, as few as
// halving finds: the answer names the one that fails alone, as "report 17 of
// event 12", "the headline of event 12" or "event 12" (ids, as edit-event and
// edit-report take them); nullopt when the page has no event entries, fails
// without them, or fails only with several together.
std::optional<std::string> renderCulprit(const std::vector<std::string>& argv);

}  // namespace oxmere
