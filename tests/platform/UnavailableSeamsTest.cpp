/*
 * Runs the platform facilities of a system that has none of them through a table of calls, each
 * reducing an answer to true or false. The facilities are locals that the table's lambdas reach by
 * reference, and a capture sink installed before them collects what they log. The captured records
 * are compared as a whole at the end, so the log check covers only the calls made before it and
 * must stay last.
 */
#include "platform/UnavailableAccessibility.h"
#include "platform/UnavailablePrivateLibraries.h"
#include "platform/UnavailableScreenCapture.h"
#include "platform/UnavailableWindowServer.h"
#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace lumenfly;

namespace {

// A lookup that finds nothing answers with a std::any holding no value; a null pointer wrapped in
// one would count as found here.
bool isEmpty(const std::any& value)
{
    return !value.has_value();
}

} // namespace

// Each call answers the way its callers read "the system has none of this", every time, and the
// log says once per facility that it is missing, however often it is asked.
TEST(UnavailableSeams, AnswerAsAMissingFacilityAndSayItOnce)
{
    LogCaptureSink capture;
    // Installed before the facilities are built, so a notice logged from their construction on
    // lands in the capture.
    const ScopedLogSink installed {capture};
    UnavailableAccessibility accessibility;
    UnavailableWindowServer windowServer;
    UnavailablePrivateLibraries libraries;
    UnavailableScreenCapture screenCapture;
    // An arbitrary element. Although it carries 42 and 7, getPid and getWindow are expected to
    // answer 0 beside the error, so neither number may show up in an answer.
    const AXElement window {42, 7};
    const auto apiDisabled = AXErrorCode::apiDisabled;
    const auto failure = CGErrorCode::failure;

    struct Case {
        const char* call;
        // Judges the whole answer, value as well as error code, and makes the call anew at each
        // invocation.
        std::function<bool()> isUnavailableAnswer;
    };
    const Case cases[] = {
        {"isProcessTrusted", [&] { return !accessibility.isProcessTrusted(); }},
        {"isProcessTrustedWithPrompt", [&] { return !accessibility.isProcessTrustedWithPrompt(true); }},
        {"applicationElement", [&] { return accessibility.applicationElement(42) == AXElement {42, 0}; }},
        {"systemWideElement", [&] { return accessibility.systemWideElement() == AXElement {-1, 0}; }},
        {"createWithRemoteToken", [&] { return !accessibility.createWithRemoteToken(QByteArray(20, '\1')); }},
        {"copyAttributeValue", [&] {
             const auto answer = accessibility.copyAttributeValue(window, QStringLiteral("AXTitle"));
             return answer.error == apiDisabled && answer.value.isNull();
         }},
        {"setAttributeValue", [&] { return accessibility.setAttributeValue(window, QStringLiteral("AXMinimized"), true) == apiDisabled; }},
        {"performAction", [&] { return accessibility.performAction(window, QStringLiteral("AXRaise")) == apiDisabled; }},
        {"getPid", [&] { return accessibility.getPid(window) == std::pair<AXError, std::int32_t> {apiDisabled, 0}; }},
        {"getWindow", [&] { return accessibility.getWindow(window) == std::pair<AXError, std::uint32_t> {apiDisabled, 0}; }},
        {"setMessagingTimeout", [&] { return accessibility.setMessagingTimeout(window, 1) == apiDisabled; }},
        {"createObserver", [&] { return accessibility.createObserver(42, {}) == std::pair<AXError, AXObserverID> {apiDisabled, 0}; }},
        {"addNotification", [&] { return accessibility.addNotification(1, window, QStringLiteral("AXMoved")) == apiDisabled; }},
        {"removeNotification", [&] { return accessibility.removeNotification(1, window, QStringLiteral("AXMoved")) == apiDisabled; }},

        {"copyWindowList", [&] { return windowServer.copyWindowList(WindowListOption::all, 0) == nullptr; }},
        {"windowLevelForKey", [&] { return windowServer.windowLevelForKey(4) == std::numeric_limits<std::int32_t>::max(); }},
        {"mainConnectionID", [&] { return windowServer.mainConnectionID() == 0; }},
        {"copySpacesForWindows", [&] { return !windowServer.copySpacesForWindows(0, 0xFFFFFFFFu, PValue(PValue::Array {PValue(7)})); }},
        {"copyManagedDisplaySpaces", [&] { return !windowServer.copyManagedDisplaySpaces(0); }},
        {"getWindowLevel", [&] { return windowServer.getWindowLevel(0, 7) == std::pair<CGError, std::int32_t> {failure, 0}; }},
        {"copyWindowProperty", [&] {
             return windowServer.copyWindowProperty(0, 7, QStringLiteral("kCGSWindowTitle")) == std::pair<CGError, PValue> {failure, {}};
         }},
        {"hardwareCaptureWindowList", [&] { return !windowServer.hardwareCaptureWindowList(0, {7}, 0); }},
        {"getDisplaysWithRect", [&] {
             // The list is checked besides the error, so a caller that walks it without looking at
             // the error has nothing to walk.
             const auto [error, displays] = windowServer.getDisplaysWithRect({0, 0, 100, 100}, 1);
             return error == failure && displays.empty();
         }},
        {"preflightScreenCaptureAccess", [&] { return !windowServer.preflightScreenCaptureAccess(); }},

        {"open", [&] { return !libraries.open(QStringLiteral("/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight"), 1); }},
        {"lookup", [&] { return isEmpty(libraries.lookup(1, QStringLiteral("SLSShowSpaces"))); }},

        // Completed at once, so an awaiting caller is never left waiting.
        {"getShareableContent", [&] {
             // The flag starts false at each invocation and is read right after the call. A
             // completion run later would leave it false here, and would write through a reference
             // to a variable that is gone.
             bool isAnswered = false;
             screenCapture.getShareableContent(true, true, [&](std::optional<ShareableContent> content, std::optional<QString> error) {
                 isAnswered = !content && error == UnavailableScreenCapture::errorDescription();
             });
             return isAnswered;
         }},
        {"captureWindowImage", [&] {
             bool isAnswered = false;
             screenCapture.captureWindowImage(7, [&](std::optional<QImage> image, std::optional<QString> error) {
                 isAnswered = !image && error == UnavailableScreenCapture::errorDescription();
             });
             return isAnswered;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(c.isUnavailableAnswer());
        // The second ask repeats the first on the same objects, so an answer that changes once the
        // notice has been logged fails here.
        EXPECT_TRUE(c.isUnavailableAnswer());
    }
    // These two have no answer in the table. They run before the records are read, so an extra
    // notice from either would show up in the list below.
    windowServer.registerForScreenCapture();
    accessibility.destroyObserver(1);

    QStringList lines;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.category, QStringLiteral("platform"));
        EXPECT_EQ(record.type, LogType::notice);
        lines << record.redactedText;
    }
    // 28 cases asked twice make 56 calls, and the two above make 58, yet one line per facility is
    // expected. The order counts too: the facilities are built and first asked in the order
    // listed.
    EXPECT_EQ(lines, (QStringList {
        QStringLiteral("Accessibility: not available on this system"),
        QStringLiteral("Window server: not available on this system"),
        QStringLiteral("Private libraries: not available on this system"),
        QStringLiteral("Screen capture: not available on this system"),
    }));
}
