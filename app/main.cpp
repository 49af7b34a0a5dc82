#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "app/CommandLine.h"

namespace tarnvale {
int RunMainWindow(int argc, char** argv);
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("tarnvale");
        QCoreApplication::setApplicationVersion(TARNVALE_VERSION);
        return tarnvale::RunCommand(QCoreApplication::arguments());
    }
    if (argc >= 2 && (std::strcmp(argv[1], "history") == 0 || std::strcmp(argv[1], "undo") == 0)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("tarnvale");
        QCoreApplication::setApplicationVersion(TARNVALE_VERSION);
        const QStringList arguments = QCoreApplication::arguments();
        return std::strcmp(argv[1], "history") == 0 ? tarnvale::HistoryCommand(arguments)
                                                    : tarnvale::UndoCommand(arguments);
    }
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("tarnvale");
        return tarnvale::CheckCommand(QCoreApplication::arguments());
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("tarnvale %s\n", TARNVALE_VERSION);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s", tarnvale::ProgramUsage().toStdString().c_str());
        return 0;
    }
    return tarnvale::RunMainWindow(argc, argv);
}
