#include "bar/clock.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DateTimeDeleter {
  void operator()(GDateTime* t) const noexcept { g_date_time_unref(t); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeDeleter>;

// Restores the process locale at the end of the test.
class LocaleGuard {
 public:
  LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(Clock, TheWaitEndsJustAfterTheNextMinute) {
  struct Case {
    int second;
    int wait;
  };
  for (const auto& c : std::vector<Case>{{0, 60}, {1, 59}, {30, 30}, {58, 2}, {59, 1}}) {
    EXPECT_EQ(bar::clock_wait(c.second).count(), c.wait) << c.second;
  }
}

TEST(Clock, TheTextIsWeekdayDayMonthHoursMinutes) {
  LocaleGuard guard;
  struct Case {
    int year, month, day, hour, minute;
    double second;
    const char* text;
  };
  const std::vector<Case> cases{
      {2020, 3, 2, 9, 3, 0.0, "Mon 02/03 09:03"},
      {2020, 3, 2, 0, 0, 0.0, "Mon 02/03 00:00"},
      {2025, 12, 13, 14, 5, 59.9, "Sat 13/12 14:05"},
      {2025, 12, 31, 23, 59, 59.999, "Wed 31/12 23:59"},
  };
  // Only the C locales exist on the test machines; an English one is used too
  // where it is installed.
  for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "en_GB.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const auto& c : cases) {
      DateTime t{g_date_time_new_utc(c.year, c.month, c.day, c.hour, c.minute, c.second)};
      ASSERT_TRUE(t);
      EXPECT_EQ(bar::format_clock_at(t.get()), c.text) << locale;
    }
  }
}

TEST(Clock, TheTextOfNowHasTheSameForm) {
  LocaleGuard guard;
  std::setlocale(LC_ALL, "C");
  // "Www dd/mm hh:mm", checked by character class.
  const std::string text = bar::format_clock();
  const std::string form = "Aaa 00/00 00:00";
  ASSERT_EQ(text.size(), form.size()) << text;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool ok = form[i] == 'A' ? std::isupper(c) : form[i] == 'a' ? std::islower(c)
                  : form[i] == '0' ? std::isdigit(c) : text[i] == form[i];
    EXPECT_TRUE(ok) << text << " at " << i;
  }
}

}  // namespace
