#include "qc/ui/log_ticker.h"

#include <qcustomplot.h>

#include <cmath>
#include <vector>

namespace korvel::ui {

QSharedPointer<QCPAxisTickerText> log_ticker(double low, double high) {
    auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    if (!(low > 0) || !(high > low)) return ticker;
    const std::vector<double> choices[] = {{1, 2, 5}, {1, 1.5, 2, 3, 5, 7}, {1, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9}};
    for (const std::vector<double>& mantissas : choices) {
        ticker->clear();
        int count = 0;
        for (int e = static_cast<int>(std::floor(std::log10(low))); e <= static_cast<int>(std::ceil(std::log10(high))); ++e) {
            for (double m : mantissas) {
                const double v = m * std::pow(10.0, e);
                if (v < low * 0.999 || v > high * 1.001) continue;
                ticker->addTick(v, QString::number(v, 'g', 6));
                ++count;
            }
        }
        if (count >= 4) break;
    }
    return ticker;
}

}  // namespace korvel::ui
