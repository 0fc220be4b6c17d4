/*
 * Carries out one command line on the running list of devices: the first word picks the action and
 * the rest names a device by index, gives device items, or both. New values are parsed into a
 * separate Device and put in the list only once they are accepted. Address changes are also
 * appended to the caller's ControlEffect.
 */
#include "SimControl.h"

#include "SimDeviceList.h"
#include "SimText.h"
#include "TextHelpers.h"

namespace sim {

namespace {

// Valid indexes run from 0 to size - 1. The size is made signed before the subtraction, so an
// empty list gives an upper end of -1, which no index meets, and not a huge unsigned number.
bool deviceIndex(std::string_view text, const std::vector<Device>& devices, size_t& index,
                 std::string* error) {
    long long n = 0;
    if (!parseNumber(text, 0, static_cast<long long>(devices.size()) - 1, n)) {
        if (error) {
            *error = "no device " + std::string(text) + " (there are " +
                     std::to_string(devices.size()) + ")";
        }
        return false;
    }
    index = static_cast<size_t>(n);
    return true;
}

}  // namespace

bool applyControl(std::string_view line, const Behaviour& base, std::vector<Device>& devices,
                  ControlEffect& effect, std::string* error) {
    line = trim(line);
    const size_t blank = line.find(' ');
    const std::string_view verb = line.substr(0, blank);
    // Without a blank, blank + 1 would wrap to 0 and repeat the verb as its own argument.
    std::string_view rest = blank == std::string_view::npos ? "" : trim(line.substr(blank + 1));
    size_t index = 0;
    if (verb == "quiet" || verb == "answer") {
        if (!deviceIndex(rest, devices, index, error)) return false;
        // Only this flag changes, so the device's other behaviours are there again after "answer".
        devices[index].behaviour.silent = verb == "quiet";
        return true;
    }
    if (verb == "set") {
        const size_t space = rest.find(' ');
        if (!deviceIndex(rest.substr(0, space), devices, index, error)) return false;
        const std::string_view items =
            space == std::string_view::npos ? "" : trim(rest.substr(space + 1));
        // Items go into a copy, so a bad one in the middle leaves the device untouched.
        Device changed = devices[index];
        if (!applyDeviceText(items, changed, nullptr, nullptr, error)) return false;
        Device& d = devices[index];
        // Compared before d is overwritten, while the old address is still known. A new prefix
        // alone counts as a change too; a new name or MAC reports nothing.
        if (changed.address != d.address || changed.prefix != d.prefix) {
            effect.released.emplace_back(d.address, d.prefix);
            effect.held.emplace_back(changed.address, changed.prefix);
        }
        d = changed;
        return true;
    }
    if (verb == "add") {
        Device d;
        if (!parseDeviceText(rest, base, d, error)) return false;
        effect.held.emplace_back(d.address, d.prefix);
        // The new device's index is the old size: added to three devices, it is number 3. Growing
        // the vector may move all devices, so no reference into it may be kept across this call.
        devices.push_back(d);
        return true;
    }
    if (error) *error = "unknown command \"" + std::string(verb) + "\" (quiet, answer, set, add)";
    return false;
}

}  // namespace sim
