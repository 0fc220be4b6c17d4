// The Win32 window over the scripted network (Win32WindowTestFixture.h). The address plan dialog
// opened from the window.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Follows one plan from opening to closing: the preview, the state of the buttons while Apply
// works, the report, and the device list behind the dialog. The plan swaps the two devices'
// addresses and names a third MAC that no device has.
TEST_F(Win32WindowTest, ThePlanDialogPreviewsAppliesAndExportsAPlan) {
    devices_ = {motor, pump};
    open();
    form_->ApplyPlanActionExecute();
    ASSERT_NE(form_->PlanDialog, nullptr);
    // Valid only while the dialog is open; once PlanDialog is null again it must not be used.
    TPlanDialog& dialog = *form_->PlanDialog;
    EXPECT_TRUE(::IsWindowVisible(dialog.Handle));
    EXPECT_EQ(text(dialog.Handle), "Apply address plan");
    EXPECT_FALSE(::IsWindowEnabled(form_->Handle)) << "window-modal";
    EXPECT_FALSE(::IsWindowEnabled(dialog.ApplyB));
    EXPECT_FALSE(::IsWindowEnabled(dialog.ExportCsvB));
    EXPECT_EQ(text(dialog.ChooseFileB), "Choose file\u2026");
    EXPECT_EQ(text(dialog.ExportCsvB), "Export CSV\u2026");

    const std::filesystem::path plan = journalFolder_.path() / "plan.csv";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // openPlan reads it.
    std::ofstream(plan, std::ios::binary)
        << "mac,ip,name\r\n00-11-22-33-44-55,192.168.1.21,Motor-A\r\n"
           "00-0A-0B-0C-0D-0E,192.168.1.20,\r\n00-11-22-33-44-66,192.168.1.30,\r\n";
    dialog.openPlan(plan.wstring());
    auto column = [&](int c) {
        std::vector<std::string> cells;
        for (int row = 0; row < ListView_GetItemCount(dialog.PlanRowsListV); ++row)
            cells.push_back(cell(dialog.PlanRowsListV, row, c));
        return cells;
    };
    EXPECT_EQ(column(7), (std::vector<std::string>{"planned", "planned", "not-found"}));
    EXPECT_EQ(text(dialog.PlanFileEdit), plan.string());
    EXPECT_TRUE(::IsWindowEnabled(dialog.ApplyB));
    EXPECT_TRUE(changes_.empty()) << "the preview sends nothing";

    // Empty until the callback runs. Had it never run, the comparison with false below would fail
    // rather than pass by default.
    std::optional<bool> applyEnabled;
    std::optional<bool> closeEnabled;
    std::string during;
    duringWork_ = [&] {
        applyEnabled = ::IsWindowEnabled(dialog.ApplyB) != 0;
        closeEnabled = ::IsWindowEnabled(dialog.CloseB) != 0;
        during = text(dialog.PlanStatusLabel);
    };
    dialog.ApplyBClick();
    EXPECT_EQ(applyEnabled, false);
    EXPECT_EQ(closeEnabled, false);
    EXPECT_EQ(during, "Applying: 0 of 3 rows done");
    EXPECT_EQ(column(7), (std::vector<std::string>{"changed", "changed", "not-found"}));
    EXPECT_EQ(text(dialog.PlanStatusLabel), "3 rows: 2 changed, 1 not-found");
    EXPECT_EQ(::SendMessageW(dialog.PlanProgressBar, PBM_GETPOS, 0, 0), 3);
    // The bar says how far, and each row's detail shows whole in its tooltip.
    EXPECT_EQ(text(dialog.PlanProgressBar), "3 of 3 rows");
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(dialog.PlanRowsListV) & LVS_EX_INFOTIP);
    EXPECT_EQ(dialog.rowTip(2), "no device with this MAC answered the scan");
    // Three changes for two devices: neither address of a swap is free, so one device first steps
    // aside to a spare address, the other takes its target, then the first takes its own.
    EXPECT_EQ(changes_.size(), 3u);
    HWND devices = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(ListView_GetItemCount(devices), 2);
    // Sorted by MAC the pump is row 0, now at the motor's old address.
    EXPECT_EQ(cell(devices, 0, 1), "192.168.1.20");
    EXPECT_EQ(cell(devices, 1, 1), "192.168.1.21");
    EXPECT_TRUE(::IsWindowEnabled(dialog.ExportCsvB));

    dialog.CloseBClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(form_->Handle));
}

}  // namespace
