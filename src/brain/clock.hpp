#pragma once
// The wall clock behind a small interface, so tests can fix the time.
#include <cstdint>
#include <string>

namespace velto {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00 UTC; 0 before the epoch.
  virtual std::uint64_t now_ms() const = 0;
};

// The system's real-time clock.
const Clock& system_clock();

// A clock that always reads `ms` (tests).
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t now_ms() const override { return ms_; }
  void set(std::uint64_t ms) { ms_ = ms; }

 private:
  std::uint64_t ms_;
};

// "YYYY-MM-DD" (proleptic Gregorian, UTC) of a time in milliseconds.
std::string utc_date(std::uint64_t ms);

}  // namespace velto
