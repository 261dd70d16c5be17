#pragma once

#include "panel/OverlayController.h"
#include "rowviews/PreviewPopover.h"
#include "rowviews/TileLoaders.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QWindow;

#include <memory>
#include <vector>

namespace lumenfly {

class AddRowButton;
class ModelContext;
class KeyboardCatcherView;
class PanelFooterHint;
class PanelRoundButton;
class PanelSideTabBar;
class PanelTabBar;
class PreviewService;
class RowsList;
class RowsScroller;
class SearchCapsule;
class SymbolPickerPopup;
class SearchResultsRow;
class TabDropdownButton;
class TabRowView;

// Everything the user sees inside the panel: the tab bar or header, the rows or the search hits,
// the add-row button and the footer. It draws what its controller holds and hands it every key,
// click and drag. A change of tab placement or size rebuilds the content, so the inner views start
// afresh; a search shows a content of its own while the tabs' content waits hidden, and comes back
// as it was when the search ends. Main thread only.
class OverlayView : public QWidget {
    // Known to qobject_cast, so findChild tells it by its type.
    Q_OBJECT

public:
    struct Inputs {
        // Without one no tile preview opens.
        PreviewService* previewService = nullptr;
        // Absent: looked up in the clipboard history the rows are given.
        PreviewPopover::ClipboardLookup clipboardLookup;
        TileLoaders loaders;
        // The window can show what lies behind it.
        bool isTranslucent = false;
    };

    // The controller outlives the view.
    OverlayView(OverlayController& controller, Inputs inputs, QWidget* parent = nullptr);
    ~OverlayView() override;

    OverlayController& controller() const { return overlay; }

    // A clipboard tile's entry, by id, from the history; nothing when it is gone or unreadable.
    static PreviewPopover::ClipboardLookup clipboardLookup(std::shared_ptr<ModelContext> context);

    // The pieces, for the window and for tests; null where the layout has none.
    const std::vector<TabRowView*>& rows() const;
    RowsList* rowsList() const { return current.rowsWidget; }
    // The rows' scrolling viewport; null while searching.
    RowsScroller* rowsScroller() const { return current.scroller; }
    SearchResultsRow* searchResults() const { return current.resultsRow; }
    PanelTabBar* topTabBar() const { return current.topBar; }
    PanelSideTabBar* sideTabBar() const { return current.sideBar; }
    TabDropdownButton* tabDropdown() const { return current.dropdown; }
    AddRowButton* addRowButton() const { return current.addRow; }
    PanelFooterHint* footer() const { return current.footerHint; }
    PanelRoundButton* closeButton() const { return current.closer; }
    PanelRoundButton* settingsButton() const { return current.settings; }
    KeyboardCatcherView* keyboardCatcher() const { return catcher; }
    // The header's symbol picker, while it is open.
    SymbolPickerPopup* symbolPicker() const;

    // Sizes the panel again for the screen it is on now: its width, and the height its rows may
    // take. Done by itself when its window moves to another screen.
    void fitToScreen();

    // How menus pop up from their anchors; tests may watch them.
    std::function<void(const Menu& menu, QWidget* anchor)> showMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr qreal surfaceCornerRadius = 22;

    void changed(unsigned changes);
    void rebuildContent();
    void rebuildRows();
    void updateHeader();
    void updateSearch();
    void updateSymbolPicker();
    // Closes it without telling the controller.
    void closeSymbolPicker();
    void updateKeyboard();
    QWidget* makeHeaderLine(QWidget* parent);
    QWidget* makeSearchLine(QWidget* parent);
    QWidget* makeTopTabBar(QWidget* parent);
    PanelSideTabBar* makeSideTabBar(Qt::Edge edge, QWidget* parent);
    void addHeaderButtons(QBoxLayout* layout, QWidget* parent);
    TabRowView* makeRow(int index);
    void fitWidth();
    // The main column's height without the rows: what stays in view however far they scroll.
    int chromeHeight() const;

    OverlayController& overlay;
    Inputs inputs;
    KeyboardCatcherView* catcher = nullptr;
    QPointer<SymbolPickerPopup> picker;
    // The native window whose screen is followed.
    QPointer<QWindow> followedWindow;
    // What the content was built for; a different value rebuilds it.
    struct ContentKey {
        OverlayController::LayoutID layout;
        Preferences::PanelSize size;
        Preferences::PanelStyle style;
        bool showsTabHints;
        bool showsSearchHint;
        bool showsTabIcons;
        bool operator==(const ContentKey&) const = default;
    };
    // What a row was built from; the rows are rebuilt only when one of these changes.
    struct RowKey {
        std::shared_ptr<RowProvider> provider;
        std::optional<QString> name;
        TileSize tileSize;
        RowTint tint;
        bool operator==(const RowKey&) const = default;
    };
    ContentKey contentKey() const;
    std::vector<RowKey> rowKeys() const;

    std::vector<SearchResult> builtResults;

    // A content's pieces: the one shown, and tabs kept out of the view through a search.
    struct Pieces {
        QWidget* content = nullptr;
        QBoxLayout* columnLayout = nullptr;
        RowsScroller* scroller = nullptr;
        RowsList* rowsWidget = nullptr;
        SearchResultsRow* resultsRow = nullptr;
        SearchCapsule* capsule = nullptr;
        PanelTabBar* topBar = nullptr;
        PanelSideTabBar* sideBar = nullptr;
        TabDropdownButton* dropdown = nullptr;
        AddRowButton* addRow = nullptr;
        PanelFooterHint* footerHint = nullptr;
        PanelRoundButton* closer = nullptr;
        PanelRoundButton* settings = nullptr;
        std::optional<ContentKey> key;
        std::vector<RowKey> rows;
    };
    static void discard(Pieces& pieces);

    // What the view shows now.
    Pieces current;
    // The tabs' content while a search shows its own.
    Pieces keptTabs;
};

} // namespace lumenfly
