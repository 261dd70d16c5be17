#include "settings/AppearanceSettingsView.h"

#include "runtime/Localization.h"
#include "settings/SettingsForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace lumenfly {

namespace {

using Appearance = Preferences::Appearance;
using PanelSize = Preferences::PanelSize;
using PanelStyle = Preferences::PanelStyle;
using TabsPlacement = Preferences::TabsPlacement;

constexpr std::array<std::pair<Appearance, const char*>, 3> appearanceChoices {{
    {Appearance::automatic, "settings.general.appearance.auto"},
    {Appearance::dark, "settings.general.appearance.dark"},
    {Appearance::light, "settings.general.appearance.light"},
}};

constexpr std::array<std::pair<PanelSize, const char*>, 5> panelSizeChoices {{
    {PanelSize::compact, "settings.general.panelSize.compact"},
    {PanelSize::small, "settings.general.panelSize.small"},
    {PanelSize::medium, "settings.general.panelSize.medium"},
    {PanelSize::large, "settings.general.panelSize.large"},
    {PanelSize::fullWidth, "settings.general.panelSize.fullWidth"},
}};

constexpr std::array<std::pair<PanelStyle, const char*>, 2> panelStyleChoices {{
    {PanelStyle::solid, "settings.general.panelStyle.solid"},
    {PanelStyle::floating, "settings.general.panelStyle.floating"},
}};

constexpr std::array<std::pair<TabsPlacement, const char*>, 4> tabsPlacementChoices {{
    {TabsPlacement::top, "settings.general.tabsPlacement.top"},
    {TabsPlacement::side, "settings.general.tabsPlacement.side"},
    {TabsPlacement::right, "settings.general.tabsPlacement.right"},
    {TabsPlacement::hidden, "settings.general.tabsPlacement.hidden"},
}};

template <typename Value, std::size_t count>
int indexOf(const std::array<std::pair<Value, const char*>, count>& choices, Value value)
{
    for (std::size_t index = 0; index < count; ++index)
        if (choices[index].first == value)
            return static_cast<int>(index);
    return -1;
}

// The choice at a picker's position, for a position the picker gave.
template <typename Value, std::size_t count>
std::optional<Value> choiceAt(const std::array<std::pair<Value, const char*>, count>& choices, int index)
{
    if (index < 0 || index >= static_cast<int>(count))
        return std::nullopt;
    return choices[static_cast<std::size_t>(index)].first;
}

// One segment of a segmented control. A checked tool button is drawn pressed in, which on a dark
// palette is barely darker than its neighbours; the chosen segment is filled with the accent colour
// instead, its title in the accent's text colour.
class Segment final : public QToolButton {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        const QColor accent = palette().color(QPalette::Highlight);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(accent.darker(115));
        painter.setBrush(isDown() ? accent.darker(110) : accent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // Without a raised, pressed or checked state the style draws the title alone.
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.state &= ~(QStyle::State_On | QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_MouseOver);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            option.palette.setColor(group, QPalette::ButtonText, option.palette.color(group, QPalette::HighlightedText));
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// A segmented control: adjoining checkable buttons, exactly one checked.
template <typename Value, std::size_t count>
QWidget* segmented(const std::array<std::pair<Value, const char*>, count>& choices, const Localization& localization,
    QButtonGroup*& group, QObject* owner)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (std::size_t index = 0; index < count; ++index) {
        auto* button = new Segment;
        button->setText(localization.localizedString(QString::fromUtf8(choices[index].second)));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button, static_cast<int>(index));
        layout->addWidget(button);
    }
    return row;
}

void check(QButtonGroup* group, int id)
{
    const QSignalBlocker blocker(group);
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

// Divided, not multiplied by the step, so position 7 gives the same number as 0.35 written out.
double dimAt(int position)
{
    return position / 20.0;
}

int sliderPosition(double dim)
{
    return std::clamp(static_cast<int>(std::lround(dim * 20)), 0,
        AppearanceSettingsView::dimPositions);
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , controller(context, std::move(callbacks))
{
    const Localization& localization = context.localization;
    const auto text = [&](const char* key) { return localization.localizedString(QString::fromUtf8(key)); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    QFormLayout* languageSection = form->addSection(text("settings.appearance.language"), text("settings.appearance.language.footer"));
    language = new QComboBox;
    for (const AppLanguage choice : AppLanguage::allCases)
        language->addItem(controller.languageName(choice));
    language->setCurrentIndex(static_cast<int>(AppLanguage::Value(controller.language())));
    connect(language, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(AppLanguage::allCases.size()))
            controller.applyLanguage(AppLanguage::allCases[static_cast<std::size_t>(index)]);
        // The window builds this pane anew in the new language; nothing more to do here.
    });
    languageSection->addRow(text("settings.appearance.languagePicker"), language);
    if (context.canOpenSystemSettings) {
        openLanguageRegion = new QPushButton(text("settings.appearance.openLanguageRegion"));
        openLanguageRegion->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(openLanguageRegion, &QPushButton::clicked, this, [this] { controller.openLanguageSettings(); });
        languageSection->addRow(openLanguageRegion);
    }

    panelSection = form->addSection(text("settings.general.panel"));
    panelSection->addRow(text("settings.general.appearance"), segmented(appearanceChoices, localization, appearance, this));
    connect(appearance, &QButtonGroup::idClicked, this, [this](int id) {
        if (const auto choice = choiceAt(appearanceChoices, id))
            controller.setAppearance(*choice);
        refresh();
    });
    panelSection->addRow(text("settings.general.panelSize"), segmented(panelSizeChoices, localization, panelSize, this));
    connect(panelSize, &QButtonGroup::idClicked, this, [this](int id) {
        if (const auto choice = choiceAt(panelSizeChoices, id))
            controller.setPanelSize(*choice);
        refresh();
    });
    panelStyle = new QComboBox;
    for (const auto& [style, key] : panelStyleChoices)
        panelStyle->addItem(text(key));
    // Activated, not index-changed: choosing the style already shown still saves and restyles.
    connect(panelStyle, &QComboBox::activated, this, [this](int index) {
        if (const auto choice = choiceAt(panelStyleChoices, index))
            controller.setPanelStyle(*choice);
        refresh();
    });
    panelSection->addRow(text("settings.general.panelStyle"), panelStyle);

    auto* dimRow = new QWidget;
    auto* dimLayout = new QHBoxLayout(dimRow);
    dimLayout->setContentsMargins(0, 0, 0, 0);
    dim = new QSlider(Qt::Horizontal);
    dim->setRange(0, dimPositions);
    dim->setSingleStep(1);
    dim->setPageStep(4);
    dimPercent = new QLabel;
    dimPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dimLayout->addWidget(dim, 1, Qt::AlignVCenter);
    dimLayout->addWidget(dimPercent, 0, Qt::AlignVCenter);
    connect(dim, &QSlider::valueChanged, this, [this](int position) {
        controller.setBackgroundDim(dimAt(position));
        // A keyboard step or a click on the groove is a whole edit; a drag saves when it ends.
        if (!dim->isSliderDown())
            controller.backgroundDimEditEnded();
        refresh();
    });
    connect(dim, &QSlider::sliderReleased, this, [this] { controller.backgroundDimEditEnded(); });
    panelSection->addRow(text("settings.general.dimBackground"), dimRow);

    panelSection->addRow(text("settings.general.tabsPlacement"), segmented(tabsPlacementChoices, localization, tabsPlacement, this));
    connect(tabsPlacement, &QButtonGroup::idClicked, this, [this](int id) {
        if (const auto choice = choiceAt(tabsPlacementChoices, id))
            controller.setTabsPlacement(*choice);
        refresh();
    });
    showTabIcons = new QCheckBox(text("settings.general.showTabIcons"));
    connect(showTabIcons, &QCheckBox::clicked, this, [this](bool isOn) {
        controller.setShowTabIcons(isOn);
        refresh();
    });
    panelSection->addRow(showTabIcons);
    showPreviews = new QCheckBox(text("settings.general.showPreviews"));
    connect(showPreviews, &QCheckBox::clicked, this, [this](bool isOn) {
        controller.setShowPreviews(isOn);
        refresh();
    });
    panelSection->addRow(showPreviews);

    Preferences& prefs = controller.prefs();
    const auto redraw = [this](const auto&) { refresh(); };
    preferenceChanges.push_back(prefs.appearance.observe(redraw));
    preferenceChanges.push_back(prefs.panelSize.observe(redraw));
    preferenceChanges.push_back(prefs.panelStyle.observe(redraw));
    preferenceChanges.push_back(prefs.backgroundDim.observe(redraw));
    preferenceChanges.push_back(prefs.tabsPlacement.observe(redraw));
    preferenceChanges.push_back(prefs.showTabIcons.observe(redraw));
    preferenceChanges.push_back(prefs.showPreviews.observe(redraw));
    refresh();
}

bool AppearanceSettingsView::isShowTabIconsShown() const
{
    return panelSection->isRowVisible(showTabIcons);
}

void AppearanceSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The window's language arrives when the pane is put into it, after it was built.
    if (event->type() == QEvent::LocaleChange && dimPercent)
        refresh();
}

void AppearanceSettingsView::refresh()
{
    const Preferences& prefs = controller.prefs();
    check(appearance, indexOf(appearanceChoices, prefs.appearance.get()));
    check(panelSize, indexOf(panelSizeChoices, prefs.panelSize.get()));
    check(tabsPlacement, indexOf(tabsPlacementChoices, prefs.tabsPlacement.get()));
    const QSignalBlocker blockers[] = {
        QSignalBlocker(panelStyle), QSignalBlocker(dim), QSignalBlocker(showTabIcons), QSignalBlocker(showPreviews)};
    panelStyle->setCurrentIndex(indexOf(panelStyleChoices, prefs.panelStyle.get()));
    // The knob under the pointer is where the user put it.
    if (!dim->isSliderDown())
        dim->setValue(sliderPosition(prefs.backgroundDim.get()));
    dimPercent->setText(AppearanceSettings::percentText(prefs.backgroundDim.get(), locale()));
    // Wide enough for the widest value, so the slider does not move while it is dragged.
    const QString widest = AppearanceSettings::percentText(AppearanceSettings::maximumBackgroundDim, locale());
    dimPercent->setFixedWidth(std::max(40, dimPercent->fontMetrics().horizontalAdvance(widest) + 4));
    panelSection->setRowVisible(showTabIcons, controller.isTabIconsToggleShown());
    showTabIcons->setChecked(prefs.showTabIcons.get());
    showPreviews->setChecked(prefs.showPreviews.get());
}

} // namespace lumenfly
