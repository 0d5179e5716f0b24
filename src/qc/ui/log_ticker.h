#pragma once
// Ticks for a logarithmic axis of any span, labelled as plain numbers: a
// range narrower than a decade still gets its labels.

#include <QSharedPointer>

class QCPAxisTickerText;

namespace korvel::ui {

// 1, 2 and 5 times the powers of ten within low..high (1.5, 3 and 7 as well
// when that gives fewer than four ticks, every whole mantissa when still too
// few).
QSharedPointer<QCPAxisTickerText> log_ticker(double low, double high);

}  // namespace korvel::ui
