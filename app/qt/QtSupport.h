// What the Qt window and its dialogs share: the core's UTF-8 texts as Qt's, the form
// description's places and colours, a list's titles and rows of texts, the dialogs'
// lists of rows and labels of plain text, a file written whole.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "VelmoraFormLayout.h"

namespace qtui {

inline QString fromCore(const std::string& text) { return QString::fromStdString(text); }
// The form description's places and colours.
inline QRect qtRect(const FormRect& r) { return {r.left, r.top, r.width, r.height}; }
inline QColor qtColour(const FormColour& c) { return {c.red, c.green, c.blue}; }

// The list's columns with those titles.
void setTitles(QTreeWidget* list, const std::vector<std::string>& titles);
// The cells of a row, column by column.
void setCells(QTreeWidgetItem* row, const std::vector<std::string>& cells);
// A list of rows, not a tree, of that object name, its rows selected as mode says.
QTreeWidget* rowList(const QString& name, QAbstractItemView::SelectionMode mode, QWidget* parent);
// A label of plain text that wraps its lines, of that object name.
QLabel* wrappedLabel(const QString& text, const QString& name, QWidget* parent);
// Writes content to a new file that replaces path only once it is complete; when it
// fails, reason gets Qt's words for why.
bool writeWhole(const QString& path, const std::string& content, std::string& reason);
// The same for a path in UTF-8.
bool writeFile(const std::string& path, const std::string& content, std::string& reason);

}  // namespace qtui
