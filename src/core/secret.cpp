/*
 * Keeps secret bytes in one heap buffer of fixed size and zeroes all of it before freeing it. A
 * move hands the buffer over and leaves the source empty, so a single object wipes and frees it.
 */
#include "core/secret.hpp"

#include <string.h>

#include <cstring>
#include <utility>

namespace velto {

void wipe(void* p, std::size_t n) {
  if (p && n) ::explicit_bzero(p, n);
}

void wipe(std::string& s) {
  // Growing to the full capacity first lets the wipe reach bytes that an earlier, longer value
  // left past the current end.
  s.resize(s.capacity());
  wipe(s.data(), s.size());
  s.clear();
}

Secret::Secret(std::string_view bytes) : Secret(with_capacity(bytes.size())) { append(bytes); }

Secret Secret::with_capacity(std::size_t capacity) {
  Secret s;
  if (capacity) {
    s.data_ = new char[capacity];
    s.capacity_ = capacity;
  }
  return s;
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Secret::~Secret() { release(); }

void Secret::release() {
  wipe(data_, capacity_);
  delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool Secret::append(std::string_view bytes) {
  // size_ never exceeds capacity_, so this subtraction cannot wrap, as adding the two sizes might.
  if (bytes.size() > capacity_ - size_) return false;
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

}  // namespace velto
