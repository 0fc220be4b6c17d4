// The main window over the scripted network, shared by the window's tests (one file
// per pane or flow): the fixture opens the window over a site of devices on one network
// and drives it through the window's own controls. The site answers on the window's
// worker thread; what a test looks at in the window meanwhile it looks at on the
// window's thread (onGui), while the step waits.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "FakeSite.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "PlanDialog.h"
#include "ScratchFolder.h"
#include "Startup.h"
#include "VelmoraForm.h"
#include "WindowSite.h"

namespace windowtest {

using testsupport::FakeDevice;

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body on the window's thread and waits for it.
inline void onGui(const std::function<void()>& body) {
    if (QThread::currentThread() == qApp->thread()) {
        body();
    } else {
        QMetaObject::invokeMethod(qApp, body, Qt::BlockingQueuedConnection);
    }
}

inline QStringList captions(const QTreeWidget* view) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(0);
    return texts;
}

class WindowTest : public ::testing::Test, protected windowsite::WindowSite {
  protected:
    WindowTest() : WindowSite("velmora_window_test") {}

    void SetUp() override {
        // No size kept from an earlier test.
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
        ASSERT_TRUE(scriptSite());
        site_.onScan = [this] {
            onGui([this] {
                if (form_ && onScan_) onScan_(*form_);
            });
        };
        site_.onChange = [this] {
            onGui([this] {
                if (form_) {
                    buttonsDuringChange_ =
                        form_->VelmoraDeviceB->isEnabled() || form_->BackB->isEnabled();
                }
            });
        };

        netfake::script().gate = [this](netfake::Step step) {
            // The scan reads the adapters too, to name each device's network: that read
            // is the scan's, not a step of its own.
            if (step == netfake::Step::Adapters) {
                bool scanning = false;
                onGui([&] { scanning = form_ && form_->Flow->processing(); });
                if (scanning) return;
            }
            ++steps_[static_cast<int>(step)];
            if (hold_ && hold_->step == step) {
                auto check = std::move(hold_->check);
                hold_.reset();
                onGui([&] { check(*form_); });
            }
        };
        netfake::script().echo.answers = [this](const std::string& target) {
            probes_.push_back(target);
            onGui([this] {
                if (form_) {
                    buttonsDuringProbe_ =
                        form_->VelmoraDeviceB->isEnabled() || form_->BackB->isEnabled();
                }
            });
            return target == inUse_;
        };
    }

    void TearDown() override {
        form_.reset();
        netfake::reset();
    }

    // The network: the site's devices answer scans and take the address a change
    // gives them.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    void open() {
        form_ = std::make_unique<TFormVelmora>();
        formAskYesNo_ = form_->AskYesNo;
        form_->AskYesNo = [this](const QString& text, const QString& caption) {
            questions_.push_back({text, caption});
            return answer_;
        };
        form_->show();
        // The first scan runs once the window is on screen.
        ASSERT_TRUE(QTest::qWaitFor([this] { return form_->startScanDone(); }, 10000));
    }

    // The window open over the motor and the pump, and its plan dialog opened from the
    // menu (null when none opened).
    TPlanDialog* openPlanDialogOverMotorAndPump() {
        devices_ = {motor, pump};
        open();
        form_->ApplyPlanAction->trigger();
        return form_->findChild<TPlanDialog*>();
    }

    void clickRow(QTreeWidget* view, int row) {
        QTreeWidgetItem* item = view->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualItemRect(item).center());
    }

    // A click below the last row.
    void clickEmptySpace(QTreeWidget* view) {
        const QPoint point(5, view->viewport()->height() - 3);
        ASSERT_EQ(view->itemAt(point), nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    }

    // Opens the change pane for the device in the given row (one adapter scripted).
    void openChangePaneFor(int row) {
        open();
        clickRow(form_->ScanTarvikDevicesListV, row);
        ASSERT_TRUE(form_->VelmoraDeviceGB->isVisible());
    }

    // The next step of the given kind waits while check runs on the window's thread.
    void holdNext(netfake::Step step, std::function<void(TFormVelmora&)> check) {
        hold_ = Hold{step, std::move(check)};
    }
    int steps(netfake::Step step) const { return steps_[static_cast<int>(step)]; }

    // Input that waits in the window's queue, as the window system delivers it: a
    // press and a release at point of widget.
    void postClick(QWidget* widget, QPoint point) {
        const QPointF local = widget->mapTo(form_.get(), point);
        const QPointF global = widget->mapToGlobal(point);
        QCoreApplication::postEvent(form_->windowHandle(),
                                    new QMouseEvent(QEvent::MouseButtonPress, local, local, global,
                                                    Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(
            form_->windowHandle(), new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                   Qt::LeftButton, Qt::NoButton, {}));
    }
    void postKey(Qt::Key key) {
        QCoreApplication::postEvent(form_->windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(form_->windowHandle(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    QPoint rowPoint(QTreeWidget* view, int row) const {
        return view->visualItemRect(view->topLevelItem(row)).center();
    }

    // Whether the screen (the window's backing store) shows widget as the window
    // would paint it now.
    bool onScreen(QWidget* widget) const {
        const QRect place(widget->mapTo(form_.get(), QPoint(0, 0)), widget->size());
        const QImage shown =
            form_->screen()
                ->grabWindow(form_->winId(), place.x(), place.y(), place.width(), place.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage now = form_->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        return !shown.isNull() && shown == now;
    }

    std::string errorFile() const { return readFile(journalFolder_.path() / "Error_Velmora.log"); }

    enum class Pane { Scan, Adapter, Change };
    void expectPane(Pane pane) const {
        EXPECT_EQ(form_->ScanDeviceGB->isVisible(), pane == Pane::Scan);
        EXPECT_EQ(form_->ScanNetBoardGB->isVisible(), pane == Pane::Adapter);
        EXPECT_EQ(form_->VelmoraDeviceGB->isVisible(), pane == Pane::Change);
    }

    const FakeDevice valve{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve-7"};

    std::unique_ptr<TFormVelmora> form_;
    std::function<void(TFormVelmora&)> onScan_;
    std::vector<std::string> probes_;
    std::string inUse_;
    bool buttonsDuringProbe_ = true;
    bool buttonsDuringChange_ = true;
    std::vector<std::pair<QString, QString>> questions_;
    QMessageBox::StandardButton answer_ = QMessageBox::No;
    struct Hold {
        netfake::Step step;
        std::function<void(TFormVelmora&)> check;
    };
    std::optional<Hold> hold_;
    int steps_[3] = {};
    std::function<QMessageBox::StandardButton(const QString&, const QString&)> formAskYesNo_;
};

// Waits for a modal message box, lets look at it, then presses key in it.
inline void answerBox(Qt::Key key, std::function<void(QMessageBox& box)> look) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, key, look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        timer->deleteLater();
        timer->stop();
        look(*box);
        QTest::keyClick(box, key);
    });
    timer->start(5);
}

inline FakeDevice numbered(int n) {
    return {{0x00, 0x20, 0x00, 0x00, 0x00, static_cast<uint8_t>(n)},
            "198.18.0." + std::to_string(100 + n),
            "Dev-" + std::to_string(n)};
}

}  // namespace windowtest
