// The main window over the scripted network: panes, lists, order of rows and
// the address change, driven through the window's own controls. The scripted
// network answers on the window's worker thread; what a test looks at in the window
// meanwhile it looks at on the window's thread (onGui), while the step waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

#include "../scanner/TextOrderCases.h"
#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "FakeDevices.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "PlanDialog.h"
#include "Startup.h"
#include "VelmoraForm.h"

using apptest::FakeDevice;

namespace {

// Gives the file's bytes unchanged, so a test can compare line ends such as \r\n exactly. A file
// that can't be opened gives an empty string rather than a failure, which is why an errorFile() of
// "" also stands for a journal that was never written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body on the window's thread and waits for it.
void onGui(const std::function<void()>& body) {
    // A blocking queued call waits until the target thread's event loop has run it. Made from the
    // window's own thread it would wait for itself and hang, so on that thread body is called
    // directly.
    if (QThread::currentThread() == qApp->thread()) {
        body();
    } else {
        // The body runs once the window's thread gets back to its event loop, with qApp as the
        // receiver because it lives there. The worker stands still until body has returned, so
        // body may use the caller's locals by reference, and a check sees the window in the middle
        // of a step.
        QMetaObject::invokeMethod(qApp, body, Qt::BlockingQueuedConnection);
    }
}

// First-column texts from top to bottom, so one comparison covers the number of rows, their
// content and their order. While a scan runs this gives the single text "Processing...".
QStringList captions(const QTreeWidget* view) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(0);
    return texts;
}

// The fixture scripts a network, opens the window over it and records what the window sends.
// Counters and records are written on the worker thread without a lock. Tests read them after a
// click or open() has returned, when the work is over, or inside a check that runs while the
// worker waits. The script's callbacks capture this, so they must not outlive the fixture.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No size kept from an earlier test.
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
        apptest::scriptOneNetwork(
            "192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}),
            [this](const netfake::SentDatagram& sent) { return respond(sent); });

        // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/velmora_window_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        journalFolder_ = pattern;
        // The journal goes to a folder of this test alone, so errorFile() can't pick up lines that
        // another test wrote. The folder has to be set before a window is made that could write to
        // it.
        journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder_.string(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");

        // Called on the thread that does the step, before the step goes on. It counts the step
        // and, if a hold of that kind is armed, runs its check on the window's thread while the
        // step stands still.
        netfake::script().gate = [this](netfake::Step step) {
            // The scan reads the adapters too, to name each device's network: that read
            // is the scan's, not a step of its own.
            if (step == netfake::Step::Adapters) {
                bool scanning = false;
                // The flow is asked on the window's thread, as it belongs to the window. A null
                // form_ counts as not scanning, because open() assigns form_ after the constructor
                // has finished.
                onGui([&] { scanning = form_ && form_->Flow->processing(); });
                if (scanning) return;
            }
            ++steps_[static_cast<int>(step)];
            if (hold_ && hold_->step == step) {
                // The check is moved out and the hold cleared before the check runs, so a check
                // may itself call holdNext for a later step. Clearing afterwards would wipe out
                // that new hold; the probe and change test arms its second hold in this way.
                auto check = std::move(hold_->check);
                hold_.reset();
                onGui([&] { check(*form_); });
            }
        };
        // Stands in for the ping: it notes the address asked about and says that it answers when
        // it equals inUse_. The buttons are sampled here, in the middle of the probe. The flag is
        // true if either button is enabled, so a false proves both were disabled.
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
        // The window goes first, while the script and the journal folder it may still use exist.
        // Then the script is reset, as its callbacks point into this fixture, and the folder is
        // removed last, when no window is left to write to it.
        form_.reset();
        netfake::reset();
        std::filesystem::remove_all(journalFolder_);
    }

    // The network: devices answer scans and take the address a change gives them.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) {
        // A scan sends one request for each network, so scans_ and onScan_ count requests: with
        // two forward rows a single scan would count 2. Tests that compare scans_ with a number
        // keep to a single network.
        if (apptest::isScanRequest(sent)) {
            ++scans_;
            onGui([this] {
                if (form_ && onScan_) onScan_(*form_);
            });
            // The reply is built from devices_ as it is at this moment, so a test can add devices
            // between two scans, and an address changed below shows up in the next one.
            return apptest::answerScan(devices_);
        }
        if (apptest::isSetAddress(sent)) {
            // The raw datagram is kept, so a test can compare it byte for byte with what
            // buildSetAddressCommand makes of the expected MAC, address and mask.
            changes_.push_back(sent.bytes);
            onGui([this] {
                if (form_) {
                    buttonsDuringChange_ =
                        form_->VelmoraDeviceB->isEnabled() || form_->BackB->isEnabled();
                }
            });
            for (auto& device : devices_) {
                if (std::equal(device.mac.begin(), device.mac.end(), sent.bytes.begin() + 6)) {
                    device.address = Ipv4Address::fromBytes(sent.bytes.data() + 12).text();
                }
            }
        }
        // A change of address gets no reply, as does a datagram of any other kind. The window can
        // learn the outcome only from the scan it makes afterwards.
        return {};
    }

    // May be called again in the same test: the new window is built first and then replaces the
    // old one. A failed ASSERT here leaves this helper but not the test that called it.
    void open() {
        form_ = std::make_unique<TFormVelmora>();
        // The window's own question box is kept aside, so that a test of the box itself can put it
        // back. Until then questions are recorded and answered at once with answer_, without a
        // modal box that would stop the test.
        formAskYesNo_ = form_->AskYesNo;
        form_->AskYesNo = [this](const QString& text, const QString& caption) {
            questions_.push_back({text, caption});
            return answer_;
        };
        // Waiting has to run the event loop: the scan starts from it, and the worker's onGui calls
        // are served by it. A plain sleep on this thread would leave the worker blocked.
        form_->show();
        // The first scan runs once the window is on screen.
        ASSERT_TRUE(QTest::qWaitFor([this] { return form_->startScanDone(); }, 10000));
    }

    // Item rectangles are in the viewport's coordinates, so the click must go to the viewport and
    // not to the tree, whose header would shift it. The row has to be scrolled into view, as a row
    // outside it has a rectangle outside the viewport.
    void clickRow(QTreeWidget* view, int row) {
        QTreeWidgetItem* item = view->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualItemRect(item).center());
    }

    // A click below the last row.
    void clickEmptySpace(QTreeWidget* view) {
        // Three pixels above the lower edge is empty only as long as the rows don't fill the list.
        // The check with itemAt stops the helper when they do, instead of clicking a device by
        // mistake.
        const QPoint point(5, view->viewport()->height() - 3);
        ASSERT_EQ(view->itemAt(point), nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    }

    // Opens the change pane for the device in the given row (one adapter scripted).
    void openChangePaneFor(int row) {
        // The row counts in the order shown, by MAC text, and not in the order of devices_. With
        // motor and pump on the network, row 0 is Pump (00-0A-...) and row 1 is Motor-A
        // (00-11-...).
        open();
        clickRow(form_->ScanTarvikDevicesListV, row);
        ASSERT_TRUE(form_->VelmoraDeviceGB->isVisible());
    }

    // The next step of the given kind waits while check runs on the window's thread.
    void holdNext(netfake::Step step, std::function<void(TFormVelmora&)> check) {
        // There is room for one hold: a second call before the first has been met replaces it. It
        // is used up by the first matching step, so it must be armed before the action that leads
        // to that step.
        hold_ = Hold{step, std::move(check)};
    }
    // Counts since SetUp, not since the last open(), so a test that opens several windows has to
    // subtract an earlier reading. Adapter reads made by a scan are left out, which makes the
    // Adapters count the number of reads a click or Enter caused.
    int steps(netfake::Step step) const { return steps_[static_cast<int>(step)]; }

    // Input that waits in the window's queue, as the window system delivers it: a
    // press and a release at point of widget.
    void postClick(QWidget* widget, QPoint point) {
        // The events go to the native window, so the point is given in the window's coordinates
        // and on the screen, not in the widget's. postEvent takes ownership of the events and
        // returns at once; they are delivered when the event loop next gets to them, which may be
        // after the work has ended.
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
        // Reads back the pixels the screen holds and compares them with a fresh rendering of the
        // same rectangle. A control that was disabled but not yet repainted differs between the
        // two, so this finds a state that was set and didn't reach the screen. Both images are
        // brought to one pixel format first, as images of different formats don't compare as
        // equal.
        const QRect place(widget->mapTo(form_.get(), QPoint(0, 0)), widget->size());
        const QImage shown =
            form_->screen()
                ->grabWindow(form_->winId(), place.x(), place.y(), place.width(), place.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage now = form_->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        return !shown.isNull() && shown == now;
    }

    std::string errorFile() const { return readFile(journalFolder_ / "Error_Velmora.log"); }

    enum class Pane { Scan, Adapter, Change };
    // Checks all three panes, so it fails when two are visible at once as well as when the wrong
    // one is.
    void expectPane(Pane pane) const {
        EXPECT_EQ(form_->ScanDeviceGB->isVisible(), pane == Pane::Scan);
        EXPECT_EQ(form_->ScanNetBoardGB->isVisible(), pane == Pane::Adapter);
        EXPECT_EQ(form_->VelmoraDeviceGB->isVisible(), pane == Pane::Change);
    }

    // By MAC text these three are listed as pump, motor, valve, which is not the order of their
    // declaration. The row numbers in the tests follow the listed order.
    const FakeDevice motor{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
    const FakeDevice pump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};
    const FakeDevice valve{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve-7"};

    std::filesystem::path journalFolder_;
    std::unique_ptr<TFormVelmora> form_;
    // The devices present on the scripted network now. Tests change the list between scans, and
    // respond() changes a device's address in it when a set-address command arrives.
    std::vector<FakeDevice> devices_;
    int scans_ = 0;
    std::function<void(TFormVelmora&)> onScan_;
    std::vector<std::vector<uint8_t>> changes_;
    std::vector<std::string> probes_;
    std::string inUse_;
    // Both flags start as true, so a test that expects false also fails when the probe or the
    // change never took place.
    bool buttonsDuringProbe_ = true;
    bool buttonsDuringChange_ = true;
    std::vector<std::pair<QString, QString>> questions_;
    // No by default, so a question a test didn't expect can't let a change through unnoticed.
    QMessageBox::StandardButton answer_ = QMessageBox::No;
    struct Hold {
        netfake::Step step;
        std::function<void(TFormVelmora&)> check;
    };
    std::optional<Hold> hold_;
    // Indexed by the numeric value of the Step, so it has room for values 0 to 2. A further kind
    // of step needs a larger array.
    int steps_[3] = {};
    std::function<QMessageBox::StandardButton(const QString&, const QString&)> formAskYesNo_;
};

// Waits for a modal message box, lets look at it, then presses key in it.
void answerBox(Qt::Key key, std::function<void(QMessageBox& box)> look) {
    // A modal box holds up the call that opened it, so the test can't act on it afterwards. This
    // must be called before that action: a timer on the window's thread looks every 5 ms for the
    // active box from inside the box's own event loop. Whatever look captures by reference has to
    // live until the box has been answered.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, key, look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        timer->deleteLater();
        // Stopped before look and the key press, since both may run events and a second tick would
        // handle the same box again. The timer is deleted later because its own slot is still
        // running.
        timer->stop();
        look(*box);
        QTest::keyClick(box, key);
    });
    timer->start(5);
}

FakeDevice numbered(int n) {
    return {{0x00, 0x20, 0x00, 0x00, 0x00, static_cast<uint8_t>(n)},
            "198.18.0." + std::to_string(100 + n),
            "Dev-" + std::to_string(n)};
}

TEST_F(WindowTest, ShowingTheWindowScansAndListsTheDevices) {
    devices_ = {motor};
    open();

    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Scan);
    EXPECT_EQ(form_->frameGeometry().size(), QSize(600, 220));
    EXPECT_TRUE(form_->BScan->isEnabled());
    EXPECT_TRUE(form_->ScanTarvikDevicesListV->isEnabled());
    // Once shown, the three panes lie at the same place and moving between them is a matter of
    // which one is visible. Before the window is shown they stand one below the other, as the
    // layout test at the end expects.
    for (QGroupBox* pane : {form_->ScanDeviceGB, form_->ScanNetBoardGB, form_->VelmoraDeviceGB}) {
        EXPECT_EQ(pane->geometry(), QRect(8, 8, 580, 161)) << pane->objectName().toStdString();
    }

    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    const QStringList texts{"00-11-22-33-44-55", "192.168.1.20", "5.2", "2.3", "1.0",
                            "Motor-A",           "eth0"};
    for (int column = 0; column < texts.size(); ++column) {
        EXPECT_EQ(row->text(column), texts[column]) << "column " << column;
    }
    // The row points at the scanner's own record and not at a copy, so it is good only as long as
    // that record is in deviceList.
    EXPECT_EQ(static_cast<const TDeviceListItem*>(row)->Data, form_->Scanner->deviceList[0].get());
}

TEST_F(WindowTest, DuringAScanTheListHoldsOnlyTheProcessingRowAndScanIsDisabled) {
    devices_ = {motor, pump};
    int checked = 0;
    // Runs in the middle of the scan, on the window's thread. An ASSERT in here leaves just this
    // function, so checked is compared afterwards: 2 means it ran for the opening scan and for the
    // one the click started.
    onScan_ = [&](TFormVelmora& form) {
        ++checked;
        QTreeWidget* list = form.ScanTarvikDevicesListV;
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Processing...");
        // The processing row has no device behind it. Code that goes from a row to its record must
        // therefore expect a null Data.
        EXPECT_EQ(static_cast<const TDeviceListItem*>(list->topLevelItem(0))->Data, nullptr);
        EXPECT_FALSE(form.BScan->isEnabled());
    };
    open();
    QTest::mouseClick(form_->BScan, Qt::LeftButton);

    EXPECT_EQ(checked, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
    EXPECT_TRUE(form_->BScan->isEnabled());
}

TEST_F(WindowTest, DevicesAreListedByMacTextWhateverOrderTheirRepliesCameIn) {
    // The replies come in as valve, motor, pump, so neither the order of arrival nor its reverse
    // gives the expected list.
    devices_ = {valve, motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(captions(list),
              QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55", "A0-00-00-00-00-01"}));
    // Each row still leads to its own record.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const auto* row = static_cast<const TDeviceListItem*>(list->topLevelItem(i));
        ASSERT_NE(row->Data, nullptr);
        EXPECT_EQ(QString::fromStdString(row->Data->macAddressText), row->text(0));
        EXPECT_EQ(QString::fromStdString(row->Data->ipAddressText), row->text(1));
    }
}

TEST_F(WindowTest, AdaptersAreListedByNameCaseAndPrefixFirst) {
    devices_ = {motor};
    netfake::script().adapters = {
        netfake::adapter("eth0", {"10.0.0.2"}), netfake::adapter("eth", {"10.0.1.2"}),
        netfake::adapter("Eth", {"10.0.2.2"}), netfake::adapter("ETH", {"10.0.3.2"}),
        netfake::adapter("eth", {"10.0.4.2"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);

    expectPane(Pane::Adapter);
    QTreeWidget* list = form_->ScanNetworkBoardListV;
    // Capitals come before small letters, so ETH, Eth and eth differ at their first or second
    // letter, and "eth" precedes "eth0" as its prefix. Two adapters with the same name both keep a
    // row. The address checked below shows that the whole row moved with its name.
    EXPECT_EQ(captions(list), QStringList({"ETH", "Eth", "eth", "eth", "eth0"}));
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(1), "10.0.3.2");
    EXPECT_EQ(row->text(2), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(row->text(3), "Fake Ethernet");
}

// The command line's order, also where the names' UTF-8 bytes would order them otherwise.
TEST_F(WindowTest, AdaptersAreListedInTheCommandLinesOrder) {
    devices_ = {motor};
    netfake::script().adapters.clear();
    uint8_t host = 1;
    for (auto name = kNamesInListOrder.rbegin(); name != kNamesInListOrder.rend(); ++name) {
        netfake::script().adapters.push_back(
            netfake::adapter(*name, {"10.0.0." + std::to_string(host++)}));
    }
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);

    expectPane(Pane::Adapter);
    QStringList expected;
    for (const auto& name : kNamesInListOrder) expected << QString::fromStdString(name);
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), expected);
}

TEST_F(WindowTest, AClickWithNoDeviceSelectedRereadsTheAdaptersAndStaysOnTheScanPane) {
    devices_ = {motor};
    open();
    // With no device selected a click still reads the adapters, but even a single adapter, which
    // would otherwise lead straight to the change pane, leaves the pane as it is.
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), QStringList({"eth0"}));

    // A later click reads the adapters afresh.
    netfake::script().adapters = {netfake::adapter("wlan0", {"10.1.1.1"}),
                                  netfake::adapter("eth1", {"10.2.2.2"})};
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), QStringList({"eth1", "wlan0"}));
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, AClickOnEmptySpaceLeavesNoDeviceSelected) {
    devices_ = {motor, pump};
    netfake::script().adapters = {};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Selected by code and not by a click, so the list has a selection to lose without the window
    // having moved to another pane.
    list->topLevelItem(0)->setSelected(true);
    clickEmptySpace(list);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, WithNoDeviceAnsweringTheListIsEmptyAndAClickStaysOnTheScanPane) {
    open();
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 0);
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    EXPECT_EQ(form_->ScanNetworkBoardListV->topLevelItemCount(), 1);
}

TEST_F(WindowTest, WithOneAdapterADeviceClickGoesStraightToTheChangePane) {
    devices_ = {pump, motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"172.16.5.9"})};
    open();
    // Pump was first in devices_ but is also first by MAC text, so Motor-A is row 1.
    clickRow(form_->ScanTarvikDevicesListV, 1);  // 00-11-22-33-44-55

    expectPane(Pane::Change);
    ASSERT_EQ(form_->ScanNetworkBoardListV->selectedItems().size(), 1);
    EXPECT_EQ(form_->selectedNetBoard(), form_->Scanner->netBoardList[0].get());
    EXPECT_EQ(form_->MACAddress_Label->text(), "00-11-22-33-44-55");
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "172");
    EXPECT_EQ(form_->IPAdd1_Edit->text(), "16");
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "5");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "?");
}

TEST_F(WindowTest, WithNoAdapterADeviceClickShowsAnEmptyAdapterPane) {
    devices_ = {motor};
    netfake::script().adapters = {};
    open();
    // The click moves on to the adapter pane even though there is nothing to choose there, and a
    // click in the empty list changes nothing.
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);
    EXPECT_EQ(form_->ScanNetworkBoardListV->topLevelItemCount(), 0);

    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);
}

TEST_F(WindowTest, WithSeveralAdaptersTheChosenAdapterFillsTheChangePane) {
    devices_ = {motor};
    // One adapter with two addresses makes two rows, so a choice has to be made just as with two
    // adapters.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10", "10.7.8.9"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);

    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);

    QTreeWidget* adapters = form_->ScanNetworkBoardListV;
    // Both rows carry the name eth0, so the test looks for the address instead of relying on the
    // order of two equal names.
    const int row = adapters->topLevelItem(0)->text(1) == "10.7.8.9" ? 0 : 1;
    // The device answered on 192.168.1.10: the other network is asked about.
    answer_ = QMessageBox::Yes;
    clickRow(adapters, row);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "The device answered on eth0 (192.168.1.10). Give it an address in eth0's network?");
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "10");
    EXPECT_EQ(form_->IPAdd1_Edit->text(), "7");
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "8");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "?");
    EXPECT_EQ(form_->MACAddress_Label->text(), "00-11-22-33-44-55");
}

TEST_F(WindowTest, BackReturnsToTheScanPaneWithANewScan) {
    devices_ = {motor};
    openChangePaneFor(0);
    // The network changes before Back is pressed, so a second row can come only from a new scan
    // and not from the rows kept from before.
    devices_ = {motor, pump};
    QTest::mouseClick(form_->BackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    EXPECT_EQ(scans_, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
}

TEST_F(WindowTest, AQuestionMarkInTheLastEditMakesTheChangeButtonDoNothing) {
    devices_ = {motor};
    openChangePaneFor(0);
    // The "?" put there by the window counts as not filled in yet: no probe, no question, no
    // status and no journal line. Other text that is no number, such as "x", is refused with a
    // message instead.
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Change);
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(errorFile(), "");
}

TEST_F(WindowTest, AnAddressInUseWithNoLeavesThePaneAsItWas) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("77");
    inUse_ = "192.168.1.77";
    answer_ = QMessageBox::No;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    // The probe comes first and the question depends on its answer. With No the work ends there:
    // nothing is sent, no scan follows, and the typed address stays for another try.
    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.77"});
    EXPECT_FALSE(buttonsDuringProbe_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "This IP Address is already used in your network. Do you really want to change it?"
              "\n\n192.168.1.77 answers; the scan listed no device there.");
    EXPECT_EQ(questions_[0].second, "Warning");
    EXPECT_TRUE(changes_.empty());
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "77");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, AnAddressInUseWithYesSendsTheChange) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("77");
    inUse_ = "192.168.1.77";
    answer_ = QMessageBox::Yes;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_EQ(questions_.size(), 1u);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 77}, {255, 255, 255, 0}));
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, AMalformedAddressIsRefusedBeforeAnythingIsSentAndKeepsThePane) {
    devices_ = {motor};
    openChangePaneFor(0);
    // The four boxes are joined with dots as they stand, so an empty third box and 256 in the last
    // give "192.168..256". The message shows that text, and the boxes keep it so that it can be
    // corrected.
    form_->IPAdd2_Edit->setText("");
    form_->IPAdd3_Edit->setText("256");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(form_->StatusLine->text(), "The address 192.168..256 is not valid");
    const std::string journal = errorFile();
    EXPECT_NE(journal.find("TFormVelmora::VelmoraDeviceBClick"), std::string::npos) << journal;
    EXPECT_NE(journal.find("The address 192.168..256 is not valid"), std::string::npos) << journal;
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "256");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, AddressesNoDeviceMayHaveAreRefusedWithTheirReason) {
    const struct {
        const char* last;
        const char* status;
    } cases[] = {
        {"0", "The address 192.168.1.0 is the network address of its network"},
        {"255", "The address 192.168.1.255 is the broadcast address of its network"},
        {"x", "The address 192.168.1.x is not valid"},
    };
    devices_ = {motor};
    openChangePaneFor(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        form_->IPAdd3_Edit->setText(c.last);
        QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(form_->StatusLine->text(), c.status);
        // The journal keeps growing over the loop. The three messages differ, so finding one
        // proves that its own case wrote it.
        EXPECT_NE(errorFile().find(c.status), std::string::npos);
        expectPane(Pane::Change);
    }
    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(WindowTest, AFailedChangeIsJournaledAndKeepsThePane) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    netfake::script().sendError = 101;
    // Set after the opening scan to the number of exchanges made so far, so that the next one, the
    // change itself, is the first to fail. The probe before it is an echo and not an exchange, and
    // still succeeds.
    netfake::script().failFromExchange = netfake::log().exchanges;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.50"});
    EXPECT_TRUE(questions_.empty());
    const std::string journal = errorFile();
    // The journal is expected to hold the failed call with its code, the handler it happened in
    // and the general failure line, so all three are looked for.
    EXPECT_NE(journal.find("WSASendTo failed, Error Code = 101"), std::string::npos) << journal;
    EXPECT_NE(journal.find("TFormVelmora::VelmoraDeviceBClick"), std::string::npos) << journal;
    EXPECT_NE(journal.find("velmora failed"), std::string::npos) << journal;
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, ASuccessfulChangeScansAgainAndListsTheDeviceAtItsNewAddress) {
    devices_ = {motor, pump};
    openChangePaneFor(1);  // 00-11-22-33-44-55
    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_TRUE(questions_.empty());
    EXPECT_FALSE(buttonsDuringChange_);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 255, 0}));
    expectPane(Pane::Scan);
    // The second scan follows the change without a click. The new address in the list comes from
    // that scan's reply, since respond() moved the device when the command arrived.
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "00-11-22-33-44-55");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "192.168.1.50");
    EXPECT_EQ(errorFile(), "");
}

TEST_F(WindowTest, WhileAScanRunsTheScreenShowsTheProcessingRowDisabledScanAndABusyCursor) {
    devices_ = {motor, pump};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.10")};
    int looked = 0;
    // Runs on the window's thread while the first request of a scan is held back. It is used for
    // the scan at start and for the one after a click, and looked shows that both were met.
    auto expectScanning = [&](TFormVelmora& form) {
        ++looked;
        EXPECT_TRUE(form.windowHandle()->isExposed());
        EXPECT_TRUE(form.isWorking());
        EXPECT_EQ(captions(form.ScanTarvikDevicesListV), QStringList{"Processing..."});
        EXPECT_FALSE(form.BScan->isEnabled());
        EXPECT_EQ(form.StatusLine->text(), "Scanning 2 networks\u2026");
        // An ASSERT, because the next line uses the cursor. A null override cursor means that the
        // application shows its normal one.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Painted as it is, not only set.
        EXPECT_TRUE(onScreen(form.ScanTarvikDevicesListV));
        EXPECT_TRUE(onScreen(form.BScan));
        EXPECT_TRUE(onScreen(form.StatusLine));
    };
    // The first scan, which showing the window starts.
    holdNext(netfake::Step::Exchange, expectScanning);
    open();
    ASSERT_EQ(looked, 1);
    // Both networks are answered by the same two devices, so four replies come in. A device heard
    // on two networks is listed and counted once.
    EXPECT_EQ(form_->StatusLine->text(), "2 devices on 2 networks");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The first click on Scan: the old rows are gone from the screen.
    holdNext(netfake::Step::Exchange, expectScanning);
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
}

TEST_F(WindowTest, AClickOnARowDuringAScanDoesNothingAfterwards) {
    devices_ = {motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Taken before the scan, because the device rows are gone while it runs.
    const QPoint row0 = rowPoint(list, 0);
    holdNext(netfake::Step::Exchange, [&](TFormVelmora&) {
        // Where a device row stood and will stand again: queued, and delivered at once.
        postClick(list->viewport(), row0);
        // Sent straight to the list and so handled during the scan, unlike the posted click, which
        // waits in the queue until events are processed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row0);
        postKey(Qt::Key_Return);
    });
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    // Gives input still in the queue time to be delivered. Without it the test would look before a
    // late click could do harm.
    QTest::qWait(50);

    EXPECT_EQ(scans_, 2);
    // A click accepted on a device row would have read the adapters, so a count of 0 shows that
    // none of the four inputs got through.
    EXPECT_EQ(steps(netfake::Step::Adapters), 0);
    expectPane(Pane::Scan);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(WindowTest, ClicksOnTheGreyedScanButtonRunNoScanAfterwards) {
    devices_ = {motor};
    open();
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        const QPoint center = form.BScan->rect().center();
        postClick(form.BScan, center);
        postClick(form.BScan, center);
    });
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    QTest::qWait(50);
    // One scan from open() and one from the click. The two clicks queued while the button was
    // disabled would make it 3 or 4 if they were kept for later.
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(form_->BScan->isEnabled());
}

TEST_F(WindowTest, ADoubleClickOnADeviceActsOnceAndLeavesTheAdapterPaneOpen) {
    // The device answered on eth1, which comes preselected; the second click lands
    // on eth0, which now stands where the device stood.
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("10.9.9.9")};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    for (const bool secondDuringRead : {false, true}) {
        SCOPED_TRACE(secondDuringRead ? "second click while the adapters are read"
                                      : "second click after the adapters were read");
        // The step counts run on over both rounds of the loop, so the reads of this round are the
        // difference from here.
        const int reads = steps(netfake::Step::Adapters);
        open();
        QTreeWidget* list = form_->ScanTarvikDevicesListV;
        QWindow* window = form_->windowHandle();
        // In the window's coordinates, as the events go to the window and it finds the widget
        // under the point itself. After the first click that widget is the adapter list.
        const QPoint point = list->viewport()->mapTo(form_.get(), rowPoint(list, 0));
        if (secondDuringRead) {
            holdNext(netfake::Step::Adapters,
                     [&](TFormVelmora&) { postClick(form_.get(), point); });
            QTest::mouseClick(window, Qt::LeftButton, {}, point);
        } else {
            // Press, release, press (a double-click), release, as the window system
            // delivers them; the adapter read ends between the two clicks.
            QTest::mouseDClick(window, Qt::LeftButton, {}, point);
        }
        QTest::qWait(50);

        expectPane(Pane::Adapter);
        EXPECT_EQ(steps(netfake::Step::Adapters) - reads, 1);
        ASSERT_NE(form_->selectedNetBoard(), nullptr);
        // Had the second click counted, it would have chosen eth0 in row 0. That the selection is
        // still eth1 and the adapters were read once shows that it was dropped.
        EXPECT_EQ(form_->selectedNetBoard()->ipAddressText, "10.9.9.9");
        EXPECT_TRUE(probes_.empty());
    }
}

TEST_F(WindowTest, TheAdapterPanePreselectsTheAdapterTheDeviceAnsweredOnAndTakesAnother) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.9.9.9")};
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        // The device answers on the second network only.
        if (apptest::isScanRequest(sent) && sent.localAddress != "10.9.9.9")
            return netfake::FakeExchange{};
        return respond(sent);
    };
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    ASSERT_EQ(form_->Scanner->deviceList.size(), 1u);
    EXPECT_EQ(form_->Scanner->deviceList[0]->localAddressText, "10.9.9.9");
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);
    ASSERT_NE(form_->selectedNetBoard(), nullptr);
    EXPECT_EQ(form_->selectedNetBoard()->ipAddressText, "10.9.9.9");

    answer_ = QMessageBox::Yes;  // eth0 all the same, when asked
    clickRow(form_->ScanNetworkBoardListV, 0);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "The device answered on eth1 (10.9.9.9). Give it an address in eth0's network?");
    expectPane(Pane::Change);
    // The boxes follow the adapter chosen, eth0, and not the one the device answered on.
    EXPECT_EQ(form_->IPAdd0_Edit->text() + '.' + form_->IPAdd1_Edit->text() + '.' +
                  form_->IPAdd2_Edit->text(),
              "192.168.1");
}

TEST_F(WindowTest, TheKeyboardLeadsFromADeviceToItsNewAddress) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("10.9.9.9")};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTreeWidget* devices = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(QApplication::focusWidget(), devices);

    // Enter with no row chosen does nothing.
    QTest::keyClick(devices, Qt::Key_Return);
    expectPane(Pane::Scan);
    EXPECT_EQ(steps(netfake::Step::Adapters), 0);

    // A current row is what Enter acts on. Setting it by code doesn't open the adapter pane; the
    // key press after it does.
    devices->setCurrentItem(devices->topLevelItem(0));
    QTest::keyClick(devices, Qt::Key_Return);
    expectPane(Pane::Adapter);
    EXPECT_EQ(QApplication::focusWidget(), form_->ScanNetworkBoardListV);

    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Return);  // the preselected eth1
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "10");
    EXPECT_EQ(QApplication::focusWidget(), form_->IPAdd3_Edit);
    // The "?" is selected when the pane opens, so typing replaces it: the box then holds "50" and
    // not "?50".
    EXPECT_EQ(form_->IPAdd3_Edit->selectedText(), "?");

    QTest::keyClicks(QApplication::focusWidget(), "50");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
    // Enter in the last box does the work of the change button. No question comes up, as no device
    // answers at 10.9.9.50.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {10, 9, 9, 50}, {255, 0, 0, 0}));
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, TheQuestionsDefaultToNoAndNoLeavesTheLastBoxSelected) {
    // Two different reasons to ask: the address answers the probe, or the probe could not be made
    // at all. The system's text for error 24 is taken from system_category, so that the expected
    // message follows the wording of the machine the test runs on.
    const struct {
        const char* name;
        bool inUse;
        QString text;
    } cases[] = {
        {"in use", true,
         "This IP Address is already used in your network. Do you really want to change it?"
         "\n\n192.168.1.77 answers; the scan listed no device there."},
        {"not checked", false,
         "The address 192.168.1.77 could not be checked (no ICMP socket could be opened (system "
         "error 24: " +
             QString::fromStdString(std::system_category().message(24)) +
             ")). "
             "Change the IP address all the same?"},
    };
    devices_ = {motor};
    openChangePaneFor(0);
    form_->AskYesNo = formAskYesNo_;  // the window's own box
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round has an address that answers and a working probe, the second makes
        // opening the probe's socket fail.
        inUse_ = c.inUse ? "192.168.1.77" : "";
        netfake::script().echo.openFails = !c.inUse;
        form_->IPAdd3_Edit->setText("77");
        QString text;
        QString caption;
        bool defaultNo = false;
        // Return presses the default button. With No as the default the box answers No, which is
        // why nothing may have been sent afterwards.
        answerBox(Qt::Key_Return, [&](QMessageBox& box) {
            text = box.text();
            caption = box.windowTitle();
            defaultNo = box.defaultButton() == box.button(QMessageBox::No);
        });
        QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caption, "Warning");
        EXPECT_TRUE(defaultNo);
        EXPECT_TRUE(changes_.empty());
        expectPane(Pane::Change);
        EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
        EXPECT_TRUE(form_->BackB->isEnabled());
        EXPECT_EQ(form_->focusWidget(), form_->IPAdd3_Edit);
        // After No the cursor is back in the last box with its text selected, so that the next
        // number typed replaces 77.
        EXPECT_EQ(form_->IPAdd3_Edit->selectedText(), "77");
    }
}

TEST_F(WindowTest, AnAddressThatCouldNotBeCheckedAsksAndYesSendsTheChange) {
    devices_ = {motor};
    openChangePaneFor(0);
    netfake::script().echo.openFails = true;
    answer_ = QMessageBox::Yes;
    form_->IPAdd3_Edit->setText("77");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "The address 192.168.1.77 could not be checked (no ICMP socket could be opened "
              "(system error 24: " +
                  QString::fromStdString(std::system_category().message(24)) +
                  ")). "
                  "Change the IP address all the same?");
    EXPECT_EQ(changes_.size(), 1u);
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, DuringAProbeAndAChangeTheScreenShowsBothButtonsDisabled) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    int looked = 0;
    auto expectDisabled = [&](TFormVelmora& form, const QString& status) {
        ++looked;
        EXPECT_FALSE(form.VelmoraDeviceB->isEnabled());
        EXPECT_FALSE(form.BackB->isEnabled());
        EXPECT_TRUE(onScreen(form.VelmoraDeviceB));
        EXPECT_TRUE(onScreen(form.BackB));
        EXPECT_EQ(form.StatusLine->text(), status);
        EXPECT_TRUE(onScreen(form.StatusLine));
    };
    // The change goes through two steps with a status text for each. This check holds the probe,
    // and from inside it arms the hold for the sending that follows.
    holdNext(netfake::Step::Echo, [&](TFormVelmora& form) {
        expectDisabled(form, "Checking whether 192.168.1.50 is in use\u2026");
        // Typing meanwhile reaches nothing.
        QTest::keyClicks(form.IPAdd3_Edit, "9");
        postKey(Qt::Key_9);
        holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
            expectDisabled(form, "Sending the new address 192.168.1.50 to 00-11-22-33-44-55\u2026");
        });
    });
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(changes_.size(), 1u);
    // Neither the 9 typed during the probe nor the one left in the queue reached the box,
    // otherwise it would read "509".
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
}

TEST_F(WindowTest, TheStatusLineSaysWhatTheWindowFoundAndDid) {
    // Without a forward row there is no network to ask, so the window says so instead of reporting
    // that no device answered.
    netfake::script().forwardRows = {};
    netfake::script().adapters = {netfake::adapter("lab0", {"198.18.0.1"})};
    open();
    EXPECT_EQ(form_->StatusLine->text(), "No network to scan");

    netfake::script().forwardRows = {netfake::broadcastRow("198.18.0.1"),
                                     netfake::broadcastRow("198.18.64.1")};
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "No device answered (asked on 198.18.0.1, 198.18.64.1)");

    for (int n = 1; n <= 5; ++n) devices_.push_back(numbered(n));
    devices_.push_back({motor.mac, "198.18.0.20", "Motor-A"});
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "6 devices on 2 networks");

    // Replies the system dropped are said, with the cure.
    auto answer = netfake::script().responder;
    netfake::script().responder = [answer](const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange = answer(sent);
        exchange.dropped = 120;
        return exchange;
    };
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(),
              "6 devices on 2 networks; 240 replies dropped by the system (raise "
              "net.core.rmem_max)");
    netfake::script().responder = answer;

    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "00-11-22-33-44-55") clickRow(list, i);
    }
    expectPane(Pane::Change);
    form_->IPAdd3_Edit->setText("300");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "The address 198.18.0.300 is not valid");

    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    // The text combines two results: the command was sent, and the scan after it found the device
    // at the new address.
    EXPECT_EQ(form_->StatusLine->text(),
              "Address change sent to 00-11-22-33-44-55: listed at 198.18.0.50");
}

TEST_F(WindowTest, TheDeviceListCopiesAndExportsItsRows) {
    // A name with a comma and quotes needs care in a CSV file and none in the tab-separated copy.
    const FakeDevice quoted{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve, \"7\""};
    devices_ = {quoted, motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QString header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n";
    const QString motorLine = "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\n";

    list->setCurrentItem(list->topLevelItem(1));
    // The shortcut copies the header and the chosen row, here Motor-A, which is second by MAC. It
    // must not count as choosing the device, so the scan pane stays.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), header + motorLine);
    expectPane(Pane::Scan);

    form_->CopyAllAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              header + "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n" + motorLine +
                  "A0-00-00-00-00-01\t192.168.1.22\t5.2\t2.3\t1.0\tValve, \"7\"\teth0\n");

    const std::filesystem::path csv = journalFolder_ / "devices.csv";
    // Takes the place of the file dialog, which would wait for a user.
    form_->AskExportFile = [&] { return QString::fromStdString(csv.string()); };
    form_->ExportCsvAction->trigger();
    EXPECT_EQ(readFile(csv),
              "mac,ip,type,firmware,hardware,name,adapter\r\n"
              "00-0A-0B-0C-0D-0E,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10\r\n"
              "A0-00-00-00-00-01,192.168.1.22,5.2,2.3,1.0,\"Valve, \"\"7\"\"\",192.168.1.10\r\n");
    EXPECT_EQ(form_->StatusLine->text(),
              "3 devices exported to " + QString::fromStdString(csv.string()));

    form_->AskExportFile = [] { return QStringLiteral("/nonexistent/folder/devices.csv"); };
    form_->ExportCsvAction->trigger();
    // With the system's reason.
    EXPECT_TRUE(form_->StatusLine->text().startsWith(
        "The file /nonexistent/folder/devices.csv could not be written: "))
        << form_->StatusLine->text().toStdString();
    // Longer than the fixed part means that a reason follows it. Its wording belongs to the system
    // and is left open.
    EXPECT_GT(form_->StatusLine->text().size(),
              QString("The file /nonexistent/folder/devices.csv could not be written: ").size());
    EXPECT_NE(errorFile().find("Export failed : /nonexistent/folder/devices.csv: "),
              std::string::npos);
}

TEST_F(WindowTest, TheDeviceListsMenuHoldsCopyCopyAllAndExport) {
    devices_ = {motor};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    QStringList texts;
    bool copyEnabled = true;
    auto* timer = new QTimer(form_.get());
    // The menu runs its own event loop until it is closed, so the test looks at it from a timer.
    // The timer has to be started before the event that opens the menu, and closing the menu lets
    // sendEvent return.
    QObject::connect(timer, &QTimer::timeout, timer, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        timer->stop();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) texts << action->text();
        }
        copyEnabled = form_->CopyAction->isEnabled();
        menu->close();
    });
    timer->start(5);
    const QPoint point(5, list->viewport()->height() - 3);  // no row chosen
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list->viewport(), &event);

    EXPECT_EQ(texts, QStringList({"Copy", "Copy all", "Export CSV\u2026",
                                  "Apply address plan\u2026", "Refresh every 5 s"}));
    // The click was on empty space with no row chosen, so there is nothing to copy. The flag
    // starts as true, so a menu that was never seen fails here too.
    EXPECT_FALSE(copyEnabled);
    EXPECT_EQ(form_->CopyAction->shortcut(), QKeySequence(QKeySequence::Copy));
}

TEST_F(WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThreadWhileTheWorkWaits) {
    installJournalBox();
    netfake::script().responder = [](const netfake::SentDatagram&) {
        // A frame whose one variable the parser doesn't know. It makes the work, which runs on the
        // worker thread, write a journal line that wants a message box.
        const uint8_t unknownVariable[] = {0x7E};
        netfake::FakeExchange exchange;
        exchange.datagrams.push_back(
            {buildFrame(FRAME_IP_PACKET, 0, unknownVariable, sizeof unknownVariable)});
        return exchange;
    };
    QString text;
    bool workWaits = false;
    bool windowThread = false;
    answerBox(Qt::Key_Return, [&](QMessageBox& box) {
        text = box.text();
        workWaits = form_->isWorking();
        windowThread = QThread::currentThread() == qApp->thread();
    });
    open();
    // The hook is global and would outlive this test, so later tests would get boxes that nobody
    // answers.
    journalSetMessageBoxHook(nullptr);

    EXPECT_TRUE(text.endsWith("Unknown variable in IP Packet.")) << text.toStdString();
    EXPECT_TRUE(workWaits);
    EXPECT_TRUE(windowThread);
    EXPECT_TRUE(form_->BScan->isEnabled());
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 0);
}

TEST_F(WindowTest, ClosingTheWindowDuringWorkClosesItOnceTheWorkHasReturned) {
    // All tests share one application. Without this, closing its last window would ask the
    // application to quit. The default is restored at the end.
    QApplication::setQuitOnLastWindowClosed(false);
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    bool visibleDuringWork = false;
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        // The close request arrives while the command is on its way. The window has to stay until
        // the work is back, as the work still uses it, and so it is still visible right after
        // close().
        form.close();
        visibleDuringWork = form.isVisible();
    });
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(changes_.size(), 1u);  // the change went out in full
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 5000));
    // A change is normally followed by a scan. After a close request that scan is left out, so the
    // count stays at the one from open().
    EXPECT_EQ(scans_, 1);  // and nothing more was begun
    EXPECT_EQ(errorFile(), "");
    QApplication::setQuitOnLastWindowClosed(true);
}

// ---- A window that fits a site

TEST_F(WindowTest, TheWindowGrowsWithItsListsAndKeepsItsSizeForTheNextStart) {
    for (int n = 1; n <= 40; ++n) devices_.push_back(numbered(n));
    open();
    const QSize first = form_->size();
    EXPECT_EQ(form_->frameGeometry().size(), QSize(600, 220));
    EXPECT_EQ(form_->minimumSize(), first);
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QSize firstList = list->size();

    // The panes and lists take up the whole gain: 580 + 300 = 880 and 161 + 400 = 561. Scan keeps
    // to the right edge (495 + 300 = 795), and the two buttons of the change pane keep to the
    // right and the bottom (427 + 300 = 727, 112 + 400 = 512).
    form_->resize(first + QSize(300, 400));
    QApplication::processEvents();
    for (QGroupBox* pane : {form_->ScanDeviceGB, form_->ScanNetBoardGB, form_->VelmoraDeviceGB})
        EXPECT_EQ(pane->geometry(), QRect(8, 8, 880, 561)) << pane->objectName().toStdString();
    EXPECT_EQ(list->size(), firstList + QSize(300, 400));
    EXPECT_EQ(form_->ScanNetworkBoardListV->size(), firstList + QSize(300, 400));
    EXPECT_EQ(form_->BScan->pos(), QPoint(795, 12));
    EXPECT_EQ(form_->VelmoraDeviceB->pos(), QPoint(727, 512));
    EXPECT_EQ(form_->BackB->pos(), QPoint(575, 512));
    // More rows in view than the 7 of the first size.
    const int rowHeight = list->visualItemRect(list->topLevelItem(0)).height();
    EXPECT_GT(list->viewport()->height() / rowHeight, 25);

    // No smaller than the first size.
    form_->resize(QSize(100, 100));
    EXPECT_EQ(form_->size(), first);

    // Closed larger, it opens larger.
    form_->resize(first + QSize(200, 100));
    // Closed as a user would do it before the window is destroyed. The next open() then makes a
    // new window, which can know the size only from the settings; SetUp had cleared those.
    form_->close();
    form_.reset();
    open();
    EXPECT_EQ(form_->size(), first + QSize(200, 100));
    EXPECT_EQ(form_->ScanDeviceGB->geometry(), QRect(8, 8, 780, 261));
}

TEST_F(WindowTest, AfterBackOrAChangeTheListKeepsItsPlaceAndSelectsTheDevice) {
    for (int n = 1; n <= 40; ++n) devices_.push_back(numbered(n));
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Down the list: Dev-30.
    list->scrollToItem(list->topLevelItem(29), QAbstractItemView::PositionAtTop);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    clickRow(list, 30);
    expectPane(Pane::Change);
    QTest::mouseClick(form_->BackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    EXPECT_EQ(scans_, 2);
    // The list was emptied to the processing row in between, so the scroll position and the
    // selection had to be restored after the scan. The device is found again even when its address
    // changed, as with Dev-32 below.
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Dev-31");

    clickRow(list, 31);
    form_->IPAdd3_Edit->setText("250");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    expectPane(Pane::Scan);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Dev-32");
    EXPECT_EQ(form_->selectedDevice()->ipAddressText, "192.168.1.250");

    // The Scan button starts afresh at the top.
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(WindowTest, EscapeLeavesTheAdapterPaneAndTheChangePaneWithoutANewScan) {
    devices_ = {motor, pump};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // Kept to show that Escape brings back the scan's result on the status line after the adapter
    // pane had put the device's name there.
    const QString scanned = form_->StatusLine->text();
    clickRow(form_->ScanTarvikDevicesListV, 1);
    expectPane(Pane::Adapter);
    // The adapter pane names the device picked.
    EXPECT_EQ(form_->StatusLine->text(),
              "Device: Motor-A (00-11-22-33-44-55), now at 192.168.1.20 on eth0");
    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Escape);
    expectPane(Pane::Scan);
    EXPECT_EQ(form_->StatusLine->text(), scanned);
    EXPECT_EQ(QApplication::focusWidget(), form_->ScanTarvikDevicesListV);
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->macAddressText, "00-11-22-33-44-55");

    clickRow(form_->ScanTarvikDevicesListV, 1);
    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Return);  // eth0, preselected
    expectPane(Pane::Change);
    QTest::keyClick(form_->IPAdd3_Edit, Qt::Key_Escape);
    expectPane(Pane::Scan);
    // Escape twice and still the one scan from open(). The Back button leads to the same pane but
    // scans again.
    EXPECT_EQ(scans_, 1);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(WindowTest, TheChangePaneNamesTheDeviceAndOffersTheMasks) {
    devices_ = {{motor.mac, "10.20.30.20", "Motor-A"}};
    // Scripted anew before the window opens, this time with an adapter that states its prefix
    // length. The prefix gives the window a second mask to offer beside the one of the address
    // class.
    apptest::scriptOneNetwork("10.20.30.1", netfake::adapter("lab0", {"10.20.30.1/24"}),
                              [this](const netfake::SentDatagram& sent) { return respond(sent); });
    openChangePaneFor(0);
    EXPECT_EQ(form_->DeviceText_Label->text(), "Motor-A, now at 10.20.30.20 on lab0");
    EXPECT_EQ(form_->Mask_Label->text(), "Subnet mask:");
    ASSERT_EQ(form_->Mask_Combo->count(), 2);
    EXPECT_EQ(form_->Mask_Combo->itemText(0), "255.0.0.0 (class)");
    EXPECT_EQ(form_->Mask_Combo->itemText(1), "255.255.255.0 (lab0)");
    EXPECT_EQ(form_->Mask_Combo->currentIndex(), 0);
    EXPECT_EQ(form_->MaskNote_Label->text(),
              "The mask sent, 255.0.0.0, is wider than lab0's network 10.20.30.0/24");
    for (QWidget* shown :
         {static_cast<QWidget*>(form_->DeviceText_Label), static_cast<QWidget*>(form_->Mask_Combo),
          static_cast<QWidget*>(form_->MaskNote_Label)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();

    form_->Mask_Combo->setCurrentIndex(1);
    // Changing the index by code doesn't emit activated, which Qt sends for a user's choice. The
    // test emits it so that the window reacts as it would to a user.
    emit form_->Mask_Combo->activated(1);
    EXPECT_EQ(form_->MaskNote_Label->text(), "");
    // The network's own broadcast address is refused on the status line.
    form_->IPAdd3_Edit->setText("255");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(),
              "The address 10.20.30.255 is the broadcast address of its network");
    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {10, 20, 30, 50}, {255, 255, 255, 0}));
}

TEST_F(WindowTest, TypeAheadFindsADeviceByNameOrByMac) {
    devices_ = {motor, pump, valve};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Small letters find "Valve-7", so the search by name ignores case.
    QTest::keyClicks(list, "val");
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Valve-7");
    // Keys typed within the input interval form one search text. Without the pause the list would
    // look for "val0011".
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    // The MAC is matched without its dashes: "0011" finds 00-11-22-33-44-55 and passes over Pump,
    // whose MAC begins 000A.
    QTest::keyClicks(list, "0011");
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Motor-A");
    expectPane(Pane::Scan);
}

// The lists' order (compareText, the command line's order too) is that of the captions
// the window makes of the records' texts, compared as UTF-16 code units: over every
// text of up to two pieces, well-formed or not.
TEST(ListOrder, IsTheCaptionsCodeUnitOrder) {
    // clang-format off
    const std::vector<std::string> pieces = {
        // Well-formed: ASCII, a zero, two and three bytes, both sides of the
        // surrogates, U+FFFD itself, four bytes, a byte-order mark.
        "A", "a", "0", std::string("\0", 1), "\xC3\x84", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBC\xA1", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF",
        // Not: cut short (or completed by the next piece), lone continuations, an
        // overlong form, a surrogate, beyond U+10FFFF, a byte never in UTF-8.
        "\xE2\x82", "\xF0\x9F", "\x80", "\xBF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80", "\xFF"};
    // clang-format on
    std::vector<std::string> texts = {""};
    // The empty text, 20 pieces and their 400 pairs make 421 texts. Pairs matter because a piece
    // cut short can be completed by the next: E2 82 followed by 80 is one valid character.
    for (const auto& first : pieces) {
        texts.push_back(first);
        for (const auto& second : pieces) texts.push_back(first + second);
    }
    std::vector<QString> captions;
    for (const auto& text : texts) captions.push_back(QString::fromStdString(text));
    int wrong = 0;
    for (size_t i = 0; i < texts.size() && wrong < 10; ++i) {
        // The length is passed along so that a zero character doesn't end the text. The views
        // point into captions, which must not change while they are in use.
        const std::u16string_view units1(QStringView(captions[i]).utf16(), captions[i].size());
        for (size_t j = 0; j < texts.size(); ++j) {
            const std::u16string_view units2(QStringView(captions[j]).utf16(), captions[j].size());
            // Code units, not code points: U+1F600 is stored as a surrogate pair beginning with
            // D83D and so comes before U+E000, although its code point and its UTF-8 bytes are
            // larger. The sign is then reduced to -1, 0 or 1, since compareText has to match
            // exactly.
            const int byUnits = units1.compare(units2);
            const int expected = byUnits < 0 ? -1 : (byUnits > 0 ? 1 : 0);
            if (compareText(texts[i], texts[j]) != expected) {
                // Shown as hex bytes, as many of the texts can't be printed. The limit of 10 is
                // checked before a new first text, so the failures of the text at hand are still
                // listed in full.
                ADD_FAILURE() << QByteArray::fromStdString(texts[i]).toHex().toStdString() << " vs "
                              << QByteArray::fromStdString(texts[j]).toHex().toStdString();
                ++wrong;
            }
        }
    }
}

TEST(FormLayout, ControlsHaveTheirNamesCaptionsPlacesAndSizes) {
    netfake::reset();
    // Made but not shown, so no scan starts, and the controls are still where the constructor put
    // them.
    TFormVelmora form;
    EXPECT_EQ(form.objectName(), "FormVelmora");
    EXPECT_EQ(form.windowTitle(), "Velmora");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Resizable: no fixed size.
    EXPECT_NE(form.minimumSize(), form.maximumSize());

    struct Control {
        QWidget* widget;
        const char* name;
        // Places count from the parent: the panes are placed in the window, the other controls in
        // their pane.
        QRect place;  // a zero size: only the place is fixed
        QString text;
    };
    const Control controls[] = {
        {form.ScanDeviceGB, "ScanDeviceGB", {8, 8, 580, 161}, "Scan Tarvik device"},
        {form.ScanNetBoardGB, "ScanNetBoardGB", {8, 169, 580, 161}, "Network board on your PC"},
        {form.VelmoraDeviceGB, "VelmoraDeviceGB", {8, 344, 580, 161}, "Change device IP address"},
        {form.Label2,
         "Label2",
         {10, 24, 0, 0},
         "Select the Tarvik device you want to change the IP Address:"},
        {form.BScan, "BScan", {495, 12, 75, 25}, "Scan"},
        {form.ScanTarvikDevicesListV, "ScanTarvikDevicesListV", {10, 42, 560, 113}, ""},
        {form.Label1,
         "Label1",
         {10, 24, 0, 0},
         "Select the network board connected to the desired network:"},
        {form.ScanNetworkBoardListV, "ScanNetworkBoardListV", {10, 42, 560, 113}, ""},
        {form.Label9, "Label9", {8, 40, 0, 0}, "Device IP address:"},
        {form.IPAdd0_Edit, "IPAdd0_Edit", {128, 32, 33, 21}, "255"},
        {form.IPAdd1_Edit, "IPAdd1_Edit", {168, 32, 33, 21}, "255"},
        {form.IPAdd2_Edit, "IPAdd2_Edit", {208, 32, 33, 21}, "255"},
        {form.IPAdd3_Edit, "IPAdd3_Edit", {248, 32, 33, 21}, "255"},
        {form.Label8, "Label8", {8, 80, 0, 0}, "Device MAC address:"},
        {form.MACAddress_Label, "MACAddress_Label", {128, 80, 0, 0}, "---"},
        {form.Label3, "Label3", {297, 28, 0, 0}, "Warning !"},
        {form.Label4,
         "Label4",
         {298, 47, 257, 44},
         "IP Address will be changed only if there is no active TCP/IP connection. "},
        {form.BackB, "BackB", {275, 112, 145, 41}, "Back"},
        {form.VelmoraDeviceB, "VelmoraDeviceB", {427, 112, 145, 41}, "Change IP address device"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->objectName(), c.name);
        EXPECT_EQ(c.widget->pos(), c.place.topLeft());
        if (!c.place.size().isEmpty()) {
            EXPECT_EQ(c.widget->size(), c.place.size());
        }
        QString text;
        // At most one of the casts fits, depending on the kind of control. For the two lists none
        // does, and text stays empty, which is what their rows in the table expect.
        if (auto* box = qobject_cast<QGroupBox*>(c.widget)) text = box->title();
        if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) text = button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) text = edit->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_TRUE(form.Label4->wordWrap());
    for (QLabel* warning : {form.Label3, form.Label4}) {
        EXPECT_EQ(warning->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    struct Columns {
        QTreeWidget* view;
        QStringList titles;
        std::vector<int> widths;              // the last column fills the rest
        std::vector<std::string> coreTitles;  // the titles of the core's window columns
    };
    // The titles are spelled out here and also compared with the core's columns, so that a column
    // renamed or added on one side alone is noticed.
    const Columns lists[] = {
        {form.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name", "Network"},
         {120, 100, 40, 50, 50, 90},
         columnTitles(deviceColumns(COLUMN_IN_WINDOW))},
        {form.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         {120, 100, 120, 220},
         columnTitles(adapterColumns(COLUMN_IN_WINDOW))},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.view->objectName().toStdString());
        ASSERT_EQ(list.view->columnCount(), list.titles.size());
        ASSERT_EQ(list.coreTitles.size(), static_cast<size_t>(list.titles.size()));
        for (int i = 0; i < list.titles.size(); ++i) {
            EXPECT_EQ(list.view->headerItem()->text(i), list.titles[i]);
            EXPECT_EQ(list.titles[i].toStdString(), list.coreTitles[static_cast<size_t>(i)]);
        }
        for (size_t i = 0; i < list.widths.size(); ++i) {
            EXPECT_EQ(list.view->columnWidth(static_cast<int>(i)), list.widths[i]);
        }
        EXPECT_EQ(list.view->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(list.view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_FALSE(list.view->header()->sectionsClickable());
    }

    const auto* version = form.StatusBar1->findChild<QLabel*>("StatusBar1Panel0");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "v1.2 15/02/2012");
    EXPECT_TRUE(version->alignment() & Qt::AlignRight);
    EXPECT_GE(version->minimumWidth(), 50);
}

TEST_F(WindowTest, ThePlanDialogPreviewsAppliesAndExportsAPlan) {
    devices_ = {motor, pump};
    open();
    form_->ApplyPlanAction->trigger();
    auto* dialog = form_->findChild<TPlanDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->ApplyB->isEnabled());
    EXPECT_FALSE(dialog->ExportCsvB->isEnabled());

    const std::filesystem::path plan = journalFolder_ / "plan.csv";
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before the dialog reads it. The plan swaps the addresses of Motor-A and Pump and adds a MAC
    // that no device has.
    std::ofstream(plan, std::ios::binary)
        << "mac,ip,name\r\n00-11-22-33-44-55,192.168.1.21,Motor-A\r\n"
           "00-0A-0B-0C-0D-0E,192.168.1.20,\r\n00-11-22-33-44-66,192.168.1.30,\r\n";
    dialog->AskPlanFile = [&] { return QString::fromStdString(plan.string()); };
    QTest::mouseClick(dialog->ChooseFileB, Qt::LeftButton);
    QTreeWidget* rows = dialog->PlanRowsListV;
    auto column = [rows](int c) {
        QStringList texts;
        for (int i = 0; i < rows->topLevelItemCount(); ++i) texts << rows->topLevelItem(i)->text(c);
        return texts;
    };
    EXPECT_EQ(column(5), QStringList({"planned", "planned", "not-found"}));
    EXPECT_EQ(column(6), QStringList({"steps 1 and 3, via 192.168.1.254", "step 2",
                                      "no device with this MAC answered the scan"}));
    EXPECT_EQ(dialog->PlanFileEdit->text().toStdString(), plan.string());
    EXPECT_TRUE(dialog->ApplyB->isEnabled());
    EXPECT_TRUE(changes_.empty()) << "the preview sends nothing";

    // While the changes go out, the dialog shows its progress and takes no input, and the
    // window stays alive.
    bool applyDisabled = false;
    bool closeDisabled = false;
    QString during;
    // The first exchange after the click is held back, so the dialog is seen at work before a row
    // is done.
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        applyDisabled = !dialog->ApplyB->isEnabled();
        closeDisabled = !dialog->CloseB->isEnabled();
        during = dialog->PlanStatusLabel->text();
        EXPECT_TRUE(form.isBusy());
    });
    QTest::mouseClick(dialog->ApplyB, Qt::LeftButton);
    EXPECT_TRUE(applyDisabled);
    EXPECT_TRUE(closeDisabled);
    EXPECT_EQ(during, "Applying: 0 of 3 rows done");
    EXPECT_EQ(column(5), QStringList({"changed", "changed", "not-found"}));
    EXPECT_EQ(dialog->PlanStatusLabel->text(), "3 rows: 2 changed, 1 not-found");
    // The bar counts rows, including the one that was not found. The three commands sent are a
    // different count: two for Motor-A and one for Pump.
    EXPECT_EQ(dialog->PlanProgressBar->value(), 3);
    EXPECT_EQ(changes_.size(), 3u);
    EXPECT_TRUE(questions_.empty()) << "no question per row";
    // The window lists the devices where they are now.
    EXPECT_EQ(captions(form_->ScanTarvikDevicesListV),
              QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55"}));
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItem(0)->text(1), "192.168.1.20");
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItem(1)->text(1), "192.168.1.21");

    const std::filesystem::path report = journalFolder_ / "report.csv";
    dialog->AskReportFile = [&] { return QString::fromStdString(report.string()); };
    ASSERT_TRUE(dialog->ExportCsvB->isEnabled());
    QTest::mouseClick(dialog->ExportCsvB, Qt::LeftButton);
    EXPECT_EQ(readFile(report),
              "line,mac,from,to,adapter,result,detail\r\n"
              "2,00-11-22-33-44-55,192.168.1.20,192.168.1.21,eth0,changed,via 192.168.1.254\r\n"
              "3,00-0A-0B-0C-0D-0E,192.168.1.21,192.168.1.20,eth0,changed,\r\n"
              "4,00-11-22-33-44-66,,192.168.1.30,,not-found,no device with this MAC answered "
              "the scan\r\n");

    QTest::mouseClick(dialog->CloseB, Qt::LeftButton);
    // The dialog is still there for a moment after the click, so the test waits until the window
    // no longer has it as a child.
    EXPECT_TRUE(QTest::qWaitFor([this] { return form_->findChild<TPlanDialog*>() == nullptr; }));
}

}  // namespace
