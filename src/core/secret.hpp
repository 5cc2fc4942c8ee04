#pragma once
// A secret held for as short a time as the work needs it: its bytes live in
// one buffer of their own that is wiped when it goes, and it is never
// copied. Buffers that passed a secret on are wiped with `wipe`.
#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view bytes);
  // Room for `capacity` bytes, to be filled through `append`.
  static Secret with_capacity(std::size_t capacity);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  // Adds bytes within the room given; false (nothing added) past it.
  bool append(std::string_view bytes);
  std::string_view view() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }

 private:
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Zeroes `n` bytes at `p` in a way the compiler keeps.
void wipe(void* p, std::size_t n);
// Zeroes the whole buffer of `s` (its spare room too), then empties it.
void wipe(std::string& s);

}  // namespace velto
