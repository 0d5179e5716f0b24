#pragma once
// Electrode geometry of a reading: array types, plot point, N level,
// geometric factor and apparent resistivity. Everything here works on
// values in memory, so importers and the recalculation commands share it.

#include <string>
#include <string_view>

namespace korvel {

class Interaction;
struct LineHeader;

// The program's fixed values of pi and its multiples, and degrees to radians.
inline constexpr double kPi = 3.1415926;
inline constexpr double kTwoPi = 6.2831852;
inline constexpr double kFourPi = 12.5663704;
inline constexpr double kDegreesToRadians = 0.017453292;

enum class ArrayType {
    dipole_dipole,     // "Dipole-Dipole"
    pole_dipole,       // "Pole-Dipole"
    pole_pole,         // "Pole-Pole"
    gradient,          // "Gradient Array"
    rip,               // "RIP"
    dh_dipole_dipole,  // "DH Dipole-Dipole"
    dh_pole_dipole,    // "DH Pole-Dipole"
    stated_positions,  // "Electrode Positions": four electrodes at stated x, y, z each
    other,             // any other text: treated as a dipole-type array
};

// The array type text of measurements at stated electrode positions.
inline constexpr const char* kStatedPositionsArray = "Electrode Positions";

// The survey's array type text (trimmed before comparing) as an enum.
ArrayType array_type_from_text(std::string_view text);

// Only "Complex Resistivity" selects the complex-resistivity formulas.
bool is_complex_resistivity(std::string_view data_type);

enum class PlotPointConvention { geosoft, zonge };

// "Zonge" (trimmed) selects the Zonge convention; anything else is Geosoft.
PlotPointConvention plot_point_convention_from_text(std::string_view text);
const char* plot_point_convention_text(PlotPointConvention convention);

// Plot point of the dipole arrays: halfway between C2 and P1.
inline double dipole_plot_point(double c2, double p1) { return (c2 + p1) / 2.0; }

// +1 when the receiver lies after the transmitter along the line, else -1.
inline long reading_sense(double c2, double p1) { return c2 < p1 ? 1 : -1; }

// The potential electrode nearer the pole: P1 when C1 < P1, otherwise P2.
inline double nearer_potential_electrode(double c1, double p1, double p2) {
    return c1 < p1 ? p1 : p2;
}

double pole_dipole_plot_point(PlotPointConvention convention, double c1, double p1, double p2);

// |C1 - nearer potential electrode| / a, rounded to the nearest whole
// number with halves going to the even number.
long pole_dipole_n_level(double c1, double p1, double p2, double a_spacing);

// Geometry of a down-hole gradient line, from its line header. Every value
// is kNullValue when the line header leaves it unset.
struct HoleGeometry {
    double dip = -99999.0;
    double azimuth = -99999.0;
    double collar_x = -99999.0;
    double collar_y = -99999.0;
    double collar_z = -99999.0;
    double fixed_tx_x = -99999.0;
    double fixed_tx_y = -99999.0;
    double fixed_tx_z = -99999.0;
    double fixed_tx_x2 = -99999.0;
    double fixed_tx_y2 = -99999.0;
    double fixed_tx_z2 = -99999.0;
};

// The down-hole geometry held in a line header.
HoleGeometry hole_geometry_of(const LineHeader& line);

// The two ends of a RIP transmitter wire.
struct RipTransmitter {
    double east1 = 0, north1 = 0, east2 = 0, north2 = 0;
};

// |1/r(C1,P1) - 1/r(C1,P2) - 1/r(C2,P1) + 1/r(C2,P2)| for a surface gradient
// reading: the receiver line lies |receiver_line - transmitter_line| away.
double surface_gradient_factor(double c1, double c2, double p1, double p2,
                               double receiver_line, double transmitter_line);

// The same for a receiver dipole down a hole; P1 and P2 are distances down
// the hole from the collar. A null dip is a vertical hole; without a collar
// the positions are taken relative to the collar as origin.
double downhole_gradient_factor(const HoleGeometry& hole, double p1, double p2);

// Field factor B of a finite wire source at a receiver (P1, P2 = easting,
// northing), the wire centred on (C1, C2).
double rip_field_factor(const RipTransmitter& tx, double c1, double c2, double p1, double p2);

// Time-domain geometric factor of the dipole and pole arrays (not gradient,
// not RIP), formed as a product: 0 for n = 0 or a = 0.
double dipole_geometric_factor(ArrayType type, double a_spacing, long n_level);

// How the voltage-to-current ratio is taken: the recalculation uses
// |V / I|, the import computation |V| / I.
enum class VoltageRatio { absolute_quotient, absolute_voltage };

// Apparent resistivity from a time-domain geometric factor K, the voltage
// (primary voltage, or MAG_1 for complex resistivity) in mV and the current
// in A; kNullValue when the current is 0 or missing or the voltage missing.
double apparent_resistivity_from_factor(double k, double voltage, double current,
                                        bool complex_resistivity, VoltageRatio ratio);

// What the recalculation of a stored reading needs from the survey.
struct ResistivitySurvey {
    ArrayType array = ArrayType::dipole_dipole;
    bool complex_resistivity = false;
    bool downhole = false;
    double a_spacing = 0;
};

// One stored reading's values used by the apparent-resistivity formula.
struct ResistivityReading {
    double c1 = 0, c2 = 0, p1 = 0, p2 = 0;
    long n_level = 0;
    double current = -99999.0;
    double primary_voltage = -99999.0;  // time domain
    double magnitude = -99999.0;        // MAG_1, complex resistivity
    double base_line = 0;               // gradient: receiver line coordinate
    double transmitter_line = 0;        // gradient: transmitter line coordinate
    double geometric_factor = 0;        // stated positions: K from the positions
};

// Apparent resistivity of a stored reading as the recalculation computes
// it. hole is the line's geometry (down-hole gradient), tx the reading's
// transmitter (RIP); a null pointer where needed gives kNullValue.
double recalculated_apparent_resistivity(const ResistivitySurvey& survey,
                                         const ResistivityReading& reading,
                                         const HoleGeometry* hole, const RipTransmitter* tx);

// The state an importer keeps for the apparent-resistivity computation of
// the file it is reading.
struct ImportResistivityContext {
    ResistivitySurvey survey;
    HoleGeometry hole;            // line header of the line being imported (down-hole)
    RipTransmitter transmitter;   // transmitter of the reading being imported (RIP)
    std::string line_name;        // gradient: named in the distance warning
    double receiver_line = 0;     // gradient: the line's coordinate (its BaseLine)
    double transmitter_line = 0;  // gradient
    double transmitter_current = -99999.0;  // of the reading being imported, A
    long block_number = 0;
    long file_line_number = 0;
    // Running range of (receiver's value - computed value); the reader
    // sets the starting values when its import starts.
    double difference_min = 0;
    double difference_max = 0;
    // Readings compared, and those whose values differ by more than 1 ohm-m.
    long compared_readings = 0;
    long differing_readings = 0;
};

// One electrode at a stated position; a remote one has no useful position.
struct StatedElectrode {
    double x = 0, y = 0, z = 0;
    bool remote = false;
};

// The four electrodes of a measurement at stated positions.
struct StatedElectrodes {
    StatedElectrode a, b, m, n;
};

// Geometric factor K of a half-space: 2 pi / (1/AM - 1/AN - 1/BM + 1/BN),
// distances in three dimensions, a remote electrode's terms dropped. Signed
// (an unusual layout has a negative K); kNullValue when the terms cancel or
// two electrodes coincide.
double stated_geometric_factor(const StatedElectrodes& e);

// Apparent resistivity K * V / I with its sign: voltage in mV, current in
// A. kNullValue when any is missing or the current is 0.
double stated_apparent_resistivity(double k, double voltage_mv, double current_a);

// Where a measurement at stated positions plots on its line: its station
// (line, plot point, level). The positions are taken in the line's frame: x
// along the line, y across it; spacing is the line's own electrode spacing.
// Distinct quadripoles of a line never share a station, while a repeat (the
// same four electrodes) and its reciprocal (A B exchanged with M N, or either
// dipole's electrodes exchanged) always do.
//
// Plot point and pseudo-depth. Gradient measurements (all four electrodes
// placed, M and N within A B along the line, and M N either off the centre of
// A B or on another line than A B: a multiple gradient's dipoles, a 3-D
// file's measurements between cables; and their reciprocals, A B within M N)
// plot as multiple-gradient data commonly are (Dahlin and Zhou 2006): at the
// midpoint of the inner pair, at the quadripole's median depth of
// investigation in a half-space (Edwards 1977, stated_median_depth). Every
// other measurement plots at the mean x of its electrodes that are not
// remote, at 0.19 times its spread (the largest distance between two of its
// electrodes: the median depth of a Schlumberger array of that spread).
// Plot points lie on a 0.1 mm grid, so that measurements at one place share
// a station exactly.
//
// Level. The plot point fixes where a quadripole lies; its level names its
// shape, so that plot point and level together name its electrodes:
// - a dipole-dipole of one spacing (two dipoles of one spacing each, one
//   after the other on the line) keeps the classic n, the dipoles' distance
//   apart in spacings: 1 to 9999, as it always had;
// - every other quadripole takes kShapeLevelBase + its shape's number +
//   shape_level_block() times the place of c in 0, 1, -1, 2, -2 ..., with c
//   the distance in spacings to the line of the pair holding the first
//   electrode along the line from the other pair's line (0 on one line; a
//   remote electrode stands on its partner's line; a pair's electrodes are
//   taken to lie on one line, as a cable's do). The shape is what the
//   electrodes' places along the line say once rounded to whole spacings:
//   which electrodes are remote, and how the others pair up (two dipoles
//   side by side, one within the other, or across each other; a pole
//   before, within or after a dipole), with the gaps between them in order
//   along the line. Shapes are numbered by their span first. Pairing and
//   gaps do not change when current and potential electrodes exchange, so
//   a reciprocal takes its normal's station; mirror images are other shapes.
// The numbering holds spans of up to kShapeLevelSpan spacings and pairs'
// lines up to kShapeLevelAcross spacings apart on either side; beyond them
// spans and distances are taken at those limits. A level beyond the n's is
// no count a user reads: sections name it by stated_level_label and order
// their rows by depth.
//
// The sense is +1 when the potential electrodes' mean lies after the current
// electrodes' mean along x.
struct StatedPlacement {
    double plot_point = 0;
    double pseudo_depth = 0;
    long n_level = 1;
    long sense = 1;
    bool gradient = false;  // placed by the gradient rule
};
StatedPlacement stated_placement(const StatedElectrodes& e, double spacing);

// The first level of a shape other than the dipole-dipole of one spacing,
// the levels each distance between the pairs' lines takes, and the limits
// of the numbering (see above). Every level stays below 2^30.
inline constexpr long kShapeLevelBase = 10000;
inline constexpr long kShapeLevelSpan = 299;
inline constexpr long kShapeLevelAcross = 31;
long shape_level_block();

// The median depth of investigation of a quadripole on the surface of a
// half-space: the depth above which half its signal arises (Edwards 1977),
// from the horizontal distances of its electrode pairs (a remote
// electrode's pairs left out). kNullValue when its terms cancel.
double stated_median_depth(const StatedElectrodes& e);

// A level of measurements at stated positions as a geophysicist reads it,
// in spacings: "3" for the dipole-dipole of one spacing (its n); "n 3 a 2"
// a dipole-dipole of dipoles 2 long and 3 dipoles apart, "a 2,4 gap 3" (or
// "a 4 gap 1") one whose dipoles are unequal or not whole dipoles apart;
// "n 3" and "n -3" a pole-dipole with a dipole of one spacing, forward and
// reverse ("n 3 a 2" and "n -3 a 2" with longer dipoles); "a 5" a
// pole-pole; "AB 9 +1" a gradient measurement (A B spread and the M N
// midpoint's offset from its centre), with " MN 2" where M N is not one
// spacing, "AB 9 MN 3" a centred one (Wenner, Schlumberger); "crossed 1 1 1"
// dipoles across each other (by the gaps along the line); and " 3 across"
// (or " -3 across") when the pairs' lines lie 3 spacings apart.
std::string stated_level_label(long level);

// Takes one difference (receiver's value - computed value) into an
// import's running count and range: the first difference sets both ends,
// so the range names only differences that occurred, whatever the reader's
// starting values.
void take_difference(double difference, long& compared, long& differing, double& min, double& max);

// Computes the apparent resistivity of one reading channel being imported.
// On entry apparent_resistivity holds the receiver's own value (or -99999);
// on return the computed value (or -99999). A surface gradient reading
// outside the transmitter span or far from it asks whether to go on; No
// sets status to -2 and leaves the value alone. A dipole or pole reading
// with n = 0 or a = 0 throws std::domain_error("Division by zero").
void compute_import_apparent_resistivity(Interaction& ui, ImportResistivityContext& context,
                                         long n_level, double p1, double p2, double c1,
                                         double c2, float magnitude, float primary_voltage,
                                         float& apparent_resistivity, int& status);

}  // namespace korvel
