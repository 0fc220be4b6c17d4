// The main window over the scripted network (WindowTestFixture.h). The form: its controls, its
// size, the status line, the journal's box from the work and closing during work.
#include "VelmoraFormLayout.h"
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// One window is taken through its states in turn, and each step builds on the script and the
// devices left by the one before, so the steps cannot be reordered.
TEST_F(WindowTest, TheStatusLineSaysWhatTheWindowFoundAndDid) {
    // Without forward rows the scan has no network to ask on, which the status line tells apart
    // from a scan that got no answer.
    netfake::script().forwardRows = {};
    netfake::script().adapters = {netfake::adapter("lab0", {"198.18.0.1"})};
    open();
    EXPECT_EQ(form_->StatusLine->text(), "No network to scan");

    // Two networks to ask on but no devices yet, so the line lists the addresses the scan asked
    // from.
    netfake::script().forwardRows = {netfake::broadcastRow("198.18.0.1"),
                                     netfake::broadcastRow("198.18.64.1")};
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "No device answered (asked on 198.18.0.1, 198.18.64.1)");

    // Five numbered devices and the motor make the six in the status line, and the two forward
    // rows make the two networks.
    for (int n = 1; n <= 5; ++n) devices_.push_back(numbered(n));
    devices_.push_back({motor.mac, "198.18.0.20", "Motor-A"});
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "6 devices on 2 networks");

    // Replies the system dropped are said, with the cure.
    auto answer = netfake::script().responder;
    // The earlier responder is captured by value, because the script's own is being replaced.
    // Calling it through the script would make the new one call itself without end.
    netfake::script().responder = [answer](const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange = answer(sent);
        // Each exchange reports 120 dropped replies, and one exchange on each of the two networks
        // makes the 240 in the message.
        exchange.dropped = 120;
        return exchange;
    };
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(),
              "6 devices on 2 networks; 240 replies dropped by the system (raise "
              "net.core.rmem_max)");
    // Put back so that the scan after the address change below reports no drops.
    netfake::script().responder = answer;

    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // The motor's row depends on how the list is sorted, so it is found by its MAC address. With
    // lab0 as the single adapter the click leads straight to the change pane.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "00-11-22-33-44-55") clickRow(list, i);
    }
    expectPane(Pane::Change);
    form_->IPAdd3_Edit->setText("300");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(), "The address 198.18.0.300 is not valid");

    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    // This line is set after the new scan: it gives the address at which that scan found the
    // device and so confirms more than the sending.
    EXPECT_EQ(form_->StatusLine->text(),
              "Address change sent to 00-11-22-33-44-55: listed at 198.18.0.50");
}

TEST_F(WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThreadWhileTheWorkWaits) {
    installJournalBox();
    netfake::script().responder = windowsite::unknownVariableReply;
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
    // By default Qt quits the application when its last window closes, which would disturb the
    // event loops of later tests.
    QApplication::setQuitOnLastWindowClosed(false);
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    bool visibleDuringWork = false;
    // Closes the window while the change is being sent. The window must stay until the work is
    // done, because the work still uses it.
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        form.close();
        visibleDuringWork = form.isVisible();
    });
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(changes_.size(), 1u);  // the change went out in full
    // The closing that was put off comes through the event loop after the work has returned, so
    // the test waits for it, five seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 5000));
    // A successful change is normally followed by a new scan, which would make this 2. With a
    // close pending the scan is left out.
    EXPECT_EQ(scans_, 1);  // and nothing more was begun
    EXPECT_EQ(errorFile(), "");
    // The checks above are EXPECTs, which do not leave the test when they fail, so the setting is
    // put back in that case too.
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
    const VelmoraFormLayout& layout = velmoraFormLayout();
    EXPECT_EQ(form.objectName(), "FormVelmora");
    EXPECT_EQ(form.windowTitle().toStdString(), layout.caption);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Resizable: no fixed size.
    EXPECT_NE(form.minimumSize(), form.maximumSize());

    // Every control of the form where the form puts it, with its text: the panes at their
    // design places until the window is shown; a label that fits its text at least as
    // wide as its place.
    for (const FormControl& c : layout.controls) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString());
        auto* widget = form.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), name);
        EXPECT_EQ(widget->pos(), QPoint(c.place.left, c.place.top));
        if (c.fitsText()) {
            EXPECT_GE(widget->width(), c.place.width);
            EXPECT_EQ(widget->height(), c.place.height);
        } else {
            EXPECT_EQ(widget->size(), QSize(c.place.width, c.place.height));
        }
        QString text;
        if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            EXPECT_EQ(label->wordWrap(), c.wraps());
            EXPECT_EQ(label->palette().color(QPalette::WindowText) == QColor(Qt::red), c.red());
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        EXPECT_EQ(text.toStdString(), c.text);
    }

    struct Columns {
        QTreeWidget* view;
        QStringList titles;
        std::vector<FormColumn> form;         // the form's columns
        std::vector<std::string> coreTitles;  // the titles of the core's window columns
        QAbstractItemView::SelectionMode selection;
        bool sorts;  // a click on a header sorts
    };
    const Columns lists[] = {
        {form.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name", "Network"},
         layout.deviceColumns,
         columnTitles(deviceColumns(COLUMN_IN_WINDOW)),
         QAbstractItemView::ExtendedSelection,
         true},
        {form.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         layout.adapterColumns,
         columnTitles(adapterColumns(COLUMN_IN_WINDOW)),
         QAbstractItemView::SingleSelection,
         false},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.view->objectName().toStdString());
        ASSERT_EQ(list.view->columnCount(), list.titles.size());
        ASSERT_EQ(list.coreTitles.size(), static_cast<size_t>(list.titles.size()));
        ASSERT_EQ(list.form.size(), static_cast<size_t>(list.titles.size()));
        for (int i = 0; i < list.titles.size(); ++i) {
            const FormColumn& column = list.form[static_cast<size_t>(i)];
            EXPECT_EQ(list.view->headerItem()->text(i), list.titles[i]);
            EXPECT_EQ(list.titles[i].toStdString(), list.coreTitles[static_cast<size_t>(i)]);
            EXPECT_EQ(list.titles[i].toStdString(), column.title);
            // The least widths (wider where a title needs it); the column that takes the
            // width left.
            if (column.fills) {
                EXPECT_EQ(list.view->header()->sectionResizeMode(i), QHeaderView::Stretch);
            } else {
                EXPECT_GE(list.view->columnWidth(i), column.width);
            }
        }
        EXPECT_FALSE(list.view->header()->stretchLastSection());
        EXPECT_EQ(list.view->selectionMode(), list.selection);
        EXPECT_EQ(list.view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(list.view->header()->sectionsClickable(), list.sorts);
        // The rows come in the flow's order: the list sorts nothing itself.
        EXPECT_FALSE(list.view->isSortingEnabled());
    }

    const auto* version = form.StatusBar1->findChild<QLabel*>("VersionPanel");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version, form.VersionPanel);
    EXPECT_EQ(version->text(), "v1.2 15/02/2012");
    EXPECT_EQ(version->text().toStdString(), layout.versionText);
    EXPECT_TRUE(version->alignment() & Qt::AlignRight);
    EXPECT_GE(version->minimumWidth(), layout.versionPanelWidth);
}

}  // namespace
