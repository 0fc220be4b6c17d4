// The main window over the scripted network (WindowTestFixture.h). The form: its controls, its
// size, the status line, the journal's box from the work and closing during work.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

TEST_F(WindowTest, TheStatusLineSaysWhatTheWindowFoundAndDid) {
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
    EXPECT_EQ(form_->StatusLine->text(),
              "Address change sent to 00-11-22-33-44-55: listed at 198.18.0.50");
}

TEST_F(WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThreadWhileTheWorkWaits) {
    installJournalBox();
    netfake::script().responder = [](const netfake::SentDatagram&) {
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
    journalSetMessageBoxHook(nullptr);

    EXPECT_TRUE(text.endsWith("Unknown variable in IP Packet.")) << text.toStdString();
    EXPECT_TRUE(workWaits);
    EXPECT_TRUE(windowThread);
    EXPECT_TRUE(form_->BScan->isEnabled());
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 0);
}

TEST_F(WindowTest, ClosingTheWindowDuringWorkClosesItOnceTheWorkHasReturned) {
    QApplication::setQuitOnLastWindowClosed(false);
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    bool visibleDuringWork = false;
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        form.close();
        visibleDuringWork = form.isVisible();
    });
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(changes_.size(), 1u);  // the change went out in full
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 5000));
    EXPECT_EQ(scans_, 1);  // and nothing more was begun
    EXPECT_EQ(errorFile(), "");
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(WindowTest, TheWindowGrowsWithItsListsAndKeepsItsSizeForTheNextStart) {
    for (int n = 1; n <= 40; ++n) devices_.push_back(numbered(n));
    open();
    const QSize first = form_->size();
    EXPECT_EQ(form_->frameGeometry().size(), QSize(600, 220 + form_->MainMenuBar->height()));
    EXPECT_EQ(form_->minimumSize(), first);
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QSize firstList = list->size();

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
    form_->close();
    form_.reset();
    open();
    EXPECT_EQ(form_->size(), first + QSize(200, 100));
    EXPECT_EQ(form_->ScanDeviceGB->geometry(), QRect(8, 8, 780, 261));
}

TEST(FormLayout, ControlsHaveTheirNamesCaptionsPlacesAndSizes) {
    netfake::reset();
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
        // The least widths (wider where a title needs it); -1: the column that takes the
        // width left.
        std::vector<int> widths;
        std::vector<std::string> coreTitles;  // the titles of the core's window columns
        QAbstractItemView::SelectionMode selection;
        bool sorts;  // a click on a header sorts
    };
    const Columns lists[] = {
        {form.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name", "Network"},
         {120, 100, 40, 50, 50, -1, 0},  // Network: its title and the networks listed
         columnTitles(deviceColumns(COLUMN_IN_WINDOW)),
         QAbstractItemView::ExtendedSelection,
         true},
        {form.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         {120, 100, 120, 220},
         columnTitles(adapterColumns(COLUMN_IN_WINDOW)),
         QAbstractItemView::SingleSelection,
         false},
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
            const int column = static_cast<int>(i);
            if (list.widths[i] < 0) {
                EXPECT_EQ(list.view->header()->sectionResizeMode(column), QHeaderView::Stretch);
            } else {
                EXPECT_GE(list.view->columnWidth(column), list.widths[i]);
            }
        }
        EXPECT_FALSE(list.view->header()->stretchLastSection());
        EXPECT_EQ(list.view->selectionMode(), list.selection);
        EXPECT_EQ(list.view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(list.view->header()->sectionsClickable(), list.sorts);
    }

    const auto* version = form.StatusBar1->findChild<QLabel*>("VersionPanel");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "v1.2 15/02/2012");
    EXPECT_TRUE(version->alignment() & Qt::AlignRight);
    EXPECT_GE(version->minimumWidth(), 50);
}

}  // namespace
