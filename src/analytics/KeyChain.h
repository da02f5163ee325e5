#pragma once
// A public class of the device-identity part with no members besides its constructor; kept for
// the game code that names it.
namespace AppEntry {

class KeyChain {
 public:
  KeyChain() = default;
};

}  // namespace AppEntry
