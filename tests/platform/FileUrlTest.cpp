// File URLs of local paths, and that a web request reads the file they name.
#include "platform/FileUrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/WebRequest.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace platform {
namespace {

TEST(FileUrlTest, EncodesEveryByteOutsideTheUnreservedSetAndSlash) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/data/Patches/version", "file:///data/Patches/version"},
      {"/a b/c%d/e?f#g", "file:///a%20b/c%25d/e%3Ff%23g"},
      {"/x/A-Z_a.z~0", "file:///x/A-Z_a.z~0"},
      {"/\xc3\xa9t\xc3\xa9", "file:///%C3%A9t%C3%A9"},
      {"/tab\there\x01", "file:///tab%09here%01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
}

// "file://pkg/..." would name the host "pkg": a relative path is taken from the working folder.
class FileUrlReadTest : public testsupport::EngineTest {};

TEST_F(FileUrlReadTest, AWebRequestReadsTheFileOfARelativePath) {
  const std::string file = data_->Write("list dir/version #1", "1.0.0.1\n");
  const std::string relative = std::filesystem::relative(file).string();
  ASSERT_NE(relative.front(), '/');
  auto request = WebRequest::Get(FileUrl(relative));
  request->SendWebRequest();
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return request->isDone(); }));
  EXPECT_EQ(request->result(), WebRequest::Result::Success) << request->error();
  ASSERT_NE(request->downloadHandler(), nullptr);
  EXPECT_EQ(request->downloadHandler()->text(), "1.0.0.1\n");
}

}  // namespace
}  // namespace platform
