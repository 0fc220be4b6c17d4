// The main window over the scripted network: panes, lists, order of rows and
// the address change, driven through the window's own controls. The scripted
// network answers on the window's worker thread; what a test looks at in the window
// meanwhile it looks at on the window's thread (onGui), while the step waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "FakeDevices.h"
#include "Globalfunctions.h"
#include "VelmoraForm.h"

using apptest::FakeDevice;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body on the window's thread and waits for it.
void onGui(const std::function<void()>& body) {
    if (QThread::currentThread() == qApp->thread()) {
        body();
    } else {
        QMetaObject::invokeMethod(qApp, body, Qt::BlockingQueuedConnection);
    }
}

QStringList captions(const QTreeWidget* view) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(0);
    return texts;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        netfake::reset();
        char pattern[] = "/tmp/velmora_window_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        journalFolder_ = pattern;
        journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder_.string(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");

        netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10")};
        netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        netfake::script().responder = [this](const netfake::SentDatagram& sent) {
            return respond(sent);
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
        std::filesystem::remove_all(journalFolder_);
    }

    // The network: devices answer scans and take the address a change gives them.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) {
        if (apptest::isScanRequest(sent)) {
            ++scans_;
            onGui([this] {
                if (form_ && onScan_) onScan_(*form_);
            });
            return apptest::answerScan(devices_);
        }
        if (apptest::isSetAddress(sent)) {
            changes_.push_back(sent.bytes);
            onGui([this] {
                if (form_) {
                    buttonsDuringChange_ =
                        form_->VelmoraDeviceB->isEnabled() || form_->BackB->isEnabled();
                }
            });
            for (auto& device : devices_) {
                if (std::equal(device.mac.begin(), device.mac.end(), sent.bytes.begin() + 6)) {
                    device.address = dottedQuad(sent.bytes.data() + 12);
                }
            }
        }
        return {};
    }

    void open() {
        form_ = std::make_unique<TFormVelmora>();
        form_->AskYesNo = [this](const QString& text, const QString& caption) {
            questions_.push_back({text, caption});
            return answer_;
        };
        form_->show();
        // The first scan runs once the window is on screen.
        ASSERT_TRUE(QTest::qWaitFor([this] { return form_->startScanDone(); }, 10000));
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

    std::string errorFile() const { return readFile(journalFolder_ / "Error_Velmora.log"); }

    enum class Pane { Scan, Adapter, Change };
    void expectPane(Pane pane) const {
        EXPECT_EQ(form_->ScanDeviceGB->isVisible(), pane == Pane::Scan);
        EXPECT_EQ(form_->ScanNetBoardGB->isVisible(), pane == Pane::Adapter);
        EXPECT_EQ(form_->VelmoraDeviceGB->isVisible(), pane == Pane::Change);
    }

    const FakeDevice motor{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
    const FakeDevice pump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};
    const FakeDevice valve{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve-7"};

    std::filesystem::path journalFolder_;
    std::unique_ptr<TFormVelmora> form_;
    std::vector<FakeDevice> devices_;
    int scans_ = 0;
    std::function<void(TFormVelmora&)> onScan_;
    std::vector<std::vector<uint8_t>> changes_;
    std::vector<std::string> probes_;
    std::string inUse_;
    bool buttonsDuringProbe_ = true;
    bool buttonsDuringChange_ = true;
    std::vector<std::pair<QString, QString>> questions_;
    QMessageBox::StandardButton answer_ = QMessageBox::No;
};

TEST_F(WindowTest, ShowingTheWindowScansAndListsTheDevices) {
    devices_ = {motor};
    open();

    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Scan);
    EXPECT_EQ(form_->frameGeometry().size(), QSize(600, 220));
    EXPECT_TRUE(form_->BScan->isEnabled());
    EXPECT_TRUE(form_->ScanTarvikDevicesListV->isEnabled());
    for (QGroupBox* pane : {form_->ScanDeviceGB, form_->ScanNetBoardGB, form_->VelmoraDeviceGB}) {
        EXPECT_EQ(pane->geometry(), QRect(8, 8, 580, 161)) << pane->objectName().toStdString();
    }

    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    const QStringList texts{"00-11-22-33-44-55", "192.168.1.20", "5.2", "2.3", "1.0", "Motor-A"};
    for (int column = 0; column < texts.size(); ++column) {
        EXPECT_EQ(row->text(column), texts[column]) << "column " << column;
    }
    EXPECT_EQ(static_cast<const TDeviceListItem*>(row)->Data, form_->Scanner->deviceList[0].get());
}

TEST_F(WindowTest, DuringAScanTheListHoldsOnlyTheProcessingRowAndScanIsDisabled) {
    devices_ = {motor, pump};
    int checked = 0;
    onScan_ = [&](TFormVelmora& form) {
        ++checked;
        QTreeWidget* list = form.ScanTarvikDevicesListV;
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Processing...");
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
    EXPECT_EQ(captions(list), QStringList({"ETH", "Eth", "eth", "eth", "eth0"}));
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(1), "10.0.3.2");
    EXPECT_EQ(row->text(2), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(row->text(3), "Fake Ethernet");
}

TEST_F(WindowTest, AClickWithNoDeviceSelectedRereadsTheAdaptersAndStaysOnTheScanPane) {
    devices_ = {motor};
    open();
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
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);
    EXPECT_EQ(form_->ScanNetworkBoardListV->topLevelItemCount(), 0);

    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);
}

TEST_F(WindowTest, WithSeveralAdaptersTheChosenAdapterFillsTheChangePane) {
    devices_ = {motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10", "10.7.8.9"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);

    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);

    QTreeWidget* adapters = form_->ScanNetworkBoardListV;
    const int row = adapters->topLevelItem(0)->text(1) == "10.7.8.9" ? 0 : 1;
    clickRow(adapters, row);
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
    devices_ = {motor, pump};
    QTest::mouseClick(form_->BackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    EXPECT_EQ(scans_, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
}

TEST_F(WindowTest, AQuestionMarkInTheLastEditMakesTheChangeButtonDoNothing) {
    devices_ = {motor};
    openChangePaneFor(0);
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

    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.77"});
    EXPECT_FALSE(buttonsDuringProbe_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "This IP Address is already used in your network. Do you really want to change it?");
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
    netfake::script().failFromExchange = netfake::log().exchanges;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.50"});
    EXPECT_TRUE(questions_.empty());
    const std::string journal = errorFile();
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
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "00-11-22-33-44-55");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "192.168.1.50");
    EXPECT_EQ(errorFile(), "");
}

TEST(CompareRule, OrdersCaptionsCodeUnitByCodeUnit) {
    struct Case {
        QString first;
        QString second;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0},
        {"00-11-22-33-44-55", "00-11-22-33-44-55", 0},
        {"00-11-22-33-44-55", "00-11-22-33-44-56", -1},
        {"0A", "00", 1},
        {"A", "a", -1},       // upper case before its lower-case form
        {"a", "B", 1},        // no case folding
        {"eth", "eth0", -1},  // a prefix first
        {"eth0", "eth", 1},
        {"", "x", -1},
        {"Z", QString(QChar(0x00C4)), -1},  // no locale: A-umlaut after every ASCII letter
        {QString(QChar(0xFF21)), QString::fromUtf16(u"\U0001F600"), 1},  // units, not code points
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TFormVelmora::compareCaptions(c.first, c.second), c.expected)
            << c.first.toStdString() << " vs " << c.second.toStdString();
    }
}

TEST(FormLayout, ControlsHaveTheirNamesCaptionsPlacesAndSizes) {
    netfake::reset();
    TFormVelmora form;
    EXPECT_EQ(form.objectName(), "FormVelmora");
    EXPECT_EQ(form.windowTitle(), "Velmora");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());

    struct Control {
        QWidget* widget;
        const char* name;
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
        std::vector<int> widths;  // the last column fills the rest
    };
    const Columns lists[] = {
        {form.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name"},
         {120, 100, 40, 50, 50}},
        {form.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         {120, 100, 120, 220}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.view->objectName().toStdString());
        ASSERT_EQ(list.view->columnCount(), list.titles.size());
        for (int i = 0; i < list.titles.size(); ++i) {
            EXPECT_EQ(list.view->headerItem()->text(i), list.titles[i]);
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

}  // namespace
