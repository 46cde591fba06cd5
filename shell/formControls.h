// Small controls of the dialog that behave the way its settings page relies on.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QString>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace tonvell {

// A captioned group of radio buttons with one selected index; -1 selects none. An index below -1
// becomes -1 and one past the last item becomes the last item.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  int itemIndex() const;
  void setItemIndex(int index);
  QRadioButton* item(int index) const { return buttons_.value(index); }

private:
  QButtonGroup* group_;
  QList<QRadioButton*> buttons_;
};

// A drop-down list's selected index: an index outside the list leaves nothing selected.
void setComboItemIndex(QComboBox* box, int index);

// A label drawn as a link (blue, underlined, hand cursor) whose `hint` holds the link target.
class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  TLinkLabel(const QString& text, const QString& hint, QWidget* parent = nullptr);
  const QString& hint() const { return hint_; }

signals:
  void clicked(QObject* sender);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString hint_;
};

}  // namespace tonvell
