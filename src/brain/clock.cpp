/*
 * Supplies the real clock and turns epoch milliseconds into a UTC date with integer arithmetic
 * alone, so neither time zone nor locale affects it.
 */
#include "brain/clock.hpp"

#include <chrono>
#include <cstdio>

namespace velto {
namespace {

class SystemClock : public Clock {
 public:
  std::uint64_t now_ms() const override {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // Casting a negative count to unsigned would give a huge time.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }
};

}  // namespace

const Clock& system_clock() {
  // Never deleted, so the reference stays valid even during static destruction.
  static const SystemClock* clock = new SystemClock();
  return *clock;
}

std::string utc_date(std::uint64_t ms) {
  // Days to civil date (Howard Hinnant's algorithm), for non-negative days.
  std::int64_t z = static_cast<std::int64_t>(ms / 86400000ull) + 719468;
  // Years start in March here, which puts the leap day last. For ms = 0, z is 719468, era 4, doe
  // 135080, yoe 369 and doy 306; mp is then 10, giving day 1 of month 1.
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still carry the previous year's number: 1969 becomes 1970 in that
  // example.
  if (m <= 2) ++y;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

}  // namespace velto
