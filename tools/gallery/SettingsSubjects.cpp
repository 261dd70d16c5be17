/*
 * Builds the pictures of the settings window, the about panel and the first-run wizard, as named
 * functions that run only when a caller asks for one. Most of them make a SettingsWorld, build a
 * view on its context and hand both to a WorldSheet, which from then on owns the world. Grants and
 * refusals have to be in place before the view is made, because the view is pictured in the state
 * it finds. The controls sheet and the about panel need no world.
 */
#include "SettingsSubjects.h"

#include "Sheet.h"

#include "clipboard/ClipboardStore.h"
#include "model/ConfigurationStorage.h"
#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/TabRow.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimGlobalShortcuts.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimUserDefaults.h"
#include "runtime/ManualExecutor.h"
#include "runtime/NotificationCenter.h"
#include "services/PermissionsService.h"
#include "settings/ClipboardSettings.h"
#include "providers/ApplicationChooser.h"
#include "settings/OnboardingCoordinator.h"
#include "settings/OnboardingWizardView.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsScene.h"
#include "ui/ApplyAppearance.h"
#include "ui/QtApplicationObject.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lumenfly::gallery {

namespace {

// One tab with a windows and a clipboard row, a hot corner and a dimmed backdrop; or a file that
// could not be read.
class FixedStorage final : public ConfigurationStorage {
public:
    explicit FixedStorage(bool isUnreadable) : isUnreadable(isUnreadable) {}
    // Makes new tabs and preferences on every call, so two worlds share no model objects.
    ConfigurationLoadResult load() override
    {
        if (isUnreadable)
            return {ConfigurationLoadResult::Unreadable {}};
        ConfigurationLoadResult::Loaded loaded;
        loaded.tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QStringLiteral("Desktop"), std::nullopt,
            std::vector {std::make_shared<TabRow>(TabRowType::windows), std::make_shared<TabRow>(TabRowType::clipboard)}));
        loaded.preferences = std::make_unique<Preferences>();
        // The tab's id is random, so it has to be read back from the tab just made.
        loaded.preferences->activeTabID.set(loaded.tabs.front()->id);
        loaded.preferences->hotCorner.set(HotCorner::topRight);
        loaded.preferences->backgroundDim.set(0.35);
        // Moved, because the preferences sit in a unique_ptr and cannot be copied.
        return {std::move(loaded)};
    }
    // Reports success and stores nothing: a view may change preferences, and a later load() still
    // starts from the fixed ones.
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>&, const Preferences&) override { return {}; }

private:
    bool isUnreadable;
};

// What the made-up desktop allows.
struct Grants {
    bool accessibility = true;
    // Off unless asked for. Designated initialisers leave the other fields at their defaults, so
    // {.accessibility = false} means no accessibility, no screen recording, but readable recent
    // items.
    bool screenRecording = false;
    // The other two are switches on the simulated windows; this one is arranged through the files
    // in the temporary home.
    bool recentItems = true;
};

// A made-up desktop for the settings: two screens, a recorded shortcut and the permissions given,
// in a home of its own.
class SettingsWorld {
public:
    // The order of the body matters: grants and files come first, then the permissions service
    // looks at them, and the context is put together last. The store borrows the executor's clock
    // through a shared_ptr that owns nothing, so the executor must outlive the store. The
    // localization reads `language` through `this`, so a world must stay at one address; its users
    // keep it behind a unique_ptr.
    SettingsWorld(const QString& languageCode, bool isConfigurationUnreadable = false, Grants grants = {})
        : language(languageCode)
        , localization([this] { return language; })
        , store(std::make_unique<FixedStorage>(isConfigurationUnreadable),
              std::shared_ptr<const Clock>(std::shared_ptr<void>(), &executor.clock()))
    {
        desktop.windows().attachExecutor(&executor);
        desktop.windows().setTrusted(grants.accessibility);
        desktop.windows().setScreenCaptureAllowed(grants.screenRecording);
        if (!grants.recentItems) {
            // A file where the recent-items folder belongs: it cannot be listed.
            QDir(home.path()).mkpath(QStringLiteral("Library/Application Support"));
            // Only the parent folders were made above, so opening for writing creates a plain file
            // under this name.
            QFile unlistable(QDir(home.path()).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist")));
            if (unlistable.open(QIODevice::WriteOnly))
                unlistable.write("not a folder");
        }
        SimDesktop::LaunchSpec spec;
        spec.bundleIdentifier = QStringLiteral("org.lumenfly.Lumenfly");
        // Launched before the permissions service is made, which needs the process id.
        ownPid = desktop.launchApp(spec);
        // The screens stand side by side: the second begins at x = 1920, where the first ends.
        // Only the first reserves space, 30 of its 1080 pixels at the bottom.
        desktop.setScreens({
            Screen {.identifier = QStringLiteral("eDP-1"), .localizedName = QStringLiteral("eDP-1"), .frame = {0, 0, 1920, 1080},
                .visibleFrame = {0, 0, 1920, 1050}},
            Screen {.identifier = QStringLiteral("HDMI-1"), .localizedName = QStringLiteral("HDMI-1"), .frame = {1920, 0, 2560, 1440},
                .visibleFrame = {1920, 0, 2560, 1440}},
        });
        // The folder is filled before a view can get its path from the context.
        writeApplications();
        // The simulated windows fill three of the four seams. The temporary home is passed in so
        // that recent items are looked for there.
        permissions = std::make_unique<PermissionsService>(executor,
            PermissionsService::Seams {desktop.workspace(), desktop.windows(), desktop.windows(), desktop.windows()}, ownPid, home.path());
        // Asked once the grants stand, so that views made on this world find the answers already
        // there.
        permissions->refreshAccessibility();
        permissions->refreshScreenRecording();
        permissions->refreshRecentItemsReadable();
        // Kept as a member, because the context is filled from it and the wizard subjects read its
        // application later.
        seams.emplace(desktop.shellSeams());
        // Comes last, since it draws on the permissions, the seams and the applications folder set
        // up above.
        context = std::make_unique<SettingsContext>(SettingsContext {
            .store = store,
            .permissions = *permissions,
            .localization = localization,
            .notifications = notifications,
            .defaults = desktop.defaults().standard(),
            .shortcuts = seams->shortcuts,
            .panelShortcut = panelShortcut,
            .screens = desktop.platform().screens,
            .application = seams->application,
            .executor = executor,
            .paths = Paths([home = home.path()](const char* name) -> std::optional<QString> {
                // HOME is the one variable with a value, so the environment of the session running
                // the gallery cannot change the paths. The path is captured as a string of its
                // own.
                if (qstrcmp(name, "HOME") == 0)
                    return home;
                return std::nullopt;
            }),
            .applicationsFolders = {applicationsFolder()},
            .clipboard = *ClipboardStore::makeInMemoryModelContainer(),
            .setLaunchAtLogin = [](bool enabled) { return enabled; },
            .promptForAccessibility = [] {},
        });
    }

    // Used for writing the entries and for the context, so both name the same folder. It lies in
    // the temporary home and is removed with it.
    QString applicationsFolder() const { return QDir(home.path()).filePath(QStringLiteral("applications")); }

    // A few installed applications, each with an icon of its own colour; KeePassXC is excluded.
    void writeApplications() const
    {
        QDir().mkpath(applicationsFolder());
        // The id becomes the file name: "org.keepassxc.KeePassXC" gives
        // "org.keepassxc.KeePassXC.desktop", the form in which the chooser subject excludes it.
        const std::pair<const char*, const char*> applications[] = {{"org.keepassxc.KeePassXC", "KeePassXC"},
            {"bitwarden", "Bitwarden"}, {"org.gnome.TextEditor", "Text Editor"}, {"firefox", "Firefox"}, {"org.gnome.Terminal", "Terminal"}};
        int hue = 0;
        for (const auto& [id, name] : applications) {
            const QString icon = QDir(applicationsFolder()).filePath(QString::fromLatin1(id) + QStringLiteral(".png"));
            QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor::fromHsv(hue, 150, 220));
            // The five hues are 0, 67, 134, 201 and 268. fromHsv() takes hues up to 359, so there
            // is room for a sixth at 335 but not for a seventh at 402.
            hue += 67;
            picture.save(icon);
            QFile entry(QDir(applicationsFolder()).filePath(QString::fromLatin1(id) + QStringLiteral(".desktop")));
            // The icon is given as an absolute path, so it does not depend on an icon theme. Exec
            // names the `true` command, which does nothing.
            if (entry.open(QIODevice::WriteOnly))
                entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nIcon=%2\n").arg(QLatin1String(name), icon).toUtf8());
        }
    }

    // Declared first and so destroyed last: the store, the desktop and the services below hold on
    // to it or its clock.
    ManualExecutor executor;
    SimDesktop desktop;
    QTemporaryDir home;
    QString language;
    Localization localization;
    NotificationCenter notifications;
    ConfigurationStore store;
    // The subjects hand its default shortcut to the simulated shortcuts when they want it refused,
    // so it must have one.
    ShortcutName panelShortcut {QStringLiteral("toggleLumenfly"), KeyShortcut::fromText(QStringLiteral("Alt+Tab"))};
    std::int32_t ownPid = 0;
    std::unique_ptr<PermissionsService> permissions;
    // Empty until the constructor body has set up the desktop the seams come from.
    std::optional<ShellSeams> seams;
    std::unique_ptr<SettingsContext> context;
    // Set by the wizard subjects alone. As the last member it is destroyed first, before the
    // permissions and the executor it was given.
    std::unique_ptr<OnboardingCoordinator> wizard;
};

// A sheet that keeps the world its views refer to.
class WorldSheet final : public Sheet {
public:
    // The views must be built from the world before it is moved in here.
    WorldSheet(const QString& title, std::unique_ptr<SettingsWorld> world) : Sheet(title), world(std::move(world)) {}
    // Left to itself, QWidget would delete the children in its own destructor, after this class's
    // members and so after the world. Only direct children are listed, because a nested widget
    // goes with its parent and would otherwise be deleted twice.
    ~WorldSheet() override
    {
        // The views go before the world they refer to.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
    }

private:
    std::unique_ptr<SettingsWorld> world;
};

// Every kind of control the settings use, off and on, in a grouped form's box and on the bare
// window, so each can be seen to stand off both.
void addControls(QFormLayout& rows)
{
    // The pair shares one form row: the first box takes the label's place, the second the field's.
    auto* off = new QCheckBox(QStringLiteral("Check box"));
    auto* on = new QCheckBox(QStringLiteral("Check box, ticked"));
    on->setChecked(true);
    rows.addRow(off, on);
    auto* radio = new QRadioButton(QStringLiteral("Radio button"));
    // Radio buttons under one parent exclude each other by default. With that off, the state of
    // one has no effect on its neighbour.
    radio->setAutoExclusive(false);
    auto* chosen = new QRadioButton(QStringLiteral("Radio button, chosen"));
    chosen->setAutoExclusive(false);
    chosen->setChecked(true);
    rows.addRow(radio, chosen);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Combo box"), QStringLiteral("Other")});
    rows.addRow(QStringLiteral("Combo box"), combo);
    auto* editable = new QComboBox;
    editable->setEditable(true);
    editable->addItem(QStringLiteral("Editable"));
    rows.addRow(QStringLiteral("Editable combo"), editable);
    auto* empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Placeholder"));
    rows.addRow(QStringLiteral("Line edit"), empty);
    rows.addRow(QStringLiteral("Line edit, filled"), new QLineEdit(QStringLiteral("Some text")));
    auto* spin = new QSpinBox;
    // Within a spin box's default range of 0 to 99, so the value is not clamped; the slider's 35
    // fits its own default range too.
    spin->setValue(50);
    rows.addRow(QStringLiteral("Spin box"), spin);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(35);
    rows.addRow(QStringLiteral("Slider"), slider);
    rows.addRow(QStringLiteral("Button"), new QPushButton(QStringLiteral("Push button")));
}

// The controls are made twice, because a widget can have only one parent. Form and bare window
// start without one and belong to the sheet once addRow() has taken them.
std::unique_ptr<Sheet> controls(const Localization&)
{
    auto* form = new SettingsForm;
    addControls(*form->addSection(QStringLiteral("In a section")));
    form->setFixedSize(520, 420);
    auto* bare = new QWidget;
    auto* rows = new QFormLayout(bare);
    addControls(*rows);
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Controls"));
    sheet->setColumns({QStringLiteral("grouped form"), QStringLiteral("window")});
    sheet->addRow(QString(), {form, bare});
    return sheet;
}

} // namespace

// Only collects names and functions. The lambdas run after this function has returned, so they
// capture the language, index, grants and page by value.
std::vector<Subject> settingsSubjects()
{
    std::vector<Subject> subjects;
    subjects.push_back({QStringLiteral("settings-controls"), true, controls});
    // The order must match the tabs of SettingsScene, since one index picks both the name and the
    // tab. Later subjects rely on it too: 1 is appearance, 2 permissions and 3 clipboard.
    const QString panes[] = {QStringLiteral("general"), QStringLiteral("appearance"), QStringLiteral("permissions"), QStringLiteral("clipboard")};
    // As an X11 session has them: all three permissions granted.
    const Grants granted {.accessibility = true, .screenRecording = true, .recentItems = true};
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
        // Four panes in two languages give eight subjects; index 1 with "de" is
        // "settings-appearance-de".
        for (int index = 0; index < 4; ++index)
            subjects.push_back({QStringLiteral("settings-%1-%2").arg(panes[index], language), true, [language, index, granted](const Localization&) {
                // The comparison makes the storage unreadable for the general pane alone; the
                // other panes load the fixed tab.
                auto world = std::make_unique<SettingsWorld>(language, index == 0, granted);
                // The general pane as it stands when the X server refuses the shortcut.
                world->desktop.shortcuts().setRefusal(*world->panelShortcut.defaultShortcut,
                    world->localization.localizedString(QStringLiteral("shortcut.refused.taken %@"), QStringLiteral("Alt+Tab")));
                auto* scene = new SettingsScene(*world->context, {});
                scene->tabs()->setCurrentIndex(index);
                // Moving the pointer leaves the world itself where it is, so what the scene refers
                // to stays valid.
                auto sheet = std::make_unique<WorldSheet>(QString(), std::move(world));
                sheet->addRow(QString(), {scene});
                return sheet;
            }});
    }
    // The About panel, as the tray's menu opens it.
    subjects.push_back({QStringLiteral("about"), true, [](const Localization& localization) {
        // Lives only until this lambda returns, which is enough: the sheet keeps a picture of the
        // panel, not the panel.
        QtApplicationObject application(localization);
        application.showAboutPanel();
        auto sheet = std::make_unique<Sheet>(QStringLiteral("About"));
        // Looks the panel up by object name. snapshotOf() hides it afterwards, so the visibility
        // test passes over a panel left from an earlier run. With no match the sheet holds just
        // its heading.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("aboutPanel") && window->isVisible()) {
                window->resize(window->sizeHint());
                sheet->addRow(QString(), {snapshotOf(*window)});
            }
        return sheet;
    }});
    // Made in the other look, then turned to this one, as a change in the settings does.
    subjects.push_back({QStringLiteral("settings-appearance-after-change"), true, [](const Localization&) {
        // Lightness runs from 0 to 255, so a window colour of 40 counts as dark and one of 240 as
        // light. It is read before the first change, because both calls below depend on it.
        const bool isDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        applyAppearance(isDark ? Appearance::light : Appearance::dark);
        auto world = std::make_unique<SettingsWorld>(QStringLiteral("en"));
        auto* scene = new SettingsScene(*world->context, {});
        scene->tabs()->setCurrentIndex(1);
        // The scene exists by now and has to follow the change. This also brings back the look the
        // gallery had before, so the sheet is drawn in it.
        applyAppearance(isDark ? Appearance::dark : Appearance::light);
        auto sheet = std::make_unique<WorldSheet>(QString(), std::move(world));
        sheet->addRow(QString(), {scene});
        return sheet;
    }});
    // An X server without the Composite extension: no window pictures.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")})
        subjects.push_back({QStringLiteral("settings-permissions-missing-%1").arg(language), true, [language](const Localization&) {
            // Recent items are not named and keep their default, readable.
            auto world = std::make_unique<SettingsWorld>(language, false, Grants {.accessibility = true, .screenRecording = false});
            auto* scene = new SettingsScene(*world->context, {});
            scene->tabs()->setCurrentIndex(2);
            auto sheet = std::make_unique<WorldSheet>(QString(), std::move(world));
            sheet->addRow(QString(), {scene});
            return sheet;
        }});
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")})
        subjects.push_back({QStringLiteral("settings-excluded-apps-chooser-%1").arg(language), true, [language](const Localization&) {
            auto world = std::make_unique<SettingsWorld>(language);
            // Set before the scene is built, so the clipboard pane opens with the exclusion
            // already listed.
            world->store.preferences().clipboardExcludeBundleIDs.set({QStringLiteral("org.keepassxc.KeePassXC.desktop")});
            auto* scene = new SettingsScene(*world->context, {});
            scene->tabs()->setCurrentIndex(3);
            auto* chooser = new ApplicationChooser(world->localization, ClipboardSettings(*world->context, {}).choosableApplications(),
                QStringLiteral("settings.clipboard.exclude.choose.add"));
            // item() gives null past the end, so the list needs at least two entries.
            // writeApplications() supplies five, one of which is excluded above.
            chooser->applicationList()->item(1)->setSelected(true);
            auto sheet = std::make_unique<WorldSheet>(QString(), std::move(world));
            sheet->addRow(QString(), {scene, snapshotOf(*chooser)});
            // The sheet holds a picture of the chooser, which was given no parent that would
            // delete it.
            delete chooser;
            return sheet;
        }});

    // One wizard picture. Empty grants mean the defaults: accessibility given, screen recording
    // not, recent items readable.
    struct Page {
        const char* name;
        OnboardingCoordinator::Step step;
        Grants grants;
        // Pressed before the picture: the page's state after a request.
        const char* pressed = nullptr;
        // Another program holds the panel's shortcut.
        bool isShortcutTaken = false;
    };
    using Step = OnboardingCoordinator::Step;
    // Nine pages in two languages give eighteen subjects. The texts are literals, so the pointers
    // in a copied page stay valid.
    static const Page pages[] = {
        {"welcome", Step::welcome, {}},
        {"accessibility", Step::accessibility, {.accessibility = false}},
        {"accessibility-granted", Step::accessibility, {}},
        {"screen-recording", Step::screenRecording, {}},
        {"screen-recording-checking", Step::screenRecording, {}, "onboarding.requestAccess"},
        {"screen-recording-granted", Step::screenRecording, {.screenRecording = true}},
        {"screen-recording-granted-more", Step::screenRecording, {.screenRecording = true, .recentItems = false}},
        {"screen-recording-granted-shortcut-taken", Step::screenRecording, {.screenRecording = true}, nullptr, true},
        {"full-disk-access", Step::fullDiskAccess, {.screenRecording = true, .recentItems = false}},
    };
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
        for (const Page& page : pages)
            subjects.push_back({QStringLiteral("wizard-%1-%2").arg(QLatin1String(page.name), language), false, [language, page](const Localization&) {
                auto world = std::make_unique<SettingsWorld>(language, false, page.grants);
                // Held by the sheet's world: the pages refer to it.
                world->wizard = std::make_unique<OnboardingCoordinator>(*world->permissions, [] {}, world->executor, world->seams->application);
                // Set before the view is made, so the wizard opens on this page.
                world->wizard->step = page.step;
                if (page.isShortcutTaken)
                    world->desktop.shortcuts().setRefusal(*world->panelShortcut.defaultShortcut,
                        world->localization.localizedString(QStringLiteral("shortcut.refused.taken %@"), QStringLiteral("Alt+Tab")));
                auto* view = new OnboardingWizardView(*world->context, *world->wizard);
                view->setFixedSize(OnboardingWizardView::wizardSize);
                // The button is found by its object name; without a match the page is pictured
                // unpressed. Nothing here runs the executor after the click, so virtual time does
                // not move on.
                if (page.pressed)
                    if (auto* button = view->findChild<QAbstractButton*>(QString::fromLatin1(page.pressed)))
                        button->click();
                auto sheet = std::make_unique<WorldSheet>(QString(), std::move(world));
                sheet->addRow(QString(), {view});
                return sheet;
            }});
    }
    return subjects;
}

} // namespace lumenfly::gallery
