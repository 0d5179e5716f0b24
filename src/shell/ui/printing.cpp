/*
 * Provides two printer helpers: printer_setup runs the system print dialog on a QPrinter owned by
 * the caller, and print_image paints one image onto a single page of that printer.
 */
#include "shell/ui/printing.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace korvel::ui {

bool printer_setup(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("Print Setup");
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Re-enables the parent's top-level window after the dialog closes, whatever the answer.
    if (parent) parent->window()->setEnabled(true);
    return accepted;
}

bool print_image(QPrinter& printer, const QImage& image) {
    if (image.isNull()) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, page.width(), page.height());
    // Screen pixels to printer dots at the screen's nominal 96 dpi.
    const double natural = printer.resolution() / 96.0;
    const double fit = std::min(area.width() / image.width(), area.height() / image.height());
    // The fit to the page is used unless it exceeds twice the natural size. At 600 dpi natural is
    // 6.25, so an image is drawn at no more than 12.5 dots per pixel.
    const double scale = std::min(fit, natural * 2);
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(area.left() + (area.width() - size.width()) / 2, area.top(), size.width(),
                        size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.end();
    return true;
}

}  // namespace korvel::ui
