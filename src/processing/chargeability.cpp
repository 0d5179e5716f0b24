/*
 * Builds the survey's window table from its stored ordinate rows and computes a reading's
 * chargeabilities from it. WindowTable splits the rows into window widths and five trailing
 * values: first delay, Mx window and Mu window. find_used_range sets the span f..l of contiguous
 * non-zero widths, and compute_chargeabilities, window_start and window_range all work over that
 * span. compute_chargeabilities treats the widths as back-to-back time intervals starting at the
 * first delay, so the Mu window [s, e] is matched against window edges by adding up widths.
 */
#include "processing/chargeability.h"

#include "shell/null_value.h"

#include <algorithm>

namespace korvel {


WindowTable WindowTable::from_ordinates(std::vector<float> ordinates, bool time_domain) {
    WindowTable table;
    // Non-time-domain rows are all ordinates. Every row counts as used, zeros included, and
    // find_used_range is not run.
    if (!time_domain) {
        table.widths_ = std::move(ordinates);
        table.first_ = 0;
        table.last_ = table.count() - 1;
        return table;
    }
    // Fewer than five rows cannot hold the trailing values, so the result is the default empty
    // table with last_ = -1.
    if (ordinates.size() < 5) return table;
    // Example: seven rows give widths from rows 0 and 1 and trailing values from rows 2 to 6.
    const std::size_t n = ordinates.size() - 5;
    table.first_delay_ = ordinates[n];
    table.mx_start_ = ordinates[n + 1];
    table.mx_end_ = ordinates[n + 2];
    table.mu_start_ = ordinates[n + 3];
    table.mu_end_ = ordinates[n + 4];
    ordinates.resize(n);
    table.widths_ = std::move(ordinates);
    table.find_used_range();
    return table;
}

WindowTable WindowTable::from_widths(std::vector<float> widths, float first_delay, float mx_start,
                                     float mx_end, float mu_start, float mu_end) {
    WindowTable table;
    table.first_delay_ = first_delay;
    table.mx_start_ = mx_start;
    table.mx_end_ = mx_end;
    table.mu_start_ = mu_start;
    table.mu_end_ = mu_end;
    table.set_widths(std::move(widths));
    return table;
}

void WindowTable::set_widths(std::vector<float> widths) {
    widths_ = std::move(widths);
    find_used_range();
}

// The used range is the first non-zero width and the run of non-zero widths right after it; the
// first zero after that run ends it. Example: widths {0, 0, 2, 3, 0, 4} give first_ = 2 and last_
// = 3, so window 5 is never used. If every width is zero, first_ stops at n - 1 and last_ equals
// it.
void WindowTable::find_used_range() {
    const int n = count();
    first_ = 0;
    last_ = -1;
    if (n == 0) return;
    while (first_ < n - 1 && widths_[static_cast<std::size_t>(first_)] == 0.0f) ++first_;
    last_ = first_;
    while (last_ < n - 1 && widths_[static_cast<std::size_t>(last_ + 1)] != 0.0f) ++last_;
}

// Lays the rows out as from_ordinates reads them for a time-domain table, so the two round-trip.
std::vector<float> WindowTable::ordinates() const {
    std::vector<float> rows = widths_;
    rows.insert(rows.end(), {first_delay_, mx_start_, mx_end_, mu_start_, mu_end_});
    return rows;
}

// Windows before first_ are skipped, and an i past the end adds nothing more. Example: first delay
// 0.5, widths {0, 2, 3} and first_ = 1 give window_start(2) = 0.5 + 2 = 2.5.
double WindowTable::window_start(int i) const {
    double t = first_delay_;
    for (int j = first_; j < i && j < count(); ++j) t += widths_[static_cast<std::size_t>(j)];
    return t;
}

Chargeabilities compute_chargeabilities(const WindowTable& table, const float* m,
                                        std::size_t m_count, ChargeabilityMethod method) {
    Chargeabilities result;
    const bool weighted = method == ChargeabilityMethod::weighted_average;
    const int f = table.first();
    // l is clamped to the last width because width() uses at(), which throws past the end.
    const int l = std::min(table.last(), table.count() - 1);
    auto value = [&](int i) -> double {
        // Indices past m_count read as kNullValue, which every test below treats as missing.
        return i >= 0 && static_cast<std::size_t>(i) < m_count ? m[i] : kNullValue;
    };
    auto width = [&](int i) -> double { return table.width(i); };

    // Total chargeability over the used windows.
    {
        double a = 0.0, w = 0.0;
        for (int i = f; i <= l; ++i) {
            const double wi = width(i), mi = value(i);
            // Windows of zero width or missing value add to neither sum. Example: widths 2 and 4
            // with values 10 and 20 give (20 + 80) / 6 ≈ 16.67 weighted, or 30 as a simple sum. If
            // w stays 0, total keeps its default.
            if (wi > 0.0 && mi > kNullValue) {
                a += weighted ? mi * wi : mi;
                w += wi;
            }
        }
        if (w > 0.0) result.total = weighted ? a / w : a;
    }

    // Mu over the user window [s, e].
    const double s = table.mu_start(), e = table.mu_end();
    // An empty or reversed Mu window, or no used window, leaves mu at its default.
    if (e <= s || l < f) return result;
    double t = table.first_delay();
    int i = f;
    // t is the start of window i. Whole windows that end at or before s are skipped.
    while (i <= l && t + width(i) <= s) {
        t += width(i);
        ++i;
    }
    // s lies beyond the end of the last used window.
    if (i > l) return result;

    double a = 0.0, w = 0.0;
    const double end_of_first = t + width(i);
    // Example: first delay 1, widths {2, 2, 2}, s = 2 and e = 5. Window 0 spans 1–3, so e lies
    // past it and part = 1. Window 1 (3–5) counts whole, and nothing of window 2 is left. Weighted
    // gives (m0·1 + m1·2) / 3; the simple sum gives m0/2 + m1.
    if (e <= end_of_first) {
        // The whole user window lies inside window i: only its own share counts.
        if (value(i) > kNullValue && width(i) > 0.0) {
            const double part = e - std::max(s, t);
            // Weighted, the part cancels in a / w and leaves value(i). Simple, the value is scaled
            // by the share of the window that is covered.
            a = weighted ? value(i) * part : value(i) * part / width(i);
            w = part;
        }
    } else {
        const double part = end_of_first - std::max(s, t);
        if (value(i) > kNullValue) {
            a = weighted ? value(i) * part : value(i) * part / width(i);
            w = part;
        }
        t = end_of_first;
        int j = i + 1;
        while (j <= l && t + width(j) <= e) {
            if (value(j) > kNullValue) {
                a += weighted ? value(j) * width(j) : value(j);
                w += width(j);
            }
            t += width(j);
            ++j;
        }
        // Window j holds e. When j > l, the stretch of [s, e] beyond the used windows is dropped.
        if (j <= l && value(j) > kNullValue && e > t) {
            a += weighted ? value(j) * (e - t) : value(j) * (e - t) / width(j);
            w += e - t;
        }
    }
    if (w > 0.0) result.mu = weighted ? a / w : a;
    return result;
}

WindowRange window_range(const WindowTable& table) {
    WindowRange range;
    if (table.empty()) return range;  // last < first: no window in use
    range.first = table.first();
    range.last = table.last();
    // True only when the Mx window has positive length.
    range.mx_has_width = table.mx_end() > table.mx_start();
    return range;
}

}  // namespace korvel
