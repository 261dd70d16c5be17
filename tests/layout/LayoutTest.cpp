#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The one statement of which folder of src/ may include which. A folder may include its own
// headers and those of every folder in a lower layer; folders of one layer never include each
// other. The platform's implementations are reached only from the application's wiring, and the
// simulation never from src/ at all (tests, tools and benchmarks may use anything).
const std::vector<std::vector<std::string>> layers = {
    {"runtime"},
    {"platform"},
    {"platform/sim", "platform/x11"},
    {"platform/linux"},
    {"model", "Glassmith"},
    {"services", "ui"},
    {"clipboard", "search", "plugins"},
    {"widgets"},
    {"providers"},
    {"rowviews"},
    {"panel", "settings"},
    {"shell"},
    {"app"},
};

// Folders that only the named ones may include, whatever their layer.
const std::map<std::string, std::set<std::string>> reservedFor = {
    {"platform/linux", {"app"}},
    {"platform/x11", {"platform/linux"}},
    {"platform/sim", {}},
};

std::optional<std::size_t> layerOf(const std::string& folder)
{
    for (std::size_t index = 0; index < layers.size(); ++index)
        if (std::ranges::find(layers[index], folder) != layers[index].end())
            return index;
    return std::nullopt;
}

// The folder a path below src/ belongs to: its first component, or two for the platform's
// implementation folders.
std::string folderOf(const std::string& path)
{
    const auto first = path.find('/');
    if (first == std::string::npos)
        return {};
    const std::string top = path.substr(0, first);
    if (top == "platform") {
        const auto second = path.find('/', first + 1);
        if (second != std::string::npos) {
            const std::string nested = path.substr(0, second);
            if (layerOf(nested))
                return nested;
        }
    }
    return top;
}

// Why the file in `folder` may not include `included`; nothing when it may.
std::optional<std::string> violation(const std::string& folder, const std::string& included)
{
    const std::string target = folderOf(included);
    const auto from = layerOf(folder);
    const auto to = layerOf(target);
    if (!to)
        return "\"" + included + "\" names no folder of src/";
    if (target == folder)
        return std::nullopt;
    if (const auto reserved = reservedFor.find(target); reserved != reservedFor.end() && !reserved->second.contains(folder))
        return folder + " may not use " + target;
    if (!from || *to >= *from)
        return folder + " may not use " + target + " (same or higher layer)";
    return std::nullopt;
}

TEST(Layout, TheRuleCatchesWhatIsUpwardsSidewaysOrReserved)
{
    struct Case {
        const char* folder;
        const char* included;
        bool isAllowed;
    };
    const Case cases[] = {
        {"model", "runtime/Clock.h", true},
        {"model", "model/PanelTab.h", true},
        {"providers", "clipboard/ClipboardStore.h", true},
        {"app", "platform/linux/LinuxPlatform.h", true},
        {"platform/linux", "platform/Workspace.h", true},
        {"model", "clipboard/ClipboardStore.h", false},
        {"runtime", "platform/Platform.h", false},
        {"search", "clipboard/ClipboardStore.h", false},
        {"Glassmith", "model/PanelTab.h", false},
        {"services", "ui/LocalizedRoot.h", false},
        {"providers", "platform/sim/SimDesktop.h", false},
        {"shell", "platform/linux/LinuxPlatform.h", false},
        {"model", "ConfigurationStore.h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " -> " + c.included);
        EXPECT_EQ(!violation(c.folder, c.included).has_value(), c.isAllowed);
    }
}

TEST(Layout, EveryIncludeUnderSrcPointsDownwards)
{
    namespace fs = std::filesystem;
    const fs::path root = LUMENFLY_SOURCE_DIR "/src";
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".in"))
            continue;
        ++files;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        const std::string folder = folderOf(relative);
        std::ifstream stream(entry.path());
        std::string line;
        for (int number = 1; std::getline(stream, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            if (const auto reason = violation(folder, match[1].str()))
                ADD_FAILURE() << "src/" << relative << ":" << number << ": " << *reason;
        }
    }
    EXPECT_GT(files, 0) << "no sources under " << root;
}

} // namespace
