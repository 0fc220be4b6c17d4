// Window tests run with a real application object on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <cstdlib>

#include "ScratchFolder.h"

namespace {

// The offscreen platform notes on every window that it cannot pass size hints on.
QtMessageHandler defaultHandler = nullptr;
void quieterHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char* argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    defaultHandler = qInstallMessageHandler(quieterHandler);
    QApplication application(argc, argv);
    // The window's kept size goes to a folder of this run, never the user's own.
    const testsupport::ScratchFolder settings("velmora_window_settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings.text()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
