/*
 * Pins DES encryption under an eight-character key by one known ciphertext, by round trips over
 * lengths around the block size, and by the exceptions that bad keys and bad ciphertext raise.
 */
#include "framework/EncryptDES.h"

#include <gtest/gtest.h>

#include <string>

namespace REVudid {
namespace {

using platform::AsBytes;
using platform::Bytes;

TEST(EncryptDESTest, KnownAnswerWithTheKeyAsItsOwnIv) {
  const Bytes sealed = EncryptDES::Encrypt(AsBytes("hello"), "90415263");
  EXPECT_EQ(platform::ToHexLower(sealed), "ff739fe7252ebb29");
  const Bytes plain = EncryptDES::Decrypt(sealed, "90415263");
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "hello");
}

TEST(EncryptDESTest, EveryLengthPadsToTheBlockAndComesBack) {
  for (size_t n = 0; n <= 17; ++n) {
    const std::string text(n, static_cast<char>('a' + n));
    const Bytes sealed = EncryptDES::Encrypt(AsBytes(text), "12345678");
    // Padding is added even to a full block: n = 7 gives 8 bytes, n = 8 gives 16.
    EXPECT_EQ(sealed.size(), (n / 8 + 1) * 8) << n;
    EXPECT_EQ(EncryptDES::Decrypt(sealed, "12345678"), Bytes(text.begin(), text.end())) << n;
  }
}

TEST(EncryptDESTest, FailuresReachTheCaller) {
  const Bytes sealed = EncryptDES::Encrypt(AsBytes("hello"), "90415263");
  for (const char* key : {"1234567", "123456789", ""}) {
    EXPECT_THROW(EncryptDES::Encrypt(AsBytes("hello"), key), platform::KeySizeError) << key;
    EXPECT_THROW(EncryptDES::Decrypt(sealed, key), platform::KeySizeError) << key;
  }
  EXPECT_THROW(EncryptDES::Decrypt(platform::ByteSpan(sealed).first(7), "90415263"), platform::PaddingError);
  // A wrong key shows only through broken padding, so this holds for this pair of keys, not for
  // every pair.
  EXPECT_THROW(EncryptDES::Decrypt(sealed, "12345678"), platform::PaddingError);
}

}  // namespace
}  // namespace REVudid
