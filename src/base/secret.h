// SPDX-License-Identifier: Apache-2.0
// Secret: bytes that must not outlive their use (passphrases and the keys
// made from them). The bytes live in one heap block of a fixed size, which
// is wiped (explicit_bzero) when the Secret goes away or is assigned over;
// a copy is a second block, wiped in its turn. A Secret never prints its
// bytes: gtest and the log see only its size.
#ifndef ZORVEL_BASE_SECRET_H_
#define ZORVEL_BASE_SECRET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

class Secret {
 public:
  Secret() = default;
  // Secret(bytes) copies `bytes`; Secret(size) holds `size` zero bytes.
  explicit Secret(std::string_view bytes);
  explicit Secret(size_t size);
  ~Secret();
  Secret(const Secret& other);
  Secret& operator=(const Secret& other);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.get()), size_};
  }
  // Prefix is a Secret of the first `size` bytes (all of them when `size`
  // is larger).
  Secret Prefix(size_t size) const;
  // Truncate keeps the first `size` bytes where they are and wipes the
  // rest; nothing when `size` is not smaller than size().
  void Truncate(size_t size);
  // Wipe zeroes the bytes and leaves the Secret empty.
  void Wipe();

  friend void PrintTo(const Secret& secret, std::ostream* out) {
    *out << "<secret of " << secret.size() << " bytes>";
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

#endif  // ZORVEL_BASE_SECRET_H_
