// Entry point of the desktop application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vesk"));
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
