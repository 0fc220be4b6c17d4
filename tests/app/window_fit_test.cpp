// The main window over the scripted network (WindowTestFixture.h). Nothing cut: every text fits
// its control in the control's font, measured with the toolkit's font metrics, and the Scan
// button sits inside its pane's frame. The tests run at 96 dpi and again with
// QT_SCALE_FACTOR=1.5 (144 dpi; ctest's app_tests_144dpi).
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>

#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// The scale the run asks for (QT_SCALE_FACTOR), 1 without.
double askedScale() {
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

int textWidth(const QWidget* widget, const QString& text) {
    return widget->fontMetrics().horizontalAdvance(text);
}

QStyleOptionGroupBox groupBoxOption(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.activeSubControls = QStyle::SC_None;
    return option;
}

TEST_F(WindowTest, NoTextIsWiderThanItsControl) {
    devices_ = {{{0x00, 0x50, 0xC2, 0x8E, 0x16, 0x30}, "198.118.100.200", "Conveyor-North"}};
    netfake::script().adapters = {netfake::adapter("enp3s0", {"198.118.100.1/18"})};
    open();
    EXPECT_DOUBLE_EQ(form_->devicePixelRatio(), askedScale());
    clickRow(form_->ScanTarvikDevicesListV, 0);  // the change pane, with its texts
    expectPane(Pane::Change);
    form_->Mask_Combo->setCurrentIndex(form_->Mask_Combo->count() - 1);

    // Labels: the text on one line within the label, or wrapped within its height.
    for (QLabel* label : {form_->Label1, form_->Label2, form_->Label3, form_->Label8, form_->Label9,
                          form_->Mask_Label, form_->MACAddress_Label}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(textWidth(label, label->text()), label->contentsRect().width());
        EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height());
    }
    const QRect wrapped = form_->Label4->fontMetrics().boundingRect(
        form_->Label4->contentsRect(), Qt::TextWordWrap, form_->Label4->text());
    EXPECT_LE(wrapped.height(), form_->Label4->contentsRect().height());

    // Buttons: the text within the button's frame.
    for (QPushButton* button :
         {form_->BScan, form_->BackB, form_->VelmoraDeviceB, form_->NetBoardBackB}) {
        SCOPED_TRACE(button->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(textWidth(button, button->text()), contents.width());
    }
    // The address boxes and the mask's choices.
    for (QLineEdit* edit : {form_->IPAdd0_Edit, form_->IPAdd1_Edit, form_->IPAdd2_Edit}) {
        EXPECT_LE(textWidth(edit, edit->text()), edit->contentsRect().width() - 4)
            << edit->objectName().toStdString();
    }
    for (int i = 0; i < form_->Mask_Combo->count(); ++i) {
        QStyleOptionComboBox option;
        option.initFrom(form_->Mask_Combo);
        const QRect field = form_->Mask_Combo->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, form_->Mask_Combo);
        EXPECT_LE(textWidth(form_->Mask_Combo, form_->Mask_Combo->itemText(i)), field.width())
            << form_->Mask_Combo->itemText(i).toStdString();
    }
    // The panes' captions within their frames.
    for (QGroupBox* box : {form_->ScanDeviceGB, form_->ScanNetBoardGB, form_->VelmoraDeviceGB}) {
        const QStyleOptionGroupBox option = groupBoxOption(box);
        const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, box);
        EXPECT_LE(textWidth(box, box->title()), caption.width()) << box->title().toStdString();
        EXPECT_TRUE(box->rect().contains(caption)) << box->title().toStdString();
    }
    // Every column's title, with room for the sort mark where the list is sorted.
    for (QTreeWidget* list : {form_->ScanTarvikDevicesListV, form_->ScanNetworkBoardListV}) {
        QHeaderView* header = list->header();
        for (int c = 0; c < list->columnCount(); ++c) {
            const QString title = list->headerItem()->text(c);
            SCOPED_TRACE(title.toStdString());
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = title;
            option.fontMetrics = header->fontMetrics();
            option.orientation = Qt::Horizontal;
            const bool sorted =
                header->isSortIndicatorShown() && header->sortIndicatorSection() == c;
            option.sortIndicator = sorted ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
            const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection,
                                                                   &option, QSize(), header);
            EXPECT_LE(needed.width(), header->sectionSize(c));
            EXPECT_LE(header->fontMetrics().horizontalAdvance(title), header->sectionSize(c));
        }
    }
    // The device's cells, shown whole at the window's first size.
    QTreeWidget* devices = form_->ScanTarvikDevicesListV;
    const int margins =
        2 * (devices->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, devices) + 1);
    for (int c = 0; c < devices->columnCount(); ++c) {
        const QString cell = devices->topLevelItem(0)->text(c);
        EXPECT_LE(devices->fontMetrics().horizontalAdvance(cell) + margins, devices->columnWidth(c))
            << cell.toStdString();
    }
    const auto* version = form_->StatusBar1->findChild<QLabel*>("VersionPanel");
    EXPECT_LE(textWidth(version, version->text()), version->contentsRect().width());
}

TEST_F(WindowTest, TheScanButtonSitsInsideItsPanesFrame) {
    devices_ = {motor};
    open();
    QGroupBox* box = form_->ScanDeviceGB;
    const QStyleOptionGroupBox option = groupBoxOption(box);
    const QRect frame =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
    const QRect caption =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    for (QWidget* inside : std::initializer_list<QWidget*>{form_->BScan, form_->Label2,
                                                           form_->ScanTarvikDevicesListV}) {
        SCOPED_TRACE(inside->objectName().toStdString());
        EXPECT_TRUE(frame.adjusted(1, 1, -1, -1).contains(inside->geometry()));
        EXPECT_FALSE(caption.intersects(inside->geometry()));
    }
    EXPECT_EQ(form_->BScan->geometry(), QRect(495, 12, 75, 25));
}

}  // namespace
