// The Qt form's geometry: the form built from its resource and the form description
// (VelmoraFormLayout.h), the panes' frames, the window's first and least size, the panes
// and lists grown with the window, the lists' column widths.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTreeWidget>

#include "QtSupport.h"
#include "VelmoraForm.h"
#include "VelmoraFormLayout.h"
#include "ui_VelmoraForm.h"

using qtui::fromCore;
using qtui::qtColour;
using qtui::qtRect;

namespace {

// The panes' frames as the desktop's own group boxes draw them: the caption a little in
// from the left, and the top edge of the frame through the middle of the caption, so that
// a control the form places near the top of a pane (the Scan button) sits inside its
// frame.
class PaneStyle : public QProxyStyle {
  public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect& whole = option->rect;
        const int height = box->fontMetrics.height();
        switch (part) {
            case SC_GroupBoxLabel:
                return {whole.left() + kIndent, whole.top(),
                        box->fontMetrics.horizontalAdvance(box->text) + 2 * kPadding, height};
            case SC_GroupBoxFrame:
                return whole.adjusted(0, height / 2, 0, 0);
            case SC_GroupBoxContents:
                return whole.adjusted(kPadding, height, -kPadding, -kPadding);
            default:
                return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        painter->save();
        // The frame's line stops either side of the caption.
        painter->setClipRegion(QRegion(option->rect) - QRegion(caption));
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(option->palette.color(QPalette::Window).darker(140));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
        drawItemText(painter, caption.adjusted(kPadding, 0, -kPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option->palette,
                     (option->state & State_Enabled) != 0, box->text, QPalette::WindowText);
    }

  private:
    static constexpr int kIndent = 6;
    static constexpr int kPadding = 2;
};

// The width a header section needs for its title, with room for the sort mark or not,
// in the header's font and style.
int headerWidthFor(QHeaderView* header, const QString& title, bool sortMark) {
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.text = title;
    option.fontMetrics = header->fontMetrics();
    option.sortIndicator = sortMark ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
    return header->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
        .width();
}

// The room a list's cell leaves on both sides of its text.
int cellMargins(const QTreeWidget* view) {
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

// The widest text a MAC or an address cell can show in the list's font: every digit
// the widest of the digits it may be.
int widestCell(const QTreeWidget* view, std::string_view key) {
    const QFontMetrics metrics = view->fontMetrics();
    auto widest = [&metrics](const char* digits) {
        int most = 0;
        for (const char* d = digits; *d != '\0'; ++d)
            most = std::max(most, metrics.horizontalAdvance(QChar(*d)));
        return most;
    };
    if (key == "mac")
        return 12 * widest("0123456789ABCDEF") + 5 * metrics.horizontalAdvance(QChar('-'));
    if (key == "ip") return 12 * widest("0123456789") + 3 * metrics.horizontalAdvance(QChar('.'));
    return 0;
}

// The device list's column named by its key, among the window's columns.
int deviceColumnOf(std::string_view key) { return velmoraFormLayout().deviceColumn(key); }

// The list's columns: the form's titles and widths. The rows come in the flow's order;
// the list sorts nothing itself.
void setupListView(QTreeWidget* view, const std::vector<FormColumn>& columns) {
    QStringList titles;
    for (const FormColumn& column : columns) titles << fromCore(column.title);
    view->setHeaderLabels(titles);
    view->header()->setStretchLastSection(false);
    for (size_t c = 0; c < columns.size(); ++c)
        view->setColumnWidth(static_cast<int>(c), columns[c].width);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->header()->setSortIndicatorShown(false);
}

// The controls' places, sizes and texts as the form describes them.
void applyFormLayout(QMainWindow* form, const VelmoraFormLayout& layout) {
    form->setObjectName(QStringLiteral("FormVelmora"));
    form->setWindowTitle(fromCore(layout.caption));
    form->resize(layout.designSize.width, layout.designSize.height);
    for (const FormControl& c : layout.controls) {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        if (widget == nullptr) continue;
        widget->setGeometry(qtRect(c.place));
        const QString text =
            QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
        if (auto* pane = qobject_cast<QGroupBox*>(widget)) pane->setTitle(text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(text);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(text);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
            if (c.wraps()) {
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            }
            if (c.red()) {
                QPalette red = label->palette();
                red.setColor(QPalette::WindowText, Qt::red);
                label->setPalette(red);
            }
        }
    }
}

}  // namespace

void TFormVelmora::buildForm() {
    ui_->setupUi(this);
    const VelmoraFormLayout& layout = velmoraFormLayout();
    applyFormLayout(this, layout);
    ScanNetBoardGB = ui_->ScanNetBoardGB;
    ScanDeviceGB = ui_->ScanDeviceGB;
    VelmoraDeviceGB = ui_->VelmoraDeviceGB;
    VelmoraDeviceB = ui_->VelmoraDeviceB;
    IPAdd0_Edit = ui_->IPAdd0_Edit;
    IPAdd1_Edit = ui_->IPAdd1_Edit;
    IPAdd2_Edit = ui_->IPAdd2_Edit;
    IPAdd3_Edit = ui_->IPAdd3_Edit;
    Label8 = ui_->Label8;
    Label9 = ui_->Label9;
    MACAddress_Label = ui_->MACAddress_Label;
    BackB = ui_->BackB;
    BScan = ui_->BScan;
    NetBoardBackB = ui_->NetBoardBackB;
    ScanTarvikDevicesListV = ui_->ScanTarvikDevicesListV;
    ScanNetworkBoardListV = ui_->ScanNetworkBoardListV;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    StatusBar1 = ui_->StatusBar1;
    DeviceText_Label = ui_->DeviceText_Label;
    Mask_Label = ui_->Mask_Label;
    Mask_Combo = ui_->Mask_Combo;
    MaskNote_Label = ui_->MaskNote_Label;

    QFont formFont(fromCore(layout.fontName));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(layout.fontPixels);
    setFont(formFont);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    setupListView(ScanTarvikDevicesListV, layout.deviceColumns);
    setupListView(ScanNetworkBoardListV, layout.adapterColumns);
    // The device list: sorted by the column whose header is clicked (the flow's order,
    // drawn with the header's sort mark), several rows taken at once, its Name column
    // taking the width that is left. (A click on a header goes to the flow.)
    {
        QHeaderView* header = ScanTarvikDevicesListV->header();
        ScanTarvikDevicesListV->setSelectionMode(QAbstractItemView::ExtendedSelection);
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(true);
        header->setStretchLastSection(false);
        header->setSectionResizeMode(deviceColumnOf("name"), QHeaderView::Stretch);
    }
    // The panes' frames hold what the form places in them.
    auto* paneStyle = new PaneStyle;
    paneStyle->setParent(this);
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) box->setStyle(paneStyle);

    // The status line takes the room left of the version panel; a long text is cut
    // there rather than widening the window.
    StatusLine = new QLabel(StatusBar1);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusLine, 1);
    VersionPanel = new QLabel(fromCore(layout.versionText), StatusBar1);
    VersionPanel->setObjectName(QStringLiteral("VersionPanel"));
    VersionPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VersionPanel->setMinimumWidth(layout.versionPanelWidth);
    StatusBar1->addPermanentWidget(VersionPanel);
    StatusBar1->setFixedHeight(layout.statusBarHeight);
}

void TFormVelmora::layOutPanes() {
    if (!firstClientSize_.isValid()) return;
    const QSize grown = (size() - firstClientSize_).expandedTo(QSize(0, 0));
    const int dx = grown.width();
    const int dy = grown.height();
    const VelmoraFormLayout& layout = velmoraFormLayout();
    // The panes on one rectangle, the lists filling them, the Scan button at the right,
    // the change pane's buttons at the bottom right: as the form says.
    for (const FormControl& c : layout.controls) {
        if (c.growth == FormGrowth::None) continue;
        auto* widget = findChild<QWidget*>(QString::fromLatin1(c.name));
        if (widget == nullptr) continue;
        if (c.kind == FormControlKind::Pane) {
            const QRect first = qtRect(layout.firstPane);
            widget->setGeometry(QRect(first.topLeft(), first.size() + grown));
        } else {
            widget->setGeometry(qtRect(c.grown(dx, dy)));
        }
    }
}

void TFormVelmora::fitOuterSize() {
    // The first size is the least; the frame, once the window manager gives it, is
    // taken off it. What the user added stays.
    const QSize frame = frameGeometry().size() - geometry().size();
    // The form keeps its layout below the menu bar.
    const VelmoraFormLayout& layout = velmoraFormLayout();
    const QSize client(layout.windowWidth - frame.width(),
                       layout.windowHeight - frame.height() + MainMenuBar->sizeHint().height());
    if (firstClientSize_ == client) return;
    QSize wanted = client;
    if (!firstClientSize_.isValid()) {
        const QSize kept = QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
                               .value(SIZE_SETTING)
                               .toSize();
        if (kept.isValid()) wanted = kept.expandedTo(client);
    } else {
        wanted = client + (size() - firstClientSize_).expandedTo(QSize(0, 0));
    }
    firstClientSize_ = client;
    setMinimumSize(client);
    resize(wanted);
    layOutPanes();
}

void TFormVelmora::showOnlyPane(QGroupBox* pane) {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box != pane) box->hide();
    }
    pane->show();
}

QGroupBox* TFormVelmora::shownPane() const {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

void TFormVelmora::fitColumns() {
    // Each column holds its title, and the sorted one its sort mark too, in the header's
    // font, and a MAC or an address whole: never narrower than the form's width for it.
    const auto fit = [](QTreeWidget* view, const std::vector<FormColumn>& columns, int sorted) {
        QHeaderView* header = view->header();
        for (int c = 0; c < view->columnCount() && c < static_cast<int>(columns.size()); ++c) {
            const FormColumn& column = columns[static_cast<size_t>(c)];
            if (column.fills) continue;
            const int title = headerWidthFor(header, view->headerItem()->text(c), c == sorted);
            const int cell = widestCell(view, column.key) + cellMargins(view);
            view->setColumnWidth(c, std::max({column.width, title, cell}));
        }
    };
    const VelmoraFormLayout& layout = velmoraFormLayout();
    fit(ScanTarvikDevicesListV, layout.deviceColumns, static_cast<int>(Flow->order().column()));
    fit(ScanNetworkBoardListV, layout.adapterColumns, -1);
    fitNetworkColumn();
}

void TFormVelmora::fitNetworkColumn() {
    const int network = deviceColumnOf("network");
    const QFontMetrics metrics = ScanTarvikDevicesListV->fontMetrics();
    // The networks listed, as the rows show them.
    int widest = 0;
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        const auto* row =
            static_cast<const TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (row->Data == nullptr) continue;
        widest = std::max(widest, metrics.horizontalAdvance(row->text(network)));
    }
    const int title = headerWidthFor(ScanTarvikDevicesListV->header(),
                                     ScanTarvikDevicesListV->headerItem()->text(network),
                                     static_cast<int>(Flow->order().column()) == network);
    ScanTarvikDevicesListV->setColumnWidth(
        network, std::max(title, widest + cellMargins(ScanTarvikDevicesListV)));
}
