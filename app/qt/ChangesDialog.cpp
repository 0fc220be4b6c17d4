#include "ChangesDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QtSupport.h"

using qtui::fromCore;

TChangesDialog::TChangesDialog(QWidget* parent, const ChangeListing& listing) : QDialog(parent) {
    setObjectName(QStringLiteral("ChangesDialog"));
    setWindowTitle(QStringLiteral("Changes"));
    resize(900, 360);

    ChangesListV =
        qtui::rowList(QStringLiteral("ChangesListV"), QAbstractItemView::ExtendedSelection, this);
    qtui::setTitles(ChangesListV, listing.titles);
    for (const auto& cells : listing.rows) qtui::setCells(new QTreeWidgetItem(ChangesListV), cells);
    for (int c = 0; c < ChangesListV->columnCount(); ++c) ChangesListV->resizeColumnToContents(c);
    // The latest change in view.
    if (ChangesListV->topLevelItemCount() > 0)
        ChangesListV->scrollToItem(
            ChangesListV->topLevelItem(ChangesListV->topLevelItemCount() - 1));

    QString status = fromCore(listing.status);
    for (const std::string& skipped : listing.skipped) status += '\n' + fromCore(skipped);
    ChangesStatusLabel = qtui::wrappedLabel(status, QStringLiteral("ChangesStatusLabel"), this);
    ChangesStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    CloseB = new QPushButton(QStringLiteral("Close"), this);
    CloseB->setObjectName(QStringLiteral("CloseB"));
    CloseB->setDefault(true);
    connect(CloseB, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseB);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ChangesListV, 1);
    layout->addWidget(ChangesStatusLabel);
    layout->addLayout(buttons);
    ChangesListV->setFocus();
}
