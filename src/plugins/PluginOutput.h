#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

// The parameters written after " | " on one line of plugin output.
struct PluginParams {
    std::optional<QString> color;
    std::optional<QString> href;
    std::optional<QString> bash;
    QStringList bashParams;
    bool terminal = false;
    bool refresh = false;
    std::optional<QByteArray> image;
    std::optional<QByteArray> templateImage;
    std::optional<QString> sfimage;
    std::optional<QString> font;
    std::optional<double> size;
    std::optional<std::int64_t> length;
    bool trim = true;

    // Never fails: what does not fit the grammar is dropped from the first unreadable point.
    static PluginParams parse(QStringView text);
    // `paramValues` gathers the paramN values, by N, until parse() lays them out.
    void apply(const QString& key, const QString& value, std::vector<std::pair<int, QString>>& paramValues);

    bool operator==(const PluginParams&) const = default;
};

// One tile line, menu line or separator of plugin output.
struct PluginItem {
    QString text;
    PluginParams params;
    std::vector<PluginItem> children;
    bool separator = false;

    static PluginItem parse(QStringView line);

    bool operator==(const PluginItem&) const = default;
};

// What one run of a plugin printed: the tile lines before the first "---" and the menu after it.
struct PluginOutput {
    // Longer output is cut to this many user-perceived characters before parsing.
    static constexpr qsizetype characterLimit = 200000;
    // Deeper menu lines count as this deep.
    static constexpr int maximumDepth = 8;

    std::vector<PluginItem> headerLines;
    std::vector<PluginItem> menuItems;

    // Total: every text gives a value.
    static PluginOutput parse(const QString& text);
    static std::pair<int, QString> splitDepth(QStringView line);
    static std::vector<PluginItem> buildMenuItems(const QStringList& lines);

    bool operator==(const PluginOutput&) const = default;
};

// "true", "yes" and "1" in any letter case.
bool isTruthy(QStringView value);

} // namespace lumenfly
