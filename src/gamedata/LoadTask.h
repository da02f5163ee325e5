#pragma once
// One request of a built-in resource loader (LoaderBase): one or more paths and the callback
// called, with the object of the last path and the request's arguments, once every path is in
// the loader's cache. Each step advances past at most one cached path.
//
// Main thread only; owned by its loader's request list.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/EventListener.h"
#include "platform/Object.h"
#include "platform/bundle/Assets.h"

namespace AppEntry {

// Path to the loaded object; a path the resource folder lacks maps to an absent Ref.
using LoaderCache = std::unordered_map<std::string, platform::Ref<platform::Asset>>;
using LoadArgs = std::vector<std::any>;
// The completion callback; equal callbacks (same function on the same object) are one for
// LoaderBase::StopLoadObject.
using LoadComplete = EventListener<platform::Asset*, LoadArgs>;

class LoadTask {
 public:
  LoadComplete funComplete;

  LoadTask(std::string path, LoadComplete complete, std::shared_ptr<LoaderCache> map, LoadArgs args);
  LoadTask(std::vector<std::string> paths, LoadComplete complete, std::shared_ptr<LoaderCache> map,
           LoadArgs args);

  // One step: the path the request needs loaded now, or null once it has completed (the
  // callback ran, its error logged as "funComplete error:{0},{1}"). A request without paths
  // completes at its first step with no object.
  const std::string* UpateTask();
  // Forgets callback, paths, cache and arguments.
  void Dispose();

 private:
  std::vector<std::string> _paths;
  std::shared_ptr<LoaderCache> _map;  // the loader's cache, shared with it
  LoadArgs _args;
  int32_t _indexOfPaths = 0;
  platform::Ref<platform::Asset> _last;  // the object of the path found last
  bool _disposed = false;
};

}  // namespace AppEntry
