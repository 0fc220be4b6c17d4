#include "AssignDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QtSupport.h"

TAssignDialog::TAssignDialog(QWidget* parent, const AssignRequest& request)
    : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("AssignDialog"));
    setWindowTitle(QStringLiteral("Assign addresses"));

    DevicesLabel =
        qtui::wrappedLabel(QStringLiteral("Give ") + QString::fromStdString(request.text) +
                               QStringLiteral(" the lowest free addresses from:"),
                           QStringLiteral("DevicesLabel"), this);
    FirstAddressEdit = new QLineEdit(QString::fromStdString(request.proposedFirst), this);
    FirstAddressEdit->setObjectName(QStringLiteral("FirstAddressEdit"));
    LastAddressEdit = new QLineEdit(this);
    LastAddressEdit->setObjectName(QStringLiteral("LastAddressEdit"));
    LastAddressEdit->setPlaceholderText(QStringLiteral("to the network's end"));
    auto* addresses = new QFormLayout;
    addresses->addRow(QStringLiteral("&First address:"), FirstAddressEdit);
    addresses->addRow(QStringLiteral("&Last address (optional):"), LastAddressEdit);
    ReasonLabel = qtui::wrappedLabel(QString(), QStringLiteral("ReasonLabel"), this);
    QPalette red = ReasonLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ReasonLabel->setPalette(red);

    OkB = new QPushButton(QStringLiteral("OK"), this);
    OkB->setObjectName(QStringLiteral("OkB"));
    OkB->setDefault(true);
    CancelB = new QPushButton(QStringLiteral("Cancel"), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    CancelB->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkB);
    buttons->addWidget(CancelB);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DevicesLabel);
    layout->addLayout(addresses);
    layout->addWidget(ReasonLabel);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(OkB, &QPushButton::clicked, this, [this] {
        if (Accepted) Accepted(FirstAddressEdit->text(), LastAddressEdit->text());
    });
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
    FirstAddressEdit->setFocus();
}

void TAssignDialog::setVisible(bool visible) {
    // (A dialog being shown gives its focus widget a focus as by Tab, which selects a
    // line edit's whole text.)
    QDialog::setVisible(visible);
    if (!visible) return;
    // The cursor after the proposed network: the user types the rest.
    FirstAddressEdit->setFocus();
    FirstAddressEdit->deselect();
    FirstAddressEdit->setCursorPosition(static_cast<int>(FirstAddressEdit->text().size()));
}

void TAssignDialog::showReason(const QString& reason) {
    ReasonLabel->setText(reason);
    FirstAddressEdit->setFocus();
}
