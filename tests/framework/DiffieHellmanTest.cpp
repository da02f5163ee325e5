/*
 * Holds X25519 to the published RFC 7748 vectors, then covers clamping, random private keys and
 * the refusal of bad input. Private keys may be handed over raw, as the vectors do, and public
 * keys and secrets come back as 32-byte keys. The random source can be replaced for the whole
 * process, so the fixture resets the platform state on both sides of each test.
 */
#include "framework/DiffieHellman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/CRCUtil.h"
#include "platform/TestReset.h"

namespace REVudid {
namespace {

using platform::Bytes;
using platform::ToHexLower;

// HexToBytes drops an unpaired last digit without an error, so a vector that lost a digit would
// become a 31-byte key and be refused for its length.
Bytes Hex(std::string_view text) {
  return CRCUtil::HexToBytes(text);
}

class DiffieHellmanTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
  void TearDown() override { platform::TestReset::ResetAll(); }
};

// RFC 7748 section 5.2.
TEST_F(DiffieHellmanTest, ScalarTimesUMatchesTheRfcVectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* out;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  // The scalars are not clamped beforehand: the first starts with a5 and ends with c4. The
  // expected output needs GetSharedSecret to clamp them itself, here to a0 and 44.
  for (const Case& c : cases)
    EXPECT_EQ(ToHexLower(DiffieHellman::GetSharedSecret(Hex(c.scalar), Hex(c.u))), c.out);
}

// RFC 7748 section 5.2, the iterated test: k, u = X25519(k, u), k from k = u = 9.
TEST_F(DiffieHellmanTest, IteratedScalarMultiplicationMatchesTheRfc) {
  // The first byte is 9 and the rest are zero, which is the number 9 in the little-endian form of
  // the curve.
  DiffieHellman::Key k{9}, u{9};
  for (int i = 1; i <= 1000; ++i) {
    // Needs both old values, so it is worked out before either changes. Then u must take the old k
    // before k is overwritten.
    const DiffieHellman::Key next = DiffieHellman::GetSharedSecret(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(ToHexLower(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(ToHexLower(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748 section 6.1.
TEST_F(DiffieHellmanTest, AliceAndBobAgreeOnTheRfcSecret) {
  const Bytes alice = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const DiffieHellman::Key alicePublic = DiffieHellman::GetPublicKey(alice);
  const DiffieHellman::Key bobPublic = DiffieHellman::GetPublicKey(bob);
  EXPECT_EQ(ToHexLower(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHexLower(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side joins its own private key with the other's public key, and both must reach the same
  // secret.
  EXPECT_EQ(ToHexLower(DiffieHellman::GetSharedSecret(alice, bobPublic)), shared);
  EXPECT_EQ(ToHexLower(DiffieHellman::GetSharedSecret(bob, alicePublic)), shared);
}

TEST_F(DiffieHellmanTest, ClampClearsAndSetsTheRfcBitsOnACopy) {
  const Bytes ones(32, 0xFF), zeros(32, 0x00);
  const DiffieHellman::Key fromOnes = DiffieHellman::ClampPrivateKey(ones);
  const DiffieHellman::Key fromZeros = DiffieHellman::ClampPrivateKey(zeros);
  // Clamping clears the low three bits of the first byte, FF to F8. In the last byte it clears bit
  // 7 and sets bit 6, so FF becomes 7F and 00 becomes 40.
  EXPECT_EQ(fromOnes[0], 0xF8);
  EXPECT_EQ(fromOnes[31], 0x7F);
  EXPECT_TRUE(std::all_of(fromOnes.begin() + 1, fromOnes.end() - 1, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(fromZeros[0], 0x00);
  EXPECT_EQ(fromZeros[31], 0x40);
  EXPECT_EQ(ones, Bytes(32, 0xFF));
}

TEST_F(DiffieHellmanTest, ClampNamesAnAbsentKeyApartFromOneOfTheWrongLength) {
  // Turns the outcome into text, so that a key accepted by mistake shows as "no error" in the
  // comparison.
  auto message = [](std::optional<platform::ByteSpan> key) {
    try {
      DiffieHellman::ClampPrivateKey(key);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const Bytes shortKey(31), empty;
  EXPECT_EQ(message(std::nullopt), "rawKey");
  EXPECT_EQ(message(platform::ByteSpan(shortKey)), "rawKey must be 32 bytes long (but was 31 bytes long)");
  // An empty span is a key that is present with length 0, so it gets the length text and not the
  // bare name that nullopt gets.
  EXPECT_EQ(message(platform::ByteSpan(empty)), "rawKey must be 32 bytes long (but was 0 bytes long)");
}

TEST_F(DiffieHellmanTest, RandomPrivateKeyComesFromTheSecureSourceClamped) {
  // A source that gives only FF makes the result predictable: it must equal the clamped form of 32
  // such bytes.
  platform::SetRandomSourceForTest([](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0xFF); });
  const Bytes ones(32, 0xFF);
  EXPECT_EQ(DiffieHellman::CreateRandomPrivateKey(), DiffieHellman::ClampPrivateKey(ones));

  // An empty function takes the fixed source away. With it still in place, a and b would be equal.
  platform::SetRandomSourceForTest({});
  const DiffieHellman::Key a = DiffieHellman::CreateRandomPrivateKey();
  const DiffieHellman::Key b = DiffieHellman::CreateRandomPrivateKey();
  EXPECT_NE(a, b);
  // Random keys cannot be compared with a fixed value, so only the clamped bits are checked: the
  // low three clear, the top two 01.
  EXPECT_EQ(a[0] & 0x07, 0);
  EXPECT_EQ(a[31] & 0xC0, 0x40);
}

TEST_F(DiffieHellmanTest, LowOrderPeerKeysAndWrongSizesAreRefused) {
  const Bytes priv = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  Bytes uOne(32);
  uOne[0] = 1;
  EXPECT_THROW(DiffieHellman::GetSharedSecret(priv, Bytes(32)), platform::CryptoError);
  // A low-order point gives the same secret with any clamped private key, so it is refused as a
  // crypto error. A wrong length is an argument error.
  EXPECT_THROW(DiffieHellman::GetSharedSecret(priv, uOne), platform::CryptoError);
  EXPECT_THROW(DiffieHellman::GetSharedSecret(priv, Bytes(31)), std::invalid_argument);
  EXPECT_THROW(DiffieHellman::GetPublicKey(Bytes(33)), std::invalid_argument);
}

}  // namespace
}  // namespace REVudid
