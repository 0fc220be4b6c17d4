// "Changes…": the change log's entries as the command line's history lists them
// (ChangeListing.h), the lines it skipped said under them.
#pragma once

#include <QDialog>

#include "ChangeListing.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TChangesDialog : public QDialog {
    Q_OBJECT

  public:
    TChangesDialog(QWidget* parent, const ChangeListing& listing);

    QTreeWidget* ChangesListV;
    QLabel* ChangesStatusLabel;
    QPushButton* CloseB;
};
