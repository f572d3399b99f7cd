// A window manager of the test's own on its display, doing what a desktop's does to
// the program's windows: it keeps a panel along the screen's bottom edge out of the
// work area it announces on the root window (_NET_WORKAREA), frames each window it
// is asked to map with a title bar and borders, says so on the window
// (_NET_FRAME_EXTENTS) and lays the frame where the window asked to be by its
// gravity, its client inside the frame. It runs on a thread and a connection of its
// own from construction to destruction.
#pragma once

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Claims the root window's map and configure requests, publishes its root properties, then hands
// everything to a thread that answers events. A map request goes to Manage, which puts the window
// in a frame and records it in m_clients; a later configure request goes to Configure, which
// updates that record and has Lay apply it. Unmap and destroy events take the frame down again.
// The constructor waits for the server to have the properties before it returns, so build this
// before the program opens its connection. Once the thread runs, it alone uses the client map,
// which therefore has no lock.
class StandInWindowManager {
public:
    // The frame's sides, as _NET_FRAME_EXTENTS gives them, and the panel's height.
    static constexpr std::uint32_t kLeft = 4, kRight = 4, kTop = 22, kBottom = 4, kPanel = 30;

    StandInWindowManager()
    {
        // xcb_connect gives back an object even when it fails, so the error check is the test, and
        // the destructor disconnects in every case.
        m_connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        // Points into setup data that the connection owns, so it is valid only until the
        // disconnect.
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // Redirect turns other programs' map and configure requests for the root's children into
        // events instead of carrying them out; notify adds their unmaps and destroys. The server
        // grants redirect on a window to one client at a time, so the checked request finds out
        // here whether it was granted.
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* refused =
            xcb_request_check(m_connection, xcb_change_window_attributes_checked(m_connection, m_screen->root,
                                                                                 XCB_CW_EVENT_MASK, &redirect));
        if (refused) {
            std::free(refused);
            return; // another manager holds the display
        }
        const xcb_window_t root = m_screen->root;
        // The manager's own window, which the root and it name, as a manager shows it runs.
        m_check = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_check, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // A program follows the root's property to the check window and expects the same property
        // there to name that window itself. This tells a live manager from a property left behind
        // by a dead one.
        for (const xcb_window_t window : {root, m_check})
            Set(window, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {m_check});
        const std::string name = "stand-in";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_check, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        Set(root, "_NET_SUPPORTED", XCB_ATOM_ATOM,
            {Atom("_NET_SUPPORTING_WM_CHECK"), Atom("_NET_WORKAREA"), Atom("_NET_FRAME_EXTENTS"),
             Atom("_NET_WM_NAME")});
        // On a 1024x768 screen this is {0, 0, 1024, 738}. The area is only announced: Lay and
        // Manage put a frame where it was asked for, even over the panel's strip.
        m_area = {0, 0, m_screen->width_in_pixels, static_cast<std::uint32_t>(m_screen->height_in_pixels - kPanel)};
        Set(root, "_NET_WORKAREA", XCB_ATOM_CARDINAL, m_area);
        // The properties are on the server before any program's connection reads them.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // The thread sleeps in poll on the display's socket, and the pipe gives the destructor a
        // second thing to wake it with.
        if (::pipe(m_stop) != 0)
            return;
        // Set before the thread starts and not written again, so it can be read without a lock. It
        // stays true if the thread later leaves because the connection broke.
        m_running = true;
        m_thread = std::thread([this] { Run(); });
    }

    ~StandInWindowManager()
    {
        // The join comes before the closes and the disconnect because Run uses the pipe and the
        // connection until it returns.
        if (m_running) {
            const char stop = 0;
            (void)!::write(m_stop[1], &stop, 1);
            m_thread.join();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        xcb_disconnect(m_connection);
    }

    // The thread holds this object's address, and a copy would also close the same pipe and
    // connection a second time.
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    // Where the window's frame lies on the screen, in the display's pixels, as the
    // display has it (x, y, width, height); the window itself where it has no frame.
    static std::vector<int> FrameOnScreen(xcb_window_t window)
    {
        // A connection of its own lets the test's thread ask without touching the manager's state.
        // The answer is what the server has at that moment, so a request the manager has not
        // handled yet does not show in it.
        xcb_connection_t* connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
        std::vector<int> frame;
        xcb_window_t top = window;
        while (!xcb_connection_has_error(connection)) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
            // No reply, as for a window already destroyed, leaves the result empty.
            if (!tree)
                break;
            // Climbs until the parent is the root. For a framed client the first query gives the
            // frame and the second gives the root, so top ends as the frame, whose coordinates are
            // relative to the root and so are screen coordinates. A parent of none means the root
            // itself was passed in.
            const bool atRoot = tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (atRoot) {
                if (xcb_get_geometry_reply_t* geometry =
                        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr)) {
                    frame = {geometry->x, geometry->y, geometry->width, geometry->height};
                    std::free(geometry);
                }
                break;
            }
            top = parent;
        }
        xcb_disconnect(connection);
        return frame;
    }

    // Whether it holds the display.
    bool Running() const { return m_running; }
    // The work area it announced: x, y, width, height.
    const std::vector<std::uint32_t>& WorkArea() const { return m_area; }

private:
    // What the manager last decided for one framed window. Place and size belong to different
    // windows: the client's corner is the place plus kLeft and kTop, and the frame's size is the
    // client's plus the sides.
    struct Client {
        xcb_window_t frame;
        bool staticGravity;
        std::int32_t x, y;           // the frame's place
        std::uint32_t width, height; // the client's size
    };

    // Creates the atom if the server lacks it. Each call waits for a reply, and events that arrive
    // meanwhile are queued inside xcb, which is why Run polls xcb before the socket.
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void Set(xcb_window_t window, const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values)
    {
        // With format 32 the length counts items, not bytes.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, Atom(property), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
    }

    // Whether the window asked to be placed by its own corner (static gravity), not its frame's.
    bool HasStaticGravity(xcb_window_t window)
    {
        xcb_get_property_reply_t* hints = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
            nullptr);
        bool isStatic = false;
        // The length is in bytes, so this asks for all 18 words; the gravity is the last. A
        // missing or shorter property counts as not static, and so does a gravity whose flag bit
        // is unset.
        if (hints && hints->format == 32 && xcb_get_property_value_length(hints) >= 18 * 4) {
            const auto* fields = static_cast<const std::uint32_t*>(xcb_get_property_value(hints));
            isStatic = (fields[0] & 512u) != 0 && fields[17] == XCB_GRAVITY_STATIC; // PWinGravity, win_gravity
        }
        std::free(hints);
        return isStatic;
    }

    // Tells the client where it lies on the screen, as a manager does after moving its frame.
    void TellPlace(xcb_window_t window, const Client& client)
    {
        xcb_configure_notify_event_t event{};
        event.response_type = XCB_CONFIGURE_NOTIFY;
        event.event = window;
        event.window = window;
        // The client's corner on the screen, not in its frame: a frame at (100, 50) gives (104,
        // 72). The server's own notices would give (4, 22), the place within the parent, wherever
        // the frame lies.
        event.x = static_cast<std::int16_t>(client.x + static_cast<std::int32_t>(kLeft));
        event.y = static_cast<std::int16_t>(client.y + static_cast<std::int32_t>(kTop));
        event.width = static_cast<std::uint16_t>(client.width);
        event.height = static_cast<std::uint16_t>(client.height);
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    }

    void Lay(xcb_window_t window, const Client& client)
    {
        // A 300x200 client at frame place (100, 50) gives {100, 50, 308, 226}. The server reads
        // the values in the order of the mask's bits, so the array must keep this order.
        const std::uint32_t frame[] = {static_cast<std::uint32_t>(client.x), static_cast<std::uint32_t>(client.y),
                                       client.width + kLeft + kRight, client.height + kTop + kBottom};
        xcb_configure_window(
            m_connection, client.frame,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, frame);
        // The last value removes the client's own border, which would otherwise spill over the
        // frame's sides.
        const std::uint32_t inside[] = {kLeft, kTop, client.width, client.height, 0};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             inside);
        TellPlace(window, client);
    }

    void Manage(xcb_window_t window)
    {
        // A window mapped again after being hidden keeps its frame and its record; a second frame
        // would orphan the first.
        if (auto found = m_clients.find(window); found != m_clients.end()) {
            xcb_map_window(m_connection, window);
            xcb_map_window(m_connection, found->second.frame);
            return;
        }
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry) {
            xcb_map_window(m_connection, window);
            return;
        }
        Client client{xcb_generate_id(m_connection),
                      HasStaticGravity(window),
                      geometry->x,
                      geometry->y,
                      geometry->width,
                      geometry->height};
        std::free(geometry);
        // With static gravity the client keeps its place: asked for at (100, 80), its frame goes
        // to (96, 58). With any other gravity the frame takes (100, 80) and the client moves to
        // (104, 102).
        if (client.staticGravity) {
            client.x -= static_cast<std::int32_t>(kLeft);
            client.y -= static_cast<std::int32_t>(kTop);
        }
        // After reparenting, the client is the frame's child and the root's redirect no longer
        // covers it, so the frame selects the same events.
        const std::uint32_t values[] = {0x808080u,
                                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, client.frame, m_screen->root,
                          static_cast<std::int16_t>(client.x), static_cast<std::int16_t>(client.y),
                          static_cast<std::uint16_t>(client.width + kLeft + kRight),
                          static_cast<std::uint16_t>(client.height + kTop + kBottom), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        Set(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {kLeft, kRight, kTop, kBottom});
        // If the manager's connection closes, the server moves the windows in its save set back to
        // the root instead of destroying them with their frames.
        xcb_change_save_set(m_connection, XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(m_connection, window, client.frame, kLeft, kTop);
        m_clients[window] = client;
        // The client is mapped first but cannot be seen until its frame is, so the two appear
        // together.
        xcb_map_window(m_connection, window);
        xcb_map_window(m_connection, client.frame);
        TellPlace(window, client);
        // Must follow both maps, since the server refuses focus to a window that is not viewable.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }

    void Configure(const xcb_configure_request_event_t& request)
    {
        const auto found = m_clients.find(request.window);
        if (found == m_clients.end()) {
            // Not framed yet: as asked.
            std::vector<std::uint32_t> values;
            // The values are packed without gaps in the order of the mask's bits: a mask of X and
            // width sends just {x, width}. The tests below must therefore stay in this order.
            const std::uint16_t mask = request.value_mask;
            if (mask & XCB_CONFIG_WINDOW_X)
                values.push_back(static_cast<std::uint32_t>(request.x));
            if (mask & XCB_CONFIG_WINDOW_Y)
                values.push_back(static_cast<std::uint32_t>(request.y));
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values.push_back(request.width);
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values.push_back(request.height);
            if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                values.push_back(request.border_width);
            if (mask & XCB_CONFIG_WINDOW_SIBLING)
                values.push_back(request.sibling);
            if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
                values.push_back(request.stack_mode);
            xcb_configure_window(m_connection, request.window, mask, values.data());
            return;
        }
        Client& client = found->second;
        // The gravity the window gives now, which it may have changed since it was framed.
        client.staticGravity = HasStaticGravity(request.window);
        // Fields outside the mask hold the window's current geometry, whose place is relative to
        // the frame; using them would send the frame to about (4, 22). Asked for x = 200, a static
        // window's frame goes to 196, another's to 200.
        if (request.value_mask & XCB_CONFIG_WINDOW_X)
            client.x = request.x - (client.staticGravity ? static_cast<std::int32_t>(kLeft) : 0);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y)
            client.y = request.y - (client.staticGravity ? static_cast<std::int32_t>(kTop) : 0);
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH)
            client.width = request.width;
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT)
            client.height = request.height;
        // Runs even when nothing changed, so each request from a framed window is answered with
        // its place. Border, sibling and stacking requests are dropped.
        Lay(request.window, client);
    }

    void Run()
    {
        pollfd waits[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        for (;;) {
            // Requests wait in xcb's buffer, and without the flush the thread could sleep with its
            // own still unsent.
            xcb_flush(m_connection);
            // Events a reply brought in are taken before the connection is waited on.
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return;
                waits[0].revents = waits[1].revents = 0;
                // Waits without a timeout. The stop byte is looked at only when no event is
                // queued, and it need not be read, since the loop ends on it.
                if (::poll(waits, 2, -1) < 0 || waits[1].revents)
                    return;
                continue;
            }
            // The top bit marks events sent by another client; masking it off handles them like
            // the server's own.
            switch (event->response_type & 0x7f) {
            case XCB_MAP_REQUEST:
                Manage(reinterpret_cast<xcb_map_request_event_t*>(event)->window);
                break;
            case XCB_CONFIGURE_REQUEST:
                Configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
                break;
            case XCB_UNMAP_NOTIFY: {
                const auto* unmapped = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
                // The frame's own unmap arrives here too, but the map's keys are client windows,
                // so it finds nothing. The record stays for Manage to use when the window is
                // mapped again.
                if (const auto found = m_clients.find(unmapped->window); found != m_clients.end())
                    xcb_unmap_window(m_connection, found->second.frame);
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (const auto found = m_clients.find(destroyed->window); found != m_clients.end()) {
                    xcb_destroy_window(m_connection, found->second.frame);
                    // The server may reuse a window's id, and a record left behind would make
                    // Manage take the new window for a framed one.
                    m_clients.erase(found);
                }
                break;
            }
            // Errors from unchecked requests, such as one on a window just destroyed, arrive as
            // type 0 and are passed over here.
            default:
                break;
            }
            // The handlers read straight from the event, so it is freed only after they return.
            std::free(event);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_check = 0;
    std::vector<std::uint32_t> m_area;
    // Keyed by the client's window, not the frame's.
    std::map<xcb_window_t, Client> m_clients;
    // Run polls the first end; the destructor writes to the second.
    int m_stop[2] = {-1, -1};
    bool m_running = false;
    std::thread m_thread;
};
