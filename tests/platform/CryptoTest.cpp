/*
 * Holds the crypto functions to three kinds of evidence: published answers, agreement between
 * different routes to the same result, and the type of exception that wrong input raises. Test
 * data comes from one deterministic byte generator, so the pinned digests and the wrong-key
 * failures repeat from run to run. The AES tests build their expected ciphertext from single-block
 * calls or fresh encryptors, then compare the reusable and one-off forms with it. Global state is
 * reset around each test.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/TestReset.h"

namespace platform {
namespace {

// The random source is process-wide and one test replaces it, so the reset runs on both sides: a
// test neither inherits a scripted source nor leaves one behind.
class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override { TestReset::ResetAll(); }
  void TearDown() override { TestReset::ResetAll(); }
};

// Byte i is (i * 31 + 7) mod 256: 7, 38, 69 and so on. As 31 is odd, the values repeat only after
// 256 bytes. A shorter pattern is a prefix of a longer one, so keys of equal length are equal
// unless a test changes a byte.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

TEST_F(CryptoTest, DigestsGiveKnownAnswersAndStartOverAfterFinal) {
  // Final on an unused digest gives the hash of the empty message. The same object then hashes
  // "abc" twice; state left over from an earlier Final would change the later answers.
  Md5 md5;
  EXPECT_EQ(ToHexLower(md5.Final()), "d41d8cd98f00b204e9800998ecf8427e");
  md5.Update(AsBytes("abc"));
  EXPECT_EQ(ToHexLower(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
  md5.Update(AsBytes("abc"));
  EXPECT_EQ(ToHexLower(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");

  Sha1 sha1;
  sha1.Update(AsBytes("abc"));
  EXPECT_EQ(ToHexLower(sha1.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(CryptoTest, StreamingInOddChunksMatchesOneUpdate) {
  const Bytes data = Pattern(1 << 20);
  Md5 whole, chunked;
  Sha1 wholeSha, chunkedSha;
  whole.Update(data);
  wholeSha.Update(data);
  // The sizes fall around the digests' 64-byte block: less than one, one byte short of one, and
  // many at once with a remainder. The 0 checks that an empty update changes nothing; the loop
  // still moves on because i advances even when pos does not.
  const size_t sizes[] = {1, 7, 0, 63, 4093, 65537};
  for (size_t pos = 0, i = 0; pos < data.size(); ++i) {
    // The minimum trims the last chunk. One round of sizes covers 69701 bytes; after 15 rounds and
    // the chunks 1, 7, 0 and 63, 2990 bytes remain, fewer than the 4093 whose turn it is.
    const size_t n = std::min(sizes[i % std::size(sizes)], data.size() - pos);
    chunked.Update(data.data() + pos, n);
    chunkedSha.Update(data.data() + pos, n);
    pos += n;
  }
  const std::string md5 = ToHexLower(whole.Final());
  // The pinned value is needed beside the comparison: a fault shared by both ways of feeding the
  // digest would leave them equal.
  EXPECT_EQ(md5, "3f2c8bd9cfde6550fdff4b36617c3261");
  EXPECT_EQ(ToHexLower(chunked.Final()), md5);
  const std::string sha1 = ToHexLower(wholeSha.Final());
  EXPECT_EQ(sha1, "95421610b8ddd86c86e3269bfd24d2a79199245f");
  EXPECT_EQ(ToHexLower(chunkedSha.Final()), sha1);
}

TEST_F(CryptoTest, Base64MatchesTheStandardVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64Encode(AsBytes(plain)), text);
    const Bytes decoded = Base64Decode(text);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain) << text;  // exact length, padding dropped
  }
  // Takes in each byte value once, zero and those above 127 included. 256 is 3 * 85 + 1, so the
  // text also ends in two padding characters.
  Bytes all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST_F(CryptoTest, Base64RejectsBadLengthsCharactersAndPadding) {
  // Covers lengths that are no multiple of four, whitespace, the URL-safe characters - and _, and
  // padding out of place. "Zg==Zg==" is refused although each half is valid alone, since padding
  // may only end the text.
  for (const char* text : {"Zg=", "Zg", "Zm9vY", "Zm9 ", "Zm9v\n", "Zm-v", "Zm_v", "Zg=a",
                           "=Zg=", "Z===", "====", "Zg==Zg==", "Zm9v Yg=="}) {
    EXPECT_THROW(Base64Decode(text), FormatError) << '"' << text << '"';
  }
}

TEST_F(CryptoTest, AesEncryptorReusedForManyMessagesMatchesAFreshOne) {
  const Bytes key = Pattern(16);
  const AesEcbEncryptor reused(key);
  // The lengths go up and down, and 17 comes twice, so anything one message left in the encryptor
  // would show in a later one.
  for (size_t n : {17u, 0u, 16u, 1u, 33u, 15u, 17u}) {
    const Bytes message = Pattern(n + 3);
    const Bytes sealed = reused.Encrypt(message);
    // Padding adds 1 to 16 bytes, so the result is longer than the message: 20 bytes give (1 + 1)
    // * 16 = 32.
    EXPECT_EQ(sealed.size(), (message.size() / 16 + 1) * 16);
    EXPECT_EQ(sealed, AesEcbEncryptor(key).Encrypt(message)) << n;
    EXPECT_EQ(AesEcbDecrypt(sealed, key), message) << n;
  }
}

TEST_F(CryptoTest, AesRejectsKeySizesAndBrokenCiphertext) {
  // 24 is missing from the list because it is a valid AES key size. The ciphertext below is one
  // whole block, so only the key can be at fault.
  for (size_t n : {0u, 15u, 17u, 31u, 33u}) {
    EXPECT_THROW(AesEcbEncryptor{Pattern(n)}, KeySizeError) << n;
    EXPECT_THROW(AesEcbDecrypt(Bytes(16), Pattern(n)), KeySizeError) << n;
  }
  const Bytes key = Pattern(16);
  const Bytes sealed = AesEcbEncryptor(key).Encrypt(AsBytes("a message"));
  // No block at all, a cut block, and a valid key that is the wrong one. The last opens to bytes
  // that are no padding; with fixed inputs that outcome is the same in each run.
  EXPECT_THROW(AesEcbDecrypt({}, key), PaddingError);
  EXPECT_THROW(AesEcbDecrypt(ByteSpan(sealed).first(15), key), PaddingError);
  EXPECT_THROW(AesEcbDecrypt(sealed, Pattern(24)), PaddingError);
}

// Every form seals each 16-byte block of the message and its padding on its own (ECB), for
// lengths around a block and around the length from which sealing stops copying the message.
// A buffer that is reused holds exactly the sealed message, none of its stale bytes.
TEST_F(CryptoTest, AesSealsEveryBlockAloneInEveryForm) {
  Bytes fipsKey(16), fipsBlock(16);  // FIPS-197 appendix C.1
  for (size_t i = 0; i < 16; ++i) {
    fipsKey[i] = static_cast<uint8_t>(i);
    fipsBlock[i] = static_cast<uint8_t>(i * 0x11);
  }
  // The message fills its block exactly, so a full padding block follows it; the published answer
  // covers only the first 16 bytes.
  EXPECT_EQ(ToHexLower(ByteSpan(AesEcbEncryptor(fipsKey).Encrypt(fipsBlock)).first(16)),
            "69c4e0d86a7b0430d8cdb78070b4c55a");

  const Bytes key = Pattern(16);
  const AesEcbEncryptor aes(key);
  // Starts longer than the largest result, 4112 bytes for n = 4101. The first call must therefore
  // shrink it to 16 bytes, and later calls must grow it again.
  Bytes reused(5000, 0xEE);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 239u, 240u, 241u, 255u, 256u, 257u, 272u, 4101u}) {
    const Bytes message = Pattern(n);
    Bytes padded = message;
    // Gives 15 bytes of value 15 for n = 17, and a whole block of 16s for n = 16 or 0.
    padded.insert(padded.end(), 16 - n % 16, static_cast<uint8_t>(16 - n % 16));
    Bytes expected;
    for (size_t pos = 0; pos < padded.size(); pos += 16) {
      const Bytes one = aes.Encrypt(ByteSpan(padded).subspan(pos, 16));  // the block, a padding block
      expected.insert(expected.end(), one.begin(), one.begin() + 16);
    }
    EXPECT_EQ(aes.Encrypt(message), expected) << n;
    aes.Encrypt(message, reused);
    EXPECT_EQ(reused, expected) << n;
    EXPECT_EQ(AesEcbEncrypt(message, key), expected) << n;
    EXPECT_EQ(AesEcbDecrypt(expected, key), message) << n;
  }
}

// A ciphertext whose last block opens to a chosen block: the first half of sealing that block.
TEST_F(CryptoTest, AesDecryptChecksEveryPaddingByte) {
  const Bytes key = Pattern(32);
  const AesEcbEncryptor aes(key);
  // Overwrites the end of a pattern block. The pattern bytes ahead of the tail are larger than 16
  // near the end, so they cannot pass for padding and extend the tail.
  auto endingIn = [](std::initializer_list<uint8_t> tail) {
    Bytes b = Pattern(16);
    std::copy(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return b;
  };
  // The last byte claims the whole block as padding and only the first byte disagrees, so a check
  // that stops one byte early would accept it.
  Bytes fullBlockBadFirst(16, 16);
  fullBlockBadFirst[0] = 15;
  struct Case {
    Bytes last;
    int kept;  // bytes of the last block left after the padding; -1: refused
  };
  // The last byte gives the padding length and must be 1 to 16, with that many equal bytes. {2, 3,
  // 3, 3} drops three and keeps the 2 as data, leaving 13; {4, 3, 4, 4} claims four but one of
  // them is 3.
  const Case cases[] = {
      {endingIn({1}), 15},     {endingIn({2, 2}), 14},       {Bytes(16, 16), 0},
      {endingIn({0}), -1},     {endingIn({17}), -1},         {endingIn({0xFF}), -1},
      {endingIn({3, 2}), -1},  {endingIn({2, 3, 3, 3}), 13}, {endingIn({4, 3, 4, 4}), -1},
      {fullBlockBadFirst, -1},
  };
  const Bytes first = Pattern(16);
  for (const Case& c : cases) {
    Bytes sealed = aes.Encrypt(first);
    // Drops the padding block that follows the full first block, so that the chosen block becomes
    // the last one.
    sealed.resize(16);
    const Bytes last = aes.Encrypt(c.last);
    sealed.insert(sealed.end(), last.begin(), last.begin() + 16);
    if (c.kept < 0) {
      EXPECT_THROW(AesEcbDecrypt(sealed, key), PaddingError) << ToHexLower(c.last);
    } else {
      Bytes plain = first;
      plain.insert(plain.end(), c.last.begin(), c.last.begin() + c.kept);
      EXPECT_EQ(AesEcbDecrypt(sealed, key), plain) << ToHexLower(c.last);
    }
  }
}

// The one-off forms keep the contexts of a few keys per thread: with more keys than that, in both
// directions and from several threads at once, each call still uses its own key.
TEST_F(CryptoTest, AesOneOffFormsUseTheirOwnKeyAcrossManyKeysAndThreads) {
  std::vector<Bytes> keys;
  for (size_t i = 0; i < 20; ++i) {
    keys.push_back(Pattern(16 + 8 * (i % 3)));
    // Key sizes cycle through 16, 24 and 32, so keys 0 and 3 would be identical without this byte.
    keys.back()[0] = static_cast<uint8_t>(i);
  }
  const Bytes message = Pattern(21);
  std::vector<Bytes> expected;
  for (const Bytes& k : keys)
    expected.push_back(AesEcbEncryptor(k).Encrypt(message));

  std::atomic<int> wrong{0};
  auto work = [&](size_t seed) {
    // Worker threads only read the keys, message and expected texts; the one thing they write is
    // the atomic counter. The seed gives each a different starting key, so their caches fill in
    // different orders.
    for (size_t round = 0; round < 30; ++round) {
      for (size_t i = 0; i < keys.size(); ++i) {
        // A cold key out of all of them, then one of three hot keys that stay cached.
        for (const size_t k : {(i + seed) % keys.size(), (round + seed) % 3}) {
          try {
            if (AesEcbEncrypt(message, keys[k]) != expected[k]) ++wrong;
            if (AesEcbDecrypt(expected[k], keys[k]) != message) ++wrong;
          } catch (const CryptoError&) {  // a wrong key's padding
            // Caught inside the worker because an exception leaving a std::thread function ends
            // the whole process.
            ++wrong;
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 3; ++t)
    threads.emplace_back(work, t);
  // The calling thread joins in as a fourth worker, so its own contexts are in use before the
  // refusals below.
  work(3);
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);

  // A refused key leaves the thread's contexts as they were.
  EXPECT_THROW(AesEcbEncrypt(message, Pattern(20)), KeySizeError);
  EXPECT_THROW(AesEcbDecrypt(expected[0], Bytes()), KeySizeError);
  EXPECT_EQ(AesEcbEncrypt(message, keys[0]), expected[0]);
}

TEST_F(CryptoTest, DesNeedsAnEightByteKeyAndIv) {
  const Bytes eight = Pattern(8);
  // One call has a short IV and the other a long key, each beside a correct partner, so both
  // arguments are checked separately.
  EXPECT_THROW(DesCbcEncrypt(AsBytes("x"), eight, Pattern(7)), KeySizeError);
  EXPECT_THROW(DesCbcDecrypt(Bytes(8), Pattern(9), eight), KeySizeError);
}

TEST_F(CryptoTest, RandomBytesFollowTheTestSourceUntilRestored) {
  SetRandomSourceForTest([](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0xAB); });
  Bytes scripted(5);
  RandomBytes(scripted);
  EXPECT_EQ(scripted, Bytes(5, 0xAB));

  // The reset every test starts with brings the system's generator back.
  TestReset::ResetAll();
  // Both start as zeros, so a source that wrote nothing would leave them equal; two random 32-byte
  // values practically never are.
  Bytes a(32), b(32);
  RandomBytes(a);
  RandomBytes(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(32, 0xAB));
}

TEST_F(CryptoTest, X25519TakesOnly32ByteInputs) {
  // Each argument is wrong once while the other has the right length.
  EXPECT_THROW(X25519(Bytes(31), Bytes(32)), std::invalid_argument);
  EXPECT_THROW(X25519(Bytes(32), Bytes(33)), std::invalid_argument);
  EXPECT_THROW(X25519Base(Bytes(0)), std::invalid_argument);
}

}  // namespace
}  // namespace platform
