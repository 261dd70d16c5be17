#include "settings/ClipboardSettings.h"

#include "clipboard/ClipboardStore.h"
#include "model/ConfigurationStore.h"
#include "providers/ApplicationChooser.h"
#include "providers/ApplicationEntry.h"
#include "runtime/Localization.h"
#include "settings/SettingsContext.h"

#include <QSet>

#include <algorithm>

namespace lumenfly {

ClipboardSettings::ClipboardSettings(const SettingsContext& context, std::function<void()> onChanged)
    : context(context)
    , onChanged(std::move(onChanged))
    , pickedLimit(context.store.preferences().clipboardLimit.get())
{
}

Preferences& ClipboardSettings::prefs() const
{
    return context.store.preferences();
}

std::optional<int> ClipboardSettings::limitChoiceIndex() const
{
    const auto found = std::ranges::find(limitChoices, pickedLimit);
    if (found == limitChoices.end())
        return std::nullopt;
    return static_cast<int>(found - limitChoices.begin());
}

void ClipboardSettings::chooseLimit(std::int64_t value)
{
    // Only a change of the picker's value writes, as a picker reports none for its current choice.
    if (value == pickedLimit)
        return;
    pickedLimit = value;
    prefs().clipboardLimit.set(value);
    if (onChanged)
        onChanged();
}

void ClipboardSettings::setPasteOnSelect(bool isOn)
{
    prefs().pasteOnSelect.set(isOn);
    if (onChanged)
        onChanged();
}

void ClipboardSettings::addExcludedApps(const std::vector<QString>& chosenIDs)
{
    auto excluded = prefs().clipboardExcludeBundleIDs.get();
    QSet<QString> known(excluded.begin(), excluded.end());
    const std::size_t before = excluded.size();
    for (const QString& id : chosenIDs) {
        if (id.isEmpty() || known.contains(id))
            continue;
        known.insert(id);
        excluded.push_back(id);
    }
    if (excluded.size() == before)
        return;
    prefs().clipboardExcludeBundleIDs.set(std::move(excluded));
    if (onChanged)
        onChanged();
}

void ClipboardSettings::removeExcludedApp(const QString& bundleID)
{
    auto excluded = prefs().clipboardExcludeBundleIDs.get();
    std::erase(excluded, bundleID);
    prefs().clipboardExcludeBundleIDs.set(std::move(excluded));
    if (onChanged)
        onChanged();
}

ClipboardSettings::ExcludedApp ClipboardSettings::excludedApp(const QString& bundleID) const
{
    ExcludedApp app {bundleID, std::nullopt, std::nullopt};
    const DesktopApplications applications(context.applicationsFolders);
    if (const auto found = applications.find(bundleID, context.localization.languageCode())) {
        app.name = ApplicationEntry {found->path, found->entry}.title();
        app.path = found->path;
    }
    return app;
}

std::vector<DesktopApplications::Application> ClipboardSettings::choosableApplications() const
{
    return ApplicationChooser::choosableApplications(context.applicationsFolders, context.localization.languageCode());
}

void ClipboardSettings::clearHistory()
{
    if (!context.clipboard)
        return;
    ModelContext& history = *context.clipboard;
    // A failed fetch counts as an empty history; the save still runs.
    if (auto entries = history.fetch()) {
        for (const auto& entry : *entries)
            history.remove(entry);
    }
    ClipboardStore::saveModelContext(history);
}

std::optional<QString> ClipboardSettings::storeProblemText() const
{
    const auto problem = context.clipboard ? context.clipboard->storeProblem() : std::nullopt;
    if (!problem)
        return std::nullopt;
    const char* key = "settings.clipboard.storeProblem.unavailable";
    switch (problem->reason) {
    case ClipboardStoreProblem::Reason::locked:
        key = "settings.clipboard.storeProblem.locked";
        break;
    case ClipboardStoreProblem::Reason::readOnly:
        key = "settings.clipboard.storeProblem.readOnly";
        break;
    case ClipboardStoreProblem::Reason::diskFull:
        key = "settings.clipboard.storeProblem.diskFull";
        break;
    case ClipboardStoreProblem::Reason::newerSchema:
        key = "settings.clipboard.storeProblem.newerSchema";
        break;
    case ClipboardStoreProblem::Reason::notARegularFile:
        key = "settings.clipboard.storeProblem.notARegularFile";
        break;
    case ClipboardStoreProblem::Reason::unavailable:
        break;
    }
    return context.localization.localizedString(QString::fromLatin1(key));
}

} // namespace lumenfly
