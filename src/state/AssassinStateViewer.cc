/*
 * Gives a view of one assassin's state, reached through getState(). Each call forwards to it and
 * converts the result: the assassin is wrapped in an AssassinViewer, pseudonyms become texts,
 * properties become text, and record properties become the raw record pointer.
 */
#include "state/AssassinStateViewer.h"

#include "records/Pseudonym.h"

namespace oxmere {

AssassinViewer AssassinStateViewer::getAssassin() const {
  return AssassinViewer(getState()->getAssassin());
}

bool AssassinStateViewer::isAlive() const { return getState()->isAlive(); }
bool AssassinStateViewer::isActive() const { return getState()->isActive(); }

std::vector<std::string> AssassinStateViewer::getPseudonyms() const {
  std::vector<std::string> out;
  // Every pseudonym in the order added, read without the catch that getPseudonymFormattedString
  // uses.
  for (Pseudonym* p : getState()->getPseudonyms()) out.push_back(p->getValue());
  return out;
}

std::optional<std::string> AssassinStateViewer::getProperty(const std::string& pluginName,
                                                            const std::string& field) const {
  // Record-valued properties come back in their stored reference form.
  return getState()->getTextProperty(pluginName, field);
}

int AssassinStateViewer::getIntProperty(const std::string& pluginName,
                                        const std::string& field) const {
  return getState()->getIntProperty(pluginName, field);
}

bool AssassinStateViewer::getBoolProperty(const std::string& pluginName,
                                          const std::string& field) const {
  return getState()->getBoolProperty(pluginName, field);
}

CanonicalEntity* AssassinStateViewer::getEntityProperty(const std::string& pluginName,
                                                        const std::string& field) const {
  auto value = getState()->getProperty(pluginName, field);
  if (!value) return nullptr;
  // A text value gives nullptr, the same as an unset one.
  auto* record = std::get_if<CanonicalEntity*>(&*value);
  return record ? *record : nullptr;
}

}  // namespace oxmere
