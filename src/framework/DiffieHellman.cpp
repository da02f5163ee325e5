/*
 * Prepares X25519 private keys and leaves the curve arithmetic to the platform library. A random
 * key passes through the same clamping as a supplied one, while the two agreement calls hand their
 * keys on as given.
 */
#include "framework/DiffieHellman.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Format.h"

namespace REVudid {

DiffieHellman::Key DiffieHellman::ClampPrivateKey(std::optional<platform::ByteSpan> rawKey) {
  if (!rawKey) throw std::invalid_argument("rawKey");
  if (rawKey->size() != static_cast<size_t>(KeySize))
    throw std::invalid_argument(
        platform::Format("rawKey must be 32 bytes long (but was {0} bytes long)", rawKey->size()));
  Key key;
  std::copy(rawKey->begin(), rawKey->end(), key.begin());
  // Makes the scalar a multiple of 8, the curve's cofactor.
  key[0] &= 0xF8;
  // 0xFF becomes 0x7F and 0x00 becomes 0x40.
  key[31] = static_cast<uint8_t>((key[31] & 0x7F) | 0x40);
  return key;
}

DiffieHellman::Key DiffieHellman::CreateRandomPrivateKey() {
  Key raw;
  platform::RandomBytes(raw);
  return ClampPrivateKey(platform::ByteSpan(raw));
}

DiffieHellman::Key DiffieHellman::GetPublicKey(platform::ByteSpan privateKey) {
  return platform::X25519Base(privateKey);
}

DiffieHellman::Key DiffieHellman::GetSharedSecret(platform::ByteSpan privateKey,
                                                  platform::ByteSpan peerPublicKey) {
  return platform::X25519(privateKey, peerPublicKey);
}

}  // namespace REVudid
