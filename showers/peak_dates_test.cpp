// The peak dates against the figures the method is known to give, against an
// independent higher-precision computation of the Sun's longitude, and the
// behaviour at the edges: the calendar roll-over, the missed-peak diagnostics
// and the years outside the supported range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "radio/scripted_radio.h"
#include "showers/showers.h"

namespace {

constexpr double pi_exact = 3.14159265358979323846;
double radians(double degrees) { return degrees * pi_exact / 180; }

// The Sun's true geometric longitude referred to the mean equinox of J2000,
// after Meeus, Astronomical Algorithms, chapter 25 (about 0.01 degree, i.e.
// some 15 minutes of the Sun's motion). Time is taken as UT (Delta T of about
// a minute is neglected).
double sun_longitude_j2000_deg(double jd) {
  double t = (jd - 2451545.0) / 36525;
  double mean_longitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
  double anomaly = radians(357.52911 + 35999.05029 * t - 0.0001537 * t * t);
  double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(anomaly) +
                  (0.019993 - 0.000101 * t) * std::sin(2 * anomaly) +
                  0.000289 * std::sin(3 * anomaly);
  double of_date = mean_longitude + centre;
  double j2000 = of_date - 0.01397 * (t * 100);
  return std::fmod(std::fmod(j2000, 360) + 360, 360);
}

// Julian date at 0 h UT of a Gregorian calendar date (Meeus, chapter 7).
double calendar_jd(int year, int month, int day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  int a = year / 100, b = 2 - a + a / 4;
  return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + b -
         1524.5;
}

// The moment, as a Julian date, the Sun reaches the longitude within the six
// days around the nominal date.
double independent_peak_jd(double longitude_deg, int year, int month, int day) {
  double low = calendar_jd(year, month, day) - 3, high = low + 6;
  auto past = [&](double jd) {
    return std::remainder(sun_longitude_j2000_deg(jd) - longitude_deg, 360) >= 0;
  };
  for (int i = 0; i < 60; ++i) {
    double middle = (low + high) / 2;
    (past(middle) ? high : low) = middle;
  }
  return low;
}

std::string trimmed(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class PeakDates : public ::testing::Test {
 protected:
  void SetUp() override {
    load_catalogue();
    set_host(make_script_host("at 1995-08-12 14:00:00\nwait 3600"));
    set_mode(ScreenMode::text);
  }
  static void compute_for(float year) {
    peak_information.user_year = 1;
    working_date.working_year = static_cast<int16_t>(year);
    compute_peak_dates();
  }
  static const PeakEntry& peak(int shower) { return peak_information.peaks[shower - 1]; }
};

TEST_F(PeakDates, KnownFigures) {
  struct Known {
    float year;
    int shower, day, month;
    const char* time;
  };
  const Known known[] = {
      {1995, 7, 12, 8, "1630"},  // Perseids
      {1995, 1, 3, 1, "2310"},   // Quadrantids
      {2026, 7, 12, 8, "1510"},
      {2026, 11, 14, 12, "0900"},  // Geminids
  };
  for (const Known& k : known) {
    compute_for(k.year);
    EXPECT_EQ(peak(k.shower).peak_day, k.day) << k.year << " shower " << k.shower;
    EXPECT_EQ(peak(k.shower).peak_month, k.month) << k.year << " shower " << k.shower;
    EXPECT_EQ(shown_peak_time(peak(k.shower).peak_time), k.time) << k.year << " shower " << k.shower;
  }
  EXPECT_EQ(working_date.working_year, 2026);
  EXPECT_EQ(trimmed(screen_row_text(5)), "         computing..... for  2026");
}

// The program's time comes from a low-precision longitude interpolated
// linearly over six days and is truncated to ten minutes; the independent
// moment is the Sun's geometric J2000 longitude to about 0.01 degree. The
// tolerance is 15 minutes either way: the truncation's 10 plus the
// approximations' few minutes (the figures found lie within -6 .. +12).
TEST_F(PeakDates, AgreeWithAnIndependentEphemeris) {
  constexpr double tolerance_min = 15;
  for (int year : {1986, 1995, 1999, 2000, 2026, 2050}) {
    compute_for(static_cast<float>(year));
    for (int shower = 1; shower <= major_shower_count; ++shower) {
      const MajorShowerRecord& record = major_showers[shower - 1];
      double expected_jd = independent_peak_jd(record.peak_longitude, year,
                                               static_cast<int>(record.nominal_month),
                                               record.nominal_day);
      const PeakEntry& p = peak(shower);
      Text shown = shown_peak_time(p.peak_time);
      ASSERT_EQ(shown.size(), 4u) << year << " shower " << shower;
      int hours = std::stoi(shown.substr(0, 2)), minutes = std::stoi(shown.substr(2));
      double program_jd = calendar_jd(year, p.peak_month, p.peak_day) + (hours + minutes / 60.0) / 24;
      double difference_min = (program_jd - expected_jd) * 24 * 60;
      EXPECT_GE(difference_min, -tolerance_min) << year << " " << record.name;
      EXPECT_LE(difference_min, tolerance_min) << year << " " << record.name;
    }
  }
}

// A peak found past the end of its month is carried into the next one by
// the calendar: 31 April is 1 May, 29 February exists only in leap years.
TEST_F(PeakDates, DayPastTheMonthRollsOverByTheCalendar) {
  struct Case {
    float month;
    int16_t nominal_day;
    int year, day, month_after;
  };
  // The six days searched reach past the month's end; the peak longitudes are
  // the Sun's at noon of 1 May 1995 and 1 March 1996 / 1997 (by the old rule
  // of day - 31 these gave 0 May, 30 February and 29 February).
  const Case cases[] = {{4, 29, 1995, 1, 5}, {2, 28, 1996, 1, 3}, {2, 28, 1997, 1, 3}};
  for (const Case& c : cases) {
    MajorShowerRecord& record = major_showers[0];
    record.nominal_month = c.month;
    record.nominal_day = c.nominal_day;
    double noon = julian_date(c.year, c.month_after, c.day) + 0.5;
    record.peak_longitude = store32(solar_longitude_deg(noon) +
                                    (2451545.0 - noon) * 0.0000382423003);
    compute_for(static_cast<float>(c.year));
    EXPECT_EQ(peak(1).peak_day, c.day) << c.year;
    EXPECT_EQ(peak(1).peak_month, c.month_after) << c.year;
    Text shown = shown_peak_time(peak(1).peak_time);
    EXPECT_TRUE(shown >= "1130" && shown <= "1230") << c.year << " " << shown;
  }
}

// The computation alone, without a screen: the same figures, and a missed
// peak said as such.
TEST(PeakOf, GivesThePeakOrTheSideItWasMissedOn) {
  load_catalogue();
  PeakResult perseids = peak_of(7, 1995);
  EXPECT_EQ(perseids.found, PeakFound::inside);
  EXPECT_EQ(perseids.peak.peak_day, 12);
  EXPECT_EQ(perseids.peak.peak_month, 8);
  EXPECT_EQ(shown_peak_time(perseids.peak.peak_time), "1630");
  major_showers[6].peak_longitude = 120;
  EXPECT_EQ(peak_of(7, 1995).found, PeakFound::before_search);
  major_showers[6].peak_longitude = 150;
  EXPECT_EQ(peak_of(7, 1995).found, PeakFound::after_search);
  EXPECT_EQ(screen_row_text(1), Text(80, ' '));
  load_catalogue();
}

// A peak outside the six days searched beeps, shows the side and the shower
// and waits for a typed line; that shower keeps its earlier entry.
TEST_F(PeakDates, MissedPeakWaitsForALineAndKeepsTheOldEntry) {
  char trace_path[] = "/tmp/vexlo_peak_sound_XXXXXX";
  int fd = mkstemp(trace_path);
  ASSERT_GE(fd, 0);
  close(fd);
  set_host(make_script_host(std::string("at 1995-08-12 14:00:00\ntrace sound ") + trace_path +
                            "\nwait 1\ntype ok\nkey Enter\nwait 1\nkey Enter\nwait 3600"));
  seconds_since_midnight();  // one step: the script opens its trace
  compute_for(1995);
  PeakEntry before = peak(7);
  major_showers[6].peak_longitude = 120;  // the Sun passed it in July
  major_showers[9].peak_longitude = 250;  // not yet reached by 20 November
  compute_for(1995);
  EXPECT_EQ(peak(7).peak_time, before.peak_time);
  EXPECT_EQ(peak(7).peak_day, before.peak_day);
  EXPECT_EQ(trimmed(screen_row_text(6)), ">  7");
  EXPECT_EQ(trimmed(screen_row_text(7)), "ok");
  EXPECT_EQ(trimmed(screen_row_text(8)), "<  10");
  EXPECT_EQ(shown_peak_time(peak(8).peak_time), "2000") << "the others are computed";
  set_host(make_script_host("wait 1"));  // the old host closes its trace
  std::ifstream trace(trace_path);
  std::stringstream lines;
  lines << trace.rdbuf();
  std::remove(trace_path);
  size_t beeps = 0;
  for (size_t at = lines.str().find("beep"); at != std::string::npos;
       at = lines.str().find("beep", at + 1))
    ++beeps;
  EXPECT_EQ(beeps, 2u);
}

// The working year is the system year unless the year keys chose it; years
// outside 1986..2050 beep and leave the table alone.
TEST_F(PeakDates, YearsOutsideTheRangeLeaveTheTable) {
  for (const char* at : {"1985-12-31 23:00:00", "2051-01-01 00:10:00"}) {
    set_host(make_script_host(std::string("at ") + at + "\nwait 3600"));
    peak_information = {};
    compute_peak_dates();
    EXPECT_EQ(peak(7).peak_day, 0) << at;
    EXPECT_EQ(shown_peak_time(peak(7).peak_time), "") << at;
    EXPECT_EQ(trimmed(screen_row_text(5)), "") << at;
  }
  set_host(make_script_host("at 2050-06-01 00:00:00\nwait 3600"));
  compute_peak_dates();
  EXPECT_EQ(working_date.working_year, 2050);
  EXPECT_EQ(peak(7).peak_month, 8);
  for (float year : {1986.0f, 2050.0f}) {
    compute_for(year);
    EXPECT_EQ(peak(1).peak_month, 1) << year;
  }
}

}  // namespace
