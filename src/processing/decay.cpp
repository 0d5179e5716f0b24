#include "processing/decay.h"

#include "shell/null_value.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

double value_at(const double* m, std::size_t m_count, std::size_t i) {
    return i < m_count ? m[i] : kNullValue;
}

bool holds_value(double v) { return v > kNullValue; }

int positive_windows(const std::vector<double>& centres, const double* m, std::size_t m_count) {
    int n = 0;
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (centres[i] > 0.0 && value_at(m, m_count, i) > 0.0) ++n;
    return n;
}

}  // namespace

std::vector<double> window_centres(const WindowTable& table) {
    std::vector<double> centres(static_cast<std::size_t>(std::max(table.count(), 0)), 0.0);
    const int last = std::min(table.last(), table.count() - 1);
    double start = table.first_delay();
    for (int i = table.first(); i <= last; ++i) {
        const double width = table.width(i);
        if (width > 0.0) centres[static_cast<std::size_t>(i)] = start + width / 2.0;
        start += width;
    }
    return centres;
}

DecayFit fit_decay(const std::vector<double>& centres, const double* m, std::size_t m_count) {
    DecayFit fit;
    if (positive_windows(centres, m, m_count) < kMinDecayWindows) return fit;
    // Means first, then the centred sums: the log times of a decay sit close
    // together, where the raw sums would lose the slope to cancellation.
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double v = value_at(m, m_count, i);
        if (centres[i] <= 0.0 || v <= 0.0) continue;
        sx += std::log(centres[i]);
        sy += std::log(v);
        ++n;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double v = value_at(m, m_count, i);
        if (centres[i] <= 0.0 || v <= 0.0) continue;
        const double dx = std::log(centres[i]) - mx;
        sxx += dx * dx;
        sxy += dx * (std::log(v) - my);
    }
    if (!(sxx > 0.0)) return fit;  // every window at one time: no slope to fit
    const double slope = sxy / sxx;
    const double intercept = my - slope * mx;

    double sum = 0.0;
    int counted = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double v = value_at(m, m_count, i);
        if (centres[i] <= 0.0 || !holds_value(v)) continue;
        const double predicted = std::exp(intercept + slope * std::log(centres[i]));
        const double r = (v - predicted) / predicted;
        sum += r * r;
        ++counted;
    }
    fit.amplitude = std::exp(intercept);
    fit.exponent = -slope;
    fit.misfit = 100.0 * std::sqrt(sum / counted);
    return fit;
}

void DecayReference::add(const std::vector<double>& centres, const double* m, std::size_t m_count,
                         double total) {
    if (!(total > 0.0) || positive_windows(centres, m, m_count) < kMinDecayWindows) return;
    if (values_.size() < centres.size()) values_.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double v = value_at(m, m_count, i);
        if (centres[i] > 0.0 && holds_value(v)) values_[i].push_back(static_cast<float>(v / total));
    }
}

std::vector<double> DecayReference::shape() {
    std::vector<double> shape(values_.size(), kNullValue);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        auto& v = values_[i];
        if (v.empty()) continue;
        const std::size_t half = v.size() / 2;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
        double median = v[half];
        if (v.size() % 2 == 0) {
            // The lower middle is the largest of the lower half.
            const float lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
            median = (median + lower) / 2.0;
        }
        shape[i] = median;
    }
    return shape;
}

double decay_deviation(const std::vector<double>& centres, const std::vector<double>& shape,
                       const double* m, std::size_t m_count, double total) {
    if (!(total > 0.0) || positive_windows(centres, m, m_count) < kMinDecayWindows) return kNullValue;
    double sum = 0.0;
    int counted = 0;
    for (std::size_t i = 0; i < centres.size() && i < shape.size(); ++i) {
        const double v = value_at(m, m_count, i);
        if (centres[i] <= 0.0 || !holds_value(v) || !(shape[i] > 0.0)) continue;
        const double reference = shape[i] * total;
        const double r = (v - reference) / reference;
        sum += r * r;
        ++counted;
    }
    return counted == 0 ? kNullValue : 100.0 * std::sqrt(sum / counted);
}

}  // namespace korvel
