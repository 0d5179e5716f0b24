#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("korvel");
    QMainWindow window;
    window.setWindowTitle("IP DATABASE");
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
