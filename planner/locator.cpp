// Maidenhead locators: the check, the subsquare centre, the default locator
// of a call-sign prefix and the locator prompt of planning.
#include "planner/planner.h"
#include "station/station.h"

// Shared state of one entry: check_locator writes the text and the invalid flag,
// store_partner_cells copies the text into the cells, and locator_to_position reads only the
// cells.
PartnerLocator partner;

namespace {

// Stands below partner because objects of one file are initialised in the order of their
// definition, so the call gets a finished object.
const bool partner_registered = resets_to_start(partner);

constexpr size_t locator_length = 6;
constexpr size_t short_locator_length = 4;
constexpr const char* centre_subsquare = "MM";

// Capitals only: lower case has to be raised before the check, as completed_locator and
// check_locator do.
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Subsquare centre offsets of 1/24 and 1/48 degree, as 32-bit reals.
constexpr float half_subsquare_longitude_deg = 0.0416666679f;
constexpr float half_subsquare_latitude_deg = 0.0208333339f;
constexpr int field_longitude_deg = 20, field_latitude_deg = 10;
constexpr int square_longitude_deg = 2, square_latitude_deg = 1;
// Both count subsquares per degree: the 24 letters A to X span a square 2 degrees wide and 1
// degree high, which gives 12 and 24.
constexpr double subsquares_per_longitude_square = 12, subsquares_per_latitude_square = 24;

struct PrefixLocator {
  const char* locator;
  std::initializer_list<const char*> prefixes;
};

const PrefixLocator prefix_locators[] = {
    {"IM58XX", {"CT"}},
    {"JO40MM", {"DA", "DB", "DC", "DD", "DE", "DF", "DG", "DH", "DJ", "DK", "DL"}},
    {"IN80MM", {"EA"}},
    {"IO52XX", {"EI"}},
    {"JN17MA", {"F", "FB", "FC", "FD", "FE", "FF"}},
    {"IO92MM", {"G", "GB"}},
    {"IO64TT", {"GI"}},
    {"IO81MM", {"GW"}},
    {"IO77MM", {"GM"}},
    {"JN97MM", {"HA", "HG"}},
    {"JN47CD", {"HB"}},
    {"JN54MM", {"I", "IN", "IK", "IV", "IW"}},
    {"JM77MM", {"IT"}},
    {"JP41MM", {"LA"}},
    {"JN29MM", {"LX"}},
    {"KO15MM", {"LY"}},
    {"KN22MM", {"LZ"}},
    {"JN77MM", {"OE"}},
    {"KP22MM", {"OH", "OG"}},
    {"JN79MM", {"OK", "OL"}},
    {"JN98XM", {"OM"}},
    {"JO20MM", {"ON"}},
    {"IP61OX", {"OY"}},
    {"JO45MM", {"OZ"}},
    {"JO22MM", {"PA", "PE", "PB"}},
    {"KO96MM", {"UA", "UB", "UD", "UE", "UF", "UG", "UH", "UI", "R"}},
    {"MN20MM", {"UJ", "UK", "UL", "UM"}},
    {"MN58MM", {"UN", "UO", "UP", "UQ"}},
    {"KN68MM", {"UR", "US", "UT", "UU", "UV", "UW", "UX", "UY", "UZ", "EM", "EO"}},
    {"LN30MM", {"4J", "4K"}},
    {"LN12MM", {"4L"}},
    {"LN20MM", {"EK"}},
    {"LM99MM", {"EZ"}},
    {"MM58MX", {"EY"}},
    {"KN45MM", {"ER"}},
    {"KO28XM", {"ES"}},
    {"MN71MM", {"EX"}},
    {"JP70MM", {"SM"}},
    {"JO92MM", {"SP", "SO"}},
    {"KM25MM", {"SV"}},
    {"KN50MM", {"TA"}},
    {"IP14MM", {"TF"}},
    {"KO26XX", {"YL"}},
    {"KN25MM", {"YO"}},
    {"KN03MM", {"YU"}},
    {"KN01AA", {"ZA"}},
    {"JN84MM", {"4N"}},
    {"KM72MM", {"4X"}},
    {"JN75XM", {"9A"}},
    {"JM75EA", {"9H"}},
};

// The prefix of a call: one character, with the second when it is not a digit.
Text call_prefix(const Text& call) {
  // GW3XYZ gives GW, G4ABC gives G and 4X1AB gives 4X: only the second character decides, so a
  // leading digit does no harm. The size test keeps a call of one character from being read past
  // its end.
  if (call.size() > 1 && !is_digit(call[1])) return call.substr(0, 2);
  return call.substr(0, 1);
}

void show_locator_examples() {
  const char* examples[] = {"Helsinki  KP20ME", "Hamburg   JO43XN", "Chicago   EN61MM",
                            "Melbourne QF22JD", "Tokyo     PM95UM"};
  int row = 9;
  for (const char* example : examples) print_at(row++, 25, example);
}

}  // namespace

// Only a text of four characters is filled up, KP20 to KP20MM; other lengths pass through in
// capitals and are left for locator_well_formed to refuse.
Text completed_locator(const Text& entry) {
  Text locator = upper_cased(entry);
  if (locator.size() == short_locator_length) locator += centre_subsquare;
  return locator;
}

bool locator_well_formed(const Text& locator) {
  // The length comes first, since the loop below reads six characters without looking at the size.
  if (locator.size() != locator_length) return false;
  for (size_t i = 0; i < locator_length; ++i) {
    bool digit_place = i == 2 || i == 3;
    if (digit_place ? !is_digit(locator[i]) : !is_letter(locator[i])) return false;
  }
  return true;
}

// The settings file may hold the own locator in either case.
bool is_own_locator(const Text& locator) {
  return upper_cased(locator) == upper_cased(settings.own_locator);
}

void check_locator(const Text& entry) {
  partner.locator_invalid = 0;
  partner.partner_locator = upper_cased(entry);
  Text completed = completed_locator(partner.partner_locator);
  // Both forms are compared: with KP20MM as the own locator the entry KP20 matches only once
  // completed, and with a setting of KP20 only before.
  if (is_own_locator(partner.partner_locator) || is_own_locator(completed)) {
    partner.locator_invalid = 1;
    return;
  }
  partner.partner_locator = completed;
  if (!locator_well_formed(partner.partner_locator)) {
    beep();
    partner.locator_invalid = 1;
  }
}

// The first cell doubles as the flag, because an accepted locator puts a letter there.
bool partner_locator_accepted() { return partner.cells[0] != 0; }

// Needs a partner_locator of at least six characters, so it may follow only an accepted entry.
void store_partner_cells() {
  for (size_t i = 0; i < locator_length; ++i) partner.cells[i] = partner.partner_locator[i];
}

Position position_of_locator(const std::array<char, 6>& cells) {
  // The whole degrees are 16-bit integers.
  int16_t whole_longitude = static_cast<int16_t>(field_longitude_deg * (cells[0] - 'A') -
                                                 180 + square_longitude_deg * (cells[2] - '0'));
  int16_t whole_latitude = static_cast<int16_t>(field_latitude_deg * (cells[1] - 'A') - 90 +
                                                square_latitude_deg * (cells[3] - '0'));
  float longitude_deg = store32(whole_longitude + (cells[4] - 'A') / subsquares_per_longitude_square +
                                half_subsquare_longitude_deg);
  float latitude_deg = store32(whole_latitude + (cells[5] - 'A') / subsquares_per_latitude_square +
                               half_subsquare_latitude_deg);
  return {store32(longitude_deg * degrees_to_radians), store32(latitude_deg * degrees_to_radians)};
}

void locator_to_position() {
  Position far = position_of_locator(partner.cells);
  path_results.far_longitude = far.longitude_rad;
  path_results.far_latitude = far.latitude_rad;
}

std::optional<CallLocator> locator_from_call(const Text& call) {
  // Tested ahead of the table because call_prefix stops before the digit and would give only S.
  if (call.starts_with("S5")) return CallLocator{"S5", "JN75MX"};
  Text prefix = call_prefix(call);
  for (const PrefixLocator& entry : prefix_locators)
    for (const char* known : entry.prefixes)
      if (prefix == known) return CallLocator{prefix, entry.locator};
  return std::nullopt;
}

LocatorEntry edit_partner_locator(int16_t row) {
  field.field_row = row;
  field.field_first_column = 35;
  field.field_last_column = 41;
  field.field_mode = FieldMode::any_text;
  field_editor();
  Text entry = completed_locator(field.field_text);
  partner.partner_locator = entry;
  // Caught before check_locator, which would report it just as invalid, and the caller would then
  // answer with the examples meant for malformed entries.
  if (is_own_locator(entry)) {
    beep();
    return LocatorEntry::own;
  }
  check_locator(entry);
  return partner.locator_invalid == 0 ? LocatorEntry::accepted : LocatorEntry::malformed;
}

void ask_partner_locator() {
  for (;;) {
    print_at(6, 25, " SHOWER: " + shower.shower_name);
    print_at(8, 25, " LOCATOR?          ");
    LocatorEntry entry = edit_partner_locator(8);
    if (entry == LocatorEntry::accepted) break;
    if (entry == LocatorEntry::malformed) show_locator_examples();
  }
  // Reached only after an accepted entry, so a refused one changes partner_locator but never the
  // cells.
  store_partner_cells();
}
