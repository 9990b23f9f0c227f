// What an edit form showed, carried in the form itself, so that posting it changes
// only what the user changed there, whatever others changed since it was opened.
// Each value the form shows is signed (HMAC under the game's key, GameSecret)
// together with the command, the record edited and the field's name; the
// signatures travel in one hidden field. On the post a field counts as changed
// by the user when its posted value's signature is not among them, and as
// changed by someone else meanwhile when the stored value's is not. A signature
// tells nothing the page does not show, and only the program can make one: a
// forged or missing one can only make a field count as changed, which the user
// could do by typing in it, and the command's own checks still apply.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "forms/HTMLForm.h"
#include "plugin/Command.h"

namespace oxmere {

class CanonicalEntity;

class ShownValues {
 public:
  // The hidden field that carries the signatures.
  static const char* const kField;

  // A posted value as it counts when compared: without the blanks the request
  // decoder trims and with CR LF read as LF.
  static std::string comparable(const std::string& text);

  // For the form of `command` ("edit-event") that edits `record`.
  ShownValues(std::string command, CanonicalEntity* record);

  // While the form is built: it shows `value` under `key`, as an untouched form
  // posts it (a check box: "on" when ticked, "" when not; a record: its stored
  // reference, "" for none).
  void note(const std::string& key, const std::string& value);
  void noteBox(const std::string& key, bool ticked);
  // What a record picker posts when the user leaves it alone: the preselected
  // record when it is offered, else the first record offered (as browsers send
  // a drop-down with nothing selected), "" when none is; as stored references.
  static std::string untouchedChoice(const std::vector<CanonicalEntity*>& offered,
                                     CanonicalEntity* preselected);
  // Adds the hidden field holding the signatures noted so far.
  void addTo(HTMLForm& form) const;

  // While its post is read: the signatures the form carried.
  static ShownValues posted(const ParamMap& params, std::string command, CanonicalEntity* record);

  // The posted value, when the user changed the field (it differs from what the
  // form showed) and it differs from what is stored now; nullopt when there is
  // nothing to write: the field was not posted, left as shown, or already holds
  // it. When the field had also changed since the form was opened, a line saying
  // so (naming it by `label`) is kept for the page. A form that carried no
  // signatures (one shown before forms carried them) is compared with `stored`.
  std::optional<std::string> edit(const std::string& key, const std::string& label,
                                  const std::optional<std::string>& posted,
                                  const std::string& stored);
  // The same for a check box or a flag of the record's state.
  std::optional<bool> editBox(const std::string& key, const std::string& label, bool postedTicked,
                              bool stored);
  // One paragraph line for each field the user changed over someone else's
  // change, in the order edit() met them; escaped, ready for the page.
  const std::vector<std::string>& overwritten() const { return lines; }

 private:
  std::string signature(const std::string& key, const std::string& value) const;
  bool shows(const std::string& key, const std::string& value) const;

  // Identity of the form, set once.
  std::string command;
  std::string record;
  // Signatures noted or posted; carried = false for a post whose form had none.
  std::set<std::string> signatures;
  std::vector<std::string> order;
  bool carried = true;
  // Lines for the page, as edit() finds them.
  std::vector<std::string> lines;
};

}  // namespace oxmere
