// The module runtime on real shared objects: modules load from bytes through a sealed in-memory
// file, expose their table by name, load once per content, stay apart from each other, and
// refuse what is no module of theirs; metadata images register with a result code.
#include "platform/ModuleRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/TestReset.h"

namespace platformtest {
namespace {

using platform::AotMetadata;
using platform::HomologousImageMode;
using platform::LoadedModule;
using platform::LoadImageErrorCode;
using ::testing::HasSubstr;

// A missing file marks the test as failed but still returns an empty string, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::string ModuleBytes(const std::string& variant) {
  auto bytes = platform::Files::ReadAll(std::string(TEST_MODULE_DIR) + "/test_module_" + variant + ".so");
  EXPECT_TRUE(bytes) << variant;
  return bytes.value_or("");
}

// The span only points into the string, which must stay alive and unchanged while the span is
// used. The tests therefore keep the bytes in named variables.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ModuleRuntimeTest, AModuleLoadsFromBytesAndShowsItsTable) {
  const std::string bytes = ModuleBytes("all");
  std::string error;
  // The pointer is held until the second load at the end, which must return this same module and
  // not a second copy.
  auto module = LoadedModule::Load(Span(bytes), &error);
  ASSERT_NE(module, nullptr) << error;
  const platform::ModuleType* caller = module->FindType("GameCSCaller");
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(caller->functions.size(), 9u);
  // The signature is stored as text beside the address, so a caller can compare it before it casts
  // the address to a function type.
  const platform::ModuleFunction* play = caller->FindFunction("PlaySound");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->signature, "void(int)");
  EXPECT_EQ(caller->FindFunction("playsound"), nullptr);  // names are exact
  EXPECT_EQ(module->FindType("gamecscaller"), nullptr);

  // The same bytes load once.
  EXPECT_EQ(LoadedModule::Load(Span(bytes)), module);
}

TEST(ModuleRuntimeTest, TwoModulesStayApart) {
  const std::string a = ModuleBytes("all"), b = ModuleBytes("second");
  // Both modules stay loaded together, so a clash between their equal type and function names
  // would show.
  auto first = LoadedModule::Load(Span(a)), second = LoadedModule::Load(Span(b));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The same names are looked up in each module and must lead to different code. If the second
  // module's symbols were bound to the first, the two addresses would be equal.
  EXPECT_NE(first->FindType("GameCSCaller")->FindFunction("PlaySound")->address,
            second->FindType("GameCSCaller")->FindFunction("PlaySound")->address);
}

TEST(ModuleRuntimeTest, WhatIsNoModuleIsRefusedWithAReason) {
  const std::string bytes = ModuleBytes("all");
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The cases fail at successive stages. The first two do not look like a shared object at all;
  // the cut ones start correctly but refer to data beyond their end; the last is a complete
  // library without the expected export. That last case needs the system library at the given
  // path.
  const Case cases[] = {
      {"empty", "", "no shared object"},
      {"text", "hello, loader", "no shared object"},
      {"cut short", bytes.substr(0, bytes.size() / 3), "outside its bytes"},
      {"cut inside the headers", bytes.substr(0, 100), "outside its bytes"},
      {"foreign shared object", *platform::Files::ReadAll("/usr/lib/x86_64-linux-gnu/libz.so.1"),
       "exports no LauncherModuleTypes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so a reason left by an earlier case cannot satisfy this one.
    std::string error;
    EXPECT_EQ(LoadedModule::Load(Span(c.bytes), &error), nullptr);
    EXPECT_THAT(error, HasSubstr(c.reason));
  }
}

TEST(ModuleRuntimeTest, MetadataImagesRegisterOnceWithAResultCode) {
  platform::TestReset::ResetAll();  // a registry as a fresh process has it
  // An image is the magic, the assembly name up to a line break, then the content. The name in the
  // header is the one IsRegistered looks up.
  const std::string good = std::string(AotMetadata::kMagic) + "runtime.core\n" + std::string(64, '\x01');
  EXPECT_EQ(AotMetadata::LoadMetadataForAOTAssembly(Span(good), HomologousImageMode::SuperSet),
            LoadImageErrorCode::OK);
  EXPECT_TRUE(AotMetadata::IsRegistered("runtime.core"));
  // The same image again gets its own result code, so a caller can tell a repeat from a damaged
  // image. This relies on the successful registration just above.
  EXPECT_EQ(AotMetadata::LoadMetadataForAOTAssembly(Span(good), HomologousImageMode::SuperSet),
            LoadImageErrorCode::HOMOLOGOUS_ASSEMBLY_HAS_LOADED);
  // Nothing at all, a foreign header, the magic without a name line, and a name line that is
  // empty: each must give the format error.
  for (const std::string& bad : {std::string(), std::string("MZ\x90"), std::string(AotMetadata::kMagic),
                                 std::string(AotMetadata::kMagic) + "\n"}) {
    EXPECT_EQ(AotMetadata::LoadMetadataForAOTAssembly(Span(bad), HomologousImageMode::SuperSet),
              LoadImageErrorCode::BAD_IMAGE_FORMAT);
  }
  // The names are C strings, so STREQ compares their characters where EXPECT_EQ would compare
  // pointers.
  EXPECT_STREQ(platform::LoadImageErrorCodeName(LoadImageErrorCode::HOMOLOGOUS_ASSEMBLY_HAS_LOADED),
               "HOMOLOGOUS_ASSEMBLY_HAS_LOADED");
  EXPECT_STREQ(platform::HomologousImageModeName(HomologousImageMode::SuperSet), "SuperSet");
}

}  // namespace
}  // namespace platformtest
