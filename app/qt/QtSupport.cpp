#include "QtSupport.h"

#include <QSaveFile>
#include <QStringList>

namespace qtui {

void setTitles(QTreeWidget* list, const std::vector<std::string>& titles) {
    QStringList texts;
    for (const std::string& title : titles) texts << fromCore(title);
    list->setHeaderLabels(texts);
}

void setCells(QTreeWidgetItem* row, const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) row->setText(static_cast<int>(c), fromCore(cells[c]));
}

QTreeWidget* rowList(const QString& name, QAbstractItemView::SelectionMode mode, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setSelectionMode(mode);
    return list;
}

QLabel* wrappedLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

bool writeWhole(const QString& path, const std::string& content, std::string& reason) {
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(content.data(), static_cast<qint64>(content.size())) ==
                             static_cast<qint64>(content.size()) &&
                         file.commit();
    if (!written) reason = file.errorString().toStdString();
    return written;
}

bool writeFile(const std::string& path, const std::string& content, std::string& reason) {
    return writeWhole(fromCore(path), content, reason);
}

}  // namespace qtui
