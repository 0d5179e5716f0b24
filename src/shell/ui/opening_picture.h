#pragma once
// Picture_open: the picture of the opening frame. It shows the user's chosen
// picture, scaled to fit, or the program's own drawing of a pseudo-section.

#include <QLabel>
#include <QPixmap>

namespace korvel::ui {

class OpeningPicture : public QLabel {
    Q_OBJECT
public:
    explicit OpeningPicture(QWidget* parent = nullptr);
    // Empty path: the program's own picture. Returns false when the file
    // could not be read as a picture (the own picture shows then).
    bool set_path(const QString& path);
    const QString& path() const { return path_; }
    bool has_user_picture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    QPixmap picture_;
};

}  // namespace korvel::ui
