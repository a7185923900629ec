// The Qt window is built from the form description: every control under its name, with its
// caption, place, visibility and Tab position.

#include "window_fixture.hpp"

#include <dravik/window/form.hpp>

#include <test_support.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>

namespace dravik::testing {
namespace {

using FormMatch = WindowTest;


QString caption_of(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<const QCheckBox*>(widget)) return box->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(widget)) return frame->title();
    return {};
}

std::string name_of(const form::Control& c) {
    return utf8(c.name) + (c.index >= 0 ? "(" + std::to_string(c.index) + ")" : "");
}

TEST_F(FormMatch, EveryControlAsDescribed) {
    for (const form::Control& c : form::controls()) {
        SCOPED_TRACE(name_of(c));
        QWidget* widget = window->control(c.name, c.index);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName().toStdString(), name_of(c));
        const QWidget* expected_parent =
            c.parent.empty() ? window->centralWidget() : window->control(c.parent);
        EXPECT_EQ(widget->parentWidget(), expected_parent);
        EXPECT_EQ(widget->pos(), QPoint(c.place.left / 15, c.place.top / 15));
        if (c.place.width > 0) {
            EXPECT_EQ(widget->size(), QSize(c.place.width / 15, c.place.height / 15));
        }
        // The type switch gives lbl_ichi its caption.
        if (c.name != u"lbl_ichi") {
            EXPECT_EQ(caption_of(widget), qt(c.caption));
        }
        if (auto* list = qobject_cast<QComboBox*>(widget)) {
            ASSERT_EQ(list->count(), static_cast<int>(c.items.size()));
            for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->itemText(i), qt(c.items[i]));
            EXPECT_EQ(list->currentIndex(), c.selected);
        }
        // The window starts with "CSV" and the details switch off.
        EXPECT_EQ(widget->isVisibleTo(window.get()), form::is_shown(c, u"CSV", false));
        EXPECT_EQ(widget->isEnabled(), form::is_enabled(c, false));
    }
    EXPECT_EQ(window->centralWidget()->size(), QSize(7245 / 15, 4830 / 15));
}

TEST_F(FormMatch, TabChainFollowsTheDescription) {
    const std::vector<const form::Control*> chain = form::tab_chain();
    std::vector<QWidget*> described;
    for (const form::Control* c : chain) described.push_back(window->control(c->name, c->index));
    // The chain also holds widgets of Qt's own (a list's inner parts); they are passed over.
    QWidget* widget = described.front();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        do widget = widget->nextInFocusChain();
        while (std::find(described.begin(), described.end(), widget) == described.end());
        EXPECT_EQ(widget, described[i]) << name_of(*chain[i]);
    }
}

}  // namespace
}  // namespace dravik::testing
