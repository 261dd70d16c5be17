#pragma once

#include "model/ConfigurationStorage.h"
#include "model/PanelTab.h"
#include "runtime/ManualExecutor.h"
#include "runtime/Observable.h"
#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lumenfly::test {

// Counts the notifications of one observable for as long as it lives.
class NotificationCounter {
public:
    template <typename T>
    explicit NotificationCounter(Observable<T>& observable)
        : subscription(observable.observe([this](const T&) { ++notifications; }))
    {
    }
    int count() const { return notifications; }

private:
    int notifications = 0;
    Subscription subscription;
};

// Virtual time standing still, for a store that dates what it imports.
inline std::shared_ptr<const Clock> virtualClock()
{
    return std::make_shared<ManualClock>();
}

// A storage in memory that answers a prepared load and records every save.
class FakeStorage final : public ConfigurationStorage {
public:
    std::function<ConfigurationLoadResult()> onLoad = [] { return ConfigurationLoadResult {ConfigurationLoadResult::Missing {}}; };
    bool failsToSave = false;
    int saves = 0;
    std::vector<QUuid> lastSavedTabIDs;

    ConfigurationLoadResult load() override { return onLoad(); }
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences&) override
    {
        if (failsToSave)
            return std::unexpected(QStringLiteral("disk full"));
        ++saves;
        lastSavedTabIDs.clear();
        for (const auto& tab : tabs)
            lastSavedTabIDs.push_back(tab->id);
        return {};
    }
};

// A binary property list written byte by byte, for shapes no writer makes: each object already
// encoded, the first one on top, eight-byte offsets and four-byte references.
inline QByteArray binaryPropertyList(const std::vector<QByteArray>& objects)
{
    const auto appendBigEndian = [](QByteArray& out, std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out.append(static_cast<char>(value >> shift & 0xFF));
    };
    QByteArray out("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(static_cast<std::uint64_t>(out.size()));
        out += object;
    }
    const auto table = static_cast<std::uint64_t>(out.size());
    for (const std::uint64_t offset : offsets)
        appendBigEndian(out, offset, 8);
    out.append(6, '\0');
    out.append(char(8)).append(char(4));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// An array object (marker 0xA) or, with `isDictionary`, a dictionary (0xD) of keys then values.
inline QByteArray binaryContainer(const std::vector<std::uint32_t>& references, bool isDictionary = false)
{
    const std::size_t count = isDictionary ? references.size() / 2 : references.size();
    const char type = isDictionary ? char(0xD0) : char(0xA0);
    QByteArray object;
    if (count < 15) {
        object.append(static_cast<char>(type | static_cast<char>(count)));
    } else {
        object.append(static_cast<char>(type | 0xF)).append(char(0x12));
        for (int shift = 24; shift >= 0; shift -= 8)
            object.append(static_cast<char>(count >> shift & 0xFF));
    }
    for (const std::uint32_t reference : references)
        for (int shift = 24; shift >= 0; shift -= 8)
            object.append(static_cast<char>(reference >> shift & 0xFF));
    return object;
}

// `depth` arrays, each the only element of the one before.
inline QByteArray nestedBinaryArrays(int depth)
{
    std::vector<QByteArray> objects;
    for (int level = 1; level < depth; ++level)
        objects.push_back(binaryContainer({static_cast<std::uint32_t>(level)}));
    objects.push_back(binaryContainer({}));
    return binaryPropertyList(objects);
}

inline QByteArray nestedXmlArrays(int depth)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + QByteArray("<array>").repeated(depth)
        + QByteArray("</array>").repeated(depth) + "</plist>\n";
}

} // namespace lumenfly::test
