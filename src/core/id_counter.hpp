#pragma once
// The id counter of a session manager: starts at 0 and hands out the previous
// value plus 1, so the first id is 1; ids are never reused.
#include <atomic>
#include <cstdint>

namespace velto {

class IdCounter {
 public:
  std::uint32_t next() { return ++value_; }

 private:
  std::atomic<std::uint32_t> value_{0};
};

}  // namespace velto
