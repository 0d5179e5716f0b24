/*
 * Writes a widget to a PNG or PDF file chosen by the path's extension, and wraps that write in the
 * Save Picture flow of file dialog, overwrite question and failure message. save_picture asks for
 * and fixes the name, then calls write_picture, which checks the extension and the widget's size
 * before handing off to write_pdf or write_png. A QCustomPlot uses its own export; any other
 * widget is rendered or grabbed. Failure comes back as a message for the user, empty on success.
 */
#include "shell/ui/save_picture.h"

#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/text_utils.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <qcustomplot.h>

#include <filesystem>
#include <system_error>

namespace korvel::ui {

namespace {

bool write_pdf(QWidget& widget, const QString& file) {
    if (auto* plot = qobject_cast<QCustomPlot*>(&widget))
        return plot->savePdf(file, plot->width(), plot->height(), QCP::epNoCosmetic);
    // One point per screen pixel: the page is the widget's own size.
    QPdfWriter writer(file);
    // At 72 dots per inch one device unit is one point, so a 400×300 widget gets a 400×300 pt page
    // and renders onto it at full size.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(widget.width(), widget.height()), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    // A painter that cannot start on the writer reports failure instead of leaving an empty page.
    if (!painter.begin(&writer)) return false;
    widget.render(&painter);
    return painter.end();
}

bool write_png(QWidget& widget, const QString& file) {
    // Twice the screen's pixels, so the picture stays sharp in a report.
    if (auto* plot = qobject_cast<QCustomPlot*>(&widget))
        return plot->savePng(file, plot->width(), plot->height(), 2.0);
    // A plain widget is grabbed as it shows on screen; save returns false when the file cannot be
    // written.
    return widget.grab().save(file, "PNG");
}

}  // namespace

std::string write_picture(QWidget& widget, const std::string& path) {
    // Upper-casing makes the check case-blind: "map.Png" passes as PNG.
    const std::string ext = to_upper(file_extension(path));
    if (ext != "PNG" && ext != "PDF")
        return "Pictures are saved as PNG or PDF: give the file the extension .png or .pdf\n" + path;
    if (widget.width() <= 0 || widget.height() <= 0) return "There is no picture to save.";
    const QString file = QString::fromStdString(path);
    // Noted before writing, so a failed write removes only a file this call created, never one it
    // was overwriting.
    const bool existed = QFileInfo::exists(file);
    const bool ok = ext == "PDF" ? write_pdf(widget, file) : write_png(widget, file);
    // A half-written new file is worse than none.
    if (!ok && !existed) {
        // The error_code form of remove does not throw, and a file that was never created just
        // stays absent.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok ? std::string() : "Could not write the picture file\n" + path;
}

bool save_picture(Interaction& ui, QWidget& widget, std::string& path) {
    std::string chosen = path;
    // The name gets ".png" before the dialog and again after it, since the user may type a bare
    // name.
    if (file_extension(chosen).empty()) chosen += ".png";
    if (choose_file(ui, chosen, kPictureFilter, "Save Picture", true) != 0) return false;
    if (file_extension(chosen).empty()) chosen += ".png";
    // Kept even when the overwrite is refused or the write fails, so the next save starts from
    // this name.
    path = chosen;
    if (QFileInfo::exists(QString::fromStdString(chosen)) &&
        ui.ask_overwrite("That file already exists, overwrite?") != Answer::yes)
        return false;
    const std::string error = write_picture(widget, chosen);
    if (!error.empty()) {
        ui.message(error, "Save Picture", MessageIcon::exclamation);
        return false;
    }
    return true;
}

}  // namespace korvel::ui
