// "Assign addresses…": asks for the first address of the pool that the selected devices
// take theirs from (proposed in their network) and, optionally, its last. Enter (OK, the
// default button) hands them to Accepted, which opens the plan dialog on the plan, or
// says why not here (showReason) and leaves the dialog open.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "AssignAddresses.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TAssignDialog : public QDialog {
    Q_OBJECT

  public:
    TAssignDialog(QWidget* parent, const AssignRequest& request);

    QLabel* DevicesLabel;
    QLineEdit* FirstAddressEdit;
    QLineEdit* LastAddressEdit;
    QLabel* ReasonLabel;
    QPushButton* OkB;
    QPushButton* CancelB;

    const AssignRequest& request() const { return request_; }
    // OK: the two addresses as typed.
    std::function<void(const QString& first, const QString& last)> Accepted;
    // Why the addresses typed make no plan; the dialog stays.
    void showReason(const QString& reason);
    // Shown, the first address box has the focus with the cursor after the proposed
    // network and nothing selected, so that typing ends the address.
    void setVisible(bool visible) override;

  private:
    AssignRequest request_;
};
