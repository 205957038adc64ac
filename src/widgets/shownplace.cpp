/*
 * Asks the X server where a window's top-left corner really is. It falls back to Qt's mapped
 * position when the platform is not xcb, when there is no connection or native window, or when a
 * reply is missing. xcb hands out replies allocated with malloc, so each one is held in a
 * unique_ptr that frees it with std::free.
 */
#include "widgets/shownplace.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

QPoint shownTopLeft(const QWidget *window)
{
    const QPoint known = window->mapToGlobal(QPoint(0, 0));
    // Other platforms may answer for X11 too (offscreen does) without a connection to ask.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return known;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QWindow *handle = window->windowHandle();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !handle || !handle->handle())
        return known;
    const auto id = xcb_window_t(handle->winId());
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return known;
    // Translating point 0,0 of the window into the root window's coordinates gives its place on
    // the screen.
    const auto place = owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, tree->root, 0, 0), nullptr));
    if (!place)
        return known;
    return QPoint(place->dst_x, place->dst_y);
}
