#include "services/ThumbnailGenerator.h"

#include "ThumbnailWorld.h"
#include "runtime/FittedImage.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

class ThumbnailGeneratorTest : public testing::Test, protected test::ThumbnailWorld {
protected:
    std::optional<FullSizeFrame> frameOf(const WindowInfo& window, SizeF size = {600, 400})
    {
        return *run(generator.fullSizeFrame(window, size));
    }
    std::optional<FullSizeFrameCache::Entry> stored(const WindowInfo& window, SizeF logicalSize)
    {
        return generator.frameCache().lookup({window.pid, window.id}, logicalSize);
    }
};

QSize sizeOf(const QImage& image)
{
    return image.size();
}

TEST_F(ThumbnailGeneratorTest, TwoRequestsForOneWindowShareOneCapture)
{
    const auto window = this->window({800, 600}, QSize(800, 600));
    const auto first = test::store(generator.thumbnail(window));
    const auto second = test::store(generator.thumbnail(window));
    executor.runUntilIdle();

    ASSERT_TRUE(first->has_value() && **first);
    ASSERT_TRUE(second->has_value() && **second);
    EXPECT_EQ(sizeOf(***first), QSize(800, 600));
    EXPECT_EQ(sizeOf(***second), QSize(800, 600));
    EXPECT_EQ(captures.screenshots[window.id], 1);

    // The capture took itself out of the way once done.
    EXPECT_TRUE(*run(generator.thumbnail(window)));
    EXPECT_EQ(captures.screenshots[window.id], 2);
}

// A generator that goes while a capture is on its way (the application quitting) touches nothing of
// its own when the capture ends, and whoever waited for the picture still gets it.
TEST_F(ThumbnailGeneratorTest, AGeneratorGoneDuringACaptureLetsItsWaitersEnd)
{
    const auto window = this->window({800, 600}, QSize(800, 600));
    auto going = std::make_unique<ThumbnailGenerator>(facade, listing);
    const auto waiting = test::store(going->thumbnail(window));
    ASSERT_FALSE(waiting->has_value());
    going.reset();
    executor.runUntilIdle();
    ASSERT_TRUE(waiting->has_value());
    EXPECT_TRUE(**waiting);
}

TEST_F(ThumbnailGeneratorTest, AFailedScreenshotFallsBackToTheWindowListImage)
{
    const auto window = this->window({800, 600}, QSize(640, 480));
    captures.failingScreenshots.insert(window.id);
    const auto image = *run(generator.thumbnail(window));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(640, 480));
    EXPECT_EQ(captures.listImages[window.id], 1);
}

TEST_F(ThumbnailGeneratorTest, AWindowOnAnotherSpaceComesFromCaptureKitElseItsPreviewElseACapture)
{
    enum class Source { captureKit, preview, screenshot };
    struct Case {
        const char* name;
        bool isListed;
        bool fails;
        bool hasPreview;
        Source expected;
    };
    const Case cases[] = {
        {"listed", true, false, true, Source::captureKit},
        {"not listed, with a preview", false, false, true, Source::preview},
        {"not listed, no preview", false, false, false, Source::screenshot},
        {"listing fails, no preview", true, true, false, Source::screenshot},
    };
    const QImage preview = test::SizedCaptures::picture({7, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = this->window({800, 600}, QSize(300, 200));
        window.isOnAnotherSpace = true;
        if (c.hasPreview)
            window.capturedWindow->cachedPreview = preview;
        const auto id = window.id;
        desktop.windows().editShareableContent([c, id](ShareableContent& content) {
            if (!c.isListed)
                std::erase_if(content.windows, [id](const ShareableWindow& shown) { return shown.windowID == id; });
        });
        desktop.windows().setShareableContentError(c.fails ? std::optional(QStringLiteral("declined")) : std::nullopt);

        const auto image = *run(generator.thumbnail(window));
        ASSERT_TRUE(image);
        switch (c.expected) {
        case Source::captureKit:
            EXPECT_EQ(SimWindowSystem::windowNumberIn(*image), id);
            EXPECT_EQ(image->size(), SimWindowSystem::imageFor(id).size());
            break;
        case Source::preview:
            EXPECT_EQ(image->size(), preview.size());
            break;
        case Source::screenshot:
            EXPECT_EQ(image->size(), QSize(300, 200));
            break;
        }
        EXPECT_EQ(captures.screenshots[id], c.expected == Source::screenshot ? 1 : 0);
    }
}

// A tile asks for the pixels it draws; the picture it gets fits within them in the window's
// proportions, whether it was captured now or is the module's kept preview.
TEST_F(ThumbnailGeneratorTest, AFrameFitsWithinThePixelsAskedFor)
{
    struct Case {
        const char* name;
        QSize picture;
        SizeF asked;
        bool isModulePreview;
        QSize expected;
    };
    const Case cases[] = {
        {"window larger", {1600, 900}, {148, 84}, false, {148, 83}},
        {"window smaller", {100, 60}, {148, 84}, false, {100, 60}},
        {"HiDPI ratio 2", {1600, 900}, {296, 168}, false, {296, 166}},
        {"the module's preview, larger", {1600, 900}, {148, 84}, true, {148, 83}},
        // Far under three tenths of the window in pixels, not in points: not taken for squeezed.
        {"the module's preview, scaled down by the window server", {1600, 900}, {296, 168}, true, {296, 166}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = this->window({double(c.picture.width()), double(c.picture.height())}, c.picture);
        if (c.isModulePreview)
            window.capturedWindow->cachedPreview = fittedImage(test::SizedCaptures::picture(c.picture), QSize(400, 225));
        const auto frame = frameOf(window, c.asked);
        ASSERT_TRUE(frame && frame->asLive());
        EXPECT_EQ(frame->image().size(), c.expected);
        EXPECT_EQ(frame->asLive()->size, c.asked);
        EXPECT_EQ(captures.screenshots[window.id], c.isModulePreview ? 0 : 1);
    }
}

TEST_F(ThumbnailGeneratorTest, AFullSizeImageIsCapturedNowElseTheThumbnail)
{
    struct Case {
        const char* name;
        bool isMinimized;
        bool isCapturable;
        QSize expected;
    };
    // The module keeps a small preview; a capture now gives the whole window.
    const Case cases[] = {
        {"shown", false, true, {1600, 900}},
        {"minimised", true, true, {160, 90}},
        {"not capturable now", false, false, {160, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = this->window({1600, 900}, QSize(1600, 900));
        window.isMinimized = c.isMinimized;
        window.capturedWindow->cachedPreview = test::SizedCaptures::picture({160, 90});
        if (!c.isCapturable)
            captures.failingListImages.insert(window.id);
        const auto image = *run(generator.fullSizeImage(window));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.expected);
    }
}

TEST(ThumbnailGeneratorStageManager, IsOnOnlyForATrueSetting)
{
    struct Case {
        const char* name;
        bool hasDomain;
        std::optional<PValue> value;
        bool expected;
    };
    const Case cases[] = {
        {"no domain", false, std::nullopt, false},
        {"no value", true, std::nullopt, false},
        {"text", true, PValue(QStringLiteral("true")), false},
        {"false", true, PValue(false), false},
        {"true", true, PValue(true), true},
        {"one", true, PValue(1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ThumbnailWorld world;
        if (c.hasDomain)
            world.setStageManager(c.value);
        EXPECT_EQ(world.generator.isStageManagerEnabled(), c.expected);
    }
}

TEST_F(ThumbnailGeneratorTest, AStageManagerReadingHoldsForTwoSeconds)
{
    setStageManager(PValue(true));
    EXPECT_TRUE(generator.isStageManagerEnabled());
    setStageManager(PValue(false));
    executor.advance(Seconds(1.9));
    EXPECT_TRUE(generator.isStageManagerEnabled());
    executor.advance(Seconds(0.1));
    EXPECT_FALSE(generator.isStageManagerEnabled());
}

// A 1200 × 800 window under Stage Manager: a capture under 0.3 of its size is replaced by the stored
// frame when there is one; a large enough capture is shown and stored.
TEST_F(ThumbnailGeneratorTest, UnderStageManagerASqueezedCaptureGivesTheStoredFrameOrNothing)
{
    setStageManager(PValue(true));
    const SizeF logical {1200, 800};
    const SizeF asked {600, 400};

    const auto window = this->window(logical, QSize(300, 200));
    EXPECT_FALSE(frameOf(window, asked)) << "nothing stored yet";

    captures.pictureSizes[window.id] = QSize(1200, 800);
    const auto full = frameOf(window, asked);
    ASSERT_TRUE(full && full->asLive());
    EXPECT_EQ(full->asLive()->size, asked);
    EXPECT_EQ(full->image().size(), QSize(600, 400));

    captures.pictureSizes[window.id] = QSize(300, 200);
    const auto squeezed = frameOf(window, asked);
    ASSERT_TRUE(squeezed && squeezed->asCached());
    EXPECT_EQ(squeezed->image().size(), QSize(600, 400));
    EXPECT_EQ(squeezed->asCached()->logicalSize, logical);
}

TEST_F(ThumbnailGeneratorTest, UnderStageManagerACaptureAtLeastThreeTenthsIsLiveAndStored)
{
    setStageManager(PValue(true));
    const auto window = this->window({1200, 800}, QSize(400, 300));
    const auto frame = frameOf(window, {600, 400});
    ASSERT_TRUE(frame && frame->asLive());
    EXPECT_EQ(frame->image().size(), QSize(400, 300));
    const auto entry = stored(window, {1200, 800});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->image.size(), QSize(400, 300));
}

TEST_F(ThumbnailGeneratorTest, UnderStageManagerAMinimisedWindowIsLiveAndNothingIsStored)
{
    setStageManager(PValue(true));
    auto window = this->window({1200, 800}, QSize(40, 30));
    window.isMinimized = true;
    const auto frame = frameOf(window);
    ASSERT_TRUE(frame && frame->asLive());
    EXPECT_EQ(frame->image().size(), QSize(40, 30));
    EXPECT_EQ(generator.frameCache().totalCost(), 0);
}

TEST_F(ThumbnailGeneratorTest, WithoutStageManagerTheWindowFrameDecidesAndTheCacheIsLeftAlone)
{
    struct Case {
        const char* name;
        SizeF frame;
        QSize capture;
        bool isLive;
    };
    const Case cases[] = {
        {"no frame size", {0, 0}, {10, 10}, true},
        {"squeezed", {1200, 800}, {300, 200}, false},
        {"large enough", {1200, 800}, {400, 300}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = this->window({1200, 800}, c.capture);
        window.frame.size = c.frame;
        const auto frame = frameOf(window, {500, 300});
        EXPECT_EQ(frame.has_value(), c.isLive);
        if (frame) {
            ASSERT_TRUE(frame->asLive());
            EXPECT_EQ(frame->asLive()->size, (SizeF {500, 300}));
        }
    }
    EXPECT_EQ(generator.frameCache().totalCost(), 0);
}

TEST_F(ThumbnailGeneratorTest, AnActivationUnderStageManagerStoresTheFramesOfItsShownWindows)
{
    setStageManager(PValue(true));
    const auto shown = window({1200, 800}, QSize(1200, 800));
    const auto squeezed = window({1200, 800}, QSize(300, 200));
    auto minimised = window({1200, 800}, QSize(1200, 800));
    minimised.isMinimized = true;
    auto elsewhere = window({1200, 800}, QSize(1200, 800));
    elsewhere.isOnAnotherSpace = true;
    listing.windows = {shown, squeezed, minimised, elsewhere};

    desktop.activateApp(pid);
    executor.advance(Seconds(0.39));
    EXPECT_TRUE(listing.asked.empty()) << "the application gets time to lay out its windows";
    executor.advance(Seconds(1));
    ASSERT_EQ(listing.asked.size(), 1u);
    EXPECT_EQ(listing.asked.front().pid, pid);

    EXPECT_TRUE(stored(shown, {1200, 800}));
    EXPECT_FALSE(stored(squeezed, {1200, 800}));
    EXPECT_EQ(captures.screenshots[squeezed.id], 1);
    EXPECT_EQ(captures.screenshots[minimised.id], 0);
    EXPECT_EQ(captures.screenshots[elsewhere.id], 0);
}

TEST_F(ThumbnailGeneratorTest, AnActivationWithoutStageManagerCapturesNothing)
{
    const auto shown = window({1200, 800}, QSize(1200, 800));
    listing.windows = {shown};
    desktop.activateApp(pid);
    executor.advance(Seconds(2));
    EXPECT_TRUE(listing.asked.empty());
    EXPECT_EQ(captures.screenshots[shown.id], 0);
}

TEST(ThumbnailGeneratorStageManager, WhereOtherApplicationsSettingsCannotBeReadItIsNeverAsked)
{
    test::ThumbnailWorld world(false);
    const auto shown = world.window({1200, 800}, QSize(1200, 800));
    world.listing.windows = {shown};

    world.desktop.activateApp(world.pid);
    world.executor.advance(Seconds(2));
    EXPECT_FALSE(world.generator.isStageManagerEnabled());
    const auto frame = world.run(world.generator.fullSizeFrame(shown, {600, 400}));

    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(world.desktop.defaults().suiteReads(), 0);
    EXPECT_TRUE(world.listing.asked.empty());
}

} // namespace
