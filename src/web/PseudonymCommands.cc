// The web commands on pseudonyms: add-pseudonym and edit-pseudonym. A new pseudonym
// is tied to its assassin by a gain on a carrier event; two of one assassin never
// hold one text.
#include "web/umpirecgi.h"

#include <optional>
#include <string>

#include "cgi/DisplayField.h"
#include "cgi/HiddenField.h"
#include "cgi/HtmlEscape.h"
#include "cgi/TextField.h"
#include "forms/CanonicalEntityField.h"
#include "forms/HTMLForm.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Pseudonym.h"
#include "records/kinds/PseudonymGain.h"
#include "state/Duplicates.h"
#include "store/DatabaseBackend.h"
#include "web/Listing.h"
#include "web/Ownership.h"
#include "web/RecordSteps.h"
#include "web/RequestValues.h"
#include "web/ShownValues.h"

namespace oxmere {

namespace cgi = brackle::cgi;

namespace {
using web::paragraph;
using web::refresh;
using web::textOf;
using namespace recordsteps;
}  // namespace

void umpirecgi::addPseudonym(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  if (params.contains("submit")) {
    request.out("<h3>Add Pseudonym</h3>");
    // Ownership first: a player is not told whether an assassin they may not touch
    // exists (the umpire is).
    Assassin* assassin = web::namedRecord<Assassin>(params, "assassin");
    if (!ownership::ownsAssassin(assassin)) {
      ownership::refuse(request);
      return;
    }
    storedAssassin(assassin);
    const std::string text = textOf(params, "pseudonym").value_or("");
    if (text.empty()) {
      paragraph(request, "Error! Blank Pseudonym. Please go back and try again.");
      return;
    }
    // Only the assassin's own pseudonyms are looked at: a player hears of nothing
    // beyond their own assassin.
    if (auto taken = duplicates::claimPseudonym(assassin, text)) {
      showRefusals(request, {*taken});
      return;
    }
    paragraph(request, "Pseudonym Added.");
    refresh(request, "2; URL=umpire.cgi?edit-assassin," + std::to_string(assassin->getAid()));
    // The gain ties the pseudonym to its assassin; its own owner stays unset.
    Pseudonym* pseudonym = new Pseudonym();
    pseudonym->setValue(text);
    carrierEvent()->addStateChange(new PseudonymGain(assassin, pseudonym));
    return;
  }

  HTMLForm form("umpire.cgi?add-pseudonym", "Add");
  if (std::optional<int> aid = positionalId(params)) {
    Assassin* assassin = web::numbered<Assassin>(*aid);
    if (!ownership::ownsAssassin(assassin)) {
      request.out("<h3>Add Pseudonym</h3>");
      ownership::refuse(request);
      return;
    }
    storedAssassin(assassin);
    form.addField(new cgi::DisplayField("Assassin:", cgi::escapeHTML(assassin->getPrintable())));
    form.addField(new cgi::HiddenField("assassin", assassin->toString()));
  } else {
    listing::assassins();
    form.addField(
        new CanonicalEntityField("assassin", "Assassin:", ownAssassinsByRealName(), nullptr));
  }
  form.addField(new cgi::TextField("pseudonym", "New Pseudonym:", ""));
  request.out("<h3>Add Pseudonym</h3>");
  paragraph(request, "  Select Assassin and new pseudonym:");
  form.display(request);
}

void umpirecgi::editPseudonym(cgi::CGI& request, const PluginMap& plugins, const ParamMap& params) {
  const std::optional<std::string> pass = textOf(params, "pass");
  const std::optional<int> psid = positionalId(params);
  if (pass == "2" || psid) {
    Pseudonym* pseudonym = web::namedRecord<Pseudonym>(params, "pseudonym");
    if (!pseudonym && psid) pseudonym = web::numbered<Pseudonym>(*psid);
    request.out("<h3>Edit Pseudonym</h3>");
    if (!ownership::ownsPseudonym(pseudonym)) {
      ownership::refuse(request);
      return;
    }
    storedPseudonym(pseudonym);
    HTMLForm form("umpire.cgi?edit-pseudonym", "Edit");
    form.addField(new cgi::HiddenField("pass", "3"));
    form.addField(new cgi::HiddenField("pseudonym", pseudonym->toString()));
    // The field escapes what it shows; the text goes in as stored so that posting
    // it back unchanged stores the same text.
    form.addField(new cgi::TextField("value", "Pseudonym:", pseudonym->getValue()));
    ShownValues shown("edit-pseudonym", pseudonym);
    shown.note("value", pseudonym->getValue());
    shown.addTo(form);
    form.display(request);
    return;
  }
  if (pass == "3") {
    Pseudonym* pseudonym = web::namedRecord<Pseudonym>(params, "pseudonym");
    request.out("<h3>Edit Pseudonym</h3>");
    if (!ownership::ownsPseudonym(pseudonym)) {
      ownership::refuse(request);
      return;
    }
    storedPseudonym(pseudonym);
    const std::string text = textOf(params, "value").value_or("");
    if (text.empty()) {
      paragraph(request, "Error! Blank Pseudonym. Please go back and try again.");
      return;
    }
    // A text left as the form showed it stays as it is now, renamed since or not.
    ShownValues shown = ShownValues::posted(params, "edit-pseudonym", pseudonym);
    const std::optional<std::string> renamed =
        shown.edit("value", "The pseudonym", text, pseudonym->getValue());
    if (renamed && *renamed != pseudonym->getValue())
      if (auto taken = duplicates::claimRename(pseudonym, *renamed)) {
        showRefusals(request, {*taken});
        return;
      }
    refresh(request, "2; URL=umpire.cgi");
    for (const std::string& line : shown.overwritten()) paragraph(request, line);
    paragraph(request, "  Pseudonym Updated");
    if (renamed) pseudonym->setValue(*renamed);
    // The whole commit, so that the new text is checked again under the game's lock.
    DatabaseBackend::commitAll();
    return;
  }

  request.out("<h3>Edit a Pseudonym</h3>");
  paragraph(request, "  Select Pseudonym to edit:");
  listing::ownRecords();
  HTMLForm form("umpire.cgi?edit-pseudonym", "Edit");
  form.addField(new CanonicalEntityField("pseudonym", "Pseudonym:", ownership::ownPseudonyms(), nullptr));
  form.addField(new cgi::HiddenField("pass", "2"));
  form.display(request);
}

}  // namespace oxmere
