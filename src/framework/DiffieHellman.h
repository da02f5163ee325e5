#pragma once
// X25519 key agreement (RFC 7748) for the game's network session: EncryptAES makes a key pair
// with it and agrees the session's AES key with the game's server. Keys and results are 32 bytes,
// little-endian, as the RFC defines them.
//
//   auto priv = REVudid::DiffieHellman::CreateRandomPrivateKey();
//   auto pub = REVudid::DiffieHellman::GetPublicKey(priv);          // send to the peer
//   auto shared = REVudid::DiffieHellman::GetSharedSecret(priv, peerPublic);
//
// Stateless; safe from any thread.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/Crypto.h"

namespace REVudid {

class DiffieHellman {
 public:
  static constexpr int KeySize = 32;
  using Key = std::array<uint8_t, KeySize>;

  // A clamped copy: byte 0 without its three lowest bits, byte 31 without its highest bit and
  // with bit 6 set. std::invalid_argument for an absent key ("rawKey") or one of another length.
  static Key ClampPrivateKey(std::optional<platform::ByteSpan> rawKey);
  // 32 bytes of the platform's secure generator, clamped.
  static Key CreateRandomPrivateKey();
  // X25519(privateKey, 9).
  static Key GetPublicKey(platform::ByteSpan privateKey);
  // X25519(privateKey, peerPublicKey). Keys of another length raise std::invalid_argument; a
  // low-order peer key, whose secret would be all zero, raises platform::CryptoError.
  static Key GetSharedSecret(platform::ByteSpan privateKey, platform::ByteSpan peerPublicKey);
};

}  // namespace REVudid
