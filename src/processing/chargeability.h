#pragma once
// The survey's time-window table and the chargeabilities computed from the
// window chargeabilities of a reading.

#include "shell/vocabulary.h"

#include <string>
#include <vector>

namespace korvel {

// The window table as the survey holds it: n window widths (ms, 0 = not
// used) followed by five trailing values, the same layout as the rows of
// the readings ordinate table.
class WindowTable {
public:
    WindowTable() = default;

    // From the stored ordinates in ID order. For a time-domain survey the
    // last five are the trailing values; for other data types every row is
    // an ordinate (the harmonic numbers) and there are no trailing values.
    static WindowTable from_ordinates(std::vector<float> ordinates, bool time_domain = true);

    // From widths and the trailing values; the used range follows from the
    // widths.
    static WindowTable from_widths(std::vector<float> widths, float first_delay, float mx_start,
                                   float mx_end, float mu_start, float mu_end);

    // The rows to store: widths 0 .. n-1 then the five trailing values.
    std::vector<float> ordinates() const;

    bool empty() const { return widths_.empty(); }
    int count() const { return static_cast<int>(widths_.size()); }  // n
    int first() const { return first_; }                            // f
    int last() const { return last_; }                              // l
    float width(int i) const { return widths_.at(static_cast<std::size_t>(i)); }
    const std::vector<float>& widths() const { return widths_; }

    float first_delay() const { return first_delay_; }
    float mx_start() const { return mx_start_; }
    float mx_end() const { return mx_end_; }
    float mu_start() const { return mu_start_; }
    float mu_end() const { return mu_end_; }
    void set_first_delay(float v) { first_delay_ = v; }
    void set_mx_window(float start, float end) { mx_start_ = start; mx_end_ = end; }
    void set_mu_window(float start, float end) { mu_start_ = start; mu_end_ = end; }

    // Time from the end of the on-time to the start of window i: the first
    // delay plus the widths of the windows before i from the first used one.
    double window_start(int i) const;

    // Sets the widths, keeping the trailing values, and finds the used range.
    void set_widths(std::vector<float> widths);

private:
    void find_used_range();

    std::vector<float> widths_;
    int first_ = 0;
    int last_ = -1;
    float first_delay_ = 0;
    float mx_start_ = 0, mx_end_ = 0;
    float mu_start_ = 0, mu_end_ = 0;
};

// Chargeability method preference: 1 weighted average (the default), 2 simple sum.
enum class ChargeabilityMethod { weighted_average = 1, simple_sum = 2 };

struct Chargeabilities {
    double total = -99999.0;  // TotalChargeability
    double mu = -99999.0;     // Mu
};

// Total chargeability over the used windows and the user-window
// chargeability Mu over [Mu start, Mu end]. m holds the chargeability of
// window i at index i (-99999 = missing); a shorter array counts the rest
// as missing.
Chargeabilities compute_chargeabilities(const WindowTable& table, const float* m,
                                        std::size_t m_count, ChargeabilityMethod method);

inline Chargeabilities compute_chargeabilities(const WindowTable& table,
                                               const std::vector<float>& m,
                                               ChargeabilityMethod method) {
    return compute_chargeabilities(table, m.data(), m.size(), method);
}

// The windows in use as the menus and lists of the working form take them.
WindowRange window_range(const WindowTable& table);

}  // namespace korvel
