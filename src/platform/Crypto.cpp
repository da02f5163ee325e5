#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Ascii.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

// EVP lengths are ints; longer inputs go through in pieces of this size (a multiple of 3, 4 and 16
// so Base64 groups and cipher blocks never straddle two pieces).
constexpr size_t kChunk = size_t{3} << 28;

std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Single DES lives in the legacy provider; loading any provider explicitly stops the implicit
// load of "default", so both are loaded, once for the process, and never unloaded. The handles
// stay held here for the life of the process.
struct Providers {
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* standard = nullptr;
};
const Providers& EnsureProviders() {
  static std::once_flag once;
  static Providers providers;
  std::call_once(once, [] {
    providers.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    providers.standard = OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
  });
  return providers;
}

// Digests and DES: fetched per use and released with it. The library caches what it fetched and
// cleans the cache up at exit, before a static's destructor would release a held pointer (the AES
// ciphers below are held, and so are never released).
struct Md {
  EVP_MD* md;
  explicit Md(const char* name) {
    EnsureProviders();
    md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) throw CryptoError(std::string("digest ") + name + " unavailable: " + OpenSslReason());
  }
  ~Md() { EVP_MD_free(md); }
  Md(const Md&) = delete;
  Md& operator=(const Md&) = delete;
};

struct Cipher {
  EVP_CIPHER* cipher;
  explicit Cipher(const char* name) {
    EnsureProviders();
    cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) throw CryptoError(std::string("cipher ") + name + " unavailable: " + OpenSslReason());
  }
  ~Cipher() { EVP_CIPHER_free(cipher); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
};

// The AES ciphers, fetched once for the process on first use (a fetch is a locked search of the
// library's store, several times the cost of a short message) and never released: nothing here
// touches them at exit, when the library cleans its stores up.
EVP_CIPHER* FetchForProcess(const char* name) {
  EnsureProviders();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (!cipher) throw CryptoError(std::string("cipher ") + name + " unavailable: " + OpenSslReason());
  return cipher;
}
const EVP_CIPHER* AesEcbCipher(size_t keySize) {
  switch (keySize) {
    case 16: {
      static EVP_CIPHER* const aes128 = FetchForProcess("AES-128-ECB");
      return aes128;
    }
    case 24: {
      static EVP_CIPHER* const aes192 = FetchForProcess("AES-192-ECB");
      return aes192;
    }
    case 32: {
      static EVP_CIPHER* const aes256 = FetchForProcess("AES-256-ECB");
      return aes256;
    }
  }
  throw KeySizeError("AES key must be 16, 24 or 32 bytes (was " + std::to_string(keySize) + ")");
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx() {
    if (!ctx) throw CryptoError("EVP_CIPHER_CTX_new failed");
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

// Runs an initialised context over the whole input and its final block.
Bytes RunCipher(EVP_CIPHER_CTX* ctx, ByteSpan data, bool encrypt) {
  const size_t block = static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx));
  Bytes out(data.size() + block);
  size_t written = 0;
  for (size_t pos = 0; pos < data.size(); pos += kChunk) {
    const int n = static_cast<int>(std::min(kChunk, data.size() - pos));
    int got = 0;
    if (EVP_CipherUpdate(ctx, out.data() + written, &got, data.data() + pos, n) != 1)
      throw CryptoError("cipher update failed: " + OpenSslReason());
    written += static_cast<size_t>(got);
  }
  int got = 0;
  if (EVP_CipherFinal_ex(ctx, out.data() + written, &got) != 1) {
    if (encrypt) throw CryptoError("cipher final failed: " + OpenSslReason());
    throw PaddingError("bad padding or length of the ciphertext: " + OpenSslReason());
  }
  out.resize(written + static_cast<size_t>(got));
  return out;
}

Bytes Des(ByteSpan data, ByteSpan key, ByteSpan iv, bool encrypt) {
  if (key.size() != 8 || iv.size() != 8)
    throw KeySizeError("DES key and IV must be 8 bytes (were " + std::to_string(key.size()) + " and " +
                       std::to_string(iv.size()) + ")");
  if (!EnsureProviders().legacy)
    throw CryptoError("DES needs OpenSSL's \"legacy\" provider, which did not load");
  const Cipher des("DES-CBC");
  CipherCtx c;
  if (EVP_CipherInit_ex2(c.ctx, des.cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    throw CryptoError("DES init failed: " + OpenSslReason());
  return RunCipher(c.ctx, data, encrypt);
}

std::mutex& RandomMutex() {
  static std::mutex m;
  return m;
}
std::function<void(std::span<uint8_t>)>& RandomSource() {
  static std::function<void(std::span<uint8_t>)> source;
  return source;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { SetRandomSourceForTest({}); });

struct PKey {
  EVP_PKEY* key;
  ~PKey() { EVP_PKEY_free(key); }
};
struct PKeyCtx {
  EVP_PKEY_CTX* ctx;
  ~PKeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

void CheckX25519Size(ByteSpan bytes, const char* what) {
  if (bytes.size() != 32)
    throw std::invalid_argument(std::string("X25519 ") + what + " must be 32 bytes (was " +
                                std::to_string(bytes.size()) + ")");
}

}  // namespace

std::string ToHexLower(ByteSpan bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kLowerHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kLowerHexDigits[bytes[i] & 0xF];
  }
  return out;
}

// ---- Digests ----

namespace {

// One digest context, re-armed after every Final so the object can hash the next input.
class Digest {
 public:
  explicit Digest(const char* name) : md_(name), ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw CryptoError("EVP_MD_CTX_new failed");
    Init();
  }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(const void* data, size_t size) {
    if (size != 0 && EVP_DigestUpdate(ctx_, data, size) != 1)
      throw CryptoError("digest update failed: " + OpenSslReason());
  }
  template <size_t N>
  std::array<uint8_t, N> Final() {
    std::array<uint8_t, N> out{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &n) != 1 || n != N)
      throw CryptoError("digest final failed: " + OpenSslReason());
    Init();
    return out;
  }

 private:
  void Init() {
    if (EVP_DigestInit_ex(ctx_, md_.md, nullptr) != 1)
      throw CryptoError("digest init failed: " + OpenSslReason());
  }
  Md md_;
  EVP_MD_CTX* ctx_;
};

}  // namespace

struct Md5::Impl {
  Digest d{"MD5"};
};
Md5::Md5() : impl_(std::make_unique<Impl>()) {}
Md5::~Md5() = default;
void Md5::Update(const void* data, size_t size) {
  impl_->d.Update(data, size);
}
std::array<uint8_t, 16> Md5::Final() {
  return impl_->d.Final<16>();
}

struct Sha1::Impl {
  Digest d{"SHA1"};
};
Sha1::Sha1() : impl_(std::make_unique<Impl>()) {}
Sha1::~Sha1() = default;
void Sha1::Update(const void* data, size_t size) {
  impl_->d.Update(data, size);
}
std::array<uint8_t, 20> Sha1::Final() {
  return impl_->d.Final<20>();
}

// ---- DES ----

Bytes DesCbcEncrypt(ByteSpan data, ByteSpan key, ByteSpan iv) {
  return Des(data, key, iv, true);
}
Bytes DesCbcDecrypt(ByteSpan data, ByteSpan key, ByteSpan iv) {
  return Des(data, key, iv, false);
}

// ---- AES ----

namespace {

constexpr size_t kAesBlock = 16;
// Below this length the message is copied next to its padding so that one cipher call seals
// both: the padding block in a call of its own waits for the data's blocks to finish, which is
// most of a short message's time. Longer messages go straight from the caller's bytes: measured
// here, from about 400 bytes the copy costs more than the second call.
constexpr size_t kCopyBelow = 256;

// One AES-ECB context keyed for one direction, with the library's padding off: every call hands
// it whole blocks, so no call leaves a partial block in it and the next needs no re-arming. The
// PKCS#7 padding is added and checked here instead.
class AesEcbContext {
 public:
  AesEcbContext(ByteSpan key, bool encrypt) : encrypt_(encrypt) {
    const EVP_CIPHER* cipher = AesEcbCipher(key.size());  // KeySizeError first
    if (EVP_CipherInit_ex2(c_.ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(c_.ctx, 0) != 1)
      throw CryptoError("AES init failed: " + OpenSslReason());
  }

  // `out` = the cipher of `data` and its padding: the input length rounded up to the next
  // multiple of 16, a full block of padding for an input that already is one.
  void Seal(ByteSpan data, Bytes& out) const {
    const size_t size = data.size();
    const size_t whole = size - size % kAesBlock;
    const size_t pad = kAesBlock - (size - whole);  // 1 to 16, PKCS#7's value of each padding byte
    out.resize(size + pad);
    uint8_t* o = out.data();
    if (size < kCopyBelow) {
      if (size != 0) std::memcpy(o, data.data(), size);
      std::memset(o + size, static_cast<int>(pad), pad);
      Blocks(o, o, size + pad);
    } else {
      Blocks(o, data.data(), whole);
      std::memcpy(o + whole, data.data() + whole, size - whole);
      std::memset(o + size, static_cast<int>(pad), pad);
      Blocks(o + whole, o + whole, kAesBlock);
    }
  }

  // The plain text of `data`, its padding checked and removed; PaddingError for a length that is
  // no positive multiple of 16 or for padding that does not read back (wrong key, damaged data).
  Bytes Open(ByteSpan data) const {
    if (data.empty() || data.size() % kAesBlock != 0)
      throw PaddingError("bad length of the ciphertext: " + std::to_string(data.size()) +
                         " bytes, no positive multiple of 16");
    Bytes out(data.size());
    Blocks(out.data(), data.data(), data.size());
    const uint8_t pad = out.back();
    bool ok = pad >= 1 && pad <= kAesBlock;
    for (size_t i = 1; ok && i <= pad; ++i)
      ok = out[out.size() - i] == pad;
    if (!ok) throw PaddingError("bad padding of the ciphertext (wrong key or damaged data)");
    out.resize(out.size() - pad);
    return out;
  }

 private:
  // Whole blocks only, `in` either apart from `out` or equal to it; in pieces that fit an int.
  void Blocks(uint8_t* out, const uint8_t* in, size_t size) const {
    for (size_t pos = 0; pos < size; pos += kChunk) {
      const int n = static_cast<int>(std::min(kChunk, size - pos));
      int got = 0;
      const int ok = encrypt_ ? EVP_EncryptUpdate(c_.ctx, out + pos, &got, in + pos, n)
                              : EVP_DecryptUpdate(c_.ctx, out + pos, &got, in + pos, n);
      if (ok != 1 || got != n) throw CryptoError("AES failed: " + OpenSslReason());
    }
  }

  CipherCtx c_;
  bool encrypt_;
};

// The one-off calls' contexts: the last few keys a thread used, in each direction, the most
// recent first. Per thread, so no call shares a context with another thread; bounded, so a
// caller that makes a new key each time keeps at most kKeys of them. Each key's bytes sit in one
// place, wiped when the entry goes (the context's expanded key is wiped by the library).
class AesContextCache {
 public:
  static constexpr size_t kKeys = 8;

  const AesEcbContext& For(ByteSpan key, bool encrypt) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = *entries_[i];
      if (e.encrypt == encrypt && e.size == key.size() &&
          std::memcmp(e.key.data(), key.data(), key.size()) == 0) {
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return entries_.front()->context;
      }
    }
    auto entry = std::make_unique<Entry>(key, encrypt);  // KeySizeError before any change
    if (entries_.size() == kKeys) entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(entry));
    return entries_.front()->context;
  }

 private:
  struct Entry {
    Entry(ByteSpan k, bool enc) : context(k, enc), size(k.size()), encrypt(enc) {
      std::copy(k.begin(), k.end(), key.begin());  // the context took the size as an AES one
    }
    ~Entry() { OPENSSL_cleanse(key.data(), key.size()); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    AesEcbContext context;
    std::array<uint8_t, 32> key{};
    size_t size;
    bool encrypt;
  };
  std::vector<std::unique_ptr<Entry>> entries_;  // owned here, the most recent first
};

AesContextCache& ThreadAesContexts() {
  thread_local AesContextCache cache;
  return cache;
}

}  // namespace

struct AesEcbEncryptor::Impl {
  explicit Impl(ByteSpan key) : context(key, true) {}
  AesEcbContext context;
};

AesEcbEncryptor::AesEcbEncryptor(ByteSpan key) : impl_(std::make_unique<Impl>(key)) {}
AesEcbEncryptor::~AesEcbEncryptor() = default;

Bytes AesEcbEncryptor::Encrypt(ByteSpan data) const {
  Bytes out;
  impl_->context.Seal(data, out);
  return out;
}

void AesEcbEncryptor::Encrypt(ByteSpan data, Bytes& out) const {
  impl_->context.Seal(data, out);
}

Bytes AesEcbEncrypt(ByteSpan data, ByteSpan key) {
  Bytes out;
  ThreadAesContexts().For(key, true).Seal(data, out);
  return out;
}

Bytes AesEcbDecrypt(ByteSpan data, ByteSpan key) {
  return ThreadAesContexts().For(key, false).Open(data);
}

// ---- Base64 ----

std::string Base64Encode(ByteSpan bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  size_t written = 0;
  for (size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const int n = static_cast<int>(std::min(kChunk, bytes.size() - pos));
    written += static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), bytes.data() + pos, n));
  }
  out.resize(written);
  return out;
}

namespace {
// A table rather than range tests: the check is a good part of decoding a short text.
constexpr std::array<bool, 256> kBase64Alphabet = [] {
  std::array<bool, 256> table{};
  for (const char ch : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
    table[static_cast<uint8_t>(ch)] = true;
  return table;
}();
}  // namespace

Bytes Base64Decode(std::string_view text) {
  // EVP_DecodeBlock skips white space and takes '=' anywhere, so the form is checked here first:
  // groups of four alphabet characters, '=' only as the last one or two.
  if (text.size() % 4 != 0) throw FormatError("Base64 text length is not a multiple of 4");
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    if (!kBase64Alphabet[static_cast<uint8_t>(text[i])])
      throw FormatError("Base64 text has a bad character at " + std::to_string(i));
  }
  Bytes out(text.size() / 4 * 3);
  size_t written = 0;
  for (size_t pos = 0; pos < text.size(); pos += kChunk) {
    const int n = static_cast<int>(std::min(kChunk, text.size() - pos));
    const int got =
        EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(text.data() + pos), n);
    if (got < 0) throw FormatError("Base64 text does not decode");
    written += static_cast<size_t>(got);
  }
  // DecodeBlock counts padding as zero bytes.
  out.resize(written - pad);
  return out;
}

// ---- Random ----

void RandomBytes(std::span<uint8_t> out) {
  {
    std::lock_guard lock(RandomMutex());
    if (RandomSource()) {
      RandomSource()(out);
      return;
    }
  }
  for (size_t pos = 0; pos < out.size(); pos += kChunk) {
    const int n = static_cast<int>(std::min(kChunk, out.size() - pos));
    if (RAND_bytes(out.data() + pos, n) != 1) throw CryptoError("RAND_bytes failed: " + OpenSslReason());
  }
}

void SetRandomSourceForTest(std::function<void(std::span<uint8_t>)> source) {
  std::lock_guard lock(RandomMutex());
  RandomSource() = std::move(source);
}

// ---- X25519 ----

std::array<uint8_t, 32> X25519(ByteSpan scalar, ByteSpan u) {
  CheckX25519Size(scalar, "scalar");
  CheckX25519Size(u, "u-coordinate");
  EnsureProviders();
  // The raw private key is clamped inside, as the RFC's function does; the raw public key takes
  // any u (its top bit is masked), which the RFC's iterated test needs.
  PKey priv{EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size())};
  PKey peer{EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), u.size())};
  if (!priv.key || !peer.key) throw CryptoError("X25519 key setup failed: " + OpenSslReason());
  PKeyCtx ctx{EVP_PKEY_CTX_new_from_pkey(nullptr, priv.key, nullptr)};
  std::array<uint8_t, 32> out{};
  size_t n = out.size();
  if (!ctx.ctx || EVP_PKEY_derive_init(ctx.ctx) != 1 ||
      EVP_PKEY_derive_set_peer_ex(ctx.ctx, peer.key, 0) != 1)
    throw CryptoError("X25519 setup failed: " + OpenSslReason());
  // The library refuses an all-zero result (a low-order u), the check RFC 7748 section 6.1 allows.
  if (EVP_PKEY_derive(ctx.ctx, out.data(), &n) != 1 || n != out.size())
    throw CryptoError("X25519 failed (all-zero result for a low-order point): " + OpenSslReason());
  return out;
}

std::array<uint8_t, 32> X25519Base(ByteSpan scalar) {
  CheckX25519Size(scalar, "scalar");
  EnsureProviders();
  // Making the key computes X25519(scalar, 9) already; read it back rather than derive again.
  PKey priv{EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size())};
  std::array<uint8_t, 32> out{};
  size_t n = out.size();
  if (!priv.key || EVP_PKEY_get_raw_public_key(priv.key, out.data(), &n) != 1 || n != out.size())
    throw CryptoError("X25519 public key failed: " + OpenSslReason());
  return out;
}

}  // namespace platform
