#include "settings/ClipboardSettingsView.h"
#include "providers/ApplicationChooser.h"

#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "runtime/Date.h"
#include "runtime/Localization.h"
#include "runtime/LogCaptureSink.h"

#include "settings/SettingsWorld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The pane over a clipboard history in a temporary file and a folder of desktop entries of its own.
class ClipboardPaneWorld : public SettingsWorld {
public:
    explicit ClipboardPaneWorld(SettingsWorldOptions options = {}) : SettingsWorld(withHistory(std::move(options))) {}

    void addApplication(const QString& relativePath, const QString& lines)
    {
        writeFile(QDir(applicationsFolder()).filePath(relativePath), ("[Desktop Entry]\nType=Application\nExec=true\n" + lines).toUtf8());
    }

    std::unique_ptr<ClipboardSettingsView> makePane() { return std::make_unique<ClipboardSettingsView>(context, callbacks); }

private:
    static SettingsWorldOptions withHistory(SettingsWorldOptions options)
    {
        options.withClipboardHistory = true;
        return options;
    }
};

std::shared_ptr<ClipboardEntry> textEntry(const QString& text, bool pinned)
{
    auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, std::nullopt, text, Date {800'000'000}.wallTime());
    entry->pinned = pinned;
    return entry;
}

std::vector<QString> shownExcludedNames(QWidget& pane, const QString& name = QStringLiteral("excludedAppName"))
{
    std::vector<QString> names;
    for (auto* label : pane.findChildren<QLabel*>(name))
        names.push_back(label->text());
    return names;
}

std::vector<QString> shownExcludedDetails(QWidget& pane)
{
    return shownExcludedNames(pane, QStringLiteral("excludedAppDetail"));
}

std::vector<bool> shownExcludedIcons(QWidget& pane)
{
    std::vector<bool> icons;
    for (auto* label : pane.findChildren<QLabel*>(QStringLiteral("excludedAppIcon")))
        icons.push_back(!label->pixmap().isNull());
    return icons;
}

TEST(ClipboardSettingsTest, LimitPickerShowsTheStoredChoiceAndWritesOnlyAPick)
{
    struct LimitCase {
        std::int64_t stored;
        int shownIndex;
    };
    const LimitCase cases[] = {{10, 0}, {25, 1}, {50, 2}, {100, 3}, {30, -1}, {0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ClipboardPaneWorld world({.preferences = [&](Preferences& prefs) { prefs.clipboardLimit.set(c.stored); }});
        int changes = 0;
        ClipboardSettings settings(world.context, [&] { ++changes; });
        auto pane = world.makePane();
        auto* picker = pane->findChild<QComboBox*>(QStringLiteral("clipboardLimit"));
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->currentIndex(), c.shownIndex);
        EXPECT_EQ(world.prefs().clipboardLimit.get(), c.stored) << "showing the pane writes nothing";

        // Picking what the picker already shows is no change.
        settings.chooseLimit(c.stored);
        EXPECT_EQ(changes, 0);
        const int other = c.shownIndex == 1 ? 0 : 1;
        picker->setCurrentIndex(other);
        emit picker->activated(other);
        EXPECT_EQ(world.prefs().clipboardLimit.get(), ClipboardSettings::limitChoices[std::size_t(other)]);
        EXPECT_EQ(world.saves(), 1);
        emit picker->activated(other);
        EXPECT_EQ(world.saves(), 1);
    }
}

TEST(ClipboardSettingsTest, PasteOnSelectToggleSavesEachClickAndFollowsThePreference)
{
    ClipboardPaneWorld world;
    auto pane = world.makePane();
    auto* toggle = pane->findChild<QCheckBox*>(QStringLiteral("pasteOnSelect"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(world.prefs().pasteOnSelect.get());
    EXPECT_EQ(world.saves(), 1);

    world.prefs().pasteOnSelect.set(true);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(world.saves(), 1) << "a change from elsewhere is not the pane's to save";
}

TEST(ClipboardSettingsTest, AddingKeepsNewIdentifiersOnceInOrderAsOneChange)
{
    struct AddCase {
        const char* name;
        std::vector<QString> stored;
        std::vector<QString> chosen;
        std::vector<QString> expected;
    };
    const AddCase cases[] = {
        {"repeats and known ones dropped, first wins", {"a.desktop"}, {"b.desktop", "a.desktop", "b.desktop", "c.desktop"},
            {"a.desktop", "b.desktop", "c.desktop"}},
        {"case matters", {"a.desktop"}, {"A.desktop"}, {"a.desktop", "A.desktop"}},
        {"a chosen item without an id is skipped", {}, {"", "b.desktop"}, {"b.desktop"}},
        {"only known ones", {"a.desktop", "b.desktop"}, {"b.desktop", "a.desktop"}, {"a.desktop", "b.desktop"}},
        {"nothing chosen", {"a.desktop"}, {}, {"a.desktop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardPaneWorld world;
        world.prefs().clipboardExcludeBundleIDs.set(c.stored);
        int changes = 0;
        int notifications = 0;
        const Subscription counting = world.prefs().clipboardExcludeBundleIDs.observe([&](const auto&) { ++notifications; });
        ClipboardSettings settings(world.context, [&] { ++changes; });
        settings.addExcludedApps(c.chosen);
        EXPECT_EQ(world.prefs().clipboardExcludeBundleIDs.get(), c.expected);
        const int wanted = c.expected == c.stored ? 0 : 1;
        EXPECT_EQ(changes, wanted);
        EXPECT_EQ(notifications, wanted);
    }
}

TEST(ClipboardSettingsTest, RemoveButtonTakesOutEveryOccurrence)
{
    ClipboardPaneWorld world;
    world.prefs().clipboardExcludeBundleIDs.set({"x.desktop", "a.desktop", "x.desktop", "b.desktop"});
    auto pane = world.makePane();
    EXPECT_EQ(shownExcludedNames(*pane), (std::vector<QString> {"x.desktop", "a.desktop", "x.desktop", "b.desktop"}));

    const auto removeButtons = pane->findChildren<QToolButton*>(QStringLiteral("removeExcludedApp"));
    ASSERT_EQ(removeButtons.size(), 4);
    EXPECT_EQ(removeButtons[2]->accessibleName(), world.text("settings.clipboard.exclude.remove"));
    EXPECT_EQ(removeButtons[2]->toolTip(), removeButtons[2]->accessibleName());
    removeButtons[2]->click();

    EXPECT_EQ(world.prefs().clipboardExcludeBundleIDs.get(), (std::vector<QString> {"a.desktop", "b.desktop"}));
    EXPECT_EQ(world.saves(), 1);
    EXPECT_EQ(shownExcludedNames(*pane), (std::vector<QString> {"a.desktop", "b.desktop"}));
}

TEST(ClipboardSettingsTest, ChooserListsShownApplicationsByNameAndAddsTheirDesktopFileIds)
{
    ClipboardPaneWorld world;
    world.addApplication(QStringLiteral("org.zeta.Zed.desktop"), QStringLiteral("Name=Zed\n"));
    // Its own icon, whatever icon theme the machine has.
    QImage keyIcon(32, 32, QImage::Format_ARGB32);
    keyIcon.fill(Qt::darkGreen);
    const QString keyIconPath = QDir(world.applicationsFolder()).filePath(QStringLiteral("keepassxc.png"));
    QDir().mkpath(world.applicationsFolder());
    ASSERT_TRUE(keyIcon.save(keyIconPath));
    world.addApplication(QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("Name=KeePassXC\nIcon=%1\n").arg(keyIconPath));
    world.addApplication(QStringLiteral("kde/konsole.desktop"), QStringLiteral("Name=konsole\n"));
    world.addApplication(QStringLiteral("settings-helper.desktop"), QStringLiteral("Name=Helper\nNoDisplay=true\n"));
    world.addApplication(QStringLiteral("removed.desktop"), QStringLiteral("Name=Removed\nHidden=true\n"));
    world.prefs().clipboardExcludeBundleIDs.set({"org.keepassxc.KeePassXC.desktop", "gone.desktop"});
    auto pane = world.makePane();
    // Installed ones by their names and icons over their ids; the rest by their ids, marked as not
    // installed.
    EXPECT_EQ(shownExcludedNames(*pane), (std::vector<QString> {"KeePassXC", "gone.desktop"}));
    EXPECT_EQ(shownExcludedDetails(*pane),
        (std::vector<QString> {"org.keepassxc.KeePassXC.desktop", world.text("settings.clipboard.exclude.notInstalled")}));
    EXPECT_EQ(shownExcludedIcons(*pane), (std::vector<bool> {true, false}));

    pane->findChild<QPushButton*>(QStringLiteral("addExcludedApp"))->click();
    ApplicationChooser* chooser = pane->chooser();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isModal());
    EXPECT_EQ(chooser->windowTitle(), world.text("settings.clipboard.exclude.choose.title"));
    QListWidget* list = chooser->applicationList();
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    EXPECT_EQ(names, (QStringList {"KeePassXC", "konsole", "Zed"}));

    chooser->filterField()->setText(QStringLiteral("ZE"));
    EXPECT_TRUE(list->item(0)->isHidden());
    EXPECT_FALSE(list->item(2)->isHidden());
    chooser->filterField()->clear();
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSelected(true);
    chooser->addButton()->click();

    EXPECT_EQ(world.prefs().clipboardExcludeBundleIDs.get(),
        (std::vector<QString> {"org.keepassxc.KeePassXC.desktop", "gone.desktop", "kde-konsole.desktop", "org.zeta.Zed.desktop"}));
    EXPECT_EQ(world.saves(), 1);
    EXPECT_EQ(shownExcludedNames(*pane), (std::vector<QString> {"KeePassXC", "gone.desktop", "konsole", "Zed"}));
}

TEST(ClipboardSettingsTest, CancelledChooserChangesNothing)
{
    ClipboardPaneWorld world;
    world.addApplication(QStringLiteral("org.zeta.Zed.desktop"), QStringLiteral("Name=Zed\n"));
    const auto before = world.prefs().clipboardExcludeBundleIDs.get();
    auto pane = world.makePane();
    pane->chooseExcludedApps();
    ASSERT_TRUE(pane->chooser());
    pane->chooser()->applicationList()->item(0)->setSelected(true);
    pane->chooser()->reject();
    EXPECT_EQ(world.prefs().clipboardExcludeBundleIDs.get(), before);
    EXPECT_EQ(world.saves(), 0);
}

TEST(ClipboardSettingsTest, ConfirmedClearEmptiesTheStoredHistoryPinnedEntriesToo)
{
    struct ClearCase {
        const char* name;
        bool confirms;
        std::size_t left;
    };
    const ClearCase cases[] = {{"confirmed", true, 0}, {"cancelled", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardPaneWorld world;
        world.history->insert(textEntry(QStringLiteral("one"), false));
        world.history->insert(textEntry(QStringLiteral("pinned"), true));
        world.history->insert(textEntry(QStringLiteral("two"), false));
        ASSERT_TRUE(world.history->save());
        auto pane = world.makePane();

        pane->findChild<QPushButton*>(QStringLiteral("clearHistory"))->click();
        auto* confirmation = pane->findChild<QMessageBox*>(QStringLiteral("clearConfirmation"));
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->text(), world.text("settings.clipboard.clear.confirm"));
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* button : confirmation->buttons()) {
            const auto role = confirmation->buttonRole(button);
            if (c.confirms ? role == QMessageBox::DestructiveRole : role == QMessageBox::RejectRole)
                answer = button;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text(),
            world.text(c.confirms ? QStringLiteral("settings.clipboard.clear") : QStringLiteral("common.cancel")));
        answer->click();

        auto reopened = ModelContext::open(world.clipboardStorePath());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->get()->fetch()->size(), c.left);
        EXPECT_EQ(world.saves(), 0) << "the configuration is not touched";
    }
}

TEST(ClipboardSettingsTest, ThePaneSaysWhyTheHistoryCannotBeWrittenWhileItCannot)
{
    using Reason = ClipboardStoreProblem::Reason;
    struct ProblemCase {
        Reason reason;
        const char* key;
    };
    const ProblemCase cases[] = {
        {Reason::locked, "settings.clipboard.storeProblem.locked"},
        {Reason::readOnly, "settings.clipboard.storeProblem.readOnly"},
        {Reason::diskFull, "settings.clipboard.storeProblem.diskFull"},
        {Reason::newerSchema, "settings.clipboard.storeProblem.newerSchema"},
        {Reason::notARegularFile, "settings.clipboard.storeProblem.notARegularFile"},
        {Reason::unavailable, "settings.clipboard.storeProblem.unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ClipboardPaneWorld world;
        world.switchLanguage(AppLanguage::de);
        auto pane = world.makePane();
        auto* notice = pane->findChild<QLabel*>(QStringLiteral("clipboardStoreProblem"));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isHidden());

        world.history->reportStoreProblem(ClipboardStoreProblem {c.reason, QStringLiteral("SQLite error 5")});
        EXPECT_FALSE(notice->isHidden());
        EXPECT_EQ(notice->text(), world.text(QString::fromLatin1(c.key)));
        EXPECT_NE(notice->text(), lumenfly::detail::localizedString(QStringLiteral("en"), QString::fromLatin1(c.key), {}));
        // A pane opened later says it too.
        EXPECT_EQ(world.makePane()->findChild<QLabel*>(QStringLiteral("clipboardStoreProblem"))->text(), notice->text());

        world.history->reportStoreProblem(std::nullopt);
        EXPECT_TRUE(notice->isHidden());
    }
}

TEST(ClipboardSettingsTest, FailedClearSaveIsLoggedWithThePanesPlace)
{
    ClipboardPaneWorld world;
    world.history->insert(textEntry(QStringLiteral("one"), true));
    ASSERT_TRUE(world.history->save());
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    // Another writer that refuses every deletion makes the save fail.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(world.clipboardStorePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TRIGGER refuse BEFORE DELETE ON ClipboardEntry BEGIN SELECT RAISE(ABORT, 'kept'); END",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);

    ClipboardSettings(world.context, {}).clearHistory();

    const auto failures = sink.withFormat(QStringLiteral("ModelContext.save failed at %s:%{public}ld — %{public}s"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].category, "persistence");
    EXPECT_EQ(failures[0].type, LogType::error);
    EXPECT_TRUE(failures[0].text.startsWith(QStringLiteral("ModelContext.save failed at ClipboardSettings.cpp:")))
        << failures[0].text.toStdString();
}

} // namespace
