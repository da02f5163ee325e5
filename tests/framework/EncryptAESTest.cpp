/*
 * Runs EncryptAES through its X25519 key agreement, the AES-ECB session that follows from it, and
 * the encryptors with keys of their own, against published vectors and the platform's encryptor.
 * GetDiffieHellmanKey makes a private key, keeps it and returns the public half; SetKey joins that
 * waiting key with the peer's, and from then on AESEncrypt without a key uses the first 16 bytes
 * of the secret. The order matters, because SetKey with no waiting key is refused. This state
 * outlives a single test, so each one starts and ends with a full reset.
 */
#include "framework/EncryptAES.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Debugger.h"
#include "core/UtilDebugger.h"
#include "framework/CRCUtil.h"
#include "framework/DiffieHellman.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace REVudid {
namespace {

using platform::Bytes;
using platform::ToHexLower;

Bytes Hex(std::string_view text) {
  return CRCUtil::HexToBytes(text);
}
// Copies by iterator range, so that zero bytes survive; the FIPS-197 keys below begin with 00.
std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes Of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// RFC 7748 section 6.1: the agreed secret is 4a5d9d5b...; its first 16 bytes key the session.
const Bytes kAlice = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const Bytes kBob = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const Bytes kSessionKey = Hex("4a5d9d5ba4ce2de1728e3bf480350f25");

class EncryptAESTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
  void TearDown() override { platform::TestReset::ResetAll(); }

  // The next private key GetDiffieHellmanKey makes (before clamping).
  static void NextPrivateKey(const Bytes& key) {
    // The key is captured by value because the source outlives this call, and each later draw
    // gives the same bytes. The whole key is copied whatever the size asked for, so a draw must
    // have room for all of it.
    platform::SetRandomSourceForTest(
        [key](std::span<uint8_t> out) { std::copy(key.begin(), key.end(), out.begin()); });
  }
  static std::string PublicOf(const Bytes& priv) {
    return platform::Base64Encode(DiffieHellman::GetPublicKey(priv));
  }
  // Expected values come straight from the platform's encryptor, without the state that EncryptAES
  // keeps.
  static Bytes Sealed(platform::ByteSpan key16, std::string_view message) {
    return platform::AesEcbEncryptor(key16).Encrypt(platform::AsBytes(message));
  }
  static std::optional<Bytes> Session(std::string_view message) {
    return EncryptAES::AESEncrypt(platform::AsBytes(message));
  }

  platform::LogCapture log_;
};

TEST_F(EncryptAESTest, DiffieHellmanKeyIsTheBase64OfTheNewPublicKey) {
  NextPrivateKey(kAlice);
  const std::string mine = EncryptAES::GetDiffieHellmanKey();
  EXPECT_EQ(mine,
            platform::Base64Encode(Hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")));
  // 32 bytes make ten groups of three and two bytes over: 40 characters, then three more and one
  // "=".
  EXPECT_EQ(mine.size(), 44u);
  EXPECT_EQ(mine.back(), '=');

  platform::SetRandomSourceForTest({});
  EXPECT_NE(EncryptAES::GetDiffieHellmanKey(), EncryptAES::GetDiffieHellmanKey());
}

TEST_F(EncryptAESTest, TwoPartiesAgreeOnTheSessionKey) {
  // Each party is this process in turn, from a fresh state, with its own private key.
  auto party = [](const Bytes& priv, const std::string& peersKey, std::string* myKey) {
    // Wipes the other party's private key and session, since both parties use the same static
    // state.
    platform::TestReset::ResetAll();
    NextPrivateKey(priv);
    *myKey = EncryptAES::GetDiffieHellmanKey();
    if (!peersKey.empty()) EncryptAES::SetKey(peersKey);
    return Session("attack at dawn");
  };
  std::string aliceKey, bobKey;
  // Run only for Alice's public key; without a peer no session exists and the result is dropped.
  // Her second run below uses the same private key, so the session Bob made with her public key
  // still fits.
  party(kAlice, "", &aliceKey);
  const std::optional<Bytes> bobOut = party(kBob, aliceKey, &bobKey);
  const std::optional<Bytes> aliceOut = party(kAlice, bobKey, &aliceKey);
  ASSERT_TRUE(aliceOut && bobOut);
  EXPECT_EQ(*aliceOut, *bobOut);
  EXPECT_EQ(*aliceOut, Sealed(kSessionKey, "attack at dawn"));
}

TEST_F(EncryptAESTest, SessionEncryptsEachMessageAloneWithFullPadding) {
  NextPrivateKey(kAlice);
  EncryptAES::GetDiffieHellmanKey();
  EncryptAES::SetKey(PublicOf(kBob));
  const std::string block(16, 'x');
  // Padding fills 1 byte up to 16 and adds a whole block to 16, giving 32. Equal messages give
  // equal output, since no chaining or counter is carried from one to the next.
  EXPECT_EQ(Session("a")->size(), 16u);
  EXPECT_EQ(Session(block)->size(), 32u);
  EXPECT_EQ(Session(block), Session(block));
  EXPECT_EQ(Session(block), Sealed(kSessionKey, block));
}

TEST_F(EncryptAESTest, SessionEncryptWithoutSessionOrDataLogsAndGivesNone) {
  EXPECT_EQ(Session("data"), std::nullopt);
  NextPrivateKey(kAlice);
  EncryptAES::GetDiffieHellmanKey();
  EncryptAES::SetKey(PublicOf(kBob));
  EXPECT_EQ(EncryptAES::AESEncrypt(platform::ByteSpan()), std::nullopt);
  EXPECT_EQ(log_.Count("Encrypt Parameter Error"), 2);
}

TEST_F(EncryptAESTest, RefusedPeerKeysKeepThePrivateKeyAndTheSession) {
  NextPrivateKey(kAlice);
  EncryptAES::GetDiffieHellmanKey();
  EncryptAES::SetKey(PublicOf(kBob));
  const Bytes before = Session("msg").value();

  const Bytes carol(32, 0x42);
  NextPrivateKey(carol);
  // Makes a new private key wait while the session with Bob goes on under the old one.
  EncryptAES::GetDiffieHellmanKey();
  Bytes uOne(32);
  uOne[0] = 1;
  const std::optional<std::string> refused[] = {
      std::nullopt,
      "",
      platform::Base64Encode(Bytes(32)),  // u = 0: low order, all-zero secret
      platform::Base64Encode(uOne),       // u = 1: likewise
      platform::Base64Encode(Bytes(31, 7)),
      platform::Base64Encode(Bytes(33, 7)),
  };
  for (const auto& key : refused) {
    log_.Clear();
    // Carries an absent key over as absent and not as an empty text, so both refusals are tried.
    EncryptAES::SetKey(key ? std::optional<std::string_view>(*key) : std::nullopt);
    EXPECT_TRUE(log_.Contains("AES Key Error! ->")) << key.value_or("(absent)");
    EXPECT_EQ(Session("msg"), before) << key.value_or("(absent)");
  }

  // Carol's private key is still waiting, and serves one agreement only.
  EncryptAES::SetKey(PublicOf(kBob));
  const Bytes carolBob = Session("msg").value();
  EXPECT_NE(carolBob, before);
  const DiffieHellman::Key shared = DiffieHellman::GetSharedSecret(carol, DiffieHellman::GetPublicKey(kBob));
  EXPECT_EQ(carolBob, Sealed(platform::ByteSpan(shared).first(16), "msg"));
  log_.Clear();
  // No GetDiffieHellmanKey came since the last agreement, which used up the private key, so even a
  // well-formed peer key is refused.
  EncryptAES::SetKey(PublicOf(kAlice));
  EXPECT_TRUE(log_.Contains("AES Key Error! ->"));
  EXPECT_EQ(Session("msg"), carolBob);
}

// Bad Base64 throws where the other bad keys are logged. The private key stays, so a good key
// afterwards still completes the agreement.
TEST_F(EncryptAESTest, PeerKeyThatIsNoBase64ThrowsBeforeAnyChange) {
  NextPrivateKey(kAlice);
  EncryptAES::GetDiffieHellmanKey();
  EXPECT_THROW(EncryptAES::SetKey("not base64!"), platform::FormatError);
  EXPECT_EQ(Session("msg"), std::nullopt);
  EncryptAES::SetKey(PublicOf(kBob));
  EXPECT_EQ(Session("msg"), Sealed(kSessionKey, "msg"));
}

TEST_F(EncryptAESTest, TextKeyFormsRoundTripAndTakeOnlyAesKeySizes) {
  // 16, 24 and 32 characters select AES-128, AES-192 and AES-256; the characters are used as the
  // key bytes directly.
  for (const std::string key :
       {"0123456789abcdef", "0123456789abcdef01234567", "0123456789abcdef0123456789abcdef"}) {
    const std::optional<std::string> sealed = EncryptAES::AESEncrypt("hello, server", key);
    ASSERT_TRUE(sealed) << key;
    EXPECT_EQ(platform::Base64Decode(*sealed).size(), 16u);
    EXPECT_EQ(EncryptAES::AESDecrypt(*sealed, key), "hello, server");
    EXPECT_EQ(EncryptAES::AESDecrypt(platform::Base64Decode(*sealed), key), Of("hello, server"));
  }
  EXPECT_THROW(EncryptAES::AESEncrypt("hello", "0123456789"), platform::KeySizeError);
  EXPECT_THROW(EncryptAES::AESDecrypt("AAAAAAAAAAAAAAAAAAAAAA==", "0123456789"), platform::KeySizeError);
  const std::string sealed = EncryptAES::AESEncrypt("hello", "0123456789abcdef").value();
  // ECB carries no checksum, so a wrong key is noticed only by bad padding. About one random key
  // in 256 would leave padding that looks valid, which is why this pair is fixed.
  EXPECT_THROW(EncryptAES::AESDecrypt(sealed, "fedcba9876543210"), platform::PaddingError);
  EXPECT_THROW(EncryptAES::AESDecrypt("%%%%", "0123456789abcdef"), platform::FormatError);
}

TEST_F(EncryptAESTest, TextKeyFormsGiveNoneForEmptyInputAndOnlyTheByteFormLogs) {
  const std::optional<std::string_view> absent;
  EXPECT_EQ(EncryptAES::AESEncrypt("", "0123456789abcdef"), std::nullopt);
  EXPECT_EQ(EncryptAES::AESEncrypt("data", absent), std::nullopt);
  EXPECT_EQ(EncryptAES::AESEncrypt(absent, "0123456789abcdef"), std::nullopt);
  EXPECT_EQ(EncryptAES::AESDecrypt(std::optional<std::string_view>(""), "0123456789abcdef"), std::nullopt);
  EXPECT_EQ(EncryptAES::AESDecrypt(std::optional<std::string_view>("AAAA"), ""), std::nullopt);
  EXPECT_TRUE(log_.Lines().empty());

  // A whole block, so in the two calls that use it the absent or empty key is the only thing
  // wrong.
  const Bytes data(16);
  EXPECT_EQ(EncryptAES::AESDecrypt(platform::ByteSpan(), "0123456789abcdef"), std::nullopt);
  EXPECT_EQ(EncryptAES::AESDecrypt(data, absent), std::nullopt);
  EXPECT_EQ(EncryptAES::AESDecrypt(data, ""), std::nullopt);
  EXPECT_EQ(log_.Count("Encrypt Parameter Error"), 3);
}

// FIPS-197 appendix C (one block: the output's first 16 bytes; PKCS#7 adds a block) and
// SP 800-38A F.1.1 (ECB-AES128, four blocks), through the second encryptor and the text-key form.
TEST_F(EncryptAESTest, KnownAnswersOfFips197AndSp80038a) {
  struct Case {
    const char* key;
    const char* plain;
    const char* sealed;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
  };
  for (const Case& c : cases) {
    const std::string key = Text(Hex(c.key));
    const Bytes plain = Hex(c.plain);
    EncryptAES::AES2SetKey(key);
    const std::optional<Bytes> second = EncryptAES::AES2Encrypt(plain);
    ASSERT_TRUE(second);
    // Plain texts of 16 and 64 bytes are whole blocks already, so padding adds 16: 32 and 80.
    // ASSERT, because first() below must not reach past the end.
    ASSERT_EQ(second->size(), plain.size() + 16);
    EXPECT_EQ(ToHexLower(platform::ByteSpan(*second).first(plain.size())), c.sealed);
    EXPECT_EQ(EncryptAES::AESDecrypt(*second, key), plain);
    EXPECT_EQ(EncryptAES::AESEncrypt(Text(plain), key), platform::Base64Encode(*second));
  }
}

TEST_F(EncryptAESTest, SecondEncryptorKeepsItsKeyOverEmptyAndBadKeys) {
  EXPECT_EQ(EncryptAES::AES2Encrypt(platform::AsBytes("data")), std::nullopt);
  EncryptAES::AES2SetKey("0123456789abcdef");
  const Bytes before = EncryptAES::AES2Encrypt(platform::AsBytes("data")).value();
  EXPECT_EQ(before, Sealed(platform::AsBytes("0123456789abcdef"), "data"));

  EncryptAES::AES2SetKey("");
  EncryptAES::AES2SetKey(std::nullopt);
  // The 10-character key throws without replacing the encryptor, and the empty and absent ones are
  // ignored, so the first key stays in use.
  EXPECT_THROW(EncryptAES::AES2SetKey("0123456789"), platform::KeySizeError);
  EXPECT_EQ(EncryptAES::AES2Encrypt(platform::AsBytes("data")), before);
  EXPECT_EQ(EncryptAES::AES2Encrypt(platform::ByteSpan()), std::nullopt);
  // One line is from the call before any key was set and one from the call with empty data; the
  // total of two errors below shows that the refused keys logged none.
  EXPECT_EQ(log_.Count("Encrypt Parameter Error:data is null."), 2);
  EXPECT_EQ(log_.Count(platform::LogLevel::Error), 2);
}

// The second encryptor logs through the launcher's logger, the rest through the framework's.
TEST_F(EncryptAESTest, ErrorsGoThroughTheirOwnLogger) {
  // Muting one logger while both paths fail shows which path uses it: the session's line vanishes
  // and AES2Encrypt's stays. The second half swaps the flags and expects the reverse.
  Util::Debugger::LogOpen = false;
  EXPECT_EQ(Session("data"), std::nullopt);
  EXPECT_EQ(EncryptAES::AES2Encrypt(platform::ByteSpan()), std::nullopt);
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{"Encrypt Parameter Error:data is null."});

  log_.Clear();
  Util::Debugger::LogOpen = true;
  AppEntry::Debugger::LogOpen = false;
  EncryptAES::SetKey("");
  EXPECT_EQ(EncryptAES::AES2Encrypt(platform::ByteSpan()), std::nullopt);
  EXPECT_EQ(log_.Texts(), std::vector<std::string>{"AES Key Error! ->"});
}

}  // namespace
}  // namespace REVudid
