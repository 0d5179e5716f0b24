#include "app/application.h"
#include "app/composition.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName("korvel");
    QApplication::setOrganizationName("korvel");
    QApplication::setStyle("Fusion");

    korvel::ui::Application app;
    korvel::ui::connect_commands(app);

    app.start_up(QApplication::applicationDirPath().toStdString());
    return qt.exec();
}
