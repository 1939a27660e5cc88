#include "framework/gui/file_dialog_size.hpp"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace hs {

namespace {

// The name column of a file list: a name wider than its column goes on as many lines as it
// needs, broken anywhere, rather than lose its middle, so names that differ only there
// (..._number_1_..., ..._number_2_...) stay apart. The row takes the height of its lines.
class WrappedNameDelegate : public QStyledItemDelegate {
 public:
  WrappedNameDelegate(QHeaderView* header, QObject* parent) : QStyledItemDelegate(parent), header_(header) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    // The style wraps the text to the width of a valid rectangle: the column's.
    if (index.column() == 0 && header_) o.rect = QRect(0, 0, header_->sectionSize(0), std::max(o.rect.height(), 1));
    return QStyledItemDelegate::sizeHint(o, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    if (index.column() != 0) return;
    // A zero-width space after every character: the text wraps at the last one that fits.
    QString breakable;
    breakable.reserve(o->text.size() * 2);
    for (QChar c : std::as_const(o->text)) breakable.append(c).append(QChar(0x200B));
    o->text = breakable;
    o->features |= QStyleOptionViewItem::WrapText;
    o->textElideMode = Qt::ElideNone;
  }

 private:
  QPointer<QHeaderView> header_;
};

}  // namespace

void size_file_dialog(QFileDialog& dlg) {
  dlg.setViewMode(QFileDialog::Detail);
  QSize size(960, 560);
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() != "offscreen")
    size = size.boundedTo(screen->availableGeometry().size() * 0.9);
  dlg.resize(size);
  if (auto* list = dlg.findChild<QTreeView*>("treeView")) {
    QHeaderView* h = list->header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::ResizeToContents);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    list->setItemDelegate(new WrappedNameDelegate(h, list));
    list->setUniformRowHeights(false);
    // A wider or narrower name column changes the rows' heights.
    QObject::connect(h, &QHeaderView::sectionResized, list, [list](int section, int, int) {
      if (section == 0) QMetaObject::invokeMethod(list, [list] { list->doItemsLayout(); }, Qt::QueuedConnection);
    });
  }
}

}  // namespace hs
