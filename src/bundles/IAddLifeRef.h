#pragma once
// What an owner can be attached to: a bundle item (ResItem) or a load queue (ResLoadQueue, which
// hands the owner to its loaded jobs). The bundle manager and the game code attach owners so
// that a bundle stays loaded while something uses it.
//
//   IAddLifeRef& target = *queue;
//   target.AddLifeRef(LifeRef(panel));
//
// Main thread only.
#include <string>

#include "bundles/LifeRef.h"

namespace DezezOvuridIrived {

class IAddLifeRef {
 public:
  virtual ~IAddLifeRef() = default;
  // Attaches an owner.
  virtual void AddLifeRef(const LifeRef& lifeRef) = 0;
  // The name of the bundle the object stands for.
  virtual std::string MainResName() const = 0;
};

}  // namespace DezezOvuridIrived
