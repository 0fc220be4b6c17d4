// A picture of an X display for the documentation and for looking at the real
// window in the lab (scripts/lab window --shot): connects to $DISPLAY, waits for a
// window with the given title to show, waits a little longer for it to settle,
// then saves that window (or, without a title, or when no such window shows, the
// whole screen) as a PNG file.
//
//   velmora_screen_grab FILE.png [--title TEXT] [--wait-ms N] [--timeout-ms N]
//   velmora_screen_grab --check        (exit status 0 when $DISPLAY can be opened)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#ifdef VELMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

struct Options {
    std::string file;
    std::string title;
    int waitMs = 0;
    int timeoutMs = 15000;
    bool check = false;
};

bool parseNumber(const char* text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 3600000) return false;
    value = static_cast<int>(number);
    return true;
}

bool parse(int argc, char* argv[], Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--check") {
            options.check = true;
        } else if (arg == "--title" && hasValue) {
            options.title = argv[++i];
        } else if (arg == "--wait-ms" && hasValue) {
            if (!parseNumber(argv[++i], options.waitMs)) return false;
        } else if (arg == "--timeout-ms" && hasValue) {
            if (!parseNumber(argv[++i], options.timeoutMs)) return false;
        } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
            options.file = arg;
        } else {
            return false;
        }
    }
    return options.check || !options.file.empty();
}

#ifdef VELMORA_HAVE_XCB
// The display connection of this program's own window search (Qt keeps its own).
class WindowFinder {
  public:
    WindowFinder() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~WindowFinder() { xcb_disconnect(connection_); }
    WindowFinder(const WindowFinder&) = delete;
    WindowFinder& operator=(const WindowFinder&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // The first viewable window below the root whose name is title, or 0.
    xcb_window_t findWindow(const std::string& title) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (screens.rem == 0) return 0;
        netWmName_ = atom("_NET_WM_NAME");
        utf8String_ = atom("UTF8_STRING");
        return search(screens.data->root, title, 0);
    }

  private:
    template <typename T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::string textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024),
                nullptr),
            &std::free);
        if (!reply || reply->format != 8) return {};
        const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(text, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    }

    bool viewable(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr),
            &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Depth first; a window manager puts the program's window inside its frame.
    xcb_window_t search(xcb_window_t parent, const std::string& title, int depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr),
            &std::free);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t child = children[i];
            if (!viewable(child)) continue;
            if (textProperty(child, netWmName_, utf8String_) == title ||
                textProperty(child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title)
                return child;
            if (depth < 3) {
                if (const xcb_window_t found = search(child, title, depth + 1)) return found;
            }
        }
        return 0;
    }

    xcb_connection_t* connection_;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
};
#endif

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s FILE.png [--title TEXT] [--wait-ms N] [--timeout-ms N]\n"
                     "       %s --check\n",
                     argv[0], argv[0]);
        return 2;
    }
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == '\0') {
        std::fprintf(stderr, "screen grab: $DISPLAY is not set\n");
        return 1;
    }

    unsigned long window = 0;  // 0: the whole screen
#ifdef VELMORA_HAVE_XCB
    WindowFinder display;
    if (!display.ok()) {
        std::fprintf(stderr, "screen grab: cannot open the display '%s'\n", displayName);
        return 1;
    }
    if (options.check) return 0;
    if (!options.title.empty()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
        while ((window = display.findWindow(options.title)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            sleepMs(100);
        }
        if (window == 0) {
            std::fprintf(stderr,
                         "screen grab: no window '%s' showed within %d ms; saving the whole "
                         "screen\n",
                         options.title.c_str(), options.timeoutMs);
        }
    }
#else
    if (!options.title.empty())
        std::fprintf(stderr, "screen grab: built without xcb; saving the whole screen\n");
#endif

    // Qt must talk to the same display, whatever platform the caller's
    // environment asks for.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Only the program's name: Qt would take options such as --title for itself.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    if (options.check) return 0;
    sleepMs(options.waitMs);

    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screen grab: the display has no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(options.file.c_str()), "PNG")) {
        std::fprintf(stderr, "screen grab: cannot save '%s'\n", options.file.c_str());
        return 1;
    }
    std::printf("%s: %dx%d, %s\n", options.file.c_str(), picture.width(), picture.height(),
                window != 0 ? "the window" : "the whole screen");
    return 0;
}
