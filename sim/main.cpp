// tarvik-sim: simulates Tarvik devices answering the IP-configuration protocol, for
// trials and tests inside a network namespace (see scripts/lab).
#include <CLI/CLI.hpp>
#include <iostream>

#include "SimDeviceList.h"
#include "SimServer.h"

namespace {

// Printed after the generated behaviour list. Several option texts below point to this part with
// "below", so the formats described here have to change together with the parsers.
const char* const kFooter = R"(
Devices come from --devices FILE (JSON), from --device TEXT (repeatable) and from
--count N --base A.B.C.D/P (N devices, consecutive addresses and MACs), in that order;
they are numbered from 0 in that order.

  --device "mac=00-11-22-33-44-55,addr=198.18.0.10/18,type=5.2,versions=1.0.2.3,name=Motor-A"
  (also name_hex=4D6F746F72 for any name bytes, behaviour=split;delay=5)

JSON:
  {"behaviour": {"delay": 100},
   "devices": [{"mac": "00-11-22-33-44-55", "address": "198.18.0.10/18",
                "type": [5, 2], "versions": [1, 0, 2, 3], "name": "Motor-A",
                "behaviour": "split,stray=3"}]}

Record: one line per received datagram and per event:
  rx <unix time> from=IP:PORT to=IP len=N hex=<bytes>
  event <unix time> ready devices=N port=7010 interface=IF
  event <unix time> set-address mac=M old=IP/P new=IP/P mask=MASK
  event <unix time> set-address-unknown-mac mac=M new=IP mask=MASK
  device <unix time> <index> mac=M address=IP/P type=T versions=HEX name=HEX  (on SIGUSR1)
  tx <unix time> from=IP:PORT to=IP:PORT len=N hex=<bytes>  (with --record-sent)

Control (--control FIFO): one command per line written to the FIFO; each is recorded as
  event <unix time> control <command> ok   (or: error <why>)
  quiet N         device N stops answering scan requests
  answer N        device N answers again
  set N ITEMS     device N takes the device text's items (addr=, name=, versions=, ...)
  add ITEMS       a new device (mac= and addr= needed), numbered after the last

tarvik-sim refuses to run in the machine's own network namespace: start it inside a
lab (scripts/lab up, scripts/lab sim).
)";

}  // namespace

// Parses the flags, builds the devices, then either prints them or hands them to the server.
// Returns 2 for devices that cannot be loaded or an empty list, 3 in the machine's own namespace,
// and otherwise the server's code; the command line parser brings its own codes.
int main(int argc, char** argv) {
    CLI::App app{
        "tarvik-sim: simulated Tarvik devices. Every device answers a scan request (UDP port "
        "7010) from its own address and takes a new address from an address-change command "
        "that names its MAC."};
    app.footer(sim::behaviourHelp() + kFooter);

    // The options below are bound to these objects by reference and filled during parsing, so they
    // must be declared before the bindings and outlive the parse.
    sim::DeviceSources sources;
    bool dump = false;
    sim::ServerOptions options;

    app.add_option("--devices,--config", sources.file, "JSON file of devices (format below)");
    // No delimiter is set, so the commas inside one device text do not split it into several
    // values.
    app.add_option("--device", sources.texts, "one device: mac=..,addr=A.B.C.D/P[,type=..,...]");
    // The range is checked while parsing, so a count above 1000000 ends the program before any
    // device is made.
    app.add_option("--count", sources.count, "generate N devices")->check(CLI::Range(0, 1000000));
    app.add_option("--base", sources.base,
                   "first generated address with prefix, e.g. 198.18.0.2/18");
    // capture_default_str copies the value held at this moment into the help, so a default has to
    // be in place before this call.
    app.add_option("--mac-base", sources.macBase, "first generated MAC")->capture_default_str();
    app.add_option("--type", sources.type, "type of generated devices, MAJOR.MINOR")
        ->capture_default_str();
    app.add_option("--versions", sources.versions, "version bytes of generated devices, A.B.C.D")
        ->capture_default_str();
    // Both spellings fill the same variable.
    app.add_option("--behaviour,--behavior", sources.behaviours,
                   "behaviour of every device (list below)");
    app.add_option("--device-behaviour,--device-behavior", sources.deviceBehaviours,
                   "INDEX:BEHAVIOURS, behaviour of one device");
    app.add_option("--record", options.recordPath, "record file ('-' = standard output)")
        ->capture_default_str();
    app.add_flag("--record-sent", options.recordSent, "also record every datagram sent");
    app.add_flag("--manage-addresses", options.manageAddresses,
                 "put the devices' addresses on the interface, move them on address change");
    app.add_option("--interface", options.interfaceName,
                   "interface for --manage-addresses (default: the only one besides lo)");
    app.add_option("--control", options.controlPath,
                   "make a FIFO here and take live changes from it (below)");
    app.add_flag("--keep-addresses", options.keepAddresses, "leave the addresses in place at exit");
    app.add_option("--port", options.port, "UDP port to listen on")->capture_default_str();
    // The help shows the default as 67108864, which is 64 * 1024 * 1024.
    app.add_option("--buffer-bytes", options.bufferBytes, "socket send and receive buffer size")
        ->capture_default_str();
    app.add_flag("--dump", dump, "print the devices and exit (touches no network)");
    // On a bad flag, and also on --help, this macro returns from main, so nothing below it runs.
    CLI11_PARSE(app, argc, argv);

    std::vector<sim::Device> devices;
    std::string error;
    // Devices are built before any namespace check, so mistakes in them are reported on any
    // machine.
    if (!sim::loadDevices(sources, devices, &error)) {
        std::cerr << "tarvik-sim: " << error << "\n";
        return 2;
    }
    // Stands before the empty and namespace checks: a dump works outside a lab, and an empty list
    // prints nothing and returns 0. The number in front is the device's position, counted from 0.
    if (dump) {
        for (size_t i = 0; i < devices.size(); ++i)
            std::cout << i << " " << sim::describeDevice(devices[i]) << "\n";
        return 0;
    }
    if (devices.empty()) {
        std::cerr << "tarvik-sim: no devices (give --devices, --device or --count)\n";
        return 2;
    }
    // Must stay ahead of runServer, which opens the socket and may change interface addresses; the
    // simulator would otherwise answer on the machine's real network.
    if (sim::inInitialNetworkNamespace()) {
        std::cerr << "tarvik-sim: this is the machine's own network namespace; the simulator "
                     "runs only inside a lab namespace (scripts/lab up)\n";
        return 3;
    }
    // The list is moved, not copied, as it can be large and is not used here again. This call
    // blocks until the server stops, so options stays alive for the whole run.
    return sim::runServer(std::move(devices), options);
}
