// SPDX-License-Identifier: Apache-2.0
#include "usm/privacy.h"

#include <nettle/aes.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "usm/nettle_library.h"

namespace {

constexpr size_t kDesBlock = DES_BLOCK_SIZE;
constexpr size_t kAesBlock = AES_BLOCK_SIZE;
using Block = std::array<uint8_t, kAesBlock>;

void PutBigEndian(uint64_t value, size_t bytes, uint8_t* out) {
  for (size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

uint8_t* Out(std::string& bytes) {
  return reinterpret_cast<uint8_t*>(bytes.data());
}

const uint8_t* In(std::string_view bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

const nettle_cipher* AesOf(const NettleLibrary& nettle, PrivProtocol protocol) {
  switch (protocol) {
    case PrivProtocol::kAes128:
      return nettle.aes128;
    case PrivProtocol::kAes192:
      return nettle.aes192;
    case PrivProtocol::kAes256:
      return nettle.aes256;
    default:
      return nullptr;
  }
}

bool KeyFits(PrivProtocol protocol, const Secret& key) {
  return protocol != PrivProtocol::kNone &&
         key.size() >= PrivKeyLength(protocol);
}

// The DES IV: pre-IV XOR salt.
Block DesIv(const Secret& key, std::string_view salt) {
  Block iv{};
  for (size_t i = 0; i < kDesBlock; ++i) {
    iv[i] = key.data()[kDesBlock + i] ^ static_cast<uint8_t>(salt[i]);
  }
  return iv;
}

// The AES IV: boots || time || salt.
Block AesIv(uint32_t boots, uint32_t time, std::string_view salt) {
  Block iv{};
  PutBigEndian(boots, 4, iv.data());
  PutBigEndian(time, 4, iv.data() + 4);
  memcpy(iv.data() + 8, salt.data(), kPrivParamsLength);
  return iv;
}

// Runs CFB128 in either direction; `out` is as long as `in`. Throws Failure
// when Nettle cannot be loaded, as DesCbc does.
void AesCfb(PrivProtocol protocol, const Secret& key, Block iv, bool encrypt,
            std::string_view in, std::string& out) {
  const NettleLibrary& nettle = Nettle();
  const nettle_cipher* aes = AesOf(nettle, protocol);
  alignas(16) unsigned char context[sizeof(aes256_ctx)];
  static_assert(sizeof(aes256_ctx) >= sizeof(aes128_ctx) &&
                sizeof(aes256_ctx) >= sizeof(aes192_ctx));
  // CFB runs the block cipher forwards in both directions.
  aes->set_encrypt_key(context, key.data());
  if (encrypt) {
    nettle.cfb_encrypt(context, aes->encrypt, kAesBlock, iv.data(), in.size(),
                       Out(out), In(in));
  } else {
    nettle.cfb_decrypt(context, aes->encrypt, kAesBlock, iv.data(), in.size(),
                       Out(out), In(in));
  }
  explicit_bzero(context, sizeof context);
  explicit_bzero(iv.data(), iv.size());
}

// Nettle's DES functions take a des_ctx; CBC calls a nettle_cipher_func,
// which takes the context as const void*. These wrappers are of that type,
// so no function pointer is cast.
void DesEncryptBlocks(const void* context, size_t length, uint8_t* dst,
                      const uint8_t* src) {
  Nettle().des_encrypt(static_cast<const des_ctx*>(context), length, dst, src);
}

void DesDecryptBlocks(const void* context, size_t length, uint8_t* dst,
                      const uint8_t* src) {
  Nettle().des_decrypt(static_cast<const des_ctx*>(context), length, dst, src);
}

void DesCbc(const Secret& key, Block iv, bool encrypt, std::string_view in,
            std::string& out) {
  const NettleLibrary& nettle = Nettle();
  des_ctx context;
  nettle.des_set_key(&context, key.data());  // a weak key still works
  if (encrypt) {
    nettle.cbc_encrypt(&context, DesEncryptBlocks, kDesBlock, iv.data(),
                       in.size(), Out(out), In(in));
  } else {
    nettle.cbc_decrypt(&context, DesDecryptBlocks, kDesBlock, iv.data(),
                       in.size(), Out(out), In(in));
  }
  explicit_bzero(&context, sizeof context);
  explicit_bzero(iv.data(), iv.size());
}

}  // namespace

std::optional<Encrypted> Encrypt(PrivProtocol protocol, const Secret& key,
                                 uint32_t boots, uint32_t time, uint64_t salt,
                                 std::string_view plaintext) {
  if (!KeyFits(protocol, key)) return std::nullopt;
  Encrypted result;
  result.priv_params.resize(kPrivParamsLength);
  if (protocol == PrivProtocol::kDes) {
    PutBigEndian(boots, 4, Out(result.priv_params));
    PutBigEndian(static_cast<uint32_t>(salt), 4, Out(result.priv_params) + 4);
    std::string padded(plaintext);
    padded.resize((plaintext.size() + kDesBlock - 1) / kDesBlock * kDesBlock);
    result.ciphertext.resize(padded.size());
    DesCbc(key, DesIv(key, result.priv_params), true, padded,
           result.ciphertext);
    explicit_bzero(padded.data(), padded.size());
  } else {
    PutBigEndian(salt, kPrivParamsLength, Out(result.priv_params));
    result.ciphertext.resize(plaintext.size());
    AesCfb(protocol, key, AesIv(boots, time, result.priv_params), true,
           plaintext, result.ciphertext);
  }
  return result;
}

std::optional<std::string> Decrypt(PrivProtocol protocol, const Secret& key,
                                   uint32_t boots, uint32_t time,
                                   std::string_view priv_params,
                                   std::string_view ciphertext) {
  if (!KeyFits(protocol, key) || priv_params.size() != kPrivParamsLength) {
    return std::nullopt;
  }
  std::string plaintext(ciphertext.size(), '\0');
  if (protocol == PrivProtocol::kDes) {
    if (ciphertext.size() % kDesBlock != 0) return std::nullopt;
    DesCbc(key, DesIv(key, priv_params), false, ciphertext, plaintext);
  } else {
    AesCfb(protocol, key, AesIv(boots, time, priv_params), false, ciphertext,
           plaintext);
  }
  return plaintext;
}

SaltCounter SaltCounter::Random() {
  uint64_t start = 0;
  ssize_t got;
  do {
    got = getrandom(&start, sizeof start, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof start)) return SaltCounter(start);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  timespec since_boot{};
  clock_gettime(CLOCK_MONOTONIC, &since_boot);
  start = (static_cast<uint64_t>(now.tv_sec) << 32) ^
          static_cast<uint64_t>(now.tv_nsec) ^
          (static_cast<uint64_t>(since_boot.tv_nsec) << 20) ^
          static_cast<uint64_t>(getpid());
  return SaltCounter(start);
}
