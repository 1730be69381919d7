// The report-style list: a table model holding the cells, shown by a
// QTableView with whole-row single selection.  Columns of width 0 are hidden,
// so they take no pixel and the keyboard never lands on them.
#include <QHeaderView>
#include <QMouseEvent>

#include "ui/qt/qt_text.h"
#include "ui/qt/widgets.h"

namespace ui::qt {

// ---- model ------------------------------------------------------------------

ListModel::ListModel(std::vector<QString> headers) : headers_(std::move(headers)) {}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : published_; }

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || index.row() >= published_) return {};
  return ToQString(Cell(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= static_cast<int>(headers_.size())) return {};
  return headers_[section];
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

int ListModel::AppendRow() {
  cells_.resize(cells_.size() + headers_.size());
  if (!publish_queued_) {
    publish_queued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      publish_queued_ = false;
      Publish();
    }, Qt::QueuedConnection);
  }
  return rows_++;
}

void ListModel::Publish() {
  if (published_ >= rows_) return;
  beginInsertRows({}, published_, rows_ - 1);
  published_ = rows_;
  endInsertRows();
}

bool ListModel::SetCell(int row, int column, std::string_view text) {
  if (row < 0 || row >= rows_) return false;
  if (column < 0 || column >= static_cast<int>(headers_.size())) return false;
  cells_[static_cast<std::size_t>(row) * headers_.size() + static_cast<std::size_t>(column)] = texts_.Copy(text);
  if (row < published_) {
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
  }
  return true;
}

std::string_view ListModel::Cell(int row, int column) const {
  if (row < 0 || row >= rows_) return {};
  if (column < 0 || column >= static_cast<int>(headers_.size())) return {};
  return cells_[static_cast<std::size_t>(row) * headers_.size() + static_cast<std::size_t>(column)];
}

bool ListModel::RemoveRow(int row) {
  if (row < 0 || row >= rows_) return false;
  Publish();
  beginRemoveRows({}, row, row);
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * headers_.size());
  cells_.erase(first, first + static_cast<std::ptrdiff_t>(headers_.size()));
  --rows_;
  published_ = rows_;
  endRemoveRows();
  return true;
}

void ListModel::Clear() {
  beginResetModel();
  cells_.clear();
  rows_ = 0;
  published_ = 0;
  texts_.Clear();
  endResetModel();
}

// ---- view -------------------------------------------------------------------

namespace {
std::vector<QString> Headers(const std::vector<ColumnDesign>& columns) {
  std::vector<QString> headers;
  for (const ColumnDesign& column : columns) headers.push_back(ToQString(column.header));
  return headers;
}
}  // namespace

ListWidget::ListWidget(QWidget* parent, const Rect& rect, const std::vector<ColumnDesign>& columns)
    : QTableView(parent), model_(Headers(columns)) {
  setGeometry(rect.left, rect.top, rect.width, rect.height);
  setModel(&model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  setTabKeyNavigation(false);
  setDragEnabled(false);
  setMouseTracking(false);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  QHeaderView* header = horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The buttons can be pressed and look pressed; with whole-row selection
  // and no sorting, a press selects nothing and sorts nothing.
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    header->setSectionResizeMode(c, QHeaderView::Fixed);
    header->resizeSection(c, columns[c].width);
    setColumnHidden(c, columns[c].width == 0);
  }

  // The selected row stays highlighted while the list has no focus; black on white.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    colours.setColor(group, QPalette::Base, Qt::white);
    colours.setColor(group, QPalette::Text, Qt::black);
  }
  setPalette(colours);
}

int ListWidget::SelectedIndex() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

int ListWidget::RowCount() const { return model_.RowCount(); }

int ListWidget::InsertRow() { return model_.AppendRow(); }

bool ListWidget::SetCellText(int row, int column, std::string_view text) {
  return model_.SetCell(row, column, text);
}

Text ListWidget::GetCellText(int row, int column) const { return Text(model_.Cell(row, column)); }

bool ListWidget::DeleteRow(int row) {
  const bool wasSelected = SelectedIndex() == row;
  if (!model_.RemoveRow(row)) return false;
  // No other row takes over the selection of the removed one.
  if (wasSelected) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  return true;
}

void ListWidget::DeleteAllRows() { model_.Clear(); }

bool ListWidget::event(QEvent* event) {
  model_.Publish();
  return QTableView::event(event);
}

bool ListWidget::viewportEvent(QEvent* event) {
  model_.Publish();
  return QTableView::viewportEvent(event);
}

void ListWidget::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  // A click beside every row leaves none selected, whichever button.
  if (!indexAt(event->position().toPoint()).isValid()) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  if (event->button() == Qt::LeftButton) {
    if (Clicked) Clicked();
  } else if (event->button() == Qt::RightButton) {
    if (RightClicked) RightClicked();
  }
}

// The second press of a double click is a click like the first.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Dragging with a button held moves no selection.
void ListWidget::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

}  // namespace ui::qt
