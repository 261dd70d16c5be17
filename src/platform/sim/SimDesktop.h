#pragma once

#include "platform/Platform.h"
#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimKeyStrokePoster.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSystemLocale.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWorkspace.h"

namespace lumenfly {

// One deterministic, in-memory desktop behind every seam, kept consistent across them: what a
// helper does shows in every seam it touches, with the notifications the real system would post.
class SimDesktop {
public:
    using LaunchSpec = SimWorkspace::LaunchSpec;

    struct CopyOptions {
        // The application the copy is made in; it comes to the front first, as the user would
        // have to bring it there.
        std::optional<std::int32_t> from;
        // Extra types on the first item, with empty data ("org.nspasteboard.ConcealedType", ...).
        QStringList markerTypes;
    };

    SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    const Platform& platform() const { return handles; }

    std::int32_t launchApp(const LaunchSpec& spec) { return simWorkspace.launch(spec); }
    void quitApp(std::int32_t pid) { simWorkspace.quit(pid); }
    bool activateApp(std::int32_t pid) { return simWorkspace.activateApp(pid); }
    bool hideApp(std::int32_t pid) { return simWorkspace.hideApp(pid); }
    bool unhideApp(std::int32_t pid) { return simWorkspace.unhideApp(pid); }

    void copyText(const QString& text, const CopyOptions& options = {});
    // One item per file, in the given order.
    void copyFiles(const QStringList& paths, const CopyOptions& options = {});
    void copyImage(const QByteArray& data, const QString& type = PasteboardType::png, const CopyOptions& options = {});

    void sleepAndWake() { simWorkspace.postWake(); }
    void setPointer(PointF location) { simScreens.setPointerLocation(location); }
    void setScreens(std::vector<Screen> screens) { simScreens.setScreens(std::move(screens)); }
    void setPreferredLanguages(QStringList languages) { simLocale.setPreferredLanguages(std::move(languages)); }

    SimWorkspace& workspace() { return simWorkspace; }
    SimPasteboard& pasteboard() { return simPasteboard; }
    SimKeyStrokePoster& keyStrokes() { return simKeyStrokes; }
    SimScreens& screens() { return simScreens; }
    SimFileWatcher& fileWatcher() { return simFileWatcher; }
    SimUserDefaultsSuites& defaults() { return simDefaults; }
    SimSystemLocale& locale() { return simLocale; }

private:
    void copy(std::vector<PasteboardItem> items, const CopyOptions& options);

    SimWorkspace simWorkspace;
    SimPasteboard simPasteboard;
    SimKeyStrokePoster simKeyStrokes;
    SimScreens simScreens;
    SimFileWatcher simFileWatcher;
    SimUserDefaultsSuites simDefaults;
    SimSystemLocale simLocale;
    Platform handles;
};

} // namespace lumenfly
