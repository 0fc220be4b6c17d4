/*
 * Turns the JSON text of a saved scan into WatchDevice entries, refusing the document at the first
 * thing that does not fit. The outer shape is checked first, then each device in turn, and the
 * entries gather in a local list that reaches the caller once the last one has passed. The file
 * variant loads the text whole, hands it to the same reader and puts the path before its error.
 */
#include "BaselineFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace vcli {

namespace {

// Tries the key of each field in turn, which needs the WatchField values to run from 0 to
// WATCH_FIELD_COUNT - 1 without gaps. A key that is no watched field gives none, and the caller
// keeps it in the record alone.
std::optional<WatchField> fieldOfKey(const std::string& key) {
    for (unsigned f = 0; f < WATCH_FIELD_COUNT; ++f) {
        if (key == watchFieldKey(static_cast<WatchField>(f))) return static_cast<WatchField>(f);
    }
    return std::nullopt;
}

}  // namespace

bool readBaseline(std::string_view text, std::vector<WatchDevice>& out, std::string& error) {
    // Emptied first, so that each early return below leaves the caller with no devices.
    out.clear();
    std::vector<WatchDevice> devices;
    // The last argument turns exceptions off: bad text gives a discarded value instead. The
    // ordered type keeps the members in the order of the text, and so does each record.
    const auto document = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) {
        error = "not JSON";
        return false;
    }
    // The order of the tests matters: looking up a missing member of a const document with [] is
    // not allowed, so contains has to come first.
    if (!document.is_object() || !document.contains("devices") || !document["devices"].is_array()) {
        error = "no \"devices\" list, as velmora-cli scan --json writes it";
        return false;
    }
    std::unordered_set<std::string> macs;
    size_t number = 0;
    for (const auto& item : document["devices"]) {
        ++number;
        const std::string where = "device " + std::to_string(number);
        if (!item.is_object()) {
            error = where + " is not an object";
            return false;
        }
        WatchDevice device;
        for (const auto& [key, value] : item.items()) {
            if (!value.is_string()) {
                error = where + ": \"" + key + "\" is not a text";
                return false;
            }
            const auto& textValue = value.get_ref<const std::string&>();
            if (key == "mac") device.mac = textValue;
            if (auto field = fieldOfKey(key)) device.fields[*field] = textValue;
            device.record.emplace_back(key, textValue);
        }
        // Catches a missing "mac" and an empty one alike.
        if (device.mac.empty()) {
            error = where + " has no \"mac\"";
            return false;
        }
        if (!macs.insert(device.mac).second) {
            error = where + ": the MAC " + device.mac + " is listed twice";
            return false;
        }
        devices.push_back(std::move(device));
    }
    out = std::move(devices);
    return true;
}

bool readBaselineFile(const std::string& path, std::vector<WatchDevice>& devices,
                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which readBaseline then refuses as not JSON.
    text << in.rdbuf();
    if (!readBaseline(text.str(), devices, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vcli
