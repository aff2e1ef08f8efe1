// SPDX-License-Identifier: Apache-2.0
#include "base/secret.h"

#include <string.h>

#include <algorithm>
#include <utility>

Secret::Secret(std::string_view bytes) : Secret(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

Secret::Secret(size_t size)
    : bytes_(size == 0 ? nullptr : new uint8_t[size]()), size_(size) {}

Secret::~Secret() { Wipe(); }

Secret::Secret(const Secret& other) : Secret(other.view()) {}

Secret& Secret::operator=(const Secret& other) {
  if (this != &other) *this = Secret(other);
  return *this;
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Secret Secret::Prefix(size_t size) const {
  return Secret(view().substr(0, size));
}

void Secret::Truncate(size_t size) {
  if (size >= size_) return;
  explicit_bzero(bytes_.get() + size, size_ - size);
  size_ = size;
}

void Secret::Wipe() {
  if (bytes_) explicit_bzero(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}
