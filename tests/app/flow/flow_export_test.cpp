// The window flow over the scripted network (FlowTestFixture.h). The copied and exported text of
// the device list.
#include "FlowTestFixture.h"

namespace {

using namespace flowtest;

// The rows come out in MAC order, so Pump (00-0A) precedes Motor-A (00-11) although the script
// lists the motor first.
TEST_F(FlowTest, TheListCopiesAndExportsItsDevices) {
    devices_ = {motor, pump};
    show();
    const std::string header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n";
    const std::string motorLine = "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\n";
    // No row gives an empty text, without even the header.
    EXPECT_EQ(flow_->copyText(nullptr), "");
    EXPECT_EQ(flow_->copyText(listed("00-11-22-33-44-55")), header + motorLine);
    EXPECT_EQ(flow_->copyAllText(),
              header + "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n" + motorLine);
    // The CSV is not the copied text with commas: its lines end in CR LF, it names the adapter by
    // address instead of eth0, and it adds the state.
    EXPECT_EQ(flow_->exportCsvText(),
              "mac,ip,type,firmware,hardware,name,adapter,state\r\n"
              "00-0A-0B-0C-0D-0E,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10,answering\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10,answering\r\n");

    // The outcome is passed in. A success only sets the status line; a failure is reported as an
    // error too, with the system's reason appended when there is one.
    flow_->exportDone("C:\\x\\devices.csv", true);
    EXPECT_EQ(flow_->status(), "2 devices exported to C:\\x\\devices.csv");
    EXPECT_TRUE(errors().empty());
    flow_->exportDone("/nowhere/devices.csv", false);
    EXPECT_EQ(flow_->status(), "The file /nowhere/devices.csv could not be written");
    EXPECT_EQ(errors(), std::vector<std::string>{"Export failed : /nowhere/devices.csv"});
    // With the system's reason.
    flow_->exportDone("/nowhere/devices.csv", false, "No such file or directory");
    EXPECT_EQ(flow_->status(),
              "The file /nowhere/devices.csv could not be written: No such file or directory");
    EXPECT_EQ(errors().back(), "Export failed : /nowhere/devices.csv: No such file or directory");
}

TEST_F(FlowTest, CopiesAndTheExportShowControlCharactersOfANameAsQuestionMarks) {
    FakeDevice odd = motor;
    odd.name = "A\tB\nC\x1b\x9b";  // a tab and a line feed would shift the copied columns
    devices_ = {odd};
    show();
    EXPECT_EQ(flow_->copyAllText(),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n"
              "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tA?B?C??\teth0\n");
    EXPECT_EQ(flow_->exportCsvText(),
              "mac,ip,type,firmware,hardware,name,adapter,state\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,A?B?C??,192.168.1.10,answering\r\n");
}

}  // namespace
