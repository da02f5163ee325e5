#pragma once
// The launcher's runs on copies of the built demo package and demo CDN folder: their addresses
// name the demo CDN's fixed port, which a test points at the port of the server it started.
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"

namespace launchertest {

// Replaces every "127.0.0.1:18650" of a text file by the port in use.
inline void UsePort(const std::string& file, int port) {
  std::string text = platform::Files::ReadAll(file).value_or("");
  const std::string fixed = "127.0.0.1:18650", actual = "127.0.0.1:" + std::to_string(port);
  for (size_t at = text.find(fixed); at != std::string::npos; at = text.find(fixed, at + actual.size()))
    text.replace(at, fixed.size(), actual);
  ASSERT_EQ(platform::Files::WriteAtomic(file, text), "");
}

// The package files that hold addresses: the configuration, and the analytics and geo-IP settings.
inline void UsePortInPackage(const std::string& package, int port) {
  UsePort(package + "/resources/appConfig.json", port);
  UsePort(package + "/resources/buildSettings.json", port);
}

}  // namespace launchertest
