/*
 * Gives Qt widgets index rules that tolerate values out of range, and a label that reports clicks.
 * The radio group keeps its buttons both in a list and in a button group, under the same index.
 */
#include "formControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QMouseEvent>
#include <QRadioButton>

namespace tonvell {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // The id equals the list index, so checkedId() is the item index, or -1 when none is checked.
    group_->addButton(button, i);
    buttons_.append(button);
  }
}

int TRadioGroup::itemIndex() const { return group_->checkedId(); }

void TRadioGroup::setItemIndex(int index) {
  if (index < -1) index = -1;
  // In a group without items this yields -1, which the next branch handles as no selection.
  if (index >= buttons_.size()) index = static_cast<int>(buttons_.size()) - 1;
  if (index < 0) {
    // An exclusive group refuses to uncheck its last checked button.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  buttons_[index]->setChecked(true);
}

void setComboItemIndex(QComboBox* box, int index) {
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

TLinkLabel::TLinkLabel(const QString& text, const QString& hint, QWidget* parent) : QLabel(text, parent), hint_(hint) {
  setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Releasing outside the label cancels the click, as with a button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
}

}  // namespace tonvell
