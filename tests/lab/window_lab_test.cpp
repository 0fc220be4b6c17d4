// The window in the lab: over the real core, in the PC namespace of a private lab,
// against the simulator, on a virtual X server of the tests' own (offscreen when
// there is none). A device is moved through the window's own controls and then
// listed at its new address by the following scan; devices given addresses from a pool
// through Assign addresses… are in the change log that velmora-cli history reads. On the
// X server, the window is seen painted while its first scan runs, and real input made
// through the server (XTest) during work never acts afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#ifdef VELMORA_HAVE_XTEST
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#endif

#include "AssignDialog.h"
#include "Globalfunctions.h"
#include "LabFixture.h"
#include "NetPlatform.h"
#include "PlanDialog.h"
#include "Startup.h"
#include "VelmoraForm.h"
#include "WindowLabDisplay.h"

namespace {

QTreeWidgetItem* rowOf(QTreeWidget* view, const QString& caption) {
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        if (view->topLevelItem(i)->text(0) == caption) return view->topLevelItem(i);
    }
    return nullptr;
}

void click(QTreeWidget* view, QTreeWidgetItem* row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(row).center());
}

// A journal folder of the test's own, removed at the end.
class JournalFolder {
  public:
    JournalFolder() {
        char pattern[] = "/tmp/velmora_window_lab_XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
        journalSetFolder(JOURNAL_OUTPUT_FILE, path_.string(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
    }
    ~JournalFolder() { std::filesystem::remove_all(path_); }
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The PC namespace holds only the lab: the window scans as soon as it shows.
void expectOnlyTheLab() {
    std::vector<netplat::Adapter> adapters;
    ASSERT_EQ(netplat::readAdapters(adapters), 0);
    for (const auto& adapter : adapters) {
        ASSERT_TRUE(adapter.friendlyName == "lo" || adapter.friendlyName.rfind("lab", 0) == 0)
            << "not in the lab: " << adapter.friendlyName;
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Shows the window in the lab and waits for its first scan, which lists count devices.
void showAfterFirstScan(TFormVelmora& form, int count) {
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheLab());
    form.show();
    ASSERT_TRUE(waitUntil([&] { return form.startScanDone(); }));
    ASSERT_EQ(form.ScanTarvikDevicesListV->topLevelItemCount(), count);
}

// The lab of the options with this thread in its PC, for a test of what the virtual X
// server shows or takes: skipped on any other display.
#define LAB_OPEN_ON_DISPLAY(name, ...)                                                \
    if (!windowlab::onVirtualDisplay()) GTEST_SKIP() << "no virtual X server (Xvfb)"; \
    LAB_OPEN(name, __VA_ARGS__);                                                      \
    LAB_IN_PC(name)

// Every test keeps the window's journal in a folder of its own.
class WindowLab : public ::testing::Test {
  protected:
    JournalFolder journal_;
};

// The window's own journal boxes, modal as the program shows them, each closed as soon
// as it shows and counted; the default again when done.
class CountedBoxes {
  public:
    CountedBoxes() {
        installJournalBox();
        closer_.setInterval(20);
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++count;
                texts.push_back(box->text().toStdString());
                box->accept();
            }
        });
        closer_.start();
    }
    ~CountedBoxes() { journalSetMessageBoxHook(nullptr); }
    CountedBoxes(const CountedBoxes&) = delete;
    CountedBoxes& operator=(const CountedBoxes&) = delete;

    int count = 0;
    std::vector<std::string> texts;

  private:
    QTimer closer_;
};

TEST_F(WindowLab, AFloodingPeerGivesOneBoxPerScanAndTheWindowStaysUsable) {
    // 20,000 IP packets with an unknown variable in answer to every scan request.
    LAB_OPEN(lab, lab::withDevice(1, 2,
                                  "mac=02-48-4F-53-54-00,addr=198.18.0.40/18,name=Flood,behaviour="
                                  "hostile-only;flood=20000;flood-kind=unknown-var;"
                                  "flood-per-datagram=20"));
    LAB_IN_PC(lab);
    CountedBoxes boxes;
    {
        TFormVelmora form;
        ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 2));
        EXPECT_EQ(boxes.count, 1);
        QTest::mouseClick(form.BScan, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !form.isBusy(); }));
        EXPECT_EQ(boxes.count, 2) << "one box per scan";
        EXPECT_EQ(form.ScanTarvikDevicesListV->topLevelItemCount(), 2);
        for (const std::string& text : boxes.texts)
            EXPECT_NE(text.find("Unknown variable in IP Packet."), std::string::npos) << text;
    }
    // The others are counted in the journal's summaries.
    std::ifstream in(journal_.path() / "Error_Velmora.log");
    const std::string journal((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(journal.find("more like it from 198.18.0.40:7010"), std::string::npos) << journal;
}

TEST_F(WindowLab, TheStatusLineNamesAnAdapterThatCannotSendAndTheChangeWaitsForASlowDevice) {
    LAB_OPEN(lab, lab::withDevice(2, 1, lab::SLOW_DEVICE));
    // What leaves through the second adapter for port 7010 is dropped (in the lab's PC
    // namespace only).
    std::string output;
    ASSERT_EQ(lab.dropScansOut(1, &output), 0) << output;
    LAB_IN_PC(lab);
    const std::string failed = lab.pcInterface(1) + " (" + lab.pcAddress(1) + ")";
    TFormVelmora form;
    form.AskYesNo = [](const QString&, const QString&) { return QMessageBox::No; };
    ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 2));
    EXPECT_TRUE(form.StatusLine->text().startsWith(
        QString::fromStdString("Nothing could be sent through " + failed)))
        << form.StatusLine->text().toStdString();

    // The slow device, moved: the window waits for it at its new address.
    QTreeWidgetItem* slow = rowOf(form.ScanTarvikDevicesListV, "02-48-4F-53-54-02");
    ASSERT_NE(slow, nullptr);
    click(form.ScanTarvikDevicesListV, slow);
    if (form.ScanNetBoardGB->isVisible()) {
        ASSERT_NE(form.selectedNetBoard(), nullptr);
        EXPECT_EQ(form.selectedNetBoard()->ipAddressText, lab.pcAddress(0));
        form.ScanNetworkBoardListVClick();
    }
    ASSERT_TRUE(form.VelmoraDeviceGB->isVisible());
    form.IPAdd3_Edit->setText("201");
    QTest::mouseClick(form.VelmoraDeviceB, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form.isBusy(); }));
    EXPECT_EQ(form.StatusLine->text().toStdString(),
              "Address change sent to 02-48-4F-53-54-02: listed at 198.18.0.201; it could not "
              "be sent through " +
                  failed);
    QTreeWidgetItem* moved = rowOf(form.ScanTarvikDevicesListV, "02-48-4F-53-54-02");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->text(1), "198.18.0.201");
    EXPECT_EQ(lab.recordLines(0, "quiet-ms=1500").size(), 1u);
}

#ifdef VELMORA_CLI
// Three devices given addresses from a pool by the keyboard road of Assign addresses…
// (Ctrl+A, the Menu key, A, the first address, Enter, Enter): the simulator takes the
// commands, and velmora-cli history, run as a user runs it with the same data folder,
// lists the three changes, verified.
TEST_F(WindowLab, AddressesAssignedInTheWindowAreInTheHistoryOfTheCommandLine) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    // A home of the test's own: the window's data folder in it, where velmora-cli looks.
    char pattern[] = "/tmp/velmora_window_lab_home_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home = pattern;
    std::filesystem::create_directories(home / "Tarvik_Data");
    journalSetFolder(JOURNAL_OUTPUT_FILE, (home / "Tarvik_Data").string(), "Velmora");
    LAB_IN_PC(lab);
    const std::string pc = lab.pcAddress(0);  // x.y.z.1
    const std::string prefix = pc.substr(0, pc.rfind('.') + 1);
    {
        TFormVelmora form;
        form.AskYesNo = [](const QString&, const QString&) { return QMessageBox::No; };
        ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 3));
        QTreeWidget* list = form.ScanTarvikDevicesListV;
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QTimer menuKey;
        QObject::connect(&menuKey, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuKey.stop();
                QTest::keyClick(menu, Qt::Key_A);
            }
        });
        menuKey.start(10);
        QTest::keyClick(list, Qt::Key_Menu);
        auto* ask = form.findChild<TAssignDialog*>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->FirstAddressEdit->text().toStdString(), prefix);
        QTest::keyClicks(ask->FirstAddressEdit, "150");
        QTest::keyClick(ask->FirstAddressEdit, Qt::Key_Return);
        auto* dialog = form.findChild<TPlanDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitUntil([&] { return dialog->flow().applyEnabled() && !form.isBusy(); }))
            << dialog->PlanStatusLabel->text().toStdString();
        QTest::keyClick(dialog->PlanRowsListV, Qt::Key_Return);
        ASSERT_TRUE(waitUntil(
            [&] { return dialog->flow().stage() == PlanDialogStage::Report && !form.isBusy(); }));
        EXPECT_EQ(dialog->PlanStatusLabel->text(), "3 rows: 3 changed");
        EXPECT_EQ(lab.recordLines(0, "set-address").size(), 3u);
        dialog->close();
    }
    journalSetFolder(JOURNAL_OUTPUT_FILE, journal_.path().string(), "Velmora");

    std::string out;
    std::string err;
    ASSERT_EQ(lab.runInPc({"env", "HOME=" + home.string(), VELMORA_CLI, "history", "--csv"}, &out,
                          60000, &err),
              0)
        << err;
    std::vector<std::string> changes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // time,mac,name,from,to,mask,network,result,user: the MAC, the target, the result.
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
        if (cells.size() >= 8 && cells[0] != "time")
            changes.push_back(cells[1] + " " + cells[4] + " " + cells[7]);
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"02-56-4C-00-00-00 " + prefix + "150 verified",
                                                 "02-56-4C-00-00-01 " + prefix + "151 verified",
                                                 "02-56-4C-00-00-02 " + prefix + "152 verified"}))
        << out << err;
    // The window is the program that the records name.
    std::ifstream log(home / "Tarvik_Data" / "Changes_Velmora.jsonl");
    const std::string records((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(records.find("\"program\":\"velmora\""), std::string::npos) << records;
    std::filesystem::remove_all(home);
}
#endif

#ifdef VELMORA_HAVE_XTEST
// Input made through the X server itself (XTest), as a user's mouse makes it: it
// reaches the window through the server and Qt's event queue.
class ServerInput {
  public:
    ServerInput() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~ServerInput() { xcb_disconnect(connection_); }
    ServerInput(const ServerInput&) = delete;
    ServerInput& operator=(const ServerInput&) = delete;
    bool ok() const { return root_ != 0; }

    // A press and a release at global point of the screen.
    void click(QPoint global) {
        moveTo(global);
        button(XCB_BUTTON_PRESS);
        button(XCB_BUTTON_RELEASE);
    }

  private:
    void moveTo(QPoint global) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<int16_t>(global.x()), static_cast<int16_t>(global.y()), 0);
        xcb_flush(connection_);
    }
    void button(uint8_t type) {
        xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// The user's actions through the X server's input, on a thread of their own, at their
// own pace, while the window goes on; true when the input could be had, the actions
// are done and the window has settled.
bool actAsUser(TFormVelmora& form, const std::function<void(ServerInput&)>& actions) {
    ServerInput input;
    EXPECT_TRUE(input.ok()) << "no input through the X server (XTest)";
    if (!input.ok()) return false;
    std::atomic<bool> userDone{false};
    std::thread user([&] {
        actions(input);
        userDone = true;
    });
    const bool settled = waitUntil([&] { return userDone && !form.isBusy(); });
    user.join();
    return settled;
}
#endif

QPoint globalCenter(QWidget* widget, QRect rect) { return widget->mapToGlobal(rect.center()); }

TEST_F(WindowLab, ADeviceMovedThroughTheWindowIsListedAtItsNewAddress) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    const std::filesystem::path& journalFolder = journal_.path();
    LAB_IN_PC(lab);

    const std::string pc = lab.pcAddress(0);  // x.y.z.1
    const QString prefix = QString::fromStdString(pc.substr(0, pc.rfind('.') + 1));
    {
        TFormVelmora form;
        int questions = 0;
        form.AskYesNo = [&](const QString&, const QString&) {
            ++questions;
            return QMessageBox::No;
        };
        ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 3));

        QTreeWidget* devices = form.ScanTarvikDevicesListV;
        QTreeWidgetItem* moved = rowOf(devices, "02-56-4C-00-00-01");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->text(1), prefix + "3");
        EXPECT_EQ(moved->text(5), "Sim-1");

        // One adapter in the PC namespace: straight to the change pane.
        click(devices, moved);
        ASSERT_TRUE(form.VelmoraDeviceGB->isVisible());
        EXPECT_EQ(form.IPAdd0_Edit->text() + '.' + form.IPAdd1_Edit->text() + '.' +
                      form.IPAdd2_Edit->text() + '.',
                  prefix);
        EXPECT_EQ(form.IPAdd3_Edit->text(), "?");

        // The address of another device answers: the question comes, No stops.
        form.IPAdd3_Edit->setText("2");
        QTest::mouseClick(form.VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(form.VelmoraDeviceGB->isVisible());
        EXPECT_TRUE(lab.recordLines(0, "set-address").empty());

        // A free address: no question, the change goes out, the next scan lists it.
        form.IPAdd3_Edit->setText("200");
        QTest::mouseClick(form.VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(form.ScanDeviceGB->isVisible());
        EXPECT_EQ(lab.recordLines(0, "set-address mac=02-56-4C-00-00-01").size(), 1u);

        ASSERT_EQ(devices->topLevelItemCount(), 3);
        moved = rowOf(devices, "02-56-4C-00-00-01");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->text(1), prefix + "200");
        EXPECT_EQ(rowOf(devices, "02-56-4C-00-00-00")->text(1), prefix + "2");
    }
    EXPECT_FALSE(std::filesystem::exists(journalFolder / "Error_Velmora.log"));
}

// Ten devices and a twin of the second at its address: a click on the IP Address header,
// then Ctrl+A and Ctrl+C, put the rows on the clipboard in the order of their addresses
// as numbers; a second click reverses it; the status line names the shared address.
TEST_F(WindowLab, AClickOnTheAddressHeaderSortsWhatCtrlAAndCtrlCCopy) {
    const std::string twin = "02-54-57-49-4E-00";
    LAB_OPEN(lab, lab::withDevice(1, 10, "mac=" + twin + ",addr=198.18.0.3/18,name=Twin"));
    LAB_IN_PC(lab);
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .remove(TFormVelmora::ORDER_SETTING);
    TFormVelmora form;
    form.AskYesNo = [](const QString&, const QString&) { return QMessageBox::No; };
    ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 11));
    EXPECT_TRUE(form.StatusLine->text().startsWith("2 devices answer at 198.18.0.3; "))
        << form.StatusLine->text().toStdString();

    QTreeWidget* list = form.ScanTarvikDevicesListV;
    QHeaderView* header = list->header();
    auto clickAddressHeader = [&] {
        const QPoint at(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // The rows the clipboard holds after Ctrl+A and Ctrl+C, without the titles' line.
    auto copied = [&] {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) lines.removeFirst();
        return lines;
    };
    auto addresses = [](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines) out << line.section('\t', 1, 1);
        return out;
    };

    clickAddressHeader();
    const QStringList ascending = copied();
    ASSERT_EQ(ascending.size(), 11);
    QStringList expected;
    for (int host = 2; host <= 11; ++host) {
        expected << QStringLiteral("198.18.0.%1").arg(host);
        if (host == 3) expected << QStringLiteral("198.18.0.3");  // the twin's
    }
    EXPECT_EQ(addresses(ascending), expected);
    // At the one address, by MAC.
    EXPECT_TRUE(ascending[1].startsWith(QString::fromStdString(twin)))
        << ascending[1].toStdString();

    clickAddressHeader();
    QStringList reversed = ascending;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(copied(), reversed);
    EXPECT_TRUE(form.StatusLine->text().startsWith("2 devices answer at 198.18.0.3; "));
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .remove(TFormVelmora::ORDER_SETTING);
}

TEST_F(WindowLab, TheWindowIsPaintedWhileItsFirstScanRuns) {
    // Two networks: the first scan takes a second.
    LAB_OPEN_ON_DISPLAY(lab, {.segments = 2, .devicesPerSegment = 2});
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheLab());

    TFormVelmora form;
    QTreeWidget* devices = form.ScanTarvikDevicesListV;
    // While the first scan runs: what the X server shows of the list and the status
    // line against what the window would paint now.
    int looks = 0;
    int painted = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!form.isWorking() || form.startScanDone()) return;
        ++looks;
        bool same = devices->topLevelItemCount() == 1 &&
                    devices->topLevelItem(0)->text(0) == "Processing..." &&
                    form.StatusLine->text() == QString::fromUtf8("Scanning 2 networks\u2026");
        for (QWidget* widget :
             {static_cast<QWidget*>(devices), static_cast<QWidget*>(form.StatusLine)}) {
            const QRect place(widget->mapTo(&form, QPoint(0, 0)), widget->size());
            const QImage shown =
                form.screen()
                    ->grabWindow(form.winId(), place.x(), place.y(), place.width(), place.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            const QImage now = form.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
            same = same && shown == now;
        }
        if (same) ++painted;
    });
    look.start(40);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return form.startScanDone(); }));
    look.stop();

    EXPECT_GT(looks, 0) << "the first scan ran before the window could be looked at";
    EXPECT_GT(painted, 0) << looks << " looks, never the processing row on the screen";
    EXPECT_EQ(devices->topLevelItemCount(), 4);
    EXPECT_EQ(form.StatusLine->text(), "4 devices on 2 networks");
}

#ifdef VELMORA_HAVE_XTEST
TEST_F(WindowLab, AClickDuringAScanDoesNothingAfterwards) {
    // One adapter: a device click would go straight to the change pane.
    LAB_OPEN_ON_DISPLAY(lab, {.segments = 1, .devicesPerSegment = 3});
    TFormVelmora form;
    ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 3));
    QTreeWidget* devices = form.ScanTarvikDevicesListV;
    const QPoint scanButton = globalCenter(form.BScan, form.BScan->rect());
    const QPoint firstRow =
        globalCenter(devices->viewport(), devices->visualItemRect(devices->topLevelItem(0)));
    const std::string scanRequest = "hex=" + lab::hexOf(buildScanRequest());
    const size_t scansBefore = lab.recordLines(0, scanRequest).size();

    // The user, at their own pace: Scan, then while the scan runs a click on the row
    // that will hold a device again and two on the greyed Scan button.
    std::atomic<bool> clickedWhileWorking{false};
    ASSERT_TRUE(actAsUser(form, [&](ServerInput& input) {
        input.click(scanButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clickedWhileWorking = form.isWorking();
        input.click(firstRow);
        input.click(scanButton);
        input.click(scanButton);
    }));
    EXPECT_TRUE(clickedWhileWorking);
    QTest::qWait(1500);  // what was left waiting would act by now

    EXPECT_TRUE(form.ScanDeviceGB->isVisible());
    EXPECT_FALSE(form.ScanNetBoardGB->isVisible());
    EXPECT_FALSE(form.VelmoraDeviceGB->isVisible());
    EXPECT_EQ(lab.recordLines(0, scanRequest).size(), scansBefore + 1);
    EXPECT_EQ(devices->topLevelItemCount(), 3);
    EXPECT_TRUE(devices->selectedItems().isEmpty());
}

TEST_F(WindowLab, ADoubleClickOnADeviceLeavesTheAdapterPaneOpen) {
    // Two adapters in the PC.
    LAB_OPEN_ON_DISPLAY(lab, {.segments = 2, .devicesPerSegment = 2});
    TFormVelmora form;
    ASSERT_NO_FATAL_FAILURE(showAfterFirstScan(form, 4));
    QTreeWidget* devices = form.ScanTarvikDevicesListV;
    // The second device of the first segment: its adapter, lab0, is the first row
    // of the adapter list, and lab1 stands where the device stood.
    QTreeWidgetItem* device = rowOf(devices, QString::fromStdString(lab::generatedMac(0, 1)));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(devices->indexOfTopLevelItem(device), 1);

    // The user double-clicks at their own pace: the adapters have been read, and
    // the adapter pane shown, well before the second click (within the double-click
    // time).
    const QPoint point = globalCenter(devices->viewport(), devices->visualItemRect(device));
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_GE(interval, 300);
    std::atomic<bool> paneShownBeforeSecondClick{false};
    ASSERT_TRUE(actAsUser(form, [&](ServerInput& input) {
        input.click(point);
        std::this_thread::sleep_for(std::chrono::milliseconds(interval / 2));
        paneShownBeforeSecondClick = !form.isWorking();
        input.click(point);
    }));
    QTest::qWait(1000);
    EXPECT_TRUE(paneShownBeforeSecondClick);

    EXPECT_TRUE(form.ScanNetBoardGB->isVisible());
    EXPECT_FALSE(form.VelmoraDeviceGB->isVisible());
    ASSERT_NE(form.selectedNetBoard(), nullptr);
    EXPECT_EQ(form.selectedNetBoard()->ipAddressText, lab.pcAddress(0));
}
#endif

}  // namespace
