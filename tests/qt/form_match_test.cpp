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

// Every control as described, with the details switch off (as the window opens) and on.
void expect_as_described(frm_dravik& window, bool details) {
    for (const form::Control& c : form::controls()) {
        SCOPED_TRACE(name_of(c) + (details ? " with details" : ""));
        QWidget* widget = window.control(c.name, c.index);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName().toStdString(), name_of(c));
        const QWidget* expected_parent =
            c.parent.empty() ? window.centralWidget() : window.control(c.parent);
        EXPECT_EQ(widget->parentWidget(), expected_parent);
        const form::Twips place = form::place_of(c, details);
        EXPECT_EQ(widget->pos(), QPoint(place.left / 15, place.top / 15));
        if (place.width > 0) {
            EXPECT_EQ(widget->size(), QSize(place.width / 15, place.height / 15));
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
        // The window starts with "CSV".
        EXPECT_EQ(widget->isVisibleTo(&window), form::is_shown(c, u"CSV", details));
        EXPECT_EQ(widget->isEnabled(), form::is_enabled(c, details, window.form.read_fields()));
    }
    const form::Twips area = form::client_area_for(details);
    EXPECT_EQ(window.centralWidget()->size(), QSize(area.width / 15, area.height / 15));
}

TEST_F(FormMatch, EveryControlAsDescribed) {
    expect_as_described(*window, false);
    window->mnu_details->trigger();
    EXPECT_TRUE(window->mnu_details->isChecked());
    expect_as_described(*window, true);
    window->mnu_details->trigger();
    expect_as_described(*window, false);
}

// The settings under the switch keep their values, and still apply, while they are hidden.
TEST_F(FormMatch, HiddenSettingsKeepTheirValues) {
    window->mnu_details->trigger();
    window->cmb_keytype[1]->setCurrentIndex(2);
    window->chk_kana[2]->setChecked(true);
    window->cmb_encoding->setCurrentIndex(1);
    window->cmb_sort[0]->setCurrentIndex(1);
    window->mnu_details->trigger();
    const Fields fields = window->form.read_fields();
    EXPECT_EQ(fields.key_type[1], key_type_date);
    EXPECT_EQ(fields.key_fold[2], fold_kana);
    EXPECT_EQ(fields.encoding, encoding_utf8);
    EXPECT_EQ(fields.key_order[0], 1);
    EXPECT_TRUE(window->cmb_keytype[1]->isHidden());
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
