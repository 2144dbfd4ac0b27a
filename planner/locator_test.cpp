// Locator check and conversion, the path at its edges, side scatter and the
// default locator of a call sign.
#include <gtest/gtest.h>

#include "planner/planner.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// The text must have at least six characters; there is no length check, and characters after the
// sixth are ignored.
std::array<char, 6> cells_of(const Text& locator) {
  std::array<char, 6> cells{};
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = locator[i];
  return cells;
}

// The stored text is compared for refused entries too: check_locator keeps them in capitals, and
// adds MM only to an entry of four characters.
TEST(CheckLocator, AcceptsWellFormedEntriesOnly) {
  set_host(make_script_host(""));  // refusals beep
  settings.own_locator = "KP20LE";
  struct Case {
    const char* entry;
    const char* partner_locator;
    int invalid;
  };
  const Case cases[] = {
      {"kp20me", "KP20ME", 0},
      {"KP20", "KP20MM", 0},
      {"ZZ99ZZ", "ZZ99ZZ", 0},  // beyond the Maidenhead ranges, still accepted
      {"KP2OME", "KP2OME", 1},  // letter O in a digit place
      {"K120ME", "K120ME", 1},
      {"KP20M", "KP20M", 1},
      {"KP20MEX", "KP20MEX", 1},
      {"", "", 1},
      {"kp20le", "KP20LE", 1},  // the own locator
      {"KP20ME ", "KP20ME ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    check_locator(c.entry);
    EXPECT_EQ(partner.partner_locator, c.partner_locator);
    EXPECT_EQ(partner.locator_invalid, c.invalid);
  }
}

TEST(CheckLocator, TheOwnLocatorIsRefusedInEitherCase) {
  // With the setting in lower case, the match depends on is_own_locator raising the setting as
  // well as the entry.
  settings.own_locator = "kp20le";
  for (const char* entry : {"KP20LE", "kp20le"}) {
    check_locator(entry);
    EXPECT_EQ(partner.locator_invalid, 1) << entry;
  }
  // The settings are shared by the whole program, so the value set by the test above is put back.
  settings.own_locator = "KP20LE";
}

TEST(LocatorPosition, CentreOfTheSubsquare) {
  struct Case {
    const char* locator;
    double longitude_deg, latitude_deg;
  };
  // ZZ99ZZ shows that nothing is wrapped or limited: Z is 25, so the longitude is 500 - 180 + 18 +
  // 25 / 12 + 0.0417 = 340.125. AA00AA is the other end, half a subsquare inside -180 and -90.
  const Case cases[] = {{"KP20ME", 25.0417, 60.1875},
                        {"ZZ99ZZ", 340.125, 170.0625},
                        {"AA00AA", -179.9583, -89.9792},
                        {"JO40MM", 9.0417, 50.5208}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    Position position = position_of_locator(cells_of(c.locator));
    EXPECT_NEAR(position.longitude_rad * radians_to_degrees, c.longitude_deg, 1e-4);
    EXPECT_NEAR(position.latitude_rad * radians_to_degrees, c.latitude_deg, 1e-4);
  }
}

// All angles go in as degrees, but the far position is stored in radians, as locator_to_position
// leaves it, while fill_path takes the own position in degrees.
PathResults path_from(float own_longitude, float own_latitude, float far_longitude_deg,
                      float far_latitude_deg, float velocity = 0) {
  PathResults path;
  path.far_longitude = far_longitude_deg * degrees_to_radians;
  path.far_latitude = far_latitude_deg * degrees_to_radians;
  fill_path(path, own_longitude, own_latitude, velocity);
  return path;
}

TEST(Path, BearingsRoundTheCompass) {
  struct Case {
    const char* what;
    float own_longitude, own_latitude, far_longitude, far_latitude;
    int bearing;
  };
  // Between two points on one parallel the great circle bends towards the pole, by about half the
  // longitude difference times the sine of the latitude: 10 * 0.174 = 1.7 degrees, so 88 going
  // east and 272 going west. The last case comes to about 359.8 degrees and stays 360 after
  // rounding instead of turning into 0.
  const Case cases[] = {
      {"due north", 0, 40, 0, 50, 0},
      {"due south", 0, 50, 0, 40, 180},
      {"east along a parallel leaves it northwards", 0, 10, 20, 10, 88},
      {"west along a parallel", 0, 10, -20, 10, 272},
      {"just west of north rounds up to 360", 0, 30, -0.1f, 50, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathResults path = path_from(c.own_longitude, c.own_latitude, c.far_longitude,
                                 c.far_latitude);
    EXPECT_EQ(path.path_bearing, c.bearing);
  }
}

TEST(Path, HalfWayRoundOnTheSameParallelIsOverThePole) {
  PathResults path = path_from(0, 45, 180, 45);
  // Due north sits on the seam of the compass, so a rounding error to either side may give 0 or
  // 360; both are right.
  EXPECT_TRUE(path.path_bearing == 0 || path.path_bearing == 360) << path.path_bearing;
  // From 45 N over the pole to 45 N is 90 degrees of arc, about 10007 km; along the parallel it
  // would be some 14150 km.
  EXPECT_NEAR(path.path_distance, 6371 * 3.1415926 / 2, 1);
}

TEST(Path, TrailHeightFollowsTheShowerVelocity) {
  EXPECT_EQ(path_from(0, 0, 10, 0).trail_height, 89);  // before any shower
  EXPECT_EQ(path_from(0, 0, 10, 0, 59.4f).trail_height, 115);
  EXPECT_EQ(path_from(0, 0, 10, 0, 70.7f).trail_height, 120);
}

// The trail is taken over the middle of the path: 3000 km puts it 1500 km away, 13.5 degrees of
// arc, while a point 100 km high sinks below the geometric horizon at about 10.1 degrees.
TEST(Path, ElevationOfALongPathGetsTheFullRefraction) {
  // 3000 km, trail at 100 km: the trail lies 2.981 degrees below the
  // geometric horizon, and refraction still adds its full 0.880 degrees.
  EXPECT_NEAR(reflection_elevation_deg(3000, 100), -2.981 + 0.880, 0.005);
  // The worked example's path: 5.56 geometric plus 0.18.
  EXPECT_NEAR(reflection_elevation_deg(1463, 115), 5.74, 0.01);
}

// Where the arcsine form of the distance would divide by zero: a partner
// centre in the own subsquare, or so close that the cosine rounds to 1, is
// a path of no length; the antipode is half the world away.
TEST(Path, NoLengthAndTheAntipodeNeverDivide) {
  // The trap turns a run-time error reported through it into an exception, which ASSERT_NO_THROW
  // below then shows as a failure of the case.
  install_error_trap([](int) { throw EndProgram{}; });
  Position kp20me = position_of_locator(cells_of("KP20ME"));
  Position kp20le = position_of_locator(cells_of("KP20LE"));
  Position kp20lf = position_of_locator(cells_of("KP20LF"));
  // Positions come in radians and path_from wants degrees.
  auto deg = [](float radians) { return radians * float(radians_to_degrees); };
  struct Case {
    const char* what;
    float own_longitude, own_latitude, far_longitude, far_latitude;
    bool zero_length;
    int distance;
  };
  // The centre of KP20LF is 24.9583 east, 60.2292 north: 6.6 km north and 1 km east of the own
  // position, which rounds to 7 km. The antipode is 6371 * pi = 20015 km away.
  const Case cases[] = {
      {"own position at the partner's centre", deg(kp20me.longitude_rad),
       deg(kp20me.latitude_rad), deg(kp20me.longitude_rad), deg(kp20me.latitude_rad), true, 0},
      {"partner centre within the own subsquare", 24.94f, 60.17f, deg(kp20le.longitude_rad),
       deg(kp20le.latitude_rad), true, 0},
      {"the next subsquare north", 24.94f, 60.17f, deg(kp20lf.longitude_rad),
       deg(kp20lf.latitude_rad), false, 7},
      {"the next subsquare west, 1.5 km away at 80 N", 0.0001f, 80.01f, -1 / 24.0f, 80.0208f,
       true, 0},
      {"the antipode", 0, 0, 180, 0, false, 20015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathResults path;
    ASSERT_NO_THROW(path = path_from(c.own_longitude, c.own_latitude, c.far_longitude,
                                     c.far_latitude));
    EXPECT_EQ(path.zero_length, c.zero_length);
    EXPECT_EQ(path.path_distance, c.distance);
    // A path of no length has no direction of its own, so fixed values are expected: bearing 0,
    // the antenna straight up, and a midpoint at the own latitude with direction 0.
    if (c.zero_length) {
      EXPECT_EQ(path.path_bearing, 0);
      EXPECT_FLOAT_EQ(path.antenna_elevation, 90) << "the trail straight above";
      // fill_midpoint takes radians and the own longitude with its sign turned, unlike fill_path.
      fill_midpoint(path, -c.own_longitude * degrees_to_radians,
                    c.own_latitude * degrees_to_radians);
      EXPECT_FLOAT_EQ(path.path_mid_latitude, c.own_latitude * degrees_to_radians);
      EXPECT_EQ(path.path_direction_mid, 0);
    }
  }
}

TEST(Sidescatter, ElevationsForDisplacedReflectionPoints) {
  struct Case {
    float offset_deg, elevation_deg;
  };
  const Case cases[] = {{10, 4.6f}, {20, 4.1f}, {30, 3.1f}, {40, 1.8f}, {50, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset_deg);
    // With expected figures of one decimal, this tolerance also holds the function to results
    // rounded to tenths.
    EXPECT_NEAR(sidescatter_elevation(c.offset_deg, 1500, 107), c.elevation_deg, 1e-4);
  }
  // At a right angle the result is a huge negative elevation, not an error, so a caller can treat
  // it like other points below the horizon.
  EXPECT_LT(sidescatter_elevation(90, 1500, 107), -1000);
}

TEST(LocatorFromCall, PrefixesAndTheirDefaultLocators) {
  struct Case {
    const char* call;
    const char* prefix;
    const char* locator;
  };
  // The cases cover the special S5 row, prefixes of one and two letters, calls that begin with a
  // digit, and calls that are nothing but a prefix.
  const Case cases[] = {
      {"S59ABC", "S5", "JN75MX"}, {"S5", "S5", "JN75MX"},     {"DL1ABC", "DL", "JO40MM"},
      {"G4ABC", "G", "IO92MM"},   {"GW3XYZ", "GW", "IO81MM"}, {"4X1AB", "4X", "KM72MM"},
      {"R", "R", "KO96MM"},       {"F", "F", "JN17MA"},       {"OH2BC", "OH", "KP22MM"},
      {"9H1AA", "9H", "JM75EA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto found = locator_from_call(c.call);
    // Stops the test here when nothing is found, since the lines below dereference the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->prefix, c.prefix);
    EXPECT_EQ(found->locator, c.locator);
  }
  EXPECT_FALSE(locator_from_call("W1AW").has_value());
  EXPECT_FALSE(locator_from_call("K").has_value());
  // An empty call gives an empty prefix, which equals no entry of the table.
  EXPECT_FALSE(locator_from_call("").has_value());
}

}  // namespace
