// The great-circle path to the partner: distance, bearing, the antenna
// elevation towards the reflecting trail, the midpoint and side scatter.
#include <algorithm>
#include <cmath>

#include "planner/planner.h"
#include "station/station.h"

// The record shared by the screens. compute_path fills the far position and the path figures, and
// compute_midpoint then builds on them; the fill functions also accept a record of the caller's
// own.
PathResults path_results;

namespace {

const bool path_results_registered = resets_to_start(path_results);

// The three radii are not interchangeable: using 6366 for the distance would shorten a path of
// 1463 km by about 1 km.
constexpr double earth_radius_km = 6371;       // for the distance
constexpr double reflection_radius_km = 6368;  // for the trail geometry
constexpr double curvature_radius_km = 6366;   // for the side-scatter drop
constexpr double km_per_degree = 111.2;        // along the path, for the midpoint
// A velocity of 23 km/s gives 23 / 2.3 + 89 = 99 km.
constexpr double velocity_per_height_km = 2.3;  // km/s of meteor speed per km of trail height
constexpr double lowest_trail_height_km = 89;
constexpr double refraction_offset_rad2 = 0.0023076 - 0.00063;
constexpr double refraction_scale = 0.3751019835;
constexpr double sidescatter_degrees_to_radians = 0.017453;
constexpr double root_margin = 1.000000001;  // keeps the root positive at +-1
constexpr double right_angle_deg = 90;
constexpr double subsquares_per_longitude_degree = 12, subsquares_per_latitude_degree = 24;

// Step results of a computation are kept at the precision of Real.
template <typename Real>
Real keep(double value) {
  // Rounding after each step is part of the result: fill_path uses float steps for the bearing and
  // fill_midpoint double steps for the direction.
  return static_cast<Real>(value);
}

// Bearing from one point to another in radians, 0 <= value < 2 pi.
template <typename Real>
Real bearing_between(double from_lat, double from_lon, double to_lat, double to_lon) {
  // The arctangent covers only half the circle, so the sign of q picks the half. For a partner to
  // the south-west y and q are both negative: atan gives 50 degrees, and adding pi makes 230. To
  // the north-west y alone is negative, and -40 becomes 320.
  Real delta_lon = keep<Real>(to_lon - from_lon);
  Real y = keep<Real>(std::sin(delta_lon));
  Real q = keep<Real>(std::tan(to_lat) * std::cos(from_lat) -
                      std::sin(from_lat) * std::cos(delta_lon));
  Real bearing = keep<Real>(std::atan(y / q));
  if (q <= 0) return keep<Real>(bearing + pi);
  return bearing < 0 ? keep<Real>(bearing + two_pi) : bearing;
}

float geometric_elevation_deg(double path_km, double trail_height_km) {
  // Half the central angle of the path. For 1463 km it is 6.58 degrees, the angle at the earth's
  // centre between a station and the middle.
  float half_angle_deg = store32(path_km * 90 / (reflection_radius_km * pi));
  float chord_foot_km =
      store32(reflection_radius_km * std::cos(half_angle_deg * degrees_to_radians));
  // Height of the trail above the straight chord between the stations: 115 km plus the 42 km by
  // which the earth bulges over the chord at 1463 km. At length 0 it is the trail height alone, so
  // a height above 0 keeps the division below defined.
  float base_km = store32(trail_height_km + reflection_radius_km - chord_foot_km);
  float half_chord_km = store32(std::sqrt(reflection_radius_km * reflection_radius_km -
                                          double(chord_foot_km) * chord_foot_km));
  float zenith_deg = store32(std::atan(half_chord_km / base_km) * radians_to_degrees);
  // The angle was measured from the vertical at the middle; the station's own vertical leans away
  // by the half angle, so that is taken off too: 90 - 77.86 - 6.58 = 5.56 degrees.
  return store32(right_angle_deg - zenith_deg - half_angle_deg);
}

// Added to the geometric elevation, even below the horizon.
float refraction_deg(float elevation_deg) {
  // Negative elevations count as 0, which gives the largest correction, about 0.88 degree. At 5.56
  // degrees it is about 0.18.
  float e0 = store32(std::max(elevation_deg, 0.0f) * degrees_to_radians);
  float correction_rad =
      store32((std::sqrt(double(e0) * e0 + refraction_offset_rad2) - e0) * refraction_scale);
  return store32(correction_rad * radians_to_degrees);
}

// The arcsine form of the central angle divides by zero where the cosine x
// reaches 1 (no length) or -1 (the antipode); those ends are 0 and pi.
float central_angle_of(float x) {
  if (x >= 1) return 0;
  if (x <= -1) return store32(pi);
  return store32(pi / 2 - std::atan(x / std::sqrt(1 - double(x) * x)));
}

// Which subsquare of the whole grid a position lies in, counted from 180 W, 90 S.
struct SubsquareIndex {
  int column, row;
  bool operator==(const SubsquareIndex&) const = default;
};
// At 24.94 E, 60.17 N the column is 204.94 * 12 = 2459.28, so 2459, and the row is 150.17 * 24 =
// 3604.08, so 3604. The centre of KP20LE gives 2459.5 and 3604.5 and so the same index.
SubsquareIndex subsquare_of(double longitude_deg, double latitude_deg) {
  return {static_cast<int>(std::floor((longitude_deg + 180) * subsquares_per_longitude_degree)),
          static_cast<int>(std::floor((latitude_deg + 90) * subsquares_per_latitude_degree))};
}

float to_one_decimal(float elevation_deg) { return store32(shown_whole(elevation_deg * 10.0) / 10); }

// The trail height must be set before this is called. Bearing 0 is only a filler here, so readers
// have to test zero_length before showing it.
void fill_path_of_no_length(PathResults& path) {
  path.zero_length = true;
  path.path_distance = 0;
  path.path_bearing = 0;
  path.antenna_elevation = to_one_decimal(reflection_elevation_deg(0, path.trail_height));
}

}  // namespace

float reflection_elevation_deg(double path_km, double trail_height_km) {
  float elevation = geometric_elevation_deg(path_km, trail_height_km);
  return store32(elevation + refraction_deg(elevation));
}

void fill_path(PathResults& path, float own_longitude_deg, float own_latitude_deg,
               float velocity_km_s) {
  Position far{path.far_longitude, path.far_latitude};
  // Set before the early returns, because a path of no length needs the height for its elevation.
  // With no shower the velocity is 0 and the height 89 km.
  path.trail_height = to_int16(velocity_km_s / velocity_per_height_km + lowest_trail_height_km);
  // The record is reused from partner to partner, so the flag of the last path must not survive.
  path.zero_length = false;
  if (subsquare_of(own_longitude_deg, own_latitude_deg) ==
      subsquare_of(far.longitude_rad * radians_to_degrees, far.latitude_rad * radians_to_degrees))
    return fill_path_of_no_length(path);

  float lat1 = store32(own_latitude_deg * degrees_to_radians);
  float lon1 = store32(own_longitude_deg * degrees_to_radians);
  float delta_lon = store32(far.longitude_rad - lon1);
  // Cosine of the central angle by the spherical law of cosines. Rounding can bring it to 1 or
  // slightly beyond, which central_angle_of accepts.
  float x = store32(std::cos(delta_lon) * std::cos(far.latitude_rad) * std::cos(lat1) +
                    std::sin(far.latitude_rad) * std::sin(lat1));
  float central_angle = central_angle_of(x);
  // Points on either side of a subsquare border can be so close that the 32-bit cosine rounds to
  // 1, which happens below about 1.5 km; they have no usable bearing either.
  if (central_angle == 0) return fill_path_of_no_length(path);
  float distance_km = store32(earth_radius_km * central_angle);
  float bearing = bearing_between<float>(lat1, lon1, far.latitude_rad, far.longitude_rad);

  // Takes the distance before it is rounded to whole kilometres. The midpoint, in contrast, works
  // from the rounded distance and bearing.
  float elevation = reflection_elevation_deg(distance_km, path.trail_height);
  path.path_distance = to_int16(shown_whole(distance_km));
  path.path_bearing = to_int16(shown_whole(bearing * radians_to_degrees));
  path.antenna_elevation = to_one_decimal(elevation);
}

void fill_midpoint(PathResults& path, float own_west_longitude_rad, float own_latitude_rad) {
  if (path.zero_length) {  // the middle is the own station, and no direction leads anywhere
    path.path_mid_latitude = own_latitude_rad;
    path.path_mid_west_longitude = own_west_longitude_rad;
    path.path_direction_mid = 0;
    return;
  }
  double lon1 = -own_west_longitude_rad;
  double lat1 = own_latitude_rad;
  // Half the path as an angle: 1463 / 2 / 111.2 is 6.58 degrees, then turned into radians.
  double half_path = path.path_distance / 2.0 / km_per_degree * degrees_to_radians;
  double azimuth = path.path_bearing * degrees_to_radians;
  double sin_mid = std::cos(azimuth) * std::cos(lat1) * std::sin(half_path) +
                   std::sin(lat1) * std::cos(half_path);
  // This is the arcsine written with an arctangent.
  double mid_lat = std::atan(sin_mid / std::sqrt(1 - sin_mid * sin_mid));
  double k = (std::cos(half_path) - std::sin(mid_lat) * std::sin(lat1)) /
             (std::cos(mid_lat) * std::cos(lat1));
  // Rounding can push the cosine just past 1, for example on a path due north or south, and the
  // root below would then be taken of a negative number. The clamp prevents that, and root_margin
  // keeps the divisor above 0 at the ends.
  k = std::clamp(k, -1.0, 1.0);
  double delta_lon = pi / 2 - std::atan(k / std::sqrt(root_margin - k * k));
  // The arccosine gives only the size of the longitude difference, so the bearing has to supply
  // the side. At 230 degrees the middle lies west: 24.94 - 8.94 = 16.00 E.
  double mid_lon = path.path_bearing > 180 ? lon1 - delta_lon : lon1 + delta_lon;
  path.path_mid_latitude = store32(mid_lat);
  path.path_mid_west_longitude = store32(-mid_lon);
  double direction =
      bearing_between<double>(mid_lat, mid_lon, path.far_latitude, path.far_longitude);
  path.path_direction_mid = to_int16(shown_whole(direction * radians_to_degrees));
}

float sidescatter_elevation(float offset_deg, int16_t path_distance, int16_t trail_height) {
  float offset_rad = store32(offset_deg * sidescatter_degrees_to_radians);
  // The path is lengthened by 1 / cos(offset), so the offset must stay below 90 degrees. 1000 km
  // at 20 degrees becomes 1064 km.
  float displaced_path_km = store32(path_distance / (2 * std::cos(offset_rad)) * 2);
  float sideways_km = store32(std::sin(offset_rad) * displaced_path_km / 2);
  // The trail height is reduced for the earth's curvature at half the sideways distance: 182 km
  // sideways costs about 0.65 km.
  float drop_km = store32(std::sqrt(double(sideways_km / 2) * (sideways_km / 2) +
                                    curvature_radius_km * curvature_radius_km) -
                          curvature_radius_km);
  float height_km = store32(trail_height - drop_km);
  float elevation = reflection_elevation_deg(displaced_path_km, height_km);
  // Rounds down where fill_path rounds to the nearest tenth: 5.78 gives 5.7, and -0.25 gives -0.3.
  return store32(std::floor(elevation * 10.0) / 10);
}

// Leaves the far position, the trail height and the midpoint as they were.
void clear_path_figures() {
  path_results.path_bearing = 0;
  path_results.antenna_elevation = 0;
  path_results.path_distance = 0;
  path_results.zero_length = false;
}

void compute_path() {
  // Reads the partner's six cells, so they must be stored first. The shower must be chosen
  // beforehand as well, since its velocity sets the trail height.
  locator_to_position();
  fill_path(path_results, settings.own_longitude, settings.own_latitude, shower.shower_velocity);
}

void compute_midpoint() {
  // Call compute_path first: the distance, bearing, far position and zero_length of the same
  // partner are read from the shared record.
  fill_midpoint(path_results, settings.own_west_longitude_rad, settings.own_latitude_rad);
}
