/*
 * Checks a cache of window frames that is bounded by bytes, by age and by how well the window's
 * size still fits. Frames are stored under a process and window pair, and leave when room is
 * needed, when a lookup finds them stale or of the wrong size, or when an event says the window is
 * gone. Time comes from a manual executor's clock and events from a Subject, so tests decide when
 * both happen. A lookup can change the cache, which is why the table tests build a fresh one for
 * each case.
 */
#include "services/FullSizeFrameCache.h"

#include "runtime/ManualExecutor.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

using namespace lumenfly;
using glassmith::WindowEvent;

namespace {

// The window's logical size, given with both insert and lookup. It is separate from the frame's
// pixel size, which the tests vary freely.
constexpr SizeF windowSize {800, 600};

// Left half one gray, right half another: even an 8 × 8 reduction keeps the step.
QImage halves(int width, int height, int left, int right, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(left, left, left));
    QPainter painter(&image);
    // The width is what remains after the left half, so odd widths are covered to the last column:
    // 601 splits into 300 and 301.
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(right, right, right));
    return image;
}

QImage frame(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // Black beside white is the widest step there is, so these frames are not refused as blank in
    // tests about something else.
    return halves(width, height, 0, 255, format);
}

// Rows of a 600-pixel-wide frame, stored as 2,400 bytes each: three such frames fit, a fourth
// does not.
constexpr int thirdRows = 4000;

WindowEvent disappeared(std::uint32_t windowID)
{
    return {WindowEvent::WindowDisappeared {windowID}};
}

class FullSizeFrameCacheTest : public testing::Test {
protected:
    // Letters serve as window numbers, so 'A' is window 65.
    FullSizeFrameCache::Key key(char window, std::int32_t pid = 100) { return {pid, std::uint32_t(window)}; }
    // This is a real lookup and not a mere look: it counts as a use and drops a frame that is too
    // old.
    bool has(FullSizeFrameCache::Key key) { return cache.lookup(key, windowSize).has_value(); }

    // The cache comes last because it is built from the two above it; it is also destroyed first,
    // while the subject it listens to still exists.
    ManualExecutor executor;
    Subject<WindowEvent> events;
    FullSizeFrameCache cache {events, executor.clock()};
};

TEST_F(FullSizeFrameCacheTest, EvictsLeastRecentlyUsedPastTheByteLimit)
{
    // `rows` sets the cost at 2,400 bytes each, and `stored` is what insert should return.
    struct Step {
        enum { insert, lookup } kind;
        char window;
        int rows = thirdRows;
        bool stored = true;
    };
    struct EvictionCase {
        const char* name;
        std::vector<Step> steps;
        const char* survivors;
    };
    // Counted in thirds of the room: E takes two, so with A, B and C present both A and B must go,
    // leaving C and E. In the last case A shrinks from two thirds to one; were its old cost still
    // counted, B and C would not both fit beside it. G is one row more than the limit can hold,
    // and must be turned away before anything is evicted for it.
    const EvictionCase cases[] = {
        {"the oldest goes first",
            {{Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'C'}, {Step::insert, 'D'}}, "BCD"},
        {"a hit counts as use",
            {{Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'C'}, {Step::lookup, 'A'}, {Step::insert, 'D'}},
            "ACD"},
        {"storing again counts as use",
            {{Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'C'}, {Step::insert, 'A'}, {Step::insert, 'D'}},
            "ACD"},
        {"a large frame pushes out as many as needed",
            {{Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'C'}, {Step::insert, 'E', 2 * thirdRows}}, "CE"},
        {"a frame of exactly the limit stays alone",
            {{Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'F', int(FullSizeFrameCache::costLimit / 2400)}},
            "F"},
        {"a frame over the limit is refused and pushes out nothing",
            {{Step::insert, 'A'}, {Step::insert, 'B'},
                {Step::insert, 'G', int(FullSizeFrameCache::costLimit / 2400) + 1, false}},
            "AB"},
        {"a replaced frame counts only once",
            {{Step::insert, 'A', 2 * thirdRows}, {Step::insert, 'A'}, {Step::insert, 'B'}, {Step::insert, 'C'}},
            "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullSizeFrameCache fresh(events, executor.clock());
        for (const auto& step : c.steps) {
            if (step.kind == Step::insert)
                EXPECT_EQ(fresh.insert(frame(600, step.rows), key(step.window), windowSize), step.stored);
            else
                EXPECT_TRUE(fresh.lookup(key(step.window), windowSize));
        }
        QString survivors;
        std::int64_t survivorsCost = 0;
        // These lookups change the order of use, but nothing is inserted afterwards, so they
        // cannot alter who survives. Walking the letters in order gives a string to compare, and
        // the summed costs must match the cache's own running total.
        for (const char window : std::string_view("ABCDEFG")) {
            if (const auto entry = fresh.lookup(key(window), windowSize)) {
                survivors += QLatin1Char(window);
                survivorsCost += entry->cost;
            }
        }
        EXPECT_EQ(survivors, QLatin1String(c.survivors));
        EXPECT_EQ(fresh.totalCost(), survivorsCost);
        EXPECT_LE(fresh.totalCost(), FullSizeFrameCache::costLimit);
    }
}

TEST_F(FullSizeFrameCacheTest, ReplacingAFrameAdjustsTheTotalByTheDifference)
{
    ASSERT_TRUE(cache.insert(frame(600, 1000), key('A'), windowSize));
    ASSERT_TRUE(cache.insert(frame(600, 500), key('B'), windowSize));
    ASSERT_TRUE(cache.insert(frame(600, 200), key('A'), windowSize));
    // That is 1,680,000 bytes. Had the first frame of A not been taken off, the total would be
    // 2,400 × 1,700 = 4,080,000.
    EXPECT_EQ(cache.totalCost(), 2400 * (200 + 500));
    EXPECT_EQ(cache.lookup(key('A'), windowSize)->image.height(), 200);
}

TEST_F(FullSizeFrameCacheTest, AFrameLivesForItsTimeToLive)
{
    struct AgeCase {
        double seconds;
        bool found;
    };
    // The lifetime ends at 600 seconds exactly: a frame aged 599.9 is still served, one aged 600.0
    // is not.
    const AgeCase cases[] = {{0, true}, {599.9, true}, {600.0, false}, {3600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        FullSizeFrameCache fresh(events, executor.clock());
        ASSERT_TRUE(fresh.insert(frame(100, 100), key('A'), windowSize));
        // The clock runs on from case to case. That does no harm, because age counts from the
        // insert just above.
        executor.advance(Seconds(c.seconds));
        EXPECT_EQ(fresh.lookup(key('A'), windowSize).has_value(), c.found);
        // An expired frame is dropped on sight, not merely hidden.
        EXPECT_EQ(fresh.totalCost() > 0, c.found);
    }
}

TEST_F(FullSizeFrameCacheTest, AFrameFitsOnlyAWindowOfNearlyItsSize)
{
    struct SizeCase {
        SizeF asked;
        bool found;
    };
    // Width and height may each be off by up to 2, inclusive, in either direction; 798 × 602
    // passes with both at the edge. A difference of 2.5 in one of them is enough to fail.
    const SizeCase cases[] = {
        {{800, 600}, true},
        {{802, 600}, true},
        {{798, 602}, true},
        {{802.5, 600}, false},
        {{800, 597.5}, false},
        {{400, 300}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.width << " x " << c.asked.height);
        FullSizeFrameCache fresh(events, executor.clock());
        ASSERT_TRUE(fresh.insert(frame(100, 100), key('A'), windowSize));
        EXPECT_EQ(fresh.lookup(key('A'), c.asked).has_value(), c.found);
        // A frame of the wrong size is gone for good, also for the size it was stored with.
        EXPECT_EQ(fresh.lookup(key('A'), windowSize).has_value(), c.found);
    }
}

TEST_F(FullSizeFrameCacheTest, StoresFramesAtMostSixHundredPixelsWide)
{
    struct WidthCase {
        int width;
        int height;
        QImage::Format format;
        int storedWidth;
        int storedHeight;
    };
    // Wider frames shrink to 600 and keep their proportions, while 500 is not enlarged. The height
    // is rounded, not cut: 3 × 600 / 601 is 2.995 and gives 3 rows. For 1201 × 1 the result is
    // 0.4996, which would round to none.
    const WidthCase cases[] = {
        {1200, 800, QImage::Format_RGB32, 600, 400},
        {500, 300, QImage::Format_RGB32, 500, 300},
        {601, 3, QImage::Format_RGB32, 600, 3},
        // Rounds to no row at all; a frame keeps at least one.
        {1201, 1, QImage::Format_RGB32, 600, 1},
        // Stored as four bytes a pixel whatever the capture's format, and counted so.
        {600, 400, QImage::Format_Grayscale8, 600, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
        FullSizeFrameCache fresh(events, executor.clock());
        ASSERT_TRUE(fresh.insert(frame(c.width, c.height, c.format), key('A'), windowSize));
        const auto entry = fresh.lookup(key('A'), windowSize);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->image.size(), QSize(c.storedWidth, c.storedHeight));
        EXPECT_EQ(entry->cost, std::int64_t(c.storedWidth) * 4 * c.storedHeight);
        // Ties the counted cost to the memory the image really takes. The grayscale capture needs
        // 240,000 bytes at one byte a pixel, but is stored and counted as 960,000.
        EXPECT_EQ(entry->cost, std::int64_t(entry->image.bytesPerLine()) * entry->image.height());
        EXPECT_EQ(fresh.totalCost(), entry->cost);
    }
}

TEST_F(FullSizeFrameCacheTest, KeepsItsOwnCopyOfACaptureOverABorrowedBuffer)
{
    // A capture may wrap memory its producer reuses for the next frame.
    std::vector<QRgb> pixels(200 * 100, qRgb(0, 0, 0));
    // The lower hundred rows turn white so that the frame has contrast; a single colour would be
    // refused.
    std::fill(pixels.begin() + 100 * 100, pixels.end(), qRgb(255, 255, 255));
    // A QImage built over a buffer does not copy it, and copies of that QImage share it too. At
    // 100 pixels wide the frame is not scaled either, so the cache has to detach from the buffer
    // on purpose.
    const QImage capture(reinterpret_cast<const uchar*>(pixels.data()), 100, 200, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(cache.insert(capture, key('A'), windowSize));
    // Plays the producer's next frame. A cached image still sharing the buffer would now read red
    // at its corner.
    std::fill(pixels.begin(), pixels.end(), qRgb(255, 0, 0));
    const auto entry = cache.lookup(key('A'), windowSize);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->image.pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(FullSizeFrameCacheTest, RefusedFramesLeaveTheOlderFrameInPlace)
{
    struct RefusalCase {
        const char* name;
        QImage image;
        SizeF logicalSize;
        bool stored;
    };
    QImage transparent(64, 64, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    // The threshold lies between two and three gray levels: 100 beside 102 counts as blank, 100
    // beside 103 is kept. A logical size needs both sides above zero, however good the picture is.
    const RefusalCase cases[] = {
        {"no width", frame(64, 64), {0, 600}, false},
        {"negative height", frame(64, 64), {800, -1}, false},
        {"one colour", halves(64, 64, 90, 90), windowSize, false},
        {"two gray levels apart", halves(64, 64, 100, 102), windowSize, false},
        {"fully transparent", transparent, windowSize, false},
        {"no pixels", QImage(), windowSize, false},
        {"three gray levels apart", halves(64, 64, 100, 103), windowSize, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullSizeFrameCache fresh(events, executor.clock());
        ASSERT_TRUE(fresh.insert(frame(300, 200), key('A'), windowSize));
        EXPECT_EQ(fresh.insert(c.image, key('A'), c.logicalSize), c.stored);
        const auto entry = fresh.lookup(key('A'), windowSize);
        ASSERT_TRUE(entry);
        // The older frame is 300 × 200 and the new one 64 × 64, so the size tells which of them
        // the cache holds.
        EXPECT_EQ(entry->image.size(), c.stored ? QSize(64, 64) : QSize(300, 200));
    }
}

TEST_F(FullSizeFrameCacheTest, KeepsTheFramesOfEachProcessAndWindowApart)
{
    // The heights mark the frames. The first two share a window number and the first and third a
    // process, so a key that ignored either half would mix them up.
    ASSERT_TRUE(cache.insert(frame(100, 10), {100, 42}, windowSize));
    ASSERT_TRUE(cache.insert(frame(100, 20), {200, 42}, windowSize));
    ASSERT_TRUE(cache.insert(frame(100, 30), {100, 43}, windowSize));
    EXPECT_EQ(cache.lookup({100, 42}, windowSize)->image.height(), 10);
    EXPECT_EQ(cache.lookup({200, 42}, windowSize)->image.height(), 20);
    EXPECT_EQ(cache.lookup({100, 43}, windowSize)->image.height(), 30);
    EXPECT_FALSE(cache.lookup({300, 42}, windowSize));
}

TEST_F(FullSizeFrameCacheTest, AWindowThatDisappearsTakesItsFramesOfEveryProcess)
{
    ASSERT_TRUE(cache.insert(frame(100, 10), {100, 42}, windowSize));
    ASSERT_TRUE(cache.insert(frame(100, 20), {200, 42}, windowSize));
    ASSERT_TRUE(cache.insert(frame(100, 30), {100, 43}, windowSize));
    // The event carries a window number and no process, so the cache has to search its keys for
    // window 42 under each process.
    events.send(disappeared(42));
    EXPECT_FALSE(has({100, 42}));
    EXPECT_FALSE(has({200, 42}));
    EXPECT_TRUE(has({100, 43}));
    EXPECT_EQ(cache.totalCost(), 100 * 4 * 30);
}

TEST_F(FullSizeFrameCacheTest, OtherWindowEventsLeaveTheFramesAlone)
{
    glassmith::CapturedWindow window;
    window.id = 42;
    window.ownerPID = 100;
    struct EventCase {
        const char* name;
        WindowEvent event;
    };
    // The first three concern the very window that is cached, so a handler that acted on the
    // window number without looking at the kind of event would drop the frame.
    const EventCase cases[] = {
        {"appeared", {WindowEvent::WindowAppeared {window}}},
        {"changed", {WindowEvent::WindowChanged {window}}},
        {"preview captured", {WindowEvent::PreviewCaptured {42, frame(10, 10)}}},
        {"notification banner", {WindowEvent::NotificationBannerChanged {}}},
        {"another window disappeared", disappeared(43)},
    };
    ASSERT_TRUE(cache.insert(frame(100, 10), {100, 42}, windowSize));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent through the subscription and then handed over directly, so both ways in are
        // covered.
        events.send(c.event);
        cache.handle(c.event);
        EXPECT_TRUE(has({100, 42}));
    }
}

TEST_F(FullSizeFrameCacheTest, WindowsDisappearingOnAnotherThreadAreDroppedSafely)
{
    constexpr std::uint32_t windowCount = 40;
    for (std::uint32_t id = 1; id <= windowCount; ++id)
        ASSERT_TRUE(cache.insert(frame(60, 10), {100, id}, windowSize));

    std::atomic<bool> started = false;
    std::thread tracker([this, &started] {
        started = true;
        for (std::uint32_t id = 2; id <= windowCount; id += 2)
            events.send(disappeared(id));
    });
    // Waits until the other thread is running; otherwise the rounds below might be over before the
    // first window disappears.
    while (!started) {
    }
    // The main thread keeps using the windows that stay while the others go.
    for (int round = 0; round < 20; ++round) {
        // Touches odd windows only, which the tracker never removes, so each lookup must hit
        // however the threads interleave. Whether an even window is still there depends on timing,
        // and is not asked until after the join.
        for (std::uint32_t id = 1; id <= windowCount; id += 2) {
            EXPECT_TRUE(has({100, id}));
            EXPECT_TRUE(cache.insert(frame(60, 10), {100, id}, windowSize));
        }
    }
    tracker.join();

    for (std::uint32_t id = 1; id <= windowCount; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(has({100, id}), id % 2 == 1);
    }
    // Twenty frames of 60 × 4 × 10 = 2,400 bytes remain, 48,000 in all. Storing the odd windows
    // again twenty times must not have added to that.
    EXPECT_EQ(cache.totalCost(), std::int64_t(windowCount / 2) * 60 * 4 * 10);
}

TEST_F(FullSizeFrameCacheTest, StopsListeningWhenItGoes)
{
    // A subject of its own, because the fixture's cache is already subscribed to `events` and
    // would hide whether this one had left.
    Subject<WindowEvent> ownEvents;
    std::optional<FullSizeFrameCache> shortLived;
    shortLived.emplace(ownEvents, executor.clock());
    EXPECT_TRUE(ownEvents.hasSubscribers());
    shortLived.reset();
    EXPECT_FALSE(ownEvents.hasSubscribers());
    // With the cache destroyed, the event must find no handler that still points to it.
    ownEvents.send(disappeared(42));
}

} // namespace
