// Entry point of the desktop application.
#include "app/shell/VeskApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vesk::VeskApp vesk;
    vesk.start();
    return QApplication::exec();
}
