#include "ui/control_listing.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <sstream>

#include "ui/gauge.h"
#include "ui/status_bar.h"

namespace velmarin {
namespace {

std::string Caption(const QWidget& control) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text().toStdString();
  if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text().toStdString();
  if (const auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title().toStdString();
  if (const auto* combo = qobject_cast<const QComboBox*>(&control)) return combo->currentText().toStdString();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(&control)) {
    return text->toPlainText().replace('\n', " | ").toStdString();
  }
  if (const auto* bar = dynamic_cast<const TStatusBar*>(&control)) {
    std::string panels;
    for (int i = 0; i < static_cast<int>(bar->Panels().size()); ++i) {
      panels += (i > 0 ? " | " : "") + bar->PanelText(i).toStdString();
    }
    return panels;
  }
  if (const auto* gauge = dynamic_cast<const TGauge*>(&control)) return std::to_string(gauge->Progress()) + "%";
  // A list's rows, each row's columns apart.
  if (const auto* tree = qobject_cast<const QTreeWidget*>(&control)) {
    std::string rows;
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = tree->topLevelItem(row);
      if (row > 0) rows += " | ";
      for (int column = 0; column < item->columnCount(); ++column) {
        rows += (column > 0 ? " ; " : "") + item->text(column).toStdString();
      }
    }
    return rows;
  }
  return {};
}

// Only the window's own controls, named as the window names them; the parts
// Qt builds inside them (a text box's scroll bars) are the style's business.
bool IsOwnControl(const QWidget* widget) {
  // A rejected widget takes its whole subtree with it. The isWindow test drops dialogs, which are
  // children of the window that owns them but stand on their own screen area.
  return widget != nullptr && !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_") &&
         !widget->isWindow();
}

// Whether a control's caption is drawn whole in its place: a face wider than
// the window was laid out for cuts board idents and labels.
bool CaptionFits(const QWidget& control) {
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    return button->fontMetrics().horizontalAdvance(button->text()) + 6 <= button->width();
  }
  const bool radio = qobject_cast<const QRadioButton*>(&control) != nullptr;
  if (const auto* box = qobject_cast<const QAbstractButton*>(&control); box != nullptr && box->isCheckable()) {
    const QStyle* style = box->style();
    const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int spacing =
        style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing);
    return indicator + spacing + box->fontMetrics().horizontalAdvance(box->text()) <= box->width();
  }
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
  }
  // A text box whose lines run past its right edge, out of sight.
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(&control)) return text->horizontalScrollBar()->maximum() == 0;
  return true;
}

// Where a group box's controls belong, as its style draws it: inside the
// frame, below the caption.
QRect GroupInside(const QGroupBox& group) {
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  option.text = group.title();
  option.lineWidth = 1;
  option.midLineWidth = 0;
  option.textAlignment = group.alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | (group.title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
  if (group.isFlat()) option.features |= QStyleOptionFrame::Flat;
  const QStyle* style = group.style();
  QRect inside = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, &group);
  const QRect caption = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
  if (!group.title().isEmpty() && inside.top() <= caption.bottom()) inside.setTop(caption.bottom() + 1);
  return inside;
}

// Whether a shown control crosses the frame of a group box: a group's own
// control reaching past its inside (onto the caption or the frame line), or
// a control beside a group reaching into it.
bool CrossesGroupFrame(const QWidget& control) {
  if (!control.isVisibleTo(control.window())) return false;
  const QWidget* parent = control.parentWidget();
  if (parent == nullptr) return false;
  if (const auto* group = qobject_cast<const QGroupBox*>(parent)) {
    if (!GroupInside(*group).contains(control.geometry())) return true;
  }
  for (const QObject* sibling : parent->children()) {
    const auto* group = qobject_cast<const QGroupBox*>(sibling);
    if (group == nullptr || group == &control || !group->isVisibleTo(group->window())) continue;
    if (group->geometry().intersects(control.geometry())) return true;
  }
  return false;
}

void List(const QWidget& control, std::ostringstream& out);

// The pane a window too large for its screen scrolls its controls in
// (FitOnScreen) is no control of the window's: its controls are listed as
// the window's own, in their places in the window's layout.
// The station's window holds all it shows in such a pane from the start
// ("StationPane"), which scrolls only where the window is smaller than its
// layout.
const QWidget* FittedContent(const QWidget* widget) {
  const auto* pane = qobject_cast<const QScrollArea*>(widget);
  if (pane == nullptr) return nullptr;
  return pane->objectName() == "FittedPane" || pane->objectName() == "StationPane" ? pane->widget() : nullptr;
}

// Whether a window's pane scrolls its layout: always for a window made to
// fit; for the station's, where its layout is larger than the pane.
bool Scrolls(const QWidget& content) {
  const auto* pane = qobject_cast<const QScrollArea*>(content.parentWidget()->parentWidget());
  if (pane == nullptr || pane->objectName() != "StationPane") return true;
  return content.width() > pane->viewport()->width() || content.height() > pane->viewport()->height();
}

void ListChildren(const QWidget& parent, std::ostringstream& out) {
  for (const QObject* child : parent.children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (const QWidget* content = FittedContent(widget)) {
      ListChildren(*content, out);
    } else if (IsOwnControl(widget)) {
      List(*widget, out);
    }
  }
}

void List(const QWidget& control, std::ostringstream& out) {
  const QRect place = control.geometry();
  const auto* button = qobject_cast<const QAbstractButton*>(&control);
  out << control.metaObject()->className() << ' ' << control.objectName().toStdString() << ' ' << place.x() << ','
      << place.y() << ' ' << place.width() << 'x' << place.height() << (control.isVisibleTo(control.window()) ? " shown" : " hidden")
      << (control.isEnabled() ? " enabled" : " disabled")
      << (button != nullptr && button->isCheckable() ? (button->isChecked() ? " checked" : " unchecked") : "")
      << (CaptionFits(control) ? "" : " cut") << (CrossesGroupFrame(control) ? " crosses" : "") << " \""
      << Caption(control) << "\"";
  // What a screen reader says of it, where the window names it.
  if (!control.accessibleName().isEmpty()) out << " named \"" << control.accessibleName().toStdString() << "\"";
  if (!control.accessibleDescription().isEmpty()) {
    out << " described \"" << control.accessibleDescription().toStdString() << "\"";
  }
  out << "\n";
  ListChildren(control, out);
}

}  // namespace

std::string ControlListing(const QWidget& window) {
  std::ostringstream out;
  out << "window \"" << window.windowTitle().toStdString() << "\" " << window.width() << 'x' << window.height() << '\n';
  // Where the window sits, frame included, on its screen's free area, in the
  // screen's own units: this line differs between platforms and scalings.
  if (const QScreen* screen = window.screen()) {
    const QRect frame = window.frameGeometry();
    const QRect area = screen->availableGeometry();
    out << "placement frame " << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height()
        << " area " << area.x() << ',' << area.y() << ' ' << area.width() << 'x' << area.height() << " scale "
        << screen->devicePixelRatio();
    // Made to fit the screen: the controls' layout, scrolled in the window.
    for (const QObject* child : window.children()) {
      const QWidget* content = FittedContent(qobject_cast<const QWidget*>(child));
      if (content != nullptr && Scrolls(*content)) out << " scrolls " << content->width() << 'x' << content->height();
    }
    out << '\n';
  }
  ListChildren(window, out);
  return out.str();
}

}  // namespace velmarin
