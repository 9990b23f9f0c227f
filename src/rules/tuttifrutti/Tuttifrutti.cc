/*
 * Supplies the fixed description text for the targets plugin class.
 */
#include "rules/tuttifrutti/Tuttifrutti.h"

namespace oxmere::tuttifrutti {

std::string Tuttifrutti::getDescription() {
  return "Assign targets to each assassin and reassign on death.";
}

}  // namespace oxmere::tuttifrutti
