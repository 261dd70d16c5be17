#include "platform/x11/XAtoms.h"

#include "platform/x11/XConnection.h"

#include <utility>

namespace lumenfly {

XAtoms XAtoms::intern(const XConnection& connection)
{
    XAtoms atoms;
    const std::pair<xcb_atom_t XAtoms::*, const char*> names[] = {
        {&XAtoms::netClientList, "_NET_CLIENT_LIST"},
        {&XAtoms::netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
        {&XAtoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
        {&XAtoms::netNumberOfDesktops, "_NET_NUMBER_OF_DESKTOPS"},
        {&XAtoms::netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
        {&XAtoms::netWmDesktop, "_NET_WM_DESKTOP"},
        {&XAtoms::netWmName, "_NET_WM_NAME"},
        {&XAtoms::utf8String, "UTF8_STRING"},
        {&XAtoms::netWmPid, "_NET_WM_PID"},
        {&XAtoms::netWmState, "_NET_WM_STATE"},
        {&XAtoms::netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
        {&XAtoms::netWmStateFullscreen, "_NET_WM_STATE_FULLSCREEN"},
        {&XAtoms::netWmStateAbove, "_NET_WM_STATE_ABOVE"},
        {&XAtoms::netWmStateSticky, "_NET_WM_STATE_STICKY"},
        {&XAtoms::netWmStateMaximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
        {&XAtoms::netWmStateMaximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
        {&XAtoms::netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&XAtoms::netWmWindowType, "_NET_WM_WINDOW_TYPE"},
        {&XAtoms::netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {&XAtoms::netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&XAtoms::netWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
        {&XAtoms::netWmWindowTypeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&XAtoms::netWmWindowTypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&XAtoms::netWmWindowTypeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
        {&XAtoms::netWmWindowTypeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
        {&XAtoms::netWmWindowTypeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
        {&XAtoms::netWmWindowTypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
        {&XAtoms::netFrameExtents, "_NET_FRAME_EXTENTS"},
        {&XAtoms::netWmWindowOpacity, "_NET_WM_WINDOW_OPACITY"},
        {&XAtoms::netMoveresizeWindow, "_NET_MOVERESIZE_WINDOW"},
        {&XAtoms::netCloseWindow, "_NET_CLOSE_WINDOW"},
        {&XAtoms::netWmPing, "_NET_WM_PING"},
        {&XAtoms::wmProtocols, "WM_PROTOCOLS"},
        {&XAtoms::wmDeleteWindow, "WM_DELETE_WINDOW"},
        {&XAtoms::wmState, "WM_STATE"},
        {&XAtoms::wmChangeState, "WM_CHANGE_STATE"},
        {&XAtoms::gtkApplicationId, "_GTK_APPLICATION_ID"},
        {&XAtoms::netWmIcon, "_NET_WM_ICON"},
        {&XAtoms::netRestackWindow, "_NET_RESTACK_WINDOW"},
        {&XAtoms::netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    };
    QStringList list;
    for (const auto& [member, name] : names)
        list.append(QString::fromLatin1(name));
    const std::vector<xcb_atom_t> interned = connection.internAtoms(list);
    for (std::size_t index = 0; index < std::size(names) && index < interned.size(); ++index)
        atoms.*names[index].first = interned[index];
    return atoms;
}

} // namespace lumenfly
