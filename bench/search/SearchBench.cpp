#include "runtime/Localization.h"
#include "search/AppIndex.h"
#include "search/SearchSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>

using namespace lumenfly;

namespace {

// Names shaped like those of an installed system: vendors, products, versions, word humps,
// accents, and an occasional long one; prepared for search as the index publishes them.
std::vector<IndexedApp> realisticApps(int count)
{
    const std::array<const char*, 24> vendors {"GNOME", "KDE", "LibreOffice", "Visual", "Adobe", "Google", "Mozilla", "JetBrains",
        "Microsoft", "Steam", "Blender", "Inkscape", "Audacity", "Café", "Über", "Qt", "Zoom", "Signal", "VLC", "OBS", "Krita",
        "Thunderbird", "Télé", "Nextcloud"};
    const std::array<const char*, 24> products {"Studio", "Calculator", "Writer", "Code", "Terminal", "TextEdit", "Photo Editor",
        "Media Player", "Disk Usage Analyzer", "System Monitor", "Mail", "Calendar", "Notes", "Chess", "Maps", "Weather",
        "Screenshot", "Files", "Software Center", "Web Browser", "Password Manager", "MP3 Tagger", "Übersetzer", "Téléchargeur"};
    const std::array<const char*, 8> editions {"", " 2", " Pro", " 10", " Beta", " (Preview)", " Community Edition", " Nightly"};
    std::vector<IndexedApp> apps;
    apps.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString name = QString::fromUtf8(vendors[index % vendors.size()]) + u' ' + QString::fromUtf8(products[(index / 3) % products.size()])
            + QString::fromUtf8(editions[(index / 7) % editions.size()]);
        apps.push_back({QStringLiteral("org.example.app%1").arg(index), name, QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/app%1.desktop").arg(index)),
            index % 17 == 0});
    }
    prepareSearchKeys(apps);
    return apps;
}

// One keystroke: the panel asks the session for results from scratch.
void searchPerKeystroke(benchmark::State& state)
{
    const auto apps = realisticApps(5000);
    const SearchSession session {QStringLiteral("studio").left(state.range(0))};
    std::size_t found = 0;
    for (auto _ : state)
        found += session.results(apps).size();
    benchmark::DoNotOptimize(found);
    state.SetLabel(session.query.toStdString());
}
BENCHMARK(searchPerKeystroke)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);

void scanDesktopEntries(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("applications"));
    QByteArray translations;
    for (const char* language : {"ar", "bg", "ca", "cs", "da", "de", "el", "es", "fi", "fr", "he", "hu", "it", "ja", "ko", "nl", "pl",
             "pt", "pt_BR", "ru", "sk", "sv", "tr", "uk", "zh_CN", "zh_TW"})
        translations += QByteArray("Name[") + language + "]=Anwendung\nComment[" + language + "]=Eine Anwendung, die etwas tut\n";
    for (int index = 0; index < state.range(0); ++index) {
        const QString folderName = index % 10 == 0 ? QStringLiteral("vendor%1/").arg(index % 100) : QString();
        QDir().mkpath(root + u'/' + folderName);
        QFile file(root + u'/' + folderName + QStringLiteral("org.example.App%1.desktop").arg(index));
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the entries");
        file.write("[Desktop Entry]\nType=Application\nName=Application " + QByteArray::number(index) + "\n" + translations
            + "Exec=app %U\nIcon=app\nCategories=Utility;\nNoDisplay=" + (index % 20 == 0 ? "true" : "false")
            + "\n\n[Desktop Action New]\nName=New Window\n");
    }
    std::size_t found = 0;
    for (auto _ : state)
        found += AppIndex::scanDesktopEntries({QUrl::fromLocalFile(root)}, QStringLiteral("de")).size();
    benchmark::DoNotOptimize(found);
}
BENCHMARK(scanDesktopEntries)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
