#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

// No code under src/ runs a nested event loop: a dialog's, a menu's or a QEventLoop's exec(), or
// the static helpers that run one (QMessageBox::warning, QFileDialog::getOpenFileName, ...).
// Whatever started the loop (a menu's mouse handling, a row, the panel) may be destroyed inside
// it, and is used again when the loop returns. Dialogs open and call back instead. Two loops are
// the application's own: main()'s, and a drag's, which Qt offers no other way to run.

// The line without its comment and with its string literals emptied.
std::string codeOf(const std::string& line)
{
    std::string code;
    bool inString = false;
    char quote = 0;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        if (inString) {
            if (character == '\\')
                ++index;
            else if (character == quote)
                inString = false;
            continue;
        }
        if (character == '/' && index + 1 < line.size() && line[index + 1] == '/')
            break;
        if (character == '"' || character == '\'') {
            inString = true;
            quote = character;
        }
        code += character;
    }
    return code;
}

// Whether `name` is a QDrag in the file: declared as one, or made with new QDrag.
bool isDrag(const std::string& fileText, const std::string& name)
{
    const std::regex declared("QDrag\\s*\\*?\\s*" + name + "\\b");
    const std::regex made("\\b" + name + "\\s*=\\s*new\\s+QDrag\\b");
    return std::regex_search(fileText, declared) || std::regex_search(fileText, made);
}

// Why the line of the file (a path below src/) runs a nested loop; nothing when it does not.
std::optional<std::string> nestedLoop(const std::string& path, const std::string& fileText, const std::string& line)
{
    const std::string code = codeOf(line);
    // std::regex is slow: most lines name none of these.
    if (code.find("exec") == std::string::npos && code.find("QEventLoop") == std::string::npos && code.find("::get") == std::string::npos
        && code.find("QMessageBox::") == std::string::npos)
        return std::nullopt;
    static const std::regex helper(
        R"(\b(QMessageBox::(information|warning|critical|question|about|aboutQt)|QFileDialog::get\w+|QInputDialog::get\w+|QColorDialog::getColor|QFontDialog::getFont)\s*\()");
    if (std::smatch match; std::regex_search(code, match, helper))
        return match[1].str() + " runs a nested event loop";
    static const std::regex eventLoop(R"(\bQEventLoop\b(?!\s*::))");
    if (std::regex_search(code, eventLoop))
        return "a QEventLoop is only there to be run";
    static const std::regex exec(R"((\w+)?\s*(\.|->|::)?\s*\bexec\s*\()");
    std::smatch match;
    if (!std::regex_search(code, match, exec))
        return std::nullopt;
    const std::string receiver = match[2].matched && match[2].str() != "::" ? match[1].str() : std::string();
    if (path == "app/main.cpp" && receiver == "application")
        return std::nullopt;
    if (!receiver.empty() && isDrag(fileText, receiver))
        return std::nullopt;
    return "exec() runs a nested event loop: open the dialog or menu and call back";
}

TEST(NestedEventLoop, TheRuleCatchesEveryWayToRunOne)
{
    struct Case {
        const char* path;
        const char* fileText;
        const char* line;
        bool isAllowed;
    };
    const Case cases[] = {
        {"app/main.cpp", "", "    return application.exec();", true},
        {"app/LumenflyApplication.cpp", "", "    return application.exec();", false},
        {"app/LumenflyApplication.cpp", "", "        QCoreApplication::processEvents(QEventLoop::AllEvents);", true},
        {"rowviews/TabRowView.cpp", "    auto* drag = new QDrag(this);", "    drag->exec(Qt::CopyAction);", true},
        {"rowviews/TabRowView.cpp", "    QDrag* drag = make();", "    drag->exec(Qt::CopyAction);", true},
        {"rowviews/TabRowView.cpp", "    auto* drag = new QDrag(this);", "    menu->exec(QCursor::pos());", false},
        {"plugins/PluginFileActions.cpp", "", "    if (dialog.exec() != QDialog::Accepted)", false},
        {"plugins/PluginApprovalDialog.cpp", "", "    alert.exec();", false},
        {"settings/Pane.cpp", "", "    const int chosen = exec();", false},
        {"settings/Pane.cpp", "", "    return QDialog::exec();", false},
        {"shell/Waiter.cpp", "", "    QEventLoop loop;", false},
        {"shell/Waiter.cpp", "", "    auto* loop = new QEventLoop(this);", false},
        {"settings/Pane.cpp", "", "    QMessageBox::warning(this, title, text);", false},
        {"providers/files/Chooser.cpp", "", "    const QString folder = QFileDialog::getExistingDirectory();", false},
        {"providers/files/Rename.cpp", "", "    const QString name = QInputDialog::getText(nullptr, title, label);", false},
        {"panel/Alert.cpp", "", "    // dialog.exec() would nest a loop", true},
        {"panel/Alert.cpp", "", "    log(\"menu.exec() refused\");", true},
        {"panel/Alert.cpp", "", "    executeLater(); executor.main();", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ": " + c.line);
        EXPECT_EQ(!nestedLoop(c.path, c.fileText, c.line).has_value(), c.isAllowed);
    }
}

TEST(NestedEventLoop, NothingUnderSrcRunsOne)
{
    namespace fs = std::filesystem;
    const fs::path root = LUMENFLY_SOURCE_DIR "/src";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        ++files;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        std::ifstream stream(entry.path());
        std::stringstream whole;
        whole << stream.rdbuf();
        const std::string fileText = whole.str();
        std::istringstream lines(fileText);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            if (const auto reason = nestedLoop(relative, fileText, line))
                ADD_FAILURE() << "src/" << relative << ":" << number << ": " << *reason;
        }
    }
    EXPECT_GT(files, 0) << "no sources under " << root;
}

} // namespace
