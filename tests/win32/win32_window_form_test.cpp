// The Win32 window over the scripted network (Win32WindowTestFixture.h). The form: its places,
// captions and columns, its size, the journal's box from the work and closing during work.
#include "VelmoraFormLayout.h"
#include "Win32List.h"
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

TEST_F(Win32WindowTest, TheFormHasItsPlacesCaptionsAndColumns) {
    devices_ = {motor};
    open();
    TVelmoraWindow& f = *form_;
    const VelmoraFormLayout& layout = velmoraFormLayout();
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 220);
    EXPECT_EQ(client.right, layout.windowWidth);
    EXPECT_EQ(client.bottom, layout.windowHeight);
    EXPECT_EQ(text(f.Handle), layout.caption);

    // Every control of the form where the form puts it, with its text: the three panes
    // on the scan pane's place once the window is shown; a label that fits its text at
    // least as wide as its place; a drop-down list as high as its field.
    for (const FormControl& c : layout.controls) {
        SCOPED_TRACE(std::string(c.name));
        HWND window = f.controlNamed(c.name);
        ASSERT_NE(window, nullptr);
        const FormRect& expected = c.kind == FormControlKind::Pane ? layout.firstPane : c.place;
        const RECT place = placeOf(window);
        EXPECT_EQ(place.left, expected.left);
        EXPECT_EQ(place.top, expected.top);
        if (c.fitsText()) {
            EXPECT_GE(place.right, expected.width);
        } else {
            EXPECT_EQ(place.right, expected.width);
        }
        if (c.kind != FormControlKind::Combo) {
            EXPECT_EQ(place.bottom, expected.height);
        }
        EXPECT_EQ(text(window), c.text);
    }
    EXPECT_TRUE(::IsWindowVisible(f.ScanDeviceGB));
    EXPECT_FALSE(::IsWindowVisible(f.ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(f.VelmoraDeviceGB));

    // The form's columns: the least widths (wider where a title or a MAC or an address
    // needs it), apart from the column that takes the width left.
    const struct {
        HWND list;
        std::vector<FormColumn> columns;
        bool severalRows;  // and a click on a header sorts
    } lists[] = {
        {f.ScanTarvikDevicesListV, layout.deviceColumns, true},
        {f.ScanNetworkBoardListV, layout.adapterColumns, false},
    };
    for (const auto& l : lists) {
        HWND header = ListView_GetHeader(l.list);
        ASSERT_EQ(Header_GetItemCount(header), static_cast<int>(l.columns.size()));
        for (size_t c = 0; c < l.columns.size(); ++c) {
            EXPECT_EQ(win32ui::headerTitle(header, static_cast<int>(c)), l.columns[c].title);
            if (!l.columns[c].fills) {
                EXPECT_GE(ListView_GetColumnWidth(l.list, static_cast<int>(c)), l.columns[c].width);
            }
        }
        const DWORD extended = ListView_GetExtendedListViewStyle(l.list);
        EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
        const LONG style = ::GetWindowLongW(l.list, GWL_STYLE);
        EXPECT_EQ((style & LVS_SINGLESEL) == 0, l.severalRows);
        EXPECT_EQ((style & LVS_NOSORTHEADER) == 0, l.severalRows);
    }
    EXPECT_EQ(statusText(f.StatusBar1, 0), "1 device on 1 network");
    EXPECT_EQ(statusText(f.StatusBar1, 1), "v1.2 15/02/2012");
    EXPECT_EQ(statusText(f.StatusBar1, 1), layout.versionText);
}

// The window is resizable: its first size is the least, the lists grow with it, the
// buttons keep to their corners, and the size is kept for the next start.
TEST_F(Win32WindowTest, TheWindowGrowsFromItsFirstSizeAndKeepsItsSize) {
    devices_ = {motor};
    open();
    TVelmoraWindow& f = *form_;
    EXPECT_TRUE(::GetWindowLongW(f.Handle, GWL_STYLE) & WS_THICKFRAME);
    RECT outer{};
    ::GetWindowRect(f.Handle, &outer);
    MINMAXINFO limits{};
    ::SendMessageW(f.Handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);

    ::SetWindowPos(f.Handle, nullptr, 0, 0, outer.right - outer.left + 100,
                   outer.bottom - outer.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    pumpAWhile();
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    ASSERT_EQ(client.right, 700);
    ASSERT_EQ(client.bottom, 280);
    const struct {
        HWND window;
        RECT place;
        const char* name;
    } places[] = {
        {f.ScanDeviceGB, {8, 8, 680, 221}, "scan pane"},
        {f.ScanNetBoardGB, {8, 8, 680, 221}, "adapter pane"},
        {f.VelmoraDeviceGB, {8, 8, 680, 221}, "change pane"},
        {f.ScanTarvikDevicesListV, {10, 42, 660, 173}, "device list"},
        {f.ScanNetworkBoardListV, {10, 42, 660, 173}, "adapter list"},
        {f.BScan, {595, 12, 75, 25}, "Scan"},
        {f.BackB, {375, 172, 145, 41}, "Back"},
        {f.VelmoraDeviceB, {527, 172, 145, 41}, "change button"},
        {f.IPAdd3_Edit, {248, 32, 33, 21}, "last address box"},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const RECT place = placeOf(p.window);
        EXPECT_EQ(place.left, p.place.left);
        EXPECT_EQ(place.top, p.place.top);
        EXPECT_EQ(place.right, p.place.right);
        EXPECT_EQ(place.bottom, p.place.bottom);
    }

    // Kept for the next start.
    close();
    open();
    ::GetClientRect(form_->Handle, &client);
    EXPECT_EQ(client.right, 700);
    EXPECT_EQ(client.bottom, 280);
    EXPECT_EQ(placeOf(form_->ScanTarvikDevicesListV).right, 660);
}

TEST_F(Win32WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThread) {
    TVelmoraWindow::installJournalBox();
    netfake::script().responder = windowsite::unknownVariableReply;
    std::optional<BoxAnswer> answer;
    answer.emplace(nullptr, VK_RETURN);
    open();
    EXPECT_TRUE(answer->seen.load());
    EXPECT_EQ(answer->ownerThread.load(), ::GetCurrentThreadId());
    answer.reset();
    EXPECT_TRUE(::IsWindowEnabled(form_->BScan));
    EXPECT_EQ(ListView_GetItemCount(form_->ScanTarvikDevicesListV), 0);
}

TEST_F(Win32WindowTest, ClosingDuringWorkClosesOnceTheWorkHasReturned) {
    devices_ = {motor};
    open();
    bool visibleDuringWork = false;
    duringWork_ = [&] {
        ::PostMessageW(form_->Handle, WM_CLOSE, 0, 0);
        ::Sleep(100);  // the window's thread has had the close by now
        visibleDuringWork = ::IsWindowVisible(form_->Handle) != 0;
    };
    // The second scan, after the one from open(). The hook posts the close in the middle of it, so
    // a window still visible there shows that the close was put off.
    form_->Flow->BScanClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->Handle == nullptr; }));
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(scans_, 2);
}

}  // namespace
