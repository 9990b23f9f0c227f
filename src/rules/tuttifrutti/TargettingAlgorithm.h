// How the targets plugin drives an allocation: replay stored links into the
// algorithm's structure, then ask it to reallocate and hand back the link changes.
#pragma once

#include <string>
#include <vector>

#include "records/AssassinViewer.h"

namespace oxmere {
class PluginStateChange;
}

namespace oxmere::tuttifrutti {

class TargettingAlgorithm {
 public:
  virtual ~TargettingAlgorithm() = default;

  virtual std::string getName() const = 0;
  virtual std::vector<AssassinViewer> getAssassinList() const = 0;
  virtual std::vector<AssassinViewer> getTargets(const AssassinViewer& a) const = 0;
  // New "entarget"/"detarget" changes, attached to no event.
  virtual std::vector<PluginStateChange*> reallocateTargets() = 0;
  virtual void giveTarget(const AssassinViewer& hunter, const AssassinViewer& target) = 0;
  virtual void takeTarget(const AssassinViewer& hunter, const AssassinViewer& target) = 0;
  virtual void removeAssassin(const AssassinViewer& a) = 0;
  virtual void addAssassin(const AssassinViewer& a) = 0;
};

}  // namespace oxmere::tuttifrutti
